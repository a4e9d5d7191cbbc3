// The game's screens on a scripted caller line: exact bytes the caller
// gets, keys from the scripted keyboard, files in a scratch directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "doorkit/base/caller_log.h"
#include "doorkit/frame/door_exit.h"
#include "doorkit/base/pcboard.h"
#include "doorkit/base/settings.h"
#include "doorkit/io/input.h"
#include "doorkit/io/local_screen.h"
#include "doorkit/io/output.h"
#include "doorkit/io/serial.h"
#include "game/activity_log.h"
#include "game/attack.h"
#include "game/game_flow.h"
#include "game/game_state.h"
#include "game/league_view.h"
#include "game/player_file.h"
#include "game/questions.h"
#include "game/text_rules.h"
#include "game_test_util.h"
#include "tests/io/io_fixture.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/text_screen.h"
#include "league/packet.h"
#include "tests/support/devices.h"
#include "tests/support/kit/scripted_line.h"

using namespace game;
using gametest::padded;
using gametest::player;

namespace {

// The search goes on one character past the start of a match, not past its end, so overlapping
// matches would count too. The prompts and names counted here cannot overlap themselves, so the
// result is the number of times the caller saw them.
int count_of(const std::string& s, std::string_view what) {
    int n = 0;
    for (auto p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

// A fixture with a caller on the scripted line and fresh game state. Keys go in through keys()
// before a screen is called, the screen runs to its end, and sent() then gives what the caller got
// since the last line_clear_sent(). The game's files are opened by bare name in the scratch
// directory.
class Screens : public iotest::IoTest {
protected:
    // The order matters: the base sets up the door before the caller is put on the line, and the
    // line is cleared after that, so what connecting sent is not in a test's exact comparison. The
    // game state is global and would otherwise carry the score, level and spent attack of the test
    // before.
    void SetUp() override {
        IoTest::SetUp();
        caller_on_line();
        bbtest::line_clear_sent();
        state() = GameState{};
        state().player_name = padded_name("SYSOP");
    }
    // The log is closed first, while the door and its directory are still there; a test that stops
    // at a failed ASSERT would otherwise leave it open for the next one.
    void TearDown() override {
        close_activity_log();
        IoTest::TearDown();
    }
    std::string sent() { return bbtest::line_sent(); }
    void keys(std::string_view k) { bbtest::keyboard_push_text(k); }

    gametest::ScratchDir dir;
};

// Numbered lines from 1 up, each ended by CR LF as the screen sends them, so the same text serves
// as the log on disk and as the expected output. log_of(0) is empty.
std::string log_of(int lines) {
    std::string s;
    for (int i = 1; i <= lines; ++i) s += "LINE " + std::to_string(i) + "\r\n";
    return s;
}

}  // namespace

// A prompt comes after a full page and after a last partial one: 24 lines give 23, a prompt, 1, a
// prompt. An exact multiple gets no extra prompt, so 23 lines give one and 46 give two. An empty
// log sends a bare line end and asks nothing.
TEST_F(Screens, ReadingTheLogInPagesOf23) {
    struct Case { int lines; int prompts; } cases[] = {{0, 0}, {1, 1}, {23, 1}, {24, 2}, {46, 2}, {47, 3}};
    for (const auto& c : cases) {
        { std::ofstream("BRNBRWL.LOG", std::ios::binary | std::ios::trunc) << log_of(c.lines); }
        open_activity_log();
        bbtest::line_clear_sent();
        // Three keys cover the largest case, 47 lines with three prompts; shorter logs leave some
        // over, and keyboard_clear below drops them before the next round.
        keys("abc");
        read_activity_log();
        const std::string out = sent();
        EXPECT_EQ(count_of(out, " Press a key "), c.prompts) << c.lines;
        EXPECT_EQ(count_of(out, "LINE "), c.lines) << c.lines;
        if (c.lines == 0) {
            EXPECT_EQ(out, "\r\n");
        }
        if (c.lines == 24) {
            EXPECT_EQ(out, "\r\n" + log_of(23) + " Press a key \r\nLINE 24\r\n Press a key \r\n");
        }
        bbtest::keyboard_clear();
        log_line("AFTER");  // appending works again
        close_activity_log();
        // The log existed before it was opened, even if empty, so no row of stars stands before
        // the new line; that row appears where the log had to be made.
        EXPECT_EQ(gametest::file_bytes("BRNBRWL.LOG"), log_of(c.lines) + "AFTER\r\n");
    }
}

// Ctrl-K while reading the log stops the output: the page prompts and the
// menu after it still wait for the caller instead of taking the stop as a key.
TEST_F(Screens, StoppedOutputNeverAnswersThePagePromptsOrTheMenu) {
    { std::ofstream("BRNBRWL.LOG", std::ios::binary | std::ios::trunc) << log_of(24); }
    open_activity_log();
    // The Ctrl-K comes in on the line, ahead of the keys, because the stop is taken there. Then
    // "a" and "b" answer the two page prompts of a 24-line log and "3" is left for the menu. A
    // stop taken as a key would shift these answers.
    bbtest::line_receive("\x0b");
    bbtest::line_receive("ab3");
    read_activity_log();
    EXPECT_NE(sent().find("^K\r\n"), std::string::npos);
    EXPECT_EQ(count_of(sent(), " Press a key "), 2);
    bbtest::line_clear_sent();
    // Puts the output back into its stopped state just before the menu, so the menu prompt is
    // tested under a stop however the log screen left it.
    kit::set_line_count(kit::line_count_stop);
    category_menu();
    EXPECT_EQ(count_of(sent(), " Category? "), 1);
    EXPECT_EQ(state().category, '3');
}

// The 300 characters meet two limits, the reader's 255 and the 240 of display_text. At least 240
// must arrive and 256 in a row must not, and B on a line of its own shows that the rest of the
// long line did not swallow the next one.
TEST_F(Screens, LogLinesLongerThan255AreCut) {
    { std::ofstream("BRNBRWL.LOG", std::ios::binary) << std::string(300, 'A') << "\r\nB\r\n"; }
    open_activity_log();
    keys("x");
    read_activity_log();
    const std::string out = sent();
    EXPECT_NE(out.find(std::string(240, 'A')), std::string::npos);  // display_text's own cut is 240
    EXPECT_EQ(out.find(std::string(256, 'A')), std::string::npos);
    EXPECT_NE(out.find("\r\nB\r\n"), std::string::npos);
}

// The reader's buffer holds 64 KB: lines running over its end, and a CR at
// its last byte with the LF in the next piece, read as any other line; other
// control characters (a tab, a bell, an escape) are part of the line.
TEST_F(Screens, LogLinesAcrossTheReadersBufferAreWhole) {
    const char* ends[] = {"\r\n", "\n", "\r"};
    std::string log;
    std::vector<std::string> want;
    // Adds a line to the file and to the expected list together, so the two stay in step whichever
    // line end is used.
    auto add = [&](const std::string& text, const char* end) {
        log += text + end;
        want.push_back(text);
    };
    for (int i = 0; log.size() < 65536 - 200; ++i)
        add("L" + std::to_string(i) + (i % 5 == 0 ? "\t\a\x1b[1m" : "") + std::string(i % 70, 'x'), ends[i % 3]);
    // The loop above stops at 65336 bytes or a little over, and its lines are at most 82 bytes
    // long, so this subtraction stays positive. The filler comes out between 118 and 199
    // characters, short enough not to be cut at 240. Its CR is byte 65535 counted from 0, and its
    // LF opens the next piece.
    add(std::string(65535 - log.size(), 'c'), "\r\n");  // its CR is the buffer's last byte
    for (int i = 0; log.size() < 131072 - 40; ++i) add("M" + std::to_string(i) + std::string(i % 50, 'y'), ends[i % 3]);
    add(std::string(80, 's'), "\r\n");                  // runs over the second buffer's end
    // Ctrl-Z ends the text as in a DOS file: LAST before it is still a line, and NEVER after it
    // must not be shown. It is in the log but not in the expected list.
    add("LAST", "\x1a");
    log += "NEVER\r\n";
    { std::ofstream("BRNBRWL.LOG", std::ios::binary) << log; }
    open_activity_log();
    // One key for a page of 23 lines, and one more for a last partial page. When the count divides
    // evenly, one key is left over.
    bbtest::line_receive(std::string(want.size() / 23 + 1, 'x'));
    read_activity_log();
    std::vector<std::string> got;
    const std::string out = sent();
    // Cuts the output back into lines at CR LF and drops the empty pieces and the page prompts. No
    // expected line is empty, so nothing wanted is lost. At the end without a CR LF, next becomes
    // the size and at goes past it, which ends the loop.
    for (std::size_t at = 0; at < out.size();) {
        std::size_t next = out.find("\r\n", at);
        if (next == std::string::npos) next = out.size();
        const std::string piece = out.substr(at, next - at);
        if (!piece.empty() && piece != " Press a key ") got.push_back(piece);
        at = next + 2;
    }
    EXPECT_EQ(got, want);
}

TEST_F(Screens, ALogRemovedMeanwhileIsMadeAgain) {
    open_activity_log();
    log_line("OLD");
    // The name goes while the log is still open, so a line written to the old handle would vanish
    // with it. Reading then sends nothing, and the next log_line has to make the log again, with
    // its row of stars and without OLD.
    std::remove("BRNBRWL.LOG");
    read_activity_log();
    EXPECT_EQ(sent(), "");
    log_line("NEW");
    close_activity_log();
    EXPECT_EQ(gametest::file_bytes("BRNBRWL.LOG"), std::string(79, '*') + "\r\nNEW\r\n");
}

// The sizes are one player, exactly 20, and one too many. The players are written with the lowest
// score first, so the sort has to turn the order round; with 21 players the rows run from P20 down
// to P1 and P0 is left out.
TEST_F(Screens, ScoreboardListsTheTop20Sorted) {
    for (int n : {1, 20, 21}) {
        std::vector<bb::PlayerRecord> v;
        for (int i = 0; i < n; ++i) v.push_back(player(padded("P" + std::to_string(i)), i * 10.0));
        gametest::write_players("BRNBPLYR.DAT", v);
        bbtest::line_clear_sent();
        keys("x");
        show_scoreboard();
        const std::string out = sent();
        std::string expected = "\r\nSorting Player File...\r\n\r\n"
                               "                          Top 20 Brainbrawl Mongers\r\n\r\n";
        for (int i = n - 1; i >= std::max(0, n - 20); --i)
            expected += scoreboard_row(player(padded("P" + std::to_string(i)), i * 10.0)) + "\r\n";
        expected += "\r\n                                 Press any key ";
        EXPECT_EQ(out, expected) << n;
        // The sort is written back to the player file, not just shown: the best player is now its
        // first record.
        const auto on_disk = gametest::read_players("BRNBPLYR.DAT");
        EXPECT_EQ(on_disk.front().name.view(), padded("P" + std::to_string(n - 1)));
    }
}

TEST_F(Screens, QuestionRightWithATypedAheadKeyDiscarded) {
    bb::QuestionRecord q;
    q.question = "WHICH BAND RECORDED AUTOMATIC FOR THE PEOPLE?";
    q.answer = "R.E.M.";
    {
        std::ofstream out("TV.DAT", std::ios::binary);
        const auto b = q.to_bytes();
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    // The Z was typed before the question and must not become part of the answer. The answer is
    // typed in lower case and still counts, and last_guess holds it in capitals. The hint hides
    // the letters and shows the points: R.E.M. gives *.*.*.
    keys("Zr.e.m.\rxy");
    play_question('1');
    const std::string out = sent();
    EXPECT_NE(out.find("T.V./Movies\r\n\r\nWHICH BAND RECORDED AUTOMATIC FOR THE PEOPLE?\r\n\r\n*.*.*.\r\n"),
              std::string::npos);
    EXPECT_NE(out.find("Right on! You just got 10 points!\r\nYou are at Level 0\r\ncurrent score:      10\r\n"),
              std::string::npos);
    EXPECT_NE(out.find("Care to try for another (Y/n)? "), std::string::npos);
    EXPECT_EQ(state().score, 10);
    EXPECT_EQ(state().last_guess.view(), "R.E.M.");
}

// The second hint shows the letters the wrong guess had in the right place: paros against PARIS
// gives PAR*S. The keys for the second guess are already waiting and must be kept, unlike the Z
// before the first.
TEST_F(Screens, RetryRevealsAndDiscardsNothing) {
    bb::QuestionRecord q;
    q.question = "CAPITAL OF FRANCE?";
    q.answer = "PARIS";
    {
        std::ofstream out("GEOG.DAT", std::ios::binary);
        const auto b = q.to_bytes();
        // Three copies of one question, so whichever record is drawn, the text and the answer are
        // the same.
        for (int i = 0; i < 3; ++i) out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    keys("Zparos\ryparis\rxy");
    play_question('3');
    const std::string out = sent();
    EXPECT_NE(out.find("*****\r\nparos"), std::string::npos);
    EXPECT_NE(out.find("Want to guess again (Y/n)?  \r\nCAPITAL OF FRANCE?\r\n\r\nPAR*S\r\nparis"),
              std::string::npos)
        << out;
    EXPECT_EQ(state().score, 10);
    // The wrong guess is counted, but the right one after it still earns the full 10 points.
    EXPECT_EQ(state().wrong_guesses, 1);
}

// X and 9 are echoed and refused, and 3 is taken: three prompts under a single menu. The 9 is no
// choice here because no league is set up.
TEST_F(Screens, MenuRepeatsOnlyItsPromptForOtherKeys) {
    keys("x93");
    category_menu();
    const std::string out = sent();
    EXPECT_EQ(count_of(out, "Choose from a category:"), 1);
    EXPECT_EQ(count_of(out, " Category? "), 3);
    EXPECT_NE(out.find(" Category? X\r\n"), std::string::npos);
    EXPECT_NE(out.find(" Category? 9\r\n"), std::string::npos);
    EXPECT_EQ(state().category, '3');
}

// A control key at the menu is not sent back raw: a Ctrl-L would clear a
// BBS terminal's screen, a BS move its cursor.
TEST_F(Screens, MenuEchoesNoControlKey) {
    // The literal is split before the 1 because a hex escape takes as many hex digits as follow:
    // \x7f1 would be one character, out of range. The four control keys each give an empty echo
    // and a new prompt, and the 1 then ends the menu.
    keys("\x0c\b\x15\x7f" "1");
    category_menu();
    const std::string out = sent();
    EXPECT_EQ(count_of(out, " Category? \r\n"), 4) << out;
    for (char c : {'\x0c', '\b', '\x15', '\x7f'}) EXPECT_EQ(out.find(c), std::string::npos) << int(c);
    EXPECT_NE(out.find(" Category? 1\r\n"), std::string::npos);
}

TEST_F(Screens, MustEndAtTheMenuEndsTheGameThroughEndGame) {
    gametest::write_players("BRNBPLYR.DAT", {player(padded("SYSOP"), 0)});
    open_activity_log();
    state().score = 20;
    state().level = 0;
    kit::set_must_end(true);
    kit::door().local_mode = true;  // no PCBoard files to write back
    // The game ends the process, so it runs in a child. Memory the child changes is lost to the
    // test, but its files stay, and the checks below read those.
    EXPECT_EXIT(category_menu(), ::testing::ExitedWithCode(0), "");
    const auto r = gametest::read_players("BRNBPLYR.DAT");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].score.to_double(), 20);
    EXPECT_EQ(r[0].year, 2026);
    // The first row of stars is from making the log, the second from the end of the game.
    EXPECT_EQ(gametest::file_bytes("BRNBRWL.LOG"), std::string(79, '*') + "\r\n" + std::string(79, '*') + "\r\n");
}

// What the caller got, written out by the game's own exit (door_exit ends
// the process) for the test to read back.
void dump_sent_at_exit() {
    // The bytes sent are in the child's memory and go with it, so they are saved in the scratch
    // directory. Registering this inside the EXPECT_EXIT block makes it run in the child and not
    // in the test program itself.
    std::ofstream("sent.bin", std::ios::binary) << bbtest::line_sent();
}

TEST_F(Screens, RefusedTheSameDayGetsFourLinesAndNothingIsWritten) {
    // the stored weekday is wrong on purpose: only year, month and day count
    auto me = player(padded("SYSOP"), 50);
    me.year = 2026, me.month = 12, me.day = 22, me.day_of_week = 5;
    gametest::write_players("BRNBPLYR.DAT", {me});
    { std::ofstream("BRNBRWL.LOG", std::ios::binary) << "OLD\r\n"; }
    { std::ofstream("TV.DAT", std::ios::binary); }  // one question file is enough to start
    const std::string players = gametest::file_bytes("BRNBPLYR.DAT");
    kit::door().full_name = "SYSOP";
    kit::door().local_mode = true;
    // The x answers the key prompt before the greeting, and the n turns down the scoreboard.
    keys("xn");
    EXPECT_EXIT(
        {
            std::atexit(dump_sent_at_exit);
            run_game();
        },
        ::testing::ExitedWithCode(0), "");
    const std::string out = gametest::file_bytes("sent.bin");
    const std::string expected = "Press any key\r\nWelcome back SYSOP                    \r\n"
                                 "Only one play per day! Give somebody else a chance!\r\n"
                                 "\r\nWould you like to check the scoreboard (Y/n)? "
                                 "\r\nThanks for using BRAINBRAWL!\r\n";
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    // A refused play leaves both files byte for byte as they were: no new date in the record, and
    // no row of stars in the log.
    EXPECT_EQ(gametest::file_bytes("BRNBPLYR.DAT"), players);
    EXPECT_EQ(gametest::file_bytes("BRNBRWL.LOG"), "OLD\r\n");
}

TEST_F(Screens, NoQuestionFileHereStopsBeforeTheGreeting) {
    kit::door().full_name = "SYSOP";
    kit::door().local_mode = true;
    EXPECT_EXIT(
        {
            std::atexit(dump_sent_at_exit);
            run_game();
        },
        ::testing::ExitedWithCode(99), "");
    EXPECT_EQ(gametest::file_bytes("sent.bin").find("Welcome to"), std::string::npos);
    // The check for question files comes before the player file and the log are opened, so a door
    // started in the wrong directory leaves neither behind.
    EXPECT_FALSE(std::filesystem::exists("BRNBPLYR.DAT"));
    EXPECT_FALSE(std::filesystem::exists("BRNBRWL.LOG"));
    const std::string err = gametest::file_bytes("$door.err");
    EXPECT_NE(err.find(" No question files (TV.DAT, SPORTS.DAT, GEOG.DAT, HIST.DAT, MUSIC.DAT) in " +
                       std::filesystem::current_path().string() + "\r\n"),
              std::string::npos) << err;
}

TEST_F(Screens, EnterAndYAreYesAtTheScoreboardQuestion) {
    struct Case { const char* key; bool shown; } cases[] = {{"\r", true}, {"y", true}, {"Y", true}, {"n", false},
                                                            {"x", false}};
    for (const auto& c : cases) {
        gametest::write_players("BRNBPLYR.DAT", {player(padded("SYSOP"), 0)});
        state().save_at_end = false;
        kit::door().local_mode = true;
        bbtest::line_clear_sent();
        // The z is for the key prompt under the scoreboard; where the answer is no, it stays
        // unread.
        keys(std::string(c.key) + "z");
        EXPECT_EXIT(
            {
                std::atexit(dump_sent_at_exit);
                end_game();
            },
            ::testing::ExitedWithCode(0), "");
        const std::string out = gametest::file_bytes("sent.bin");
        EXPECT_EQ(out.find("Top 20 Brainbrawl Mongers") != std::string::npos, c.shown) << c.key;
        EXPECT_NE(out.find("\r\nThanks for using BRAINBRAWL!\r\n"), std::string::npos) << c.key;
        // The child read its own copy of the keys, so here they are still waiting and would answer
        // the next case.
        bbtest::keyboard_clear();
    }
}

TEST_F(Screens, AttackItemIsWhiteBelowLevelOne) {
    kit::set_graphics_mode(true);
    for (int level : {0, 1}) {
        state().level = static_cast<std::int16_t>(level);
        kit::forget_last_color();  // the colour goes out again
        bbtest::line_clear_sent();
        keys("1");
        category_menu();
        const std::string out = sent();
        // At level 0 the code for bright white stands right before item 7, and at level 1 nothing
        // does. In both, bright cyan is set before item 8, so the white does not run on.
        EXPECT_NE(out.find(std::string(" 6 - Random Category\r\n") +
                           (level ? "" : "\x1b[1;37m") + " 7 - Attack a player\r\n\x1b[1;36m 8 - Read Activity Log"),
                  std::string::npos)
            << level << out;
    }
}

TEST_F(Screens, WelcomeStartsWithAClearOnlyInGraphicsMode) {
    keys("x");
    show_welcome();
    std::string out = sent();
    EXPECT_TRUE(out.starts_with("                                   Welcome to\r\n\r\n")) << out.substr(0, 60);
    EXPECT_TRUE(out.ends_with("\r\n\r\n                    A Lintel based DOOR for PCBoard 14.x\r\n"
                              "                                  Press any key"));
    bbtest::line_clear_sent();
    kit::set_graphics_mode(true);
    kit::forget_last_color();  // the colour goes out again
    keys("x");
    show_welcome();
    out = sent();
    // Black background, clear, cursor home, then bright magenta for the title and bright yellow
    // for what follows.
    EXPECT_TRUE(out.starts_with("\x1b[40m\x1b[2J\x1b[H\x1b[1;35m                                   Welcome to\r\n\r\n"
                                "\x1b[1;33m"))
        << out.substr(0, 30);
}

TEST_F(Screens, LevelAndInstructions) {
    state().score = 120;
    keys("x");
    show_level();
    EXPECT_EQ(sent(), "You are at Level 1\r\ncurrent score:     120\r\n\r\nPress any key \r\n");
    // The level is worked out from the score when it is shown: 120 points put the caller at level
    // 1, and the test never set it.
    EXPECT_EQ(state().level, 1);
    bbtest::line_clear_sent();
    show_instructions();
    const std::string out = sent();
    EXPECT_TRUE(out.starts_with("\r\n\r\nBrainbrawl is a trivia game that allows you to \"attack\" a fellow player,\r\n"
                                "draining his hard-earned points if your attack is successful. You will \r\n"));
    EXPECT_TRUE(out.ends_with("once per game. Enough of this... let's get on with BRAINBRAWL!\r\n\r\n"));
}

// The "?" list stops at the caller's page length with the kit's More:
// prompt; "N" ends the list, and the key prompt after it still waits.
TEST_F(Screens, AttackListIsPaged) {
    struct Case {
        int players, page_length;
        std::string answers;   // to the More: prompts
        int prompts, shown;
    } cases[] = {
        {21, 23, "", 0, 21},          // fits: 2 rows above, 21 names, the key prompt
        {22, 23, "\r", 1, 22},        // the prompt after a full page, before the key prompt
        {23, 23, "\r", 1, 23},
        {60, 23, "\ry\r", 2, 60},
        {60, 23, "n\r", 1, 22},
        {60, 23, "ns\r", 1, 60},
        {60, 0, "", 0, 60},           // no page stops for this caller
    };
    for (const auto& c : cases) {
        std::vector<bb::PlayerRecord> rs = {player(padded("SYSOP"), 100, 1)};
        for (int i = 1; i < c.players; ++i) rs.push_back(player(padded("P" + std::to_string(100 + i)), 0));
        gametest::write_players("BRNBPLYR.DAT", rs);
        kit::user_rec().set_u8(kit::UsersRecord::o_page_length, static_cast<std::uint8_t>(c.page_length));
        state().level = 1;
        // The empty name at the end of a round spends the attack, so without this the next round
        // would be refused before the list.
        state().attack_used = false;
        bbtest::line_clear_sent();
        // After the list, x answers its key prompt, Enter gives an empty name at the second ATTACK
        // MODE, and the last x answers the prompt after "no player by that name".
        keys("?\r" + c.answers + "x\rx");
        attack_menu();
        const std::string out = sent();
        EXPECT_EQ(count_of(out, "More:"), c.prompts) << c.players << " " << c.answers << out;
        // The names run from P101 to at most P159, so each holds P1 once; the 1 added is SYSOP,
        // who heads the list.
        EXPECT_EQ(count_of(out, "P1") + 1, c.shown) << c.players << " " << c.answers << out;
        EXPECT_NE(out.find("Press any key \r\n\r\nATTACK MODE"), std::string::npos) << out;
        EXPECT_NE(out.find("There is no player by that name!"), std::string::npos) << out;
        bbtest::keyboard_clear();
    }
}

TEST_F(Screens, FailedAttackEndsWithNothingAfterTheKeyWhenGraphicsAreOff) {
    // A moment whose draw fails the attack.
    int c = 0;
    while (draw_from_seed(seed_from_time(platform::make_date_time(2026, 12, 22, 10, 0, 1, c)), 51) > 24) ++c;
    // The loop stops at the first hundredth of a second whose draw from 51 is 24 or less, which
    // fails the attack. The clock is then set to that very moment, so the game seeds the same
    // draw.
    ASSERT_LT(c, 100);
    bbtest::use_fake_clock(platform::make_date_time(2026, 12, 22, 10, 0, 1, c));
    gametest::write_players("BRNBPLYR.DAT", {player(padded("SYSOP"), 100, 1), player(padded("BOB"), 200, 1)});
    open_activity_log();
    state().level = 1;
    state().score = 100;
    // The single b is enough to find BOB; the two x keys answer the prompts before and after the
    // result.
    keys("b\rxx");
    attack_menu();
    const std::string out = sent();
    EXPECT_TRUE(state().attack_used);
    EXPECT_NE(out.find("ATTACK MODE \r\nEnter partial or full name of player to attack (?=list): b\r\n"),
              std::string::npos);
    EXPECT_NE(out.find(padded("SYSOP") + "    1\r\n" + padded("BOB") + "    1\r\n\r\nIf your level"), std::string::npos);
    EXPECT_TRUE(out.ends_with("Let's see if your attack is successful... Press a key \r\n\r\n"
                              "Nope, you couldn't cut it...\r\n\r\nPress any key"))
        << out;
    EXPECT_EQ(gametest::read_players("BRNBPLYR.DAT")[1].score.to_double(), 200);
    close_activity_log();
    EXPECT_EQ(gametest::file_bytes("BRNBRWL.LOG"),
              std::string(79, '*') + "\r\nSYSOP attacked BOB!\r\nSYSOP'S attack failed!\r\n");
}

TEST_F(Screens, EmptyNameFindsNobodyAndStillSpendsTheAttack) {
    gametest::write_players("BRNBPLYR.DAT", {player(padded("SYSOP"), 100, 1)});
    state().level = 1;
    keys("\rx");
    attack_menu();
    EXPECT_NE(sent().find("There is no player by that name!\r\nPress any key "), std::string::npos);
    bbtest::line_clear_sent();
    keys("x");
    attack_menu();
    EXPECT_EQ(sent(), "\r\nOnly one attack per game!\r\nPress any key \r\n");
    bbtest::line_clear_sent();
    // The attack is still marked as spent, yet the message is now about status: the level is
    // checked before the spent attack.
    state().level = 0;
    keys("x");
    attack_menu();
    EXPECT_EQ(sent(), "\r\nYou do not have enough status to attack!\r\nPress any key \r\n");
}

TEST_F(Screens, RandomCategoryNeverDrawsZero) {
    const char* files[] = {"TV.DAT", "SPORTS.DAT", "GEOG.DAT", "HIST.DAT", "MUSIC.DAT"};
    const char* asked[] = {"QUESTION OF TV", "QUESTION OF SPORTS", "QUESTION OF GEOG", "QUESTION OF HIST",
                           "QUESTION OF MUSIC"};
    for (int i = 0; i < 5; ++i) {
        bb::QuestionRecord q;
        q.question = asked[i];
        q.answer = "A";
        std::ofstream out(files[i], std::ios::binary);
        const auto b = q.to_bytes();
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    // One moment whose first draw is 0, and a few ordinary ones.
    std::vector<platform::DateTime> moments;
    for (int c = 0; c < 100 && moments.empty(); ++c) {
        const auto t = platform::make_date_time(2026, 12, 22, 10, 0, 0, c);
        // The draw from 6 gives 0 to 5, and there is no category 0. This finds a moment where the
        // game's first draw would be 0, so that it has to come up with another.
        if (draw_from_seed(seed_from_time(t), 6) == 0) moments.push_back(t);
    }
    ASSERT_FALSE(moments.empty());
    for (int s = 1; s < 6; ++s) moments.push_back(platform::make_date_time(2026, 12, 22, 11, 0, s, 0));
    for (const auto& t : moments) {
        bbtest::use_fake_clock(t);
        bbtest::line_clear_sent();
        state().score = 0;
        keys("Za\rxy");  // the first key is typed ahead and thrown away
        play_random_category();
        const char cat = state().category;
        // These stop the test before cat is used as an index into asked.
        ASSERT_GE(cat, '1');
        ASSERT_LE(cat, '5');
        const int first = draw_from_seed(seed_from_time(t), 6);
        // A first draw of 1 to 5 must be the category itself. After a 0 the test asks just for a
        // category from 1 to 5.
        if (first != 0) {
            EXPECT_EQ(cat, '0' + first);
        }
        EXPECT_NE(sent().find(std::string(asked[cat - '1']) + "\r\n"), std::string::npos);
        EXPECT_EQ(state().score, 10);
    }
}

// With no league.cfg the menu is the eight items it always was, and key 9
// is no choice (MenuRepeatsOnlyItsPromptForOtherKeys); a league.cfg that
// cannot be used is no league either.
TEST_F(Screens, WithoutALeagueTheMenuIsTheEightItems) {
    const std::string eight =
        "Choose from a category:\r\n 1 - T.V./Movies\r\n 2 - Sports\r\n 3 - Geography\r\n 4 - History\r\n"
        " 5 - Music\r\n 6 - Random Category\r\n 7 - Attack a player\r\n 8 - Read Activity Log\r\n\r\n";
    for (const char* cfg : {"", "league = only a name\n"}) {
        // The first round writes nothing and so has no league.cfg at all; the second has one with
        // a name and nothing else.
        if (*cfg) std::ofstream("league.cfg") << cfg;
        bbtest::line_clear_sent();
        keys("1");
        category_menu();
        EXPECT_TRUE(sent().starts_with(eight)) << sent();
        EXPECT_EQ(league_received_line(), "");
    }
}

namespace {

// A member board (number 2) of a league whose hub (1) sent its standings.
void join_league(int players) {
    std::ofstream("League.cfg") << "league = Test League\nboard = This Board\nmember = 2\nhub = 1\n"
                                   "inbound = in\noutbound = out\nstate = lg\n";
    std::filesystem::create_directories("lg");
    league::Packet s;
    s.kind = league::Kind::league;
    s.league = "Test League";
    s.from = 1;
    s.board = "The Hub";
    s.day = {2026, 12, 21};
    s.sequence = 9;
    s.boards = {{1, "The Hub", s.day, 9, 0}, {2, "This Board", s.day, 8, 0}};
    // Scores fall by one from 1000, so the order here is the ranking. Even numbers play on the
    // hub, odd ones on this board: PLAYER 0 is first on the hub, and SYSOP is second with 999 on
    // board 2, where the caller is.
    for (int i = 0; i < players; ++i) {
        league::Player p;
        p.name = (i == 1 ? std::string("SYSOP") : "PLAYER " + std::to_string(i));
        p.member = static_cast<std::uint16_t>(i % 2 + 1);
        p.score = 1000 - i;
        s.players.push_back(p);
    }
    std::ofstream("lg/standings.blp", std::ios::binary) << league::encode(s);
    league::Packet held;
    held.kind = league::Kind::held;
    held.league = "Test League";
    held.from = 2;
    held.board = "This Board";
    // One day later than the standings' own day, so the tests can tell the day they came in from
    // the day they are for.
    held.day = {2026, 12, 22};
    std::ofstream("lg/league.dat", std::ios::binary) << league::encode(held);
}

}  // namespace

TEST_F(Screens, ALeagueAddsItemNineWithTheLeaguesTop20) {
    join_league(25);
    keys("9");
    category_menu();
    EXPECT_NE(sent().find(" 8 - Read Activity Log\r\n 9 - League Standings\r\n\r\n"), std::string::npos) << sent();
    EXPECT_EQ(state().category, '9');
    bbtest::line_clear_sent();
    keys("x");
    show_league_standings();
    const std::string out = sent();
    EXPECT_NE(out.find("\r\n                             Top 20 of Test League\r\n\r\n"
                       "Rank  Player                    Board                             Score\r\n"
                       "   1  PLAYER 0                  The Hub                            1000\r\n"
                       "   2  SYSOP                     This Board                          999\r\n"),
              std::string::npos)
        << out;
    // The list stops at rank 20, while the line below it counts the whole league of 25.
    EXPECT_NE(out.find("  20  PLAYER 19 "), std::string::npos);
    EXPECT_EQ(out.find("  21  PLAYER 20 "), std::string::npos);
    EXPECT_TRUE(out.ends_with("\r\nYou are number 2 of 25 in the league.\r\nStandings of Monday December 21, 2026.\r\n"
                              "\r\n                                 Press any key "))
        << out;
}

// A name counts together with its board: PLAYER 0 leads the standings as member 1, but this board
// is member 2, so a caller of that name here has no rank. Without the standings the message is a
// different one.
TEST_F(Screens, TheCallerOfAnotherBoardOfOneNameIsNotTheCaller) {
    join_league(3);
    state().player_name = padded_name("PLAYER 0");  // PLAYER 0 plays on the hub, not here
    keys("x");
    show_league_standings();
    EXPECT_NE(sent().find("\r\nYou are not in the league's standings yet.\r\n"), std::string::npos) << sent();
    std::filesystem::remove("lg/standings.blp");
    bbtest::line_clear_sent();
    keys("x");
    show_league_standings();
    EXPECT_NE(sent().find("\r\nThe league's standings have not come in yet.\r\n"), std::string::npos) << sent();
}

TEST_F(Screens, TheLogSaysWhenTheLeaguesStandingsCame) {
    join_league(3);
    { std::ofstream("BRNBRWL.LOG", std::ios::binary | std::ios::trunc) << log_of(23); }
    open_activity_log();
    bbtest::line_clear_sent();
    keys("abc");
    read_activity_log();
    EXPECT_EQ(sent(), "\r\nLeague standings last received Tuesday December 22, 2026\r\n" + log_of(22) +
                          " Press a key \r\nLINE 23\r\n Press a key \r\n");
    std::filesystem::remove("lg/league.dat");
    EXPECT_EQ(league_received_line(), "League standings not received yet");
}
