/*
 * Carries a caller through a whole game: the welcome, the player record, the once-a-day check, the
 * menu loop and the farewell. run_game fills the shared state, then alternates between
 * category_menu, which stores the chosen key, and the activity that key selects. Its loop has no
 * exit of its own; the game finishes through end_game, which saves, closes the log and hands over
 * to the kit's door_exit. The title screen is drawn here too, from letter bitmaps.
 */
#include "game/game_flow.h"

#include <array>
#include <filesystem>
#include <string_view>

#include "doorkit/frame/door_exit.h"
#include "game/activity_log.h"
#include "game/attack.h"
#include "game/game_state.h"
#include "game/league_view.h"
#include "game/player_file.h"
#include "game/questions.h"
#include "game/screen.h"
#include "game/text_rules.h"
#include "platform/clock.h"

namespace game {

// The one game state, made on first use and kept until the program ends, so references taken from
// it stay valid across calls.
GameState& state() {
    static GameState s;
    return s;
}

namespace {

using Glyph = std::array<std::string_view, 7>;

// Each letter is seven rows of exactly seven characters. draw_block joins rows without measuring
// them, so a row of another width would push the letters after it out of line.
constexpr Glyph kB = {"###### ", "##   ##", "##   ##", "###### ", "##   ##", "##   ##", "###### "};
constexpr Glyph kR = {"###### ", "##   ##", "##   ##", "###### ", "##  ## ", "##   ##", "##   ##"};
constexpr Glyph kA = {" ##### ", "##   ##", "##   ##", "#######", "##   ##", "##   ##", "##   ##"};
constexpr Glyph kI = {"#######", "  ###  ", "  ###  ", "  ###  ", "  ###  ", "  ###  ", "#######"};
constexpr Glyph kN = {"##   ##", "###  ##", "#### ##", "## ####", "##  ###", "##   ##", "##   ##"};
constexpr Glyph kW = {"##   ##", "##   ##", "##   ##", "## # ##", "## # ##", "#######", " ## ## "};
constexpr Glyph kL = {"##     ", "##     ", "##     ", "##     ", "##     ", "##     ", "#######"};

// Every run of blocks gets a light shade on its left; the rows lean right.
void draw_block(std::vector<std::string>& out, const std::array<const Glyph*, 5>& word,
                const std::array<int, 7>& indent) {
    for (int row = 0; row < 7; ++row) {
        std::string bitmap;
        for (std::size_t g = 0; g < word.size(); ++g) {
            if (g) bitmap += "  ";
            bitmap += (*word[g])[row];
        }
        std::string line(static_cast<std::size_t>(indent[row]), ' ');
        // The extra leading blank gives a run that starts in the bitmap's first column a cell for
        // its shade.
        std::string drawn = " " + bitmap;
        // Only the blank just before a run is changed: " ##   ##" becomes a shade, "##", two
        // blanks, a shade and "##". This must come before the blocks are swapped in, because it
        // looks for '#'.
        for (std::size_t i = 1; i < drawn.size(); ++i)
            if (drawn[i] == '#' && drawn[i - 1] != '#') drawn[i - 1] = '\xB0';
        for (char& c : drawn)
            if (c == '#') c = '\xDB';
        while (!drawn.empty() && drawn.back() == ' ') drawn.pop_back();
        out.push_back(line + drawn);
    }
}

// Enter counts as yes, matching the capital Y in the "(Y/n)" prompts; other keys mean no. Callers
// raise the key to a capital first, since 'y' is not accepted here.
bool is_yes(std::uint8_t key) { return key == 'Y' || key == 13; }

}  // namespace

// Returns 14 rows, seven for each half of the name. The indents shrink down the rows to make the
// slant, and the version goes on the end of the last row.
std::vector<std::string> welcome_title_lines() {
    std::vector<std::string> lines;
    draw_block(lines, {&kB, &kR, &kA, &kI, &kN}, {14, 14, 13, 13, 12, 12, 11});
    draw_block(lines, {&kB, &kR, &kA, &kW, &kL}, {27, 27, 26, 26, 26, 25, 25});
    lines.back() += " v2.0";
    return lines;
}

void clear_or_newline() {
    if (graphics_on())
        show_clear_screen();
    else
        show_newline();
}

void show_welcome() {
    if (graphics_on()) show_clear_screen();
    show_line(Color::magenta, "                                   Welcome to");
    show_newline();
    const auto title = welcome_title_lines();
    for (std::size_t i = 0; i < title.size(); ++i) {
        // Row 7 is the first row of the second word, so the gap falls between the two halves.
        if (i == 7) show_newline();
        show_line(i == 0 ? Color::yellow : Color::none, title[i]);
    }
    show_newline();
    show_line(Color::green, "                    A Lintel based DOOR for PCBoard 14.x");
    show_text(Color::white, "                                  Press any key");
    wait_key();
}

void show_instructions() {
    clear_or_newline();
    show_color(Color::yellow);
    show_newline();
    show_line(Color::none, "Brainbrawl is a trivia game that allows you to \"attack\" a fellow player,");
    show_line(Color::none, "draining his hard-earned points if your attack is successful. You will ");
    show_line(Color::none, "answer trivia questions from any of five categories. You gain points from");
    show_line(Color::none, "each correct answer and can continue to answer questions as long as you");
    show_line(Color::none, "get the right answers. You may only play once per day and can attack only");
    show_line(Color::none, "once per game. Enough of this... let's get on with BRAINBRAWL!");
    show_newline();
}

void show_level() {
    auto& st = state();
    // The level is worked out afresh from the score and replaces the one run_game took from the
    // record; the attack rules then go by this value.
    st.level = static_cast<std::int16_t>(level_for_score(st.score));
    show_line(Color::green, "You are at Level " + std::to_string(st.level));
    show_line(Color::cyan, "current score: " + score_text(st.score));
    show_newline();
    show_text(Color::white, "Press any key ");
    wait_key();
    clear_or_newline();
}

void category_menu() {
    auto& st = state();
    st.wrong_guesses = 0;
    show_line(Color::white, "Choose from a category:");
    for (std::string_view item : {" 1 - T.V./Movies", " 2 - Sports", " 3 - Geography", " 4 - History", " 5 - Music",
                                  " 6 - Random Category"})
        show_line(Color::green, item);
    // White marks the item as out of reach below level 1, but the key is still accepted and
    // attack_menu gives the refusal.
    show_line(st.level >= 1 ? Color::green : Color::white, " 7 - Attack a player");
    show_line(Color::cyan, " 8 - Read Activity Log");
    // Asked once per menu, so that item 9 is accepted exactly when it was shown.
    const bool league = league_joined();
    if (league) show_line(Color::cyan, " 9 - League Standings");
    show_newline();
    for (;;) {
        show_time_left_with_used();
        show_text(Color::yellow, " Category? ");
        const char key = upcase(static_cast<char>(prompt_key()));
        // The call is over (carrier, time, sysop): nobody is left to answer.
        if (static_cast<std::uint8_t>(key) == kEndOfInput) end_game();
        // A control key is not echoed: raw, a Ctrl-L clears a BBS terminal's
        // screen and a Ctrl-H moves its cursor.
        const auto code = static_cast<std::uint8_t>(key);
        show_line(Color::white, code < 32 || code == 127 ? std::string() : std::string(1, key));
        // Any other key asks again without redrawing the menu. After this test, the keys that
        // reach play_question through run_game's default case are '1' to '5'.
        if ((key >= '1' && key <= '8') || (league && key == '9')) {
            st.category = key;
            return;
        }
    }
}

void end_game() {
    auto& st = state();
    // Saved before the scoreboard is offered. With save_at_end off, neither the score nor the
    // closing separator is written.
    if (st.save_at_end) save_player(st.player_name, st.score, st.level, st.score_at_start);
    show_newline();
    show_text(Color::white, "Would you like to check the scoreboard (Y/n)? ");
    if (is_yes(static_cast<std::uint8_t>(upcase(static_cast<char>(wait_key()))))) show_scoreboard();
    show_newline();
    show_text(Color::cyan, "Thanks for using ");
    show_line(Color::yellow, "BRAINBRAWL!");
    if (st.save_at_end) log_separator();
    close_activity_log();
    kit::door_exit();
}

void run_game() {
    // A door started in the wrong directory stops before it greets the
    // caller or makes a player file there; one missing file is only that
    // category's loss.
    if (!any_question_file()) {
        // With an error code, current_path does not throw; if it fails, the message simply ends
        // without a directory.
        std::error_code ec;
        kit::door_fatal("No question files (TV.DAT, SPORTS.DAT, GEOG.DAT, HIST.DAT, MUSIC.DAT) in " +
                        std::filesystem::current_path(ec).string());
    }
    auto& st = state();
    st.player_name = padded_name(caller_full_name());
    st.attack_used = false;
    st.save_at_end = true;
    show_welcome();
    clear_or_newline();
    open_activity_log();
    open_player_file();
    FoundPlayer player;
    if (auto found = find_player(st.player_name)) {
        player = *found;
        show_text(Color::cyan, "Welcome back ");
        show_line(Color::yellow, player.record.name.view());
        const auto today = platform::now();
        if (today.year == player.record.year && today.month == player.record.month &&
            today.day == player.record.day) {
            // Must be cleared before end_game: the score has not been loaded from the record yet,
            // so saving now would store the wrong one.
            st.save_at_end = false;
            show_line(Color::yellow, "Only one play per day! Give somebody else a chance!");
            end_game();
        }
    } else {
        show_text(Color::white, "You are a new player ");
        show_line(Color::yellow, st.player_name.view());
        player = add_player(st.player_name);
        show_text(Color::yellow, "Do you want instructions (Y/n)? ");
        if (is_yes(static_cast<std::uint8_t>(upcase(static_cast<char>(wait_key()))))) show_instructions();
    }
    st.level = player.record.level;
    st.score = player.record.score.to_double();
    // Kept apart from the running score so that save_player gets both the starting and the final
    // figure.
    st.score_at_start = st.score;
    log_game_start(st.player_name.view());
    show_level();
    for (;;) {
        clear_or_newline();
        category_menu();
        switch (st.category) {
            case '6': play_random_category(); break;
            case '7': attack_menu(); break;
            case '8': read_activity_log(); break;
            case '9': show_league_standings(); break;
            default: play_question(st.category); break;
        }
    }
}

}  // namespace game
