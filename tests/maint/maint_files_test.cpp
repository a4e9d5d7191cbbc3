// The data files: case-insensitive names, the atomic replacement of the
// player file, the lock, and the I/O error stop.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <gtest/gtest.h>

#include "maint/data_files.h"
#include "platform/runtime_error.h"
#include "tests/common/fs_trace.h"
#include "tests/maint/maint_fixtures.h"

using namespace maint_test;

namespace {

// The data file unit keeps its files open between calls, so they are closed after each test,
// before the scratch directory that holds them is destroyed. The tests use bare file names and so
// work in the current directory.
class MaintFiles : public ::testing::Test {
protected:
    void TearDown() override {
        maint::close_player_file();
        maint::close_question_files();
    }
    ScratchDir dir;
};

// Whether another process can take the player file's lock right now.
bool lock_free_for_others(const std::string& path) {
    pid_t pid = fork();
    if (pid == 0) {
        // The child opens the file anew because an flock lock belongs to the open file: a
        // descriptor inherited through fork would share the parent's lock and succeed. LOCK_NB
        // makes a held lock fail at once instead of blocking.
        int fd = open(path.c_str(), O_RDWR);
        // _exit skips the exit handlers and buffers copied from the test program. The probe's own
        // lock goes away with the child.
        _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that could not open the file or died from a signal counts as "not free".
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(MaintIoError, NumbersFollowTheOldRunTimeLibrary) {
    // The direction matters only for errors without a number of their own: they become 100 when
    // reading and 101 when writing. An errno of 0 stands for a read that came up short without a
    // system error.
    struct Case { int err; bool writing; int number; } cases[] = {
        {ENOENT, false, 2}, {ENOTDIR, false, 3}, {EMFILE, false, 4}, {EACCES, true, 5},
        {EROFS, true, 5},   {EISDIR, false, 5}, {EIO, false, 100},   {ENOSPC, true, 101}, {0, false, 100}};
    for (const auto& c : cases) EXPECT_EQ(maint::io_error_number(c.err, c.writing), c.number) << c.err;
    EXPECT_EQ(maint::io_error_report("rename", "TBRBPLYR.DAT to BRNBPLYR.DAT", EPERM, true),
              "brainmaint: run-time error 5 (file access denied) during rename of TBRBPLYR.DAT to BRNBPLYR.DAT: "
              "Operation not permitted");
}

TEST_F(MaintFiles, MissingPlayerFileIsCreatedUpperCase) {
    // A missing file is returned as an error number instead of stopping the program, so the caller
    // can decide to create it.
    EXPECT_EQ(maint::open_player_file(), ENOENT);
    maint::create_player_file();
    EXPECT_TRUE(std::filesystem::exists("BRNBPLYR.DAT"));
    EXPECT_EQ(maint::player_count(), 0);
    maint::append_player(player("AL", 0, 1990, 1, 1));
    // One player record takes 42 bytes, and the file has no header.
    EXPECT_EQ(read_file("BRNBPLYR.DAT").size(), 42u);
}

TEST_F(MaintFiles, NamesResolveWhateverTheirCase) {
    // The names on disk differ in case from the ones the unit uses, and on a case-sensitive file
    // system they would not be found without a search of the directory.
    write_file("brnbplyr.dat", bytes_of({player("AL", 10, 1990, 1, 1)}));
    write_file("Tv.Dat", bytes_of({question("Q?", "A")}));
    ASSERT_EQ(maint::open_player_file(), 0);
    EXPECT_EQ(maint::player_count(), 1);
    ASSERT_EQ(maint::open_question_file(1), 0);
    EXPECT_EQ(maint::read_question(1, 0).answer.view(), "A");
    EXPECT_EQ(maint::open_question_file(2), ENOENT);

    // The replacement lands on the existing name, not beside it.
    maint::create_temp_player_file();
    maint::append_temp_player(player("BO", 20, 1991, 2, 2));
    maint::commit_temp_player_file();
    // A rename to the upper-case name would leave two player files side by side, with the old
    // players still in one of them.
    EXPECT_FALSE(std::filesystem::exists("BRNBPLYR.DAT"));
    EXPECT_EQ(players_in("brnbplyr.dat").size(), 1u);
    EXPECT_EQ(players_in("brnbplyr.dat")[0].name.view(), "BO");
}

TEST_F(MaintFiles, CreatingNeverEmptiesAFileThatAppeared) {
    // The file appears without having been opened, as if another program had made it just before
    // the create. Creating must open what is there and not truncate it.
    write_file("BRNBPLYR.DAT", bytes_of({player("AL", 10, 1990, 1, 1)}));
    maint::create_player_file();
    EXPECT_EQ(maint::player_count(), 1);
}

TEST_F(MaintFiles, ReplacementSwapsTheWholeSetAndKeepsTheHandle) {
    std::vector<bb::PlayerRecord> old = {player("AL", 10, 1990, 1, 1), player("BO", 20, 1991, 2, 2),
                                         player("CY", 30, 1992, 3, 3)};
    write_file("BRNBPLYR.DAT", bytes_of(old));
    ASSERT_EQ(maint::open_player_file(), 0);
    // A leftover temporary file must be emptied by the create, or its bytes would end up among the
    // players.
    write_file("TBRBPLYR.DAT", "stale bytes from an earlier run");
    {
        // The braces end the lock's life before the checks that the file is free again.
        maint::PlayerFileLock lock;
        maint::create_temp_player_file();
        maint::append_temp_player(old[0]);
        // Leaving out old[1] is how a player is deleted: the records to keep are copied and the
        // rest is not.
        maint::append_temp_player(old[2]);
        EXPECT_EQ(read_file("BRNBPLYR.DAT"), bytes_of(old));  // untouched until the rename
        maint::commit_temp_player_file();
        // The lock taken at first belongs to the old file, which lost its name in the rename, so
        // the new file needs a lock of its own.
        EXPECT_FALSE(lock_free_for_others("BRNBPLYR.DAT"));  // the new file is ours until we are done
    }
    EXPECT_TRUE(lock_free_for_others("BRNBPLYR.DAT"));
    EXPECT_FALSE(std::filesystem::exists("TBRBPLYR.DAT"));
    EXPECT_EQ(read_file("BRNBPLYR.DAT"), bytes_of({old[0], old[2]}));
    EXPECT_EQ(maint::player_count(), 2);
    // The append goes through the handle kept by the unit. If that still pointed at the replaced
    // file, the record would not show up under the name.
    maint::append_player(old[1]);
    EXPECT_EQ(read_file("BRNBPLYR.DAT"), bytes_of({old[0], old[2], old[1]}));
}

TEST_F(MaintFiles, LockIsHeldForTheOperationOnly) {
    write_file("BRNBPLYR.DAT", "");
    ASSERT_EQ(maint::open_player_file(), 0);
    {
        maint::PlayerFileLock lock;
        // A second lock in the same process must not wait for the first one, or the program would
        // hang here.
        maint::PlayerFileLock nested;
        EXPECT_FALSE(lock_free_for_others("BRNBPLYR.DAT"));
    }
    EXPECT_TRUE(lock_free_for_others("BRNBPLYR.DAT"));
}

TEST_F(MaintFiles, LockFollowsAFileReplacedByAnotherProgram) {
    write_file("BRNBPLYR.DAT", bytes_of({player("AL", 10, 1990, 1, 1)}));
    ASSERT_EQ(maint::open_player_file(), 0);
    write_file("OTHER.DAT", bytes_of({player("BO", 20, 1991, 2, 2), player("CY", 30, 1992, 3, 3)}));
    // The rename changes what the name points to, while the handle opened above still refers to
    // the old file with one player.
    ASSERT_EQ(rename("OTHER.DAT", "BRNBPLYR.DAT"), 0);
    // Taking the lock has to notice the change and open the file by name again; otherwise the
    // count would still be 1.
    maint::PlayerFileLock lock;
    EXPECT_EQ(maint::player_count(), 2);
    EXPECT_EQ(maint::read_player(1).name.view(), "CY");
}

TEST_F(MaintFiles, LockRecreatesAFileRemovedMeanwhile) {
    write_file("BRNBPLYR.DAT", bytes_of({player("AL", 10, 1990, 1, 1)}));
    ASSERT_EQ(maint::open_player_file(), 0);
    // The open handle keeps the removed file alive without a name, so records appended to it would
    // be lost on close. The lock must start a new, empty file instead.
    std::filesystem::remove("BRNBPLYR.DAT");
    {
        maint::PlayerFileLock lock;
        EXPECT_EQ(maint::player_count(), 0);
        maint::append_player(player("BO", 20, 1991, 2, 2));
    }
    EXPECT_EQ(read_file("BRNBPLYR.DAT"), bytes_of({player("BO", 20, 1991, 2, 2)}));
}

TEST_F(MaintFiles, FailedReplacementLeavesThePlayerFileWhole) {
    std::vector<bb::PlayerRecord> old = {player("AL", 10, 1990, 1, 1), player("BO", 20, 1991, 2, 2)};
    write_file("BRNBPLYR.DAT", bytes_of(old));
    ASSERT_EQ(maint::open_player_file(), 0);
    // A directory with the temporary file's name makes the create fail, even for a user whom file
    // permissions would not stop.
    std::filesystem::create_directory("TBRBPLYR.DAT");  // cannot be created as a file
    try {
        maint::PlayerFileLock lock;
        maint::create_temp_player_file();
        // FAIL reports and returns from the test; it is reached only if the create did not throw.
        FAIL() << "the create should have stopped the program";
    } catch (const platform::RuntimeError& e) {
        const Stopped s{e.code, maint::io_error_report(e)};
        EXPECT_NE(s.code, 0);
        EXPECT_NE(s.report.find("create of TBRBPLYR.DAT"), std::string::npos) << s.report;
        // The second line of the report tells the user that no players were lost, which holds
        // because the failure came before the rename.
        EXPECT_NE(s.report.find("\nbrainmaint: BRNBPLYR.DAT is unchanged"), std::string::npos) << s.report;
    }
    EXPECT_EQ(read_file("BRNBPLYR.DAT"), bytes_of(old));
}

TEST_F(MaintFiles, ReadingPastTheEndStops) {
    // 42 bytes of record and 5 bytes of tail make 47, which is one whole record.
    write_file("BRNBPLYR.DAT", bytes_of({player("AL", 10, 1990, 1, 1)}) + "short");
    ASSERT_EQ(maint::open_player_file(), 0);
    EXPECT_EQ(maint::player_count(), 1);  // the torn tail is no record
    try {
        (void)maint::read_player(1);
        FAIL();
    } catch (const platform::RuntimeError& e) {
        const Stopped s{e.code, maint::io_error_report(e)};
        // Record 1 would start at byte 42, where 5 bytes are left. The short read sets no errno
        // and is reported as 100.
        EXPECT_EQ(s.code, 100);
    }
}

TEST_F(MaintFiles, QuestionsRewrittenInPlace) {
    std::vector<bb::QuestionRecord> qs = {question("ONE?", "1"), question("TWO?", "2"), question("THREE?", "3")};
    write_file("SPORTS.DAT", bytes_of(qs));
    ASSERT_EQ(maint::open_question_file(2), 0);
    EXPECT_EQ(maint::question_count(2), 3);
    // Records count from 0, so this replaces the middle one. The comparison of the whole file
    // shows that its neighbours keep their places and bytes.
    maint::write_question(2, 1, question("DEUX?", "DEUX"));
    qs[1] = question("DEUX?", "DEUX");
    EXPECT_EQ(read_file("SPORTS.DAT"), bytes_of(qs));
}

TEST_F(MaintFiles, FullDiskStopsWithTheReportAndKeepsThePlayers) {
    std::vector<bb::PlayerRecord> old = {player("AL", 10, 1990, 1, 1), player("BO", 20, 1991, 2, 2),
                                         player("CY", 30, 1992, 3, 3)};
    write_file("BRNBPLYR.DAT", bytes_of(old));
    ASSERT_EQ(maint::open_player_file(), 0);
    rlimit before {};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    // Two records take 84 bytes and a third would need 126, so the limit is reached within the
    // third. Only the soft limit is lowered, as an ordinary process could not raise the hard one
    // again.
    small.rlim_cur = 100;  // room for two records
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, which the
    // unit can report.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    int code = 0;
    std::string report;
    try {
        maint::PlayerFileLock lock;
        maint::create_temp_player_file();
        for (const auto& r : old) maint::append_temp_player(r);
        maint::commit_temp_player_file();
    } catch (const platform::RuntimeError& e) {
        code = e.code;
        report = maint::io_error_report(e);
    }
    // The limit and the handler are put back before the checks, so that the test program's own
    // output is not affected.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(code, 101);
    EXPECT_EQ(report,
              "brainmaint: run-time error 101 (disk write error) during write of TBRBPLYR.DAT: File too large\n"
              "brainmaint: BRNBPLYR.DAT is unchanged");
    EXPECT_EQ(read_file("BRNBPLYR.DAT"), bytes_of(old));
}

TEST_F(MaintFiles, ReplacementKeepsTheFilePermissions) {
    write_file("BRNBPLYR.DAT", bytes_of({player("AL", 10, 1990, 1, 1)}));
    // The replacement is a new file and would get default permissions, so the mode must be carried
    // over from the old one.
    chmod("BRNBPLYR.DAT", 0640);
    ASSERT_EQ(maint::open_player_file(), 0);
    maint::create_temp_player_file();
    // No record was added, so the commit puts an empty file in place; deleting the last player
    // ends this way.
    maint::commit_temp_player_file();
    struct stat st {};
    ASSERT_EQ(stat("BRNBPLYR.DAT", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_size, 0);
}

TEST_F(MaintFiles, ReplacementIsFlushedBeforeItTakesTheName) {
    write_file("BRNBPLYR.DAT", bytes_of({player("AL", 10, 1990, 1, 1), player("BO", 20, 1991, 2, 2)}));
    ASSERT_EQ(maint::open_player_file(), 0);
    // The trace must be running before the temporary file is made, so that its writes, the flush
    // and the rename are seen in order.
    fstrace::start();
    {
        maint::PlayerFileLock lock;
        maint::create_temp_player_file();
        maint::append_temp_player(player("BO", 20, 1991, 2, 2));
        maint::commit_temp_player_file();
    }
    // Without a flush before the rename, a crash could leave the new name on disk with its
    // contents missing, and the old file would already be gone.
    const bool flushed = fstrace::flushed_before_rename("BRNBPLYR.DAT");
    const auto calls = fstrace::state().calls;
    fstrace::stop();
    EXPECT_TRUE(flushed) << ::testing::PrintToString(calls);
    EXPECT_EQ(read_file("BRNBPLYR.DAT"), bytes_of({player("BO", 20, 1991, 2, 2)}));
}

// "unchanged" is true up to the rename and false from then on.
TEST_F(MaintFiles, UnchangedIsSaidOnlyBeforeTheRename) {
    const std::vector<bb::PlayerRecord> old = {player("AL", 10, 1990, 1, 1), player("BO", 20, 1991, 2, 2)};
    write_file("BRNBPLYR.DAT", bytes_of(old));
    ASSERT_EQ(maint::open_player_file(), 0);
    fstrace::start();
    // The trace makes the rename fail with EXDEV, so the temporary file is complete and the last
    // step is the one that stops.
    fstrace::state().rename_error = EXDEV;
    try {
        maint::PlayerFileLock lock;
        maint::create_temp_player_file();
        maint::append_temp_player(old[1]);
        maint::commit_temp_player_file();
        FAIL() << "the rename should have stopped the program";
    } catch (const platform::RuntimeError& e) {
        const Stopped s{e.code, maint::io_error_report(e)};
        EXPECT_NE(s.report.find("during rename of TBRBPLYR.DAT"), std::string::npos) << s.report;
        EXPECT_NE(s.report.find("\nbrainmaint: BRNBPLYR.DAT is unchanged"), std::string::npos) << s.report;
    }
    fstrace::stop();
    EXPECT_EQ(read_file("BRNBPLYR.DAT"), bytes_of(old));

    // The player file is opened again after the failed run, and this time the replacement goes
    // through, as the trace with its forced error has been stopped.
    ASSERT_EQ(maint::open_player_file(), 0);
    {
        maint::PlayerFileLock lock;
        maint::create_temp_player_file();
        maint::append_temp_player(old[1]);
        maint::commit_temp_player_file();
    }
    ASSERT_EQ(read_file("BRNBPLYR.DAT"), bytes_of({old[1]}));
    // A later failure, after the replacement took the name.
    rlimit before {};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit full = before;
    // The file now holds one record. The limit leaves 10 bytes beyond it, too few for the 42 of
    // the next one.
    full.rlim_cur = bb::PlayerRecord::size + 10;
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &full);
    std::string report;
    try {
        maint::PlayerFileLock lock;
        maint::append_player(old[0]);
    } catch (const platform::RuntimeError& e) {
        const Stopped s{e.code, maint::io_error_report(e)};
        report = s.report;
    }
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_NE(report.find("during write of BRNBPLYR.DAT"), std::string::npos) << report;
    // The earlier replacement did change the file, so a report for a later failure must not carry
    // the word over from it.
    EXPECT_EQ(report.find("unchanged"), std::string::npos) << report;
}

TEST_F(MaintFiles, ANewPlayerOnAFullDiskLeavesTheFileAsItWas) {
    const std::vector<bb::PlayerRecord> old = {player("AL", 10, 1990, 1, 1), player("BO", 20, 1991, 2, 2)};
    write_file("BRNBPLYR.DAT", bytes_of(old));
    ASSERT_EQ(maint::open_player_file(), 0);
    rlimit before {};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit full = before;
    // The two old records take 84 bytes, so a write that stops at 100 can leave a piece of the
    // third behind.
    full.rlim_cur = 100;  // 16 bytes of the new record fit
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &full);
    int code = 0;
    std::string report;
    try {
        maint::PlayerFileLock lock;
        maint::append_player(player("CY", 30, 1992, 3, 3));
    } catch (const platform::RuntimeError& e) {
        code = e.code;
        report = maint::io_error_report(e);
    }
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(code, 101);
    EXPECT_EQ(report,
              "brainmaint: run-time error 101 (disk write error) during write of BRNBPLYR.DAT: File too large");
    // The part already written has to be cut off again, or the file would keep a torn record at
    // its end.
    EXPECT_EQ(read_file("BRNBPLYR.DAT"), bytes_of(old));
}

TEST_F(MaintFiles, AQuestionFileReplacedByRenameIsFollowed) {
    write_file("TV.DAT", bytes_of({question("OLD?", "OLD")}));
    ASSERT_EQ(maint::open_question_file(1), 0);
    write_file("TV.NEW", bytes_of({question("ONE?", "1"), question("TWO?", "2")}));
    ASSERT_EQ(rename("TV.NEW", "TV.DAT"), 0);
    // The open handle still refers to the file with one question; following opens the name again,
    // so the count becomes 2.
    maint::follow_question_file(1);
    EXPECT_EQ(maint::question_count(1), 2);
    EXPECT_EQ(maint::read_question(1, 1).question.view(), "TWO?");
    // Replaced again while the sysop types: the edit still reaches the disk.
    write_file("TV.NEW", bytes_of({question("UNO?", "1"), question("DOS?", "2")}));
    ASSERT_EQ(rename("TV.NEW", "TV.DAT"), 0);
    // There is no call to follow_question_file this time, so write_question has to find the new
    // file itself. Record 1 is replaced there, and "UNO?" shows that the other program's change is
    // kept.
    maint::write_question(1, 1, question("DEUX?", "DEUX"));
    EXPECT_EQ(read_file("TV.DAT"), bytes_of({question("UNO?", "1"), question("DEUX?", "DEUX")}));
}
