// The player operations of the maintenance program: add a player, list the
// players, delete players by date of last play or by record number.
#pragma once
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "shared/records.h"

namespace maint {

void new_player_form();
void list_players();
void delete_menu();
void delete_by_date();
void delete_by_record();
// Makes the filled temporary file the player file in one step: at every
// moment BRNBPLYR.DAT holds the old or the new set of players.
void replace_player_file();

// --- the texts and keys behind the screens, exposed for tests ---------------

inline constexpr int players_per_page = 23;
inline constexpr std::string_view deleted_name = "DELETED";

// The text, then spaces up to width (at least one).
std::string pad_right(std::string_view text, int width);
// Spaces up to width (at least one), then the text.
std::string pad_left(std::string_view text, int width);
// " 7-03-89": month in two columns, day with a leading zero, year's last two digits.
std::string last_on_text(const bb::PlayerRecord& r);
// One line of the player list, without its line end.
std::string player_list_line(long record_number, const bb::PlayerRecord& r);
// MMDDYY typed, as the YYMMDD digits of the cut-off.
std::string cutoff_digits(std::string_view mmddyy);
double cutoff_key(std::string_view mmddyy);
// The record's YYMMDD, read as a number: 3 July 1989 is 890703.
double date_key(const bb::PlayerRecord& r);
bool kept_by_date(const bb::PlayerRecord& r, double cutoff);
// One line of the deletion report, without its line end.
std::string deletion_line(const bb::PlayerRecord& r, bool kept);
bool marked_deleted(const bb::PlayerRecord& r);
// A new player as the form stores it: the typed name in PCBoard's form
// (shared/names.h) padded to 25, as the door stores a caller; today's date.
bb::PlayerRecord new_player(std::string_view typed_name, double score, int level, const platform::DateTime& today);

}  // namespace maint
