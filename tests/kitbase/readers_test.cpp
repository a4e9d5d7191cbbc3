#include "doorkit/base/readers.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "support.h"

namespace {

using kittest::console_text;
using std::string;

class Readers : public kittest::KitFiles {
protected:
    // Records of `size` bytes: record i is filled with the byte 'A' + i % 26
    // and starts with its number in two bytes.
    string records(int n, int size) {
        string s;
        for (int i = 0; i < n; ++i) {
            string r(static_cast<std::size_t>(size), static_cast<char>('A' + i % 26));
            // Low byte first, the order number() puts together again: record 300 would start with
            // 0x2C 0x01. The fill letter repeats after 26 records, so the number is what tells
            // record 1 from record 27. A size below 2 would leave no room for it.
            r[0] = static_cast<char>(i & 0xFF);
            r[1] = static_cast<char>(i >> 8);
            s += r;
        }
        return s;
    }
    static int number(const std::vector<std::uint8_t>& rec) { return rec[0] | (rec[1] << 8); }
};

// The end mark "\x1A" is stored like a line before the loop stops, which is why the expected lists
// end with it. The limit keeps a reader that never reports the end from looping forever.
std::vector<string> read_all_lines(kit::SharedTextFile& f, int max, int limit = 20) {
    std::vector<string> lines;
    for (int i = 0; i < limit; ++i) {
        lines.push_back(kit::read_line_fast(f, max));
        if (lines.back() == "\x1A") break;
    }
    return lines;
}

TEST_F(Readers, LongLineIsCutAndItsRestIsTheNextLine) {
    string line;
    for (int i = 0; i < 300; ++i) line += static_cast<char>('0' + i % 10);
    put("PCBOARD.DAT", line + "\r\nnext\r\n");
    ASSERT_TRUE(kit::open_line_file("C:\\PCBOARD.DAT"));
    // With max 256 a line holds at most 255 characters. The 300 digits therefore come back as 255,
    // then one character is dropped, then the remaining 300 - 256 = 44 follow as a line of their
    // own.
    auto lines = read_all_lines(kit::line_file(), 256);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], line.substr(0, 255));
    EXPECT_EQ(lines[1], line.substr(256));   // the 256th character is lost
    EXPECT_EQ(lines[1].size(), 44u);
    EXPECT_EQ(lines[2], "next");
    EXPECT_EQ(lines[3], "\x1A");
    // The end is lasting: a further read gives the mark again.
    EXPECT_EQ(kit::read_line_fast(kit::line_file(), 256), "\x1A");
}

TEST_F(Readers, LineEndsMarksAndControlCharacters) {
    struct Case { const char* what; string bytes; int max; std::vector<string> lines; };
    // A line keeps max - 1 characters, and the one at place max is consumed. With max 5,
    // "abcdefgh" gives "abcd", loses 'e' and goes on with "fgh", while in "abcd\n" the line end
    // itself stands at that place and nothing is lost. With max 1 each of 'a', 'b' and the line
    // end is used up by its own empty line. The Ctrl-Z case splits its literal because 'c' is a
    // hex digit and would join the escape, and the case with a zero byte needs explicit lengths.
    const Case cases[] = {
        {"last line without end", "a\nb", 256, {"a", "b", "\x1A"}},
        {"empty file", "", 256, {"\x1A"}},
        {"empty lines", "\r\n\n", 256, {"", "", "\x1A"}},
        {"CR dropped anywhere", "a\rb\r\r\n", 256, {"ab", "\x1A"}},
        {"only a CR before the end", "a\n\r", 256, {"a", "\x1A"}},
        {"Ctrl-Z ends the file", "a\nb\x1A" "c\n", 256, {"a", "b", "\x1A"}},
        {"control characters kept", string("\t\x1B[0m\x00x\n", 8), 256, {string("\t\x1B[0m\x00x", 7), "\x1A"}},
        {"limit reached at a line end", "abcd\nef\n", 5, {"abcd", "ef", "\x1A"}},
        {"limit exceeded", "abcdefgh\n", 5, {"abcd", "fgh", "\x1A"}},
        {"max 1 keeps nothing", "ab\n", 1, {"", "", "", "\x1A"}},
    };
    for (const auto& c : cases) {
        put("F.TXT", c.bytes);
        kit::SharedTextFile f;
        kit::assign_shared(f, "C:\\F.TXT");
        ASSERT_EQ(kit::text_reset(f), 0);
        EXPECT_EQ(read_all_lines(f, c.max), c.lines) << c.what;
        kit::text_close(f);
    }
}

TEST_F(Readers, LineFileBufferIsTakenAndGiven) {
    put("X.DAT", string(20000, 'x') + "\n");
    // Memory is compared with this starting value, so the two failed opens must leave no buffer
    // behind and the good one must add exactly its 8704 bytes.
    std::uint32_t before = kit::dos_memory_in_use();
    EXPECT_FALSE(kit::open_line_file(""));
    EXPECT_FALSE(kit::open_line_file("C:\\MISSING.DAT"));
    EXPECT_EQ(kit::dos_memory_in_use(), before);
    ASSERT_TRUE(kit::open_line_file("C:\\X.DAT"));
    EXPECT_EQ(kit::dos_memory_in_use(), before + 8704);
    EXPECT_EQ(kit::line_file().buffer_size, 8704u);
    EXPECT_EQ(kit::read_line_fast(kit::line_file(), 256), string(255, 'x'));
    kit::close_line_file();
    EXPECT_EQ(kit::dos_memory_in_use(), before);
    EXPECT_FALSE(kit::line_file_open());
}

TEST_F(Readers, RecordReaderCapacity) {
    put("NODES.DAT", records(3, 53));
    struct Case { std::uint16_t capacity, size, kept; };
    // The expected counts agree with a buffer of at most 65024 bytes holding whole records: 65024
    // / 4000 gives 16 and 65024 / 13 gives 5001, while 5000 * 13 = 65000 still fits. A single
    // record of 65024 bytes is the largest case here.
    const Case cases[] = {{20, 53, 20}, {20, 4000, 16}, {5000, 13, 5000}, {6000, 13, 5001}, {1, 65024, 1}};
    for (const auto& c : cases) {
        kit::RecordReader r;
        kit::record_open(r, "C:\\NODES.DAT", c.capacity, c.size);
        EXPECT_FALSE(kit::reader_status());
        EXPECT_EQ(r.capacity, c.kept) << c.size;
        EXPECT_EQ(r.buffer_size, c.kept * c.size) << c.size;
        kit::record_close(r);
    }
    EXPECT_EQ(kit::dos_memory_in_use(), 0u);
}

TEST_F(Readers, SequentialReadsAndPositions) {
    put("NODES.DAT", records(45, 53));
    kit::RecordReader r;
    kit::record_open(r, "C:\\NODES.DAT", 20, 53);
    std::vector<std::uint8_t> rec(53);
    // With room for 20 records the 45 need three fills, starting at records 0, 20 and 40, the last
    // only partly full. The loop therefore crosses two buffer borders, and the position after each
    // read is the number of the next record.
    for (int k = 0; k < 45; ++k) {
        kit::record_read(r, rec.data());
        ASSERT_FALSE(kit::reader_status()) << k;
        EXPECT_EQ(number(rec), k);
        EXPECT_EQ(rec[52], 'A' + k % 26);
        EXPECT_EQ(kit::record_position(r), k + 1);
    }
    // The filler 0xEE occurs in no record's first byte here, so finding it afterwards proves that
    // a read at the end leaves the caller's bytes alone.
    rec.assign(53, 0xEE);
    kit::record_read(r, rec.data());
    EXPECT_TRUE(kit::reader_status());
    EXPECT_EQ(rec[0], 0xEE);  // nothing copied
    kit::record_read(r, rec.data());
    EXPECT_TRUE(kit::reader_status());
    kit::record_close(r);
}

TEST_F(Readers, SeekInsideTheBufferAndBeforeIt) {
    put("NODES.DAT", records(60, 53));
    kit::RecordReader r;
    kit::record_open(r, "C:\\NODES.DAT", 20, 53);
    std::vector<std::uint8_t> rec(53);
    kit::record_seek(r, 30);  // forward from the start: no look-behind
    kit::record_read(r, rec.data());
    EXPECT_EQ(number(rec), 30);
    EXPECT_EQ(r.base, 30);
    EXPECT_EQ(r.count, 20);

    kit::record_seek(r, 40);  // records 30 to 49 held: only the index moves
    EXPECT_EQ(r.base, 30);
    EXPECT_EQ(r.index, 10);
    EXPECT_EQ(r.count, 20);
    kit::record_read(r, rec.data());
    EXPECT_EQ(number(rec), 40);

    kit::record_seek(r, 10);  // before the buffer: reread from a quarter of 20 earlier
    EXPECT_TRUE(r.backward);
    kit::record_read(r, rec.data());
    EXPECT_EQ(number(rec), 10);
    // 10 - 20 / 4 = 5, so records 5 to 24 are now held and the wanted one lies at index 5. The
    // look-behind lets further small steps back be served without reading the file again.
    EXPECT_EQ(r.base, 5);
    EXPECT_EQ(r.count, 20);
    EXPECT_EQ(kit::record_position(r), 11);
    kit::record_seek(r, 5);
    kit::record_read(r, rec.data());
    EXPECT_EQ(number(rec), 5);
    // Records 6 to 24 come from the buffer filled at 5. Record 25 is the first one outside it and
    // makes the reader fill again, from 25 and without look-behind.
    for (int k = 6; k < 26; ++k) {
        kit::record_read(r, rec.data());
        EXPECT_EQ(number(rec), k);
    }
    EXPECT_EQ(r.base, 25);  // the forward path took over at record 25

    kit::record_seek(r, 59);
    kit::record_read(r, rec.data());
    EXPECT_EQ(number(rec), 59);
    kit::record_read(r, rec.data());
    EXPECT_TRUE(kit::reader_status());
    // Seeking past the end is not checked by itself; the read that follows reports it. The failure
    // does not stick either, as the same reader delivers record 0 after a seek back.
    kit::record_seek(r, 200);
    kit::record_read(r, rec.data());
    EXPECT_TRUE(kit::reader_status());
    kit::record_seek(r, 0);
    kit::record_read(r, rec.data());
    EXPECT_FALSE(kit::reader_status());
    EXPECT_EQ(number(rec), 0);
    kit::record_close(r);
}

TEST_F(Readers, FirstReadAfterOpeningTakesTheBackwardPathFromZero) {
    put("NODES.DAT", records(3, 53));
    kit::RecordReader r;
    kit::record_open(r, "C:\\NODES.DAT", 20, 53);
    // A freshly opened reader is marked as going backward. A quarter of 20 before record 0 would
    // be -5, so the base of 0 checked below shows that the look-behind stops at the start of the
    // file. The count is 3 because the file ends before the buffer is full.
    EXPECT_TRUE(r.backward);
    std::vector<std::uint8_t> rec(53);
    kit::record_read(r, rec.data());
    EXPECT_EQ(number(rec), 0);
    EXPECT_EQ(r.base, 0);
    EXPECT_EQ(r.count, 3);
    kit::record_close(r);
}

TEST_F(Readers, DamagedAndMissingRecordFiles) {
    // A trailing partial record is never handed out, and the file stays as it was.
    string bytes = records(3, 53) + string(20, 'p');
    put("NODES.DAT", bytes);
    kit::RecordReader r;
    kit::record_open(r, "C:\\NODES.DAT", 20, 53);
    std::vector<std::uint8_t> rec(53);
    int n = 0;
    // The status is tested before n is raised, so the failing read is not counted. The 20 odd
    // bytes after the third record must end the loop just as a clean end would.
    for (kit::record_read(r, rec.data()); !kit::reader_status(); kit::record_read(r, rec.data())) ++n;
    EXPECT_EQ(n, 3);
    kit::record_close(r);
    EXPECT_EQ(get("NODES.DAT"), bytes);

    put("EMPTY.DAT", "");
    // An empty file opens without error, and only the first read reports the end. The same reader
    // serves all three files in this test, so it is closed before each new open.
    kit::record_open(r, "C:\\EMPTY.DAT", 20, 53);
    EXPECT_FALSE(kit::reader_status());
    kit::record_read(r, rec.data());
    EXPECT_TRUE(kit::reader_status());
    kit::record_close(r);

    // Here the open itself fails and leaves handle -1 and no buffer. Reading and closing must
    // still be possible in that state, because callers may look at the status only later.
    kit::record_open(r, "C:\\MISSING.DAT", 20, 53);
    EXPECT_TRUE(kit::reader_status());
    EXPECT_EQ(r.handle, -1);
    EXPECT_EQ(r.buffer, nullptr);
    kit::record_read(r, rec.data());
    EXPECT_TRUE(kit::reader_status());
    kit::record_close(r);
    EXPECT_EQ(kit::dos_memory_in_use(), 0u);
    EXPECT_EQ(console_text(), "");
}

// A file that grows while it is read: records keep their boundaries.
TEST_F(Readers, RecordsAddedMeanwhileAreReadWhole) {
    put("NODES.DAT", records(2, 53) + string(10, 'p'));
    kit::RecordReader r;
    kit::record_open(r, "C:\\NODES.DAT", 20, 53);
    std::vector<std::uint8_t> rec(53);
    kit::record_read(r, rec.data());
    kit::record_read(r, rec.data());
    // The first fill met 2 * 53 + 10 = 116 bytes. Record 2 starts at byte 106, so a reader that
    // went on from where the file handle stood would deliver it shifted by ten bytes. Rewriting
    // the file in place lets the open handle see the new content.
    put("NODES.DAT", records(4, 53));
    kit::record_read(r, rec.data());
    ASSERT_FALSE(kit::reader_status());
    EXPECT_EQ(number(rec), 2);
    kit::record_close(r);
}

string sink_text;
// The bar closes each message, so a comparison shows both the text and how many messages came.
void sink(std::string_view t) { sink_text += string(t) + "|"; }

TEST_F(Readers, CopyInBlocks) {
    // The sizes lie around 61440 bytes: nothing, one byte, exactly that many, one more, and twice
    // that plus 7.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{61440}, std::size_t{61441},
                             std::size_t{2 * 61440 + 7}}) {
        string data(size, '\0');
        // i * 7 alone repeats every 256 bytes and would look the same at the start of each
        // 61440-byte stretch. Adding i / 251 makes byte 61440 differ from byte 0 (244 against 0),
        // so a block written twice or out of order is noticed.
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 + i / 251);
        put("SRC.BIN", data);
        EXPECT_TRUE(kit::copy_file("C:\\SRC.BIN", "C:\\DST.BIN")) << size;
        EXPECT_EQ(get("DST.BIN"), data) << size;
    }
    EXPECT_EQ(kit::dos_memory_in_use(), 0u);
}

TEST_F(Readers, CopyOfAMissingSourceDoesNothing) {
    sink_text.clear();
    kit::set_message_sink(sink);
    EXPECT_FALSE(kit::copy_file("C:\\NONE", "C:\\DST"));
    EXPECT_FALSE(exists("DST"));
    EXPECT_EQ(sink_text, "");
    EXPECT_EQ(console_text(), "");
}

// A full disk, made real by a file-size limit in a child process.
TEST_F(Readers, CopyOntoAFullDiskLeavesNoPartialFile) {
    string data(150000, 'e');
    put("EVENT.SYS", data);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    // The limit would stay with the whole test process, so it is set in a child. The child's
    // sink_text is a separate copy, hence the pipe that carries it back.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process at the size limit. Ignored, it lets the write
        // fail with an error, which is what copy_file has to handle.
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{100000, 100000};
        setrlimit(RLIMIT_FSIZE, &lim);
        sink_text.clear();
        kit::set_message_sink(sink);
        bool ok = kit::copy_file("C:\\EVENT.SYS", "C:\\EVENT.BAT");
        kit::move_file("C:\\EVENT.SYS", "C:\\OTHER\\EVENT.BAT");  // rename fails: the copy fails too
        (void)!write(out[1], sink_text.data(), sink_text.size());
        // _exit skips the fixture's TearDown, which would delete the directory the parent still
        // examines. Status 0 means that the copy reported failure, as it should.
        _exit(ok ? 1 : 0);
    }
    // While the parent holds this end open, the read loop below would never see the end of the
    // pipe.
    close(out[1]);
    string got;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int st = 0;
    waitpid(child, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_EQ(got, "Sorry, no disk space for C:\\EVENT.BAT|");
    EXPECT_FALSE(exists("EVENT.BAT"));
    EXPECT_EQ(get("EVENT.SYS"), data);  // the source is kept
}

TEST_F(Readers, MoveRenamesAndDatesTheFile) {
    put("EVENT.SYS", "echo event\r\n");
    // A rename keeps the modification time, so starting from an old one shows that the move sets a
    // new date.
    timeval old[2] = {{631152000, 0}, {631152000, 0}};  // 1990
    utimes(path("EVENT.SYS").c_str(), old);
    kit::move_file("C:\\EVENT.SYS", "C:\\EVENT.BAT");
    EXPECT_FALSE(exists("EVENT.SYS"));
    EXPECT_EQ(get("EVENT.BAT"), "echo event\r\n");
    struct stat st;
    ASSERT_EQ(stat(path("EVENT.BAT").c_str(), &st), 0);
    EXPECT_GT(st.st_mtime, 631152000);
}

TEST_F(Readers, MoveOverAnExistingFileCopiesAndDeletes) {
    put("EVENT.SYS", "new");
    // Longer than the new content, so a tail left over from the old file would show in the
    // comparison.
    put("EVENT.BAT", "old old old");
    kit::move_file("C:\\EVENT.SYS", "C:\\EVENT.BAT");
    EXPECT_FALSE(exists("EVENT.SYS"));
    EXPECT_EQ(get("EVENT.BAT"), "new");
}

TEST_F(Readers, MoveOfAMissingSourceDoesNothing) {
    // The target must survive: it may not be deleted before the source is known to exist.
    put("EVENT.BAT", "keep");
    kit::move_file("C:\\EVENT.SYS", "C:\\EVENT.BAT");
    EXPECT_EQ(get("EVENT.BAT"), "keep");
    EXPECT_EQ(console_text(), "");
}

}  // namespace
