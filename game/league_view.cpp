/*
 * Builds the league screens from files read afresh on each call, with no league data kept between
 * calls. Each public function starts at league_config(), whose empty result stands for no league
 * and ends the call early. The standings screen then goes from the packet's boards and players to
 * padded text rows, and takes the caller's name from the game state to find their place.
 */
#include "game/league_view.h"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>

#include "game/activity_log.h"
#include "game/game_flow.h"
#include "game/game_state.h"
#include "game/record_file.h"
#include "game/screen.h"
#include "game/text_rules.h"
#include "league/config.h"
#include "league/league.h"

namespace game {

namespace {

// Read each time it is needed: the file is small, and the sysop may add
// or change it while callers are on.
std::optional<league::Config> league_config() {
    try {
        return league::read_config(resolve_data_name("LEAGUE.CFG"));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Columns: text then spaces, or spaces then text, to a width.
void append_left(std::string& out, std::string_view s, std::size_t width) {
    out.append(s);
    // Text longer than the width is not cut: it pushes the later columns right. The test also
    // keeps the unsigned subtraction from wrapping.
    if (s.size() < width) out.append(width - s.size(), ' ');
}

void append_right(std::string& out, std::string_view s, std::size_t width) {
    if (s.size() < width) out.append(width - s.size(), ' ');
    out.append(s);
}

std::string day_text(const league::Day& d) {
    return date_text(platform::make_date_time(d.year, d.month, d.day));
}

}  // namespace

bool league_joined() { return league_config().has_value(); }

void show_league_standings() {
    const auto c = league_config();
    // The config may have gone since the menu was drawn; then nothing is shown and no key is
    // awaited.
    if (!c) return;
    const league::Standings s = league::read_standings(*c);
    clear_or_newline();
    const std::string title = "Top 20 of " + c->league;
    // Centred on 80 columns: a 30-character title gets (80 - 30) / 2 = 25 spaces, and one of 80 or
    // more gets none.
    show_line(Color::yellow, std::string((80 - std::min<std::size_t>(title.size(), 80)) / 2, ' ') + title);
    show_newline();
    if (!s.found) {
        show_line(Color::white, "The league's standings have not come in yet.");
    } else {
        std::map<std::uint16_t, std::string> boards;
        for (const auto& b : s.packet.boards) boards[b.member] = b.name.str();
        std::string heading = "Rank  ";
        append_left(heading, "Player", 26);
        append_left(heading, "Board", 30);
        append_right(heading, "Score", 9);
        show_line(Color::white, heading);
        const auto& players = s.packet.players;
        // Ranks are positions in the packet, whose order is taken as it comes.
        for (std::size_t i = 0; i < std::min<std::size_t>(players.size(), 20); ++i) {
            const auto& p = players[i];
            std::string row;
            append_right(row, std::to_string(i + 1), 4);
            row += "  ";
            append_left(row, p.name.view(), 26);
            // A member with no board entry gets an empty name here, so the column is blank.
            append_left(row, boards[p.member], 30);
            append_right(row, std::to_string(p.score), 9);
            show_line(Color::none, row);
        }
        show_newline();
        // The state's name is padded with spaces to 25, which would spoil the exact comparison
        // below.
        const std::string me(trim_trailing_spaces(state().player_name.view()));
        // Searches all players, not just the 20 shown; the member must match too, since two boards
        // may have callers of the same name.
        const auto mine = std::find_if(players.begin(), players.end(), [&](const league::Player& p) {
            return p.member == c->member && p.name.view() == me;
        });
        if (mine == players.end())
            show_line(Color::cyan, "You are not in the league's standings yet.");
        else
            show_line(Color::cyan, "You are number " + std::to_string(mine - players.begin() + 1) + " of " +
                                       std::to_string(players.size()) + " in the league.");
        show_line(Color::cyan, "Standings of " + day_text(s.packet.day) + ".");
    }
    show_newline();
    show_text(Color::green, "                                 Press any key ");
    wait_key();
}

std::string league_received_line() {
    const auto c = league_config();
    if (!c) return {};
    league::Day day;
    try {
        // If this throws, day keeps its initial value for the test below.
        day = league::read_held(*c).day;
    } catch (const std::exception&) {
    }
    return day.empty() ? "League standings not received yet" : "League standings last received " + day_text(day);
}

}  // namespace game
