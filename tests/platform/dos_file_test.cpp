/*
 * Checks DOS-style file calls against real files in a temporary directory that stands in for drive
 * C. The fixture maps the drive through LTLDRIVE_C, and its put and get reach the same files by
 * their Linux names, so each side can confirm what the other did. Calls report failure by their
 * return value and leave a code that dos_error gives afterwards. One test runs in a child process
 * because it lowers a process limit.
 */
#include "platform/dos_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class DosFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/bb-dosfile-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        setenv("LTLDRIVE_C", root.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("LTLDRIVE_C");
        fs::remove_all(root);
    }
    // Writes by exact Linux name, replacing old contents, without going through the DOS name
    // matching under test.
    void put(const std::string& rel, const std::string& bytes) { std::ofstream(root + "/" + rel, std::ios::binary) << bytes; }
    std::string get(const std::string& rel) {
        std::ifstream in(root + "/" + rel, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string root;
};

TEST(DosErrors, ErrnoMapsToDosCodes) {
    struct Case { int err, dos; };
    // Numbers without a DOS counterpart pass through unchanged, as EBADF and EIO do.
    // dos_error_code gives 0 for them instead, so a caller can tell a passed-through EIO, which is
    // 5 on Linux, from DOS code 5.
    const Case cases[] = {{ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {ENFILE, 4}, {EACCES, 5},
                          {EPERM, 5},  {EROFS, 5},   {EISDIR, 5}, {EBADF, EBADF}, {EIO, EIO}};
    for (const auto& c : cases) EXPECT_EQ(platform::dos_error_from_errno(c.err), c.dos) << c.err;
    EXPECT_EQ(platform::dos_error_code(ENOENT), 2);
    EXPECT_EQ(platform::dos_error_code(EEXIST), 5);
    EXPECT_EQ(platform::dos_error_code(EIO), 0);  // errno 5, but no DOS code of its own
    EXPECT_EQ(platform::dos_error_code(0), 0);
}

TEST_F(DosFile, OpenFailuresGiveTheirDosCodes) {
    put("FILE", "x");
    fs::create_directory(root + "/DIR");
    struct Case { const char* name; int code; };
    // A missing directory gives 2 and not 3, since Linux reports ENOENT for it as well; 3 comes
    // from using a plain file as a directory. Linux would allow a plain read-only open of a
    // directory, so the 5 for DIR takes a refusal beyond that open.
    const Case cases[] = {
        {"C:\\MISSING", 2},
        {"C:\\NODIR\\MISSING", 2},
        {"C:\\FILE\\MISSING", 3},
        {"C:\\DIR", 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::dos_open(c.name, 0), -1) << c.name;
        EXPECT_EQ(platform::dos_error(), c.code) << c.name;
    }
}

TEST_F(DosFile, CreateWriteSeekReadThroughDosNames) {
    int h = platform::dos_create("C:\\Data.Bin");
    ASSERT_GE(h, 0);
    EXPECT_EQ(platform::dos_error(), 0);
    EXPECT_EQ(platform::dos_write(h, "abcdef", 6), 6);
    // Seek origins are 0 for the start, 1 for the current position and 2 for the end. From 2, a
    // read of 8 gets the 4 bytes left and stops at 6; one back from the end is 5, and one back
    // from there is 4.
    EXPECT_EQ(platform::dos_seek(h, 2, 0), 2);
    char buf[8] = {};
    EXPECT_EQ(platform::dos_read(h, buf, 8), 4);
    EXPECT_EQ(std::string(buf, 4), "cdef");
    EXPECT_EQ(platform::dos_seek(h, -1, 2), 5);
    EXPECT_EQ(platform::dos_seek(h, -1, 1), 4);
    EXPECT_TRUE(platform::dos_close(h));
    EXPECT_EQ(get("Data.Bin"), "abcdef");
    EXPECT_TRUE(platform::dos_exists("C:\\DATA.BIN"));
}

TEST_F(DosFile, CreatedFilesKeepTheNameAsGivenInMatchedDirectories) {
    fs::create_directories(root + "/pcb/Work");
    int h = platform::dos_create("C:\\PCB\\WORK\\BRNBPLYR.DAT");
    ASSERT_GE(h, 0);
    platform::dos_close(h);
    EXPECT_TRUE(fs::exists(root + "/pcb/Work/BRNBPLYR.DAT"));
    // Created again under another spelling: the same file, truncated.
    put("pcb/Work/BRNBPLYR.DAT", "old");
    h = platform::dos_create("c:/pcb/work/brnbplyr.dat");
    ASSERT_GE(h, 0);
    platform::dos_close(h);
    EXPECT_EQ(get("pcb/Work/BRNBPLYR.DAT"), "");
    EXPECT_FALSE(fs::exists(root + "/pcb/Work/brnbplyr.dat"));
}

TEST_F(DosFile, ZeroByteWriteCutsTheFileThere) {
    put("F", "0123456789");
    int h = platform::dos_open("C:\\F", 2);
    ASSERT_GE(h, 0);
    platform::dos_seek(h, 4, 0);
    // In DOS a write of no bytes sets the file's length to the current position, here 4. Passing
    // it on as an ordinary empty write would leave all ten digits.
    EXPECT_EQ(platform::dos_write(h, "", 0), 0);
    platform::dos_close(h);
    EXPECT_EQ(get("F"), "0123");
}

TEST_F(DosFile, OpensShareTheFileWithEveryone) {
    put("SHARED", "0000");
    // Both opens for reading and writing must succeed at once, and each handle keeps its own
    // position: a writes at 0 while b writes at 3.
    int a = platform::dos_open("C:\\SHARED", 2);
    int b = platform::dos_open("C:\\SHARED", 2);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(platform::dos_write(a, "1", 1), 1);
    platform::dos_seek(b, 3, 0);
    EXPECT_EQ(platform::dos_write(b, "2", 1), 1);
    platform::dos_close(a);
    platform::dos_close(b);
    EXPECT_EQ(get("SHARED"), "1002");
}

TEST_F(DosFile, RenameRefusesAnExistingNameAsDosDoes) {
    put("EVENT.SYS", "new");
    put("EVENT.BAT", "old");
    // A plain Linux rename would silently replace the target, so the existing name has to be
    // refused before it comes to that.
    EXPECT_FALSE(platform::dos_rename("C:\\EVENT.SYS", "C:\\EVENT.BAT"));
    EXPECT_EQ(platform::dos_error(), 5);
    EXPECT_EQ(get("EVENT.BAT"), "old");
    EXPECT_TRUE(platform::dos_delete("C:\\event.bat"));
    EXPECT_FALSE(fs::exists(root + "/EVENT.BAT"));
    EXPECT_TRUE(platform::dos_rename("C:\\event.sys", "C:\\EVENT.BAT"));
    EXPECT_EQ(get("EVENT.BAT"), "new");
    EXPECT_FALSE(platform::dos_rename("C:\\EVENT.SYS", "C:\\X"));
    EXPECT_EQ(platform::dos_error(), 2);
    EXPECT_FALSE(platform::dos_delete("C:\\EVENT.SYS"));
    EXPECT_EQ(platform::dos_error(), 2);
    EXPECT_FALSE(platform::dos_exists("C:\\EVENT.SYS"));
}

// A full disk, made real by a file-size limit in a child process: the write
// is short, not an error, as DOS reported a full disk.
TEST_F(DosFile, FullDiskGivesAShortWrite) {
    // A child takes the limit because it covers the whole process, and an ordinary process cannot
    // raise a hard limit again.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default the signal for passing the size limit kills the process; ignored, it lets the
        // write return instead.
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &lim);
        int h = platform::dos_create("C:\\BIG");
        std::string block(600, 'x');
        long w1 = platform::dos_write(h, block.data(), block.size());
        long w2 = platform::dos_write(h, block.data(), block.size());
        int e2 = platform::dos_error();
        long w3 = platform::dos_write(h, block.data(), block.size());
        int e3 = platform::dos_error();
        // 600 bytes fit, then 400 up to the limit of 1000, then none, and no error is set. _exit
        // skips the fixture's clean-up, which would delete the directory the parent still has to
        // look at.
        _exit(w1 == 600 && w2 == 400 && e2 == 0 && w3 == 0 && e3 == 0 ? 0 : 1);
    }
    int st = 0;
    waitpid(child, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_EQ(fs::file_size(root + "/BIG"), 1000u);
}

TEST_F(DosFile, FailedCallsOnBadHandlesKeepTheirNumber) {
    char c;
    EXPECT_EQ(platform::dos_read(-1, &c, 1), -1);
    EXPECT_EQ(platform::dos_error(), EBADF);
    EXPECT_EQ(platform::dos_seek(-1, 0, 0), -1);
    EXPECT_FALSE(platform::dos_close(-1));
}

}  // namespace
