#include "doorkit/base/file_services.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support.h"

namespace {

using kittest::console_lines;
using kittest::console_text;
using std::string;

class FileLayer : public kittest::KitFiles {};

TEST(FileLayerTexts, DosErrorTexts) {
    struct Case { int code; const char* text; };
    // Codes 2 to 5 have a text; the others tried here come back as their decimal number, which is
    // why later reports show [9].
    const Case cases[] = {{2, "FILE NOT FOUND"}, {3, "DIR NOT FOUND"}, {4, "TOO MANY OPEN FILES"},
                          {5, "ACCESS DENIED"},  {6, "6"},             {28, "28"}};
    for (const auto& c : cases) EXPECT_EQ(kit::dos_error_text(c.code), c.text);
    // The position in this list is the operation number, so the order must match the numbers the
    // file layer passes.
    const char* names[] = {"OPEN", "CREAT", "CLOSE", "TIMES", "READ", "WRITE", "RSEEK", "LSEEK", "LOCK", "UNLCK"};
    for (int i = 0; i < 10; ++i) EXPECT_STREQ(kit::operation_name(i), names[i]);
}

TEST(FileLayerTexts, NamesLoseTrailingBlanksAndEmptyIsNul) {
    EXPECT_EQ(kit::clean_file_name("C:\\PCB\\USERS  \r\n"), "C:\\PCB\\USERS");
    EXPECT_EQ(kit::clean_file_name(" \t"), "Nul");
    EXPECT_EQ(kit::clean_file_name(""), "Nul");
}

// An open that the system refuses: five reports, each followed by a
// 3-second pause, then -1. Run as a user that may not read the file.
TEST_F(FileLayer, RefusedOpenIsReportedOnEachOfFiveAttempts) {
    std::filesystem::create_directory(path("PCB"));
    put("PCB/USERS", "x");
    chmod(path("PCB/USERS").c_str(), 0);
    // The child below may run as another user and must still be able to pass through the root
    // directory; otherwise the refusal would come from the directory and not from the file.
    chmod(root.c_str(), 0755);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    // The user switch can't be undone, so it happens in a child process, which sends its console
    // text back through the pipe.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Root may read a file whatever its mode, so the open would succeed. The group is changed
        // first because a process that has given up root may no longer change it. Exit code 3
        // tells a failed switch from a failed check.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        std::int64_t t0 = platform::monotonic_ms();
        int h = kit::file_open("C:\\PCB\\USERS", 0);
        std::int64_t waited = platform::monotonic_ms() - t0;
        string report = console_text() + "waited " + std::to_string(waited / 1000);
        (void)!write(out[1], report.data(), report.size());
        // _exit leaves at once, without running exit handlers or flushing stdio buffers copied
        // from the parent.
        _exit(h == -1 ? 0 : 1);
    }
    // The parent must close its own write end, or the read loop below would never see the end of
    // the pipe.
    close(out[1]);
    string got;
    char buf[512];
    // Reads to the end before waiting for the child, so a child with more to say than the pipe
    // holds can't block both sides.
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int st = 0;
    waitpid(child, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    ASSERT_EQ(WEXITSTATUS(st), 0);
    string line = " DOS error [ACCESS DENIED] on file [C:\\PCB\\USERS] during [OPEN]\r\n";
    string five;
    for (int i = 0; i < 5; ++i) five += line;
    EXPECT_EQ(got.substr(0, five.size()), five);
    // Five pauses of about 3 seconds each on the fake clock (one tick is 55 ms).
    string waited = got.substr(five.size());
    // The child divides milliseconds by 1000 without rounding, so 14,999 ms is still reported as
    // 14.
    EXPECT_TRUE(waited == "waited 15" || waited == "waited 14") << waited;
}

// A program asked to stop tries a refused open once (a directory refuses
// as a file, whoever runs the test).
TEST_F(FileLayer, WithoutRetriesARefusedOpenIsTriedOnce) {
    std::filesystem::create_directory(path("LOG"));
    kit::set_open_retries(false);
    std::int64_t t0 = platform::monotonic_ms();
    EXPECT_EQ(kit::file_open("C:\\LOG", 2), -1);
    const std::int64_t waited = platform::monotonic_ms() - t0;
    // Switched back before the checks because the second open in this test relies on retries.
    kit::set_open_retries(true);
    // With a single attempt there is no pause even after the report; the fake clock must not move
    // at all.
    EXPECT_EQ(waited, 0);
    EXPECT_EQ(console_lines(), std::vector<string>{" DOS error [ACCESS DENIED] on file [C:\\LOG] during [OPEN]"});
    // Drops the first report, so the five lines counted below belong to the second open alone.
    console_text().clear();
    EXPECT_EQ(kit::file_open("C:\\LOG", 2), -1);
    EXPECT_EQ(console_lines().size(), 5u);
}

// Error 2 is treated apart from a refusal: no retry, no pause and no console line, just the stored
// code. The name is still recorded as the current file.
TEST_F(FileLayer, MissingFileFailsAtOnceWithoutReport) {
    std::int64_t t0 = platform::monotonic_ms();
    EXPECT_EQ(kit::file_open("C:\\NOPE.DAT", 0), -1);
    EXPECT_EQ(kit::file_error_code(), 2);
    EXPECT_EQ(kit::current_file_name(), "C:\\NOPE.DAT");
    EXPECT_EQ(platform::monotonic_ms(), t0);
    EXPECT_EQ(console_text(), "");
}

TEST_F(FileLayer, CreateReadWriteSeekAndTheirReports) {
    int h = kit::file_create("C:\\REC.DAT  ");
    ASSERT_GE(h, 0);
    EXPECT_EQ(kit::current_file_name(), "C:\\REC.DAT");
    string data = "0123456789";
    EXPECT_EQ(kit::file_write(h, data.data(), 10), 10);
    EXPECT_FALSE(kit::file_write_short());
    // Record 3 of size 2 starts at byte 3 * 2 = 6, so the four bytes read next are the last of the
    // ten.
    EXPECT_EQ(kit::file_seek_record(h, 3, 2), 6);
    char b[4];
    EXPECT_EQ(kit::file_read(h, b, 4), 4);
    EXPECT_EQ(string(b, 4), "6789");
    // Origin 2 counts from the end: 10 - 3 = 7.
    EXPECT_EQ(kit::file_seek(h, -3, 2), 7);
    kit::file_close(h);
    EXPECT_TRUE(kit::file_exists("c:\\rec.dat"));
    EXPECT_EQ(console_text(), "");

    // Creating, unlike opening, does report error 2, and does so once. The attempt also makes this
    // the current file name, which the three calls on handle -1 then show in their reports: the
    // name comes from the last open or create, not from the handle.
    EXPECT_EQ(kit::file_create("C:\\NODIR\\X"), -1);
    EXPECT_EQ(kit::file_read(-1, b, 1), -1);
    EXPECT_EQ(kit::file_seek(-1, 0, 0), -1);
    EXPECT_EQ(kit::file_seek_record(-1, 1, 1), -1);
    EXPECT_EQ(kit::file_result(), -1);
    kit::file_close(-1);     // no report
    kit::file_delete("C:\\NOTHERE");   // no report
    // Exactly four lines also proves that closing handle -1 and deleting an absent file stayed
    // silent.
    auto lines = console_lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], " DOS error [FILE NOT FOUND] on file [C:\\NODIR\\X] during [CREAT]");
    EXPECT_EQ(lines[1], " DOS error [9] on file [C:\\NODIR\\X] during [READ]");
    EXPECT_EQ(lines[2], " DOS error [9] on file [C:\\NODIR\\X] during [LSEEK]");
    EXPECT_EQ(lines[3], " DOS error [9] on file [C:\\NODIR\\X] during [RSEEK]");
    kit::file_delete("C:\\REC.DAT");
    EXPECT_FALSE(exists("REC.DAT"));
}

TEST_F(FileLayer, AnEmptyNameIsTheNullDevice) {
    int h = kit::file_open("", 2);
    ASSERT_GE(h, 0);
    EXPECT_EQ(kit::current_file_name(), "Nul");
    // The null device takes all three bytes and reports a full write, so a caller with an empty
    // name sees no error.
    EXPECT_EQ(kit::file_write(h, "abc", 3), 3);
    kit::file_close(h);
}

TEST_F(FileLayer, WriteToAFullDeviceIsShort) {
    // Reaches the host's /dev/full, where writes fail for lack of space. The layer turns that into
    // a count of 0 with the short flag set, not into -1.
    int h = kit::file_open("\\DEV\\FULL", 1);
    ASSERT_GE(h, 0);
    EXPECT_EQ(kit::file_write(h, "abc", 3), 0);
    EXPECT_TRUE(kit::file_write_short());
    kit::file_close(h);
}

// ---- shared text files

TEST_F(FileLayer, AppendWritesOverATrailingEndOfFileMark) {
    struct Case { const char* what; string before; string after; };
    const string block(128, 'b');
    // A Ctrl-Z ends the text when it begins a line or stands in a line that no CR LF closes; what
    // follows it is then cut off. So the 12 bytes of "abc", mark and "old junk" shrink to 8.
    // Blocks are 128 bytes, and a mark that lies in an earlier block is left alone.
    const Case cases[] = {
        {"mark at the end", "line 1\r\n\x1A", "line 1\r\nNEW\r\n"},
        {"no mark", "line 1\r\n", "line 1\r\nNEW\r\n"},
        {"empty file", "", "NEW\r\n"},
        {"mark in the last block after a full one", block + "tail\x1A", block + "tailNEW\r\n"},
        {"file of exactly one block ending in the mark", string(127, 'a') + "\x1A", string(127, 'a') + "NEW\r\n"},
        {"mark followed by old bytes", "abc\x1A" "old junk", "abcNEW\r\n"},
        {"mark only in an earlier block", "a\x1A" + block, "a\x1A" + block + "NEW\r\n"},
        // A Ctrl-Z inside a line its CR LF ends is part of that line.
        {"mark inside a whole line", "MAL\x1ALORY\r\n", "MAL\x1ALORY\r\nNEW\r\n"},
        {"mark inside a line, then a mark", "MAL\x1ALORY\r\n\x1A", "MAL\x1ALORY\r\nNEW\r\n"},
        {"mark beginning a line, lines after it", "one\r\n\x1Aold\r\n", "one\r\nNEW\r\n"},
        {"mark at the file's start", "\x1Aold\r\n", "NEW\r\n"},
        {"line across the block edge", string(125, 'a') + "\x1A" + "bb\r\n",
         string(125, 'a') + "\x1A" + "bb\r\nNEW\r\n"},
        {"mark beginning the last block", string(126, 'a') + "\r\n\x1A" + "zz\r\n", string(126, 'a') + "\r\nNEW\r\n"},
    };
    for (const auto& c : cases) {
        put("LOG.TXT", c.before);
        kit::SharedTextFile f;
        kit::assign_shared(f, "C:\\LOG.TXT");
        EXPECT_EQ(kit::text_append(f), 0) << c.what;
        kit::text_writeln(f, "NEW");
        kit::text_close(f);
        EXPECT_EQ(get("LOG.TXT"), c.after) << c.what;
    }
}

TEST_F(FileLayer, AppendCreatesAMissingFile) {
    kit::SharedTextFile f;
    kit::assign_shared(f, "C:\\NEW.LOG");
    EXPECT_EQ(kit::text_append(f), 0);
    kit::text_write(f, "first");
    kit::text_close(f);
    EXPECT_EQ(get("NEW.LOG"), "first");
    EXPECT_EQ(console_text(), "");
}

TEST_F(FileLayer, ResetOfAMissingFileGivesResultTwo) {
    kit::SharedTextFile f;
    kit::assign_shared(f, "C:\\MISSING.CFG");
    EXPECT_EQ(kit::text_reset(f), 2);
    EXPECT_EQ(f.mode, kit::SharedTextFile::Mode::closed);
    // A file that failed to open reads as ended and gives empty lines, so a loop that runs until
    // end of file stops at once.
    EXPECT_TRUE(kit::text_eof(f));
    EXPECT_EQ(kit::text_read_line(f), "");
}

TEST_F(FileLayer, RewriteThenReadLines) {
    kit::SharedTextFile f;
    kit::assign_shared(f, "C:\\T.TXT");
    ASSERT_EQ(kit::text_rewrite(f), 0);
    string long_line(300, 'L');
    kit::text_writeln(f, "one");
    kit::text_writeln(f, "");
    kit::text_writeln(f, long_line);
    kit::text_write(f, "lf\nlone cr\rlast");
    kit::text_close(f);
    // The parts are "one" with CR LF, a bare CR LF, 300 characters with CR LF, and the 15 bytes
    // written without a line end.
    EXPECT_EQ(get("T.TXT").size(), 5u + 2 + 302 + 15);

    ASSERT_EQ(kit::text_reset(f), 0);
    EXPECT_EQ(kit::text_read_line(f), "one");
    EXPECT_EQ(kit::text_read_line(f), "");
    // A line yields at most 255 characters and the other 45 are dropped, so the next read starts
    // on the following line. After that, LF alone and CR alone each end a line too.
    EXPECT_EQ(kit::text_read_line(f), string(255, 'L'));
    EXPECT_EQ(kit::text_read_line(f), "lf");
    EXPECT_EQ(kit::text_read_line(f), "lone cr");
    // The final line has no line end, yet it must still be offered before end of file is reported.
    EXPECT_FALSE(kit::text_eof(f));
    EXPECT_EQ(kit::text_read_line(f), "last");
    EXPECT_TRUE(kit::text_eof(f));
    kit::text_close(f);
}

TEST_F(FileLayer, ReadStopsAtAnEndOfFileMark) {
    // Reading is stricter than appending: here a Ctrl-Z inside a line closed by CR LF does end the
    // text, and "C" is never returned.
    put("C.TXT", "A\r\nB\x1A" "C\r\n");
    kit::SharedTextFile f;
    kit::assign_shared(f, "C:\\C.TXT");
    ASSERT_EQ(kit::text_reset(f), 0);
    EXPECT_EQ(kit::text_read_line(f), "A");
    EXPECT_EQ(kit::text_read_line(f), "B");
    EXPECT_TRUE(kit::text_eof(f));
    kit::text_close(f);
}

TEST_F(FileLayer, AFailedTextWriteSetsTheResult) {
    kit::SharedTextFile f;
    kit::assign_shared(f, "\\dev\\full");
    ASSERT_EQ(kit::text_append(f), 0);
    kit::text_write(f, "x");
    kit::text_close(f);
    // Looked at after the close, so a failure counts whether it comes up in the write or when the
    // file is closed. A variable that was never opened gets a different result, 105.
    EXPECT_EQ(f.io_result, 101);
    kit::SharedTextFile g;
    kit::assign_shared(g, "C:\\G");
    kit::text_write(g, "not open");
    EXPECT_EQ(g.io_result, 105);
}

// ---- DOS memory

TEST(DosMemory, ParagraphsAndAccounting) {
    // Paragraphs are 16 bytes, rounded up: 8704 / 16 = 544, and 1 byte still takes one. The
    // largest 32-bit size must round up as well, without wrapping round to 0.
    EXPECT_EQ(kit::dos_paragraphs(8704), 544u);
    EXPECT_EQ(kit::dos_paragraphs(61440), 3840u);
    EXPECT_EQ(kit::dos_paragraphs(1), 1u);
    EXPECT_EQ(kit::dos_paragraphs(0), 0u);
    EXPECT_EQ(kit::dos_paragraphs(0xFFFFFFFFu), 0x10000000u);

    std::uint32_t before = kit::dos_memory_in_use();
    std::uint32_t largest = kit::largest_dos_block();
    std::uint8_t* a = nullptr;
    kit::dos_getmem(a, 1000);
    ASSERT_NE(a, nullptr);
    a[999] = 1;
    // 1000 bytes take 63 paragraphs, and 63 * 16 = 1008 is what the accounting charges.
    EXPECT_EQ(kit::dos_memory_in_use(), before + 1008);
    EXPECT_EQ(kit::largest_dos_block(), largest - 1008);
    kit::dos_freemem(a);
    EXPECT_EQ(a, nullptr);
    // The first release set the pointer to null, so this second one must change nothing; the total
    // is checked after both.
    kit::dos_freemem(a);
    EXPECT_EQ(kit::dos_memory_in_use(), before);
}

// Death tests match what the child writes to stderr, so console text is sent straight to
// descriptor 2, with no buffer that could be lost at exit.
void to_stderr(std::string_view b) { (void)!write(2, b.data(), b.size()); }

TEST(DosMemoryDeathTest, ExhaustedMemoryEndsWithExit99) {
    // The block runs in a child process, so the lowered limit does not reach other tests. After
    // the first request 65536 - 61440 = 4096 bytes remain, too few for 8704.
    EXPECT_EXIT(
        {
            kit::set_console_writer(to_stderr);
            kit::set_dos_memory_limit(65536);
            std::uint8_t* a = nullptr;
            kit::dos_getmem(a, 61440);
            kit::dos_getmem(a, 8704);
        },
        ::testing::ExitedWithCode(99), "dos_getmem: can't allocate 8704 bytes\\.");
}

TEST(DosMemoryDeathTest, ReleasingAnUnknownBlockEndsWithExit99) {
    EXPECT_EXIT(
        {
            kit::set_console_writer(to_stderr);
            std::uint8_t x[16];
            std::uint8_t* p = x;
            kit::dos_freemem(p);
        },
        ::testing::ExitedWithCode(99), "dos_freemem: dispose failure");
}

string fatal_seen;
[[noreturn]] void throwing_fatal(std::string_view m) {
    // Copies the text before throwing, since the view may point to a buffer that is gone once the
    // stack unwinds.
    fatal_seen = m;
    throw 42;
}

TEST(DosMemory, FatalStopsGoThroughTheHandler) {
    kit::set_fatal_handler(throwing_fatal);
    std::uint8_t* p = nullptr;
    EXPECT_THROW(kit::dos_getmem(p, 0x7FFFFFFF), int);
    EXPECT_EQ(fatal_seen, "dos_getmem: can't allocate 2147483647 bytes.");
    // The pointer must be left untouched when the request fails.
    EXPECT_EQ(p, nullptr);
    // Takes the throwing handler out again; it would otherwise stay in force for tests run later
    // in this process.
    kit::set_fatal_handler(nullptr);
}

TEST_F(FileLayer, TickDelayWaitsOnTheTickCount) {
    for (std::uint32_t ms : {0u, 55u, 3000u}) {
        std::int64_t t0 = platform::monotonic_ms();
        kit::tick_delay(ms);
        std::int64_t waited = platform::monotonic_ms() - t0;
        // The wait may run over but never under. The margin of 120 ms is a little more than two
        // ticks of 55 ms, because a delay can begin partway through a tick.
        EXPECT_GE(waited, ms) << ms;
        EXPECT_LE(waited, ms + 120) << ms;
    }
}

}  // namespace
