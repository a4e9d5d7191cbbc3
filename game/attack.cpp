/*
 * Runs one attack on another player's stored points, from the menu choice to the result on screen.
 * attack_menu turns away a caller whose level is too low or whose attack is spent, choose_opponent
 * turns typed text into a player record, attack_opponent decides and logs the outcome, and
 * drain_opponent applies a win. Level, name and the attack flag come from the shared game state,
 * which run_game fills in before the menu is offered.
 */
#include "game/attack.h"

#include <string>

#include "game/activity_log.h"
#include "game/game_flow.h"
#include "game/game_state.h"
#include "game/questions.h"
#include "game/screen.h"
#include "game/text_rules.h"

namespace game {

namespace {

void refuse(std::string_view why) {
    clear_or_newline();
    show_line(Color::red, why);
    show_text(Color::white, "Press any key ");
    wait_key();
    clear_or_newline();
}

}  // namespace

void attack_menu() {
    auto& st = state();
    if (st.level < 1)
        refuse("You do not have enough status to attack!");
    else if (st.attack_used)
        refuse("Only one attack per game!");
    else
        choose_opponent();
}

void choose_opponent() {
    auto& st = state();
    // Spent before a name is asked for: an empty entry, an unknown name or the player's own name
    // uses up the attack just as a fought one does.
    st.attack_used = true;
    // Starting at "?" gets the loop through its first pass; a "?" typed later lists the players
    // and asks again.
    bb::PString<25> typed = "?";
    while (typed.view() == "?") {
        clear_or_newline();
        show_text(Color::red, "ATTACK MODE ");
        show_color(Color::white);
        show_newline();
        show_text(Color::none, "Enter partial or full name of player to attack (?=list): ");
        show_color(Color::cyan);
        typed = read_line(25);
        show_newline();
        if (typed.view() == "?") {
            // Paged like every long display: a board's players fill many screens.
            for (const auto& r : read_all_players()) {
                show_line(Color::cyan, r.name.view());
                if (page_stop()) break;
            }
            show_text(Color::yellow, "Press any key ");
            prompt_key();
            clear_or_newline();
        }
    }
    std::optional<FoundPlayer> match;
    // An empty entry skips the search and ends at the no-such-player message below.
    if (!typed.empty()) match = find_player_by_prefix(upcase(typed.view()));
    if (match) {
        attack_opponent(*match);
        return;
    }
    show_line(Color::green, "There is no player by that name!");
    show_text(Color::white, "Press any key ");
    wait_key();
    clear_or_newline();
}

void attack_opponent(const FoundPlayer& opponent) {
    auto& st = state();
    clear_or_newline();
    if (opponent.record.name.view() == st.player_name.view()) {
        show_line(Color::red, "You can't attack yourself, goofy!");
        show_text(Color::white, "Press any key ");
        wait_key();
        clear_or_newline();
        return;
    }
    show_color(Color::cyan);
    show_newline();
    show_line(Color::none, "                           Level");
    show_color(Color::magenta);
    show_line(Color::none, "                           -----");
    show_text(Color::white, st.player_name.view());
    show_line(Color::cyan, "    " + std::to_string(st.level));
    show_text(Color::white, opponent.record.name.view());
    show_line(Color::cyan, "    " + std::to_string(opponent.record.level));
    show_newline();
    show_line(Color::white, "If your level is equal to or lower than your opponent's, your attack may fail.");
    show_newline();
    const std::string_view me = st.player_name.view();
    const std::string_view them = opponent.record.name.view();
    // Logged before the outcome is known, so an attack line is followed by either its drained line
    // or its failed line.
    log_attack(me, them);
    show_line(Color::yellow, "Let's see if your attack is successful... Press a key ");
    wait_key();
    std::string_view success;
    // A higher level wins outright, without a draw: 3 against 2, say. At 2 against 2 or lower,
    // odds_beaten decides: a draw of 25 wins, 24 fails. If success stays empty, the attack failed.
    if (st.level > opponent.record.level) {
        success = "Victory! You have just drained 25 points from your opponent!";
    } else {
        clear_or_newline();
        if (odds_beaten(fresh_random(51)))
            success = "You beat the odds! You have just drained 25 points from your opponent!";
    }
    if (!success.empty()) {
        show_line(Color::cyan, success);
        log_drained(me, them);
        drain_opponent(opponent);
        return;
    }
    show_line(Color::red, "Nope, you couldn't cut it...");
    log_attack_failed(me);
    show_newline();
    show_text(Color::white, "Press any key");
    wait_key();
    if (graphics_on()) show_clear_screen();
}

void drain_opponent(const FoundPlayer& opponent) {
    drain_player(opponent);
    show_color(Color::white);
    show_newline();
    show_text(Color::none, "Press any key ");
    wait_key();
    clear_or_newline();
}

}  // namespace game
