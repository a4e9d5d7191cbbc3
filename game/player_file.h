// BRNBPLYR.DAT: one 42-byte record per player, the Top 20 scoreboard.
// Every operation opens the file, holds an advisory lock while it reads or
// writes, and closes it again; nothing is held while the caller types.
// A game reads the file whole only where it must: the find of a new player
// and the sort. The add after a find that found nothing searches only what
// was appended since, and the save goes to the record the find or the add
// gave, while the file is still the one they read (checked by its name
// there); otherwise each searches the file as before.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "shared/records.h"

namespace game {

inline constexpr std::string_view kPlayerFileName = "BRNBPLYR.DAT";
// A sort's new file, under the one name brainmaint uses for its deletions:
// both hold the player file's lock while it exists, and a run killed
// meanwhile leaves one file that the next replacement takes over.
inline constexpr std::string_view kPlayerTempName = "TBRBPLYR.DAT";

struct FoundPlayer {
    bb::PlayerRecord record;
    std::int64_t position = 0;  // record number in the file
};

// One scoreboard line: 21 spaces, the name to 25 columns, the score to 10.
std::string scoreboard_row(const bb::PlayerRecord& r);

// Descending score; equal scores keep their order.
void sort_records(std::vector<bb::PlayerRecord>& records);

bb::PlayerRecord make_player_record(const bb::PString<25>& name, double score, std::int16_t level,
                                    const platform::DateTime& when);

// Makes sure the file exists, with the red message when it had to be made.
void open_player_file();
std::optional<FoundPlayer> find_player(const bb::PString<25>& name);
// Appends a new player unless another node added the same name meanwhile;
// either way returns the record that now bears the name.
FoundPlayer add_player(const bb::PString<25>& name);
// Rewrites the player's record with today's date. `score_at_start` is the
// stored score this game began from: a drain written meanwhile by another
// node is kept. A record gone meanwhile is appended afresh.
void save_player(const bb::PString<25>& name, double score, std::int16_t level, double score_at_start);

std::vector<bb::PlayerRecord> read_all_players();
// First record, in file order, whose name begins with `typed`.
std::optional<FoundPlayer> find_player_by_prefix(std::string_view typed);
// True when `name` begins with exactly `typed` (case and spaces count).
bool name_has_prefix(const bb::PString<25>& name, std::string_view typed);

// Takes 25 points from the opponent, never below 0, in place; the record
// is looked up again by name should a sort have moved it. Returns false
// when it has vanished.
bool drain_player(const FoundPlayer& opponent, double points = 25);

// The sort itself, under the lock; returns the first `top` records after it.
std::vector<bb::PlayerRecord> sort_player_records(std::size_t top);

// With its "Sorting Player File..." line; returns the first `top` records.
std::vector<bb::PlayerRecord> sort_player_file(std::size_t top = 0);
void show_scoreboard();

}  // namespace game
