/*
 * Drives the kit's page stops and file display from the caller's side of a scripted line and
 * compares the exact text sent. A typical test sets the page length and the running line count,
 * queues the caller's answer, then shows lines or a file. The answer has to be queued before the
 * call, because the prompt reads it inside that call. The kit's state is global, so the fixture
 * resets part of it for each test, and loops over cases set the line count and clear the sent text
 * again themselves.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "io_fixture.h"
#include "doorkit/base/file_services.h"
#include "doorkit/base/macros.h"
#include "doorkit/io/paging.h"
#include "tests/support/devices.h"
#include "tests/support/kit/scripted_line.h"

namespace iotest {
namespace {

namespace fs = std::filesystem;

// Gives each test its own temporary directory for display files, and a caller on the line whose
// user record is all zeros.
class Paging : public IoTest {
protected:
    void SetUp() override {
        IoTest::SetUp();
        char tmpl[] = "/tmp/paging_test_XXXXXX";
        // mkdtemp writes the final name into its argument, so the template has to be a writable
        // array, and the directory is taken from it only afterwards.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // A zeroed record means page length 0, which gives no page stops. A test that wants the
        // prompt has to call page_length first.
        kit::user_rec().fill(0);
        kit::set_command_word("");
        kit::set_command_number(0);
        caller_on_line();
    }
    void TearDown() override {
        fs::remove_all(dir);
        IoTest::TearDown();
    }

    // The record holds the length in one byte, so values above 255 would wrap.
    void page_length(int n) { kit::user_rec().set_u8(kit::UsersRecord::o_page_length, static_cast<std::uint8_t>(n)); }

    // Writes a display file and returns its full path. Binary mode keeps CR LF, lone LF and 0x1A
    // bytes as given. The temporary stream closes at the end of its statement, so the content is
    // on disk before the path is used. A second call with the same name replaces the file.
    std::string file(const std::string& name, const std::string& content) {
        std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Lines until output stops, at most max.
    int lines_until_stop(int max) {
        // The line after which more_check reports a stop is counted too. A result equal to max can
        // mean that output never stopped, so the prompt count is checked alongside it.
        int shown = 0;
        while (shown < max) {
            kit::display_line("line");
            ++shown;
            if (kit::more_check()) break;
        }
        return shown;
    }

    // Counts the prompts in the sent text by their "More:" label; a prompt asked again after an
    // unclear answer counts again.
    static int prompts(const std::string& sent) {
        int n = 0;
        for (std::size_t p = sent.find("More:"); p != std::string::npos; p = sent.find("More:", p + 1)) ++n;
        return n;
    }

    // Sizes of the separate writes to the line, in order. This shows how text was grouped, which
    // the joined text cannot tell.
    static std::vector<std::size_t> piece_sizes() {
        std::vector<std::size_t> v;
        for (const auto& s : bbtest::line_sends()) v.push_back(s.second.size());
        return v;
    }

    fs::path dir;
};

TEST_F(Paging, PageLengthDecidesWhenThePromptComes) {
    // The prompt comes once the count passes the page length: from 1, 23 lines bring it to 24,
    // past 23. Length 11 still pages, but 10 behaves like 0 and all 100 lines go out.
    struct Case {
        int page_length;
        int shown;     // lines shown before output stopped
        int prompts;
    } cases[] = {{23, 23, 1}, {11, 11, 1}, {10, 100, 0}, {0, 100, 0}};
    for (const auto& c : cases) {
        page_length(c.page_length);
        // The N of the previous case leaves the count in its stopped state, which would end this
        // case after one line.
        kit::set_line_count(1);
        bbtest::line_clear_sent();
        // Cases without a prompt never read this answer, so the loop drains it at the end;
        // otherwise it would be left over for the next case.
        bbtest::line_receive("N\r");
        EXPECT_EQ(lines_until_stop(100), c.shown) << c.page_length;
        EXPECT_EQ(prompts(bbtest::line_sent()), c.prompts) << c.page_length;
        while (kit::poll_char_ready()) kit::serial_read();
    }
}

TEST_F(Paging, PromptsOffNeverStops) {
    page_length(23);
    kit::door().prompts_off = true;
    EXPECT_EQ(lines_until_stop(100), 100);
    EXPECT_EQ(prompts(bbtest::line_sent()), 0);
}

// Without page stops a file is shown to its end, however long.
TEST_F(Paging, NoPageStopsShowTheWholeFile) {
    std::string content;
    // 2100 lines is more than the 2000 that an N answer puts in the counter. A count that simply
    // grew with each line would reach the stopped state and cut the file short.
    for (int i = 0; i < 2100; ++i) content += "x\r\n";
    const std::string path = file("LONG", content);
    struct Case { int page_length; bool prompts_off; } cases[] = {{0, false}, {23, true}};
    for (const auto& c : cases) {
        page_length(c.page_length);
        kit::door().prompts_off = c.prompts_off;
        kit::set_line_count(1);
        bbtest::line_clear_sent();
        kit::display_file(path, 1);
        EXPECT_EQ(bbtest::line_sent(), content) << c.page_length;
        EXPECT_LT(kit::line_count(), kit::line_count_stop);
    }
}

// An empty answer or a yes restarts the page at 1, no stores 2000 as the stopped state, and NS
// stores -30000, so that the next prompt is some 30,000 lines away. Case does not matter. Anything
// else asks again: "X", "Q", "N" gives three prompts and then a stop.
TEST_F(Paging, Answers) {
    struct Case {
        std::string keys;
        bool stop;
        int line_count;
        int prompts;
    } cases[] = {
        {"\r", false, 1, 1},
        {"Y\r", false, 1, 1},
        {"yes\r", false, 1, 1},
        {"N\r", true, 2000, 1},
        {"NO\r", true, 2000, 1},
        {"NS\r", false, -30000, 1},
        {"ns\r", false, -30000, 1},
        {"MAYBE\rY\r", false, 1, 2},
        {"X\rQ\rN\r", true, 2000, 3},
        // The " NS" suffix goes with the rest of the answer: only the first word counts.
        {"GO NS\rY\r", false, 1, 2},
    };
    page_length(23);
    for (const auto& c : cases) {
        // One past the page length of 23, so the very first more_check prompts.
        kit::set_line_count(24);
        // The prompt reads its answer through the same kind of command input the game uses. The
        // unread rest of the caller's command and its current word must come back unchanged
        // afterwards.
        kit::set_command_line("SAVED LINE");
        kit::set_command_word("SAVED");
        bbtest::line_clear_sent();
        bbtest::line_receive(c.keys);
        EXPECT_EQ(kit::more_check(), c.stop) << c.keys;
        EXPECT_EQ(kit::line_count(), c.line_count) << c.keys;
        EXPECT_EQ(prompts(bbtest::line_sent()), c.prompts) << c.keys;
        EXPECT_EQ(kit::command_line(), "SAVED LINE") << c.keys;
        EXPECT_EQ(kit::command_word(), "SAVED") << c.keys;
    }
    // Stopped output stays stopped without asking again.
    bbtest::line_clear_sent();
    kit::set_line_count(2000);
    EXPECT_TRUE(kit::more_check());
    EXPECT_EQ(bbtest::line_sent(), "");
}

// No answer is queued here: the lost carrier has to end the prompt. The result is the same stopped
// count as after N, and must_end tells the game to finish.
TEST_F(Paging, CarrierLostAtThePromptStopsOutput) {
    page_length(23);
    kit::set_line_count(24);
    bbtest::line_set_carrier(false);
    EXPECT_TRUE(kit::more_check());
    EXPECT_TRUE(kit::must_end());
    EXPECT_EQ(kit::line_count(), 2000);
}

TEST_F(Paging, TimeLeftBeforeThePromptExceptInModeK) {
    struct Case {
        char mode;
        bool time_shown;
    } cases[] = {{'K', false}, {'R', true}};
    page_length(23);
    for (const auto& c : cases) {
        kit::door().mode_letter = c.mode;
        kit::set_line_count(24);
        bbtest::line_clear_sent();
        bbtest::line_receive("\r");
        EXPECT_FALSE(kit::more_check());
        std::string sent = bbtest::line_sent();
        std::size_t more = sent.find("More:");
        ASSERT_NE(more, std::string::npos);
        std::size_t left = sent.find(" left) ");
        // Finding the text is not enough; it has to stand ahead of the prompt. In mode K it must
        // not appear there.
        EXPECT_EQ(left != std::string::npos && left < more, c.time_shown) << c.mode;
        EXPECT_EQ(sent.find(" used, "), std::string::npos);
    }
}

// Blank, tab, comma and semicolon each end a word. Leading blanks are skipped, but a leading comma
// yields an empty word: ",x" gives "" and leaves "x". The number comes from the digits in the word
// even after a letter, so "A7" gives 7, and a word without digits gives 0.
TEST_F(Paging, FirstWord) {
    struct Case {
        std::string line, word, rest;
        int number;
    } cases[] = {
        {"  hello world  ", "hello", "world", 0},
        {"12,rest", "12", "rest", 12},
        {"A7;B", "A7", "B", 7},
        {"one\ttwo", "one", "two", 0},
        {"alone", "alone", "", 0},
        {"", "", "", 0},
        {",x", "", "x", 0},
    };
    for (const auto& c : cases) {
        kit::set_command_line(c.line);
        kit::first_word();
        EXPECT_EQ(kit::command_word().str(), c.word) << c.line;
        EXPECT_EQ(kit::command_line().str(), c.rest) << c.line;
        EXPECT_EQ(kit::command_number(), c.number) << c.line;
    }
}

// The caller's language is preferred over the plain file, and the G variant is used only in
// graphics mode. A missing variant falls back to a simpler name, but a caller without graphics
// gets nothing when only the G file exists.
TEST_F(Paging, ColourAndLanguageVariants) {
    struct Case {
        bool graphics;
        std::string language;
        std::vector<std::string> files;
        std::string shown;   // "" for nothing
    } cases[] = {
        {true, "", {"LTLCHAT", "LTLCHATG"}, "LTLCHATG"},
        {false, "", {"LTLCHAT", "LTLCHATG"}, "LTLCHAT"},
        {true, "", {"LTLCHAT"}, "LTLCHAT"},
        {false, "", {"LTLCHATG"}, ""},
        {true, ".FR", {"LTLCHAT", "LTLCHATG", "LTLCHATG.FR", "LTLCHAT.FR"}, "LTLCHATG.FR"},
        {false, ".FR", {"LTLCHAT", "LTLCHATG.FR", "LTLCHAT.FR"}, "LTLCHAT.FR"},
        {true, ".FR", {"LTLCHAT", "LTLCHAT.FR"}, "LTLCHAT.FR"},
        {true, "", {}, ""},
    };
    for (const auto& c : cases) {
        // Each file holds its own name in brackets, so the output tells which one was opened, and
        // counting '<' proves that no second one was shown.
        for (const auto& f : c.files) file(f, "<" + f + ">\r\n");
        kit::set_graphics_mode(c.graphics);
        kit::door().language = c.language;
        bbtest::line_clear_sent();
        kit::display_file_plain((dir / "LTLCHAT").string());
        std::string sent = bbtest::line_sent();
        if (c.shown.empty())
            EXPECT_EQ(sent, "");
        else
            EXPECT_NE(sent.find("<" + c.shown + ">\r\n"), std::string::npos) << c.shown << ": " << sent;
        EXPECT_EQ(std::count(sent.begin(), sent.end(), '<'), c.shown.empty() ? 0 : 1) << sent;
        // Files left behind would be candidates for the next case and change which variant wins.
        for (const auto& f : c.files) fs::remove(dir / f);
    }
}

// A file that clears the screen or restores the cursor owns the whole
// screen: the window grows over the status rows and the page count starts again.
TEST_F(Paging, ScreenTakeOver) {
    struct Case {
        std::string first_line;
        bool takes_over;
    } cases[] = {
        {"\x1b[2J", true},
        {"\x1b[uX", true},
        {"\x1b[u", false},
        {"\x1b[0;1;33mHello", false},
        {"Plain", false},
    };
    page_length(30);
    for (const auto& c : cases) {
        std::string content = c.first_line + "\r\n";
        for (int i = 1; i <= 25; ++i) content += "L" + std::to_string(100 + i) + "\r\n";
        std::string path = file("SCREEN", content);
        platform::screen().clear(0x07);
        kit::set_cursor(1, 1);
        draw_status_rows();
        // With page length 30, three more lines bring the count to 31 and the prompt, which the
        // queued N answers. After a take-over the count starts again, and all 26 lines fit on one
        // page.
        kit::set_line_count(28);
        bbtest::line_clear_sent();
        bbtest::line_receive("N\r");
        kit::display_file(path, 1);
        EXPECT_EQ(prompts(bbtest::line_sent()), c.takes_over ? 0 : 1) << c.first_line;
        if (c.first_line == "\x1b[2J") {
            // 1 blank + 25 lines on 25 rows: the screen scrolled twice; the
            // status rows drawn at the end then cover the last two.
            EXPECT_EQ(row(1).substr(0, 4), "L102");
            EXPECT_EQ(row(23).substr(0, 4), "L124");
            EXPECT_EQ(row(24).substr(0, 2), " (");
        }
        while (kit::poll_char_ready()) kit::serial_read();
        // A take-over leaves the window covering the status rows, so the local screen is set up
        // afresh before the next case.
        kit::local_screen_init();
    }
}

// A file's clears home the cursor and its resets name grey on black, in
// both modes, as the kit's own clears and colours do.
TEST_F(Paging, FileSequencesReachTheCallerReadyForItsTerminal) {
    kit::door().prompts_off = true;
    std::string path = file("ART", ";\x1b[0m\x1b[2J\x1b[1;33mA\r\n");
    for (int mode : {1, 2}) {
        bbtest::line_clear_sent();
        kit::display_file(path, mode);
        EXPECT_EQ(bbtest::line_sent(), std::string(mode == 2 ? " " : ";") +
                                           "\x1b[0;37;40m\x1b[2J\x1b[H\x1b[1;33mA\r\n")
            << mode;
    }
}

// A 0x1A byte ends the file: text before it on the same line is still sent, without a line end,
// and nothing after it is. A last line lacking CR LF gets none added, and a lone LF is dropped, so
// "a\nb" arrives as "ab".
TEST_F(Paging, FileEnds) {
    struct Case {
        std::string content, sent;
    } cases[] = {
        {"one\r\ntwo\x1athree\r\n", "one\r\ntwo"},
        {"one\r\n\x1a\r\nthree\r\n", "one\r\n"},
        {"one\r\nlast", "one\r\nlast"},
        {"a\nb\r\n", "ab\r\n"},
        {"", ""},
    };
    kit::door().prompts_off = true;
    for (const auto& c : cases) {
        std::string path = file("ENDS", c.content);
        bbtest::line_clear_sent();
        kit::display_file(path, 1);
        EXPECT_EQ(bbtest::line_sent(), c.sent);
    }
}

// A file's own colour codes leave the caller's colour unknown: the next
// colour is sent again even when the kit sent that same one before the file.
TEST_F(Paging, ColourIsSentAgainAfterADisplayedFile) {
    kit::door().prompts_off = true;
    kit::set_graphics_mode(true);
    std::string path = file("COLOUR", "\x1b[1;32mgreen\r\n");
    kit::display_file(path, 1);
    // Drops the file's own output, so that the comparison sees just the colours sent after it.
    bbtest::line_clear_sent();
    kit::send_default_color();
    kit::show_green("again");
    EXPECT_EQ(bbtest::line_sent(), "\x1b[0;37;40m\x1b[1;32magain");
}

TEST_F(Paging, FileLongerThanOneReadBuffer) {
    kit::door().prompts_off = true;
    std::string content, expected;
    for (int i = 0; i < 300; ++i) {
        // Numbered lines make a piece lost, doubled or swapped where two reads meet visible in the
        // comparison.
        std::string line = std::to_string(10000 + i) + std::string(60, 'x');
        content += line + "\r\n";
        expected += line + "\r\n";
    }
    // Each line is 5 + 60 + 2 = 67 bytes, so 300 lines give 20100, above the required 18432.
    ASSERT_GT(content.size(), 12288u * 1.5);
    kit::display_file(file("BIG", content), 1);
    EXPECT_EQ(bbtest::line_sent(), expected);
    EXPECT_EQ(kit::dos_memory_in_use(), 0u);
}

TEST_F(Paging, LongLineGoesOutIn128CharacterPieces) {
    std::string line;
    // 128 is not a multiple of 26, so the pieces start with different letters (A, Y, W) and a
    // swapped or repeated piece shows up.
    for (int i = 0; i < 300; ++i) line.push_back(static_cast<char>('A' + i % 26));
    kit::display_file(file("LONG", line + "\r\n"), 1);
    // Texts of 128, 128, 44, 1 and 1 characters, handed over in one write.
    EXPECT_EQ(piece_sizes(), (std::vector<std::size_t>{302}));
    EXPECT_EQ(bbtest::line_sent(), line + "\r\n");
}

// Mode 2 turns a semicolon in the first column into a blank and leaves one further along alone;
// mode 1 keeps both. The $3$ macro is replaced by the text parameter in either mode.
TEST_F(Paging, ModesAndMacros) {
    struct Case {
        int mode;
        std::string content, sent;
    } cases[] = {
        {2, ";indented\r\n$3$ here\r\nnot;first\r\n", " indented\r\nPARAM here\r\nnot;first\r\n"},
        {1, ";kept\r\n$3$ here\r\n", ";kept\r\nPARAM here\r\n"},
        {2, ";\r\n\r\n", " \r\n\r\n"},
    };
    kit::door().prompts_off = true;
    kit::set_macro_text_param("PARAM");
    for (const auto& c : cases) {
        bbtest::line_clear_sent();
        kit::display_file(file("MODES", c.content), c.mode);
        EXPECT_EQ(bbtest::line_sent(), c.sent) << c.mode << " " << c.content;
    }
}

TEST_F(Paging, StoppedOutputShowsNoFileAndAStopEndsTheFile) {
    std::string path = file("STOP", "1\r\n2\r\n3\r\n4\r\n");
    kit::set_line_count(2000);
    kit::display_file(path, 1);
    EXPECT_EQ(bbtest::line_sent(), "");

    page_length(11);
    kit::set_line_count(10);
    bbtest::line_receive("N\r");
    kit::display_file(path, 1);
    std::string sent = bbtest::line_sent();
    EXPECT_EQ(sent.substr(0, 6), "1\r\n2\r\n");
    EXPECT_EQ(prompts(sent), 1);
    EXPECT_EQ(sent.find('3'), std::string::npos);
}

TEST_F(Paging, DemoBoardLogOffScreen) {
    fs::path demo = fs::path(BB_BINARY_DIR) / "demo" / "pcb";
    ASSERT_TRUE(fs::exists(demo / "LOGOFF") && fs::exists(demo / "LOGOFFG")) << "build the demo_pcb target";
    kit::door().prompts_off = true;
    kit::door().first_name = "ALICE";
    kit::pcb_dat().board_name = "Demo Board";
    struct Case {
        bool graphics;
        bool ansi;
    } cases[] = {{false, false}, {true, true}};
    for (const auto& c : cases) {
        kit::set_graphics_mode(c.graphics);
        bbtest::line_clear_sent();
        // The plain name is requested in both cases; graphics mode alone decides whether the
        // yellow sequence appears. The board name and the caller's name are filled in from the
        // values set above.
        kit::display_file((demo / "LOGOFF").string(), 2);
        std::string sent = bbtest::line_sent();
        EXPECT_NE(sent.find("Demo Board"), std::string::npos) << sent;
        EXPECT_NE(sent.find("ALICE!"), std::string::npos) << sent;
        EXPECT_EQ(sent.find("\x1b[33m") != std::string::npos, c.ansi) << sent;
    }
}

}  // namespace
}  // namespace iotest
