// The record-file module: opens, the lock that follows a replaced file,
// failures as run-time errors, writes that stop part-way, and the
// replacement by one rename.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/runtime_error.h"
#include "records/record_file.h"
#include "tests/common/fs_trace.h"
#include "tests/common/scratch_dir.h"

using records::Access;
using records::RecordFile;
using records::Replacement;

namespace {

// The tests use bare names such as P.DAT and list ".", so they rely on the scratch directory being
// the current one. Each test gets its own fixture object, and with it a new ScratchDir.
class Records : public ::testing::Test {
protected:
    bbtest::ScratchDir dir{"records"};
};

// Replaces whatever the file held. The temporary stream closes at the end of the statement, so the
// bytes can be read by the next call.
void put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A missing file reads as an empty string, so comparing with expected text also catches a file
// that vanished.
std::string get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Directory order is unspecified; sorting makes the result comparable with a fixed list. The tests
// use it to show that no temporary file stays behind.
std::vector<std::string> files_here() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(".")) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The run-time error number `f` throws, 0 for none.
template <typename F>
int thrown(F f, records::Failure* why = nullptr) {
    try {
        f();
    } catch (const platform::RuntimeError& e) {
        if (why) *why = records::failure_of(e);
        return e.code;
    }
    return 0;
}

}  // namespace

TEST(RecordsErrors, RunTimeErrorNumbers) {
    struct Case { int err; bool writing; int number; } cases[] = {
        {ENOENT, false, 2}, {ENOTDIR, false, 3}, {EMFILE, false, 4}, {ENFILE, true, 4},  {EACCES, true, 5},
        {EPERM, false, 5},  {EROFS, true, 5},    {EISDIR, false, 5}, {EEXIST, true, 5},  {EIO, false, 100},
        {EIO, true, 101},   {ENOSPC, true, 101}, {EFBIG, true, 101}, {0, false, 100},    {0, true, 101}};
    // The direction matters as well as errno: EIO is 100 for a read but 101 for a write. An err of
    // 0, as after a short transfer that set no errno, follows the same split.
    for (const auto& c : cases) EXPECT_EQ(records::runtime_error_number(c.err, c.writing), c.number) << c.err;
}

TEST_F(Records, OpenRefusesWhatIsNotAFileAndCreatesWithoutEmptying) {
    std::filesystem::create_directory("DIR.DAT");
    ASSERT_EQ(::mkfifo("FIFO.DAT", 0600), 0);
    RecordFile f;
    EXPECT_EQ(f.open_path("DIR.DAT", Access::read_write), EISDIR);
    EXPECT_EQ(f.open_path("DIR.DAT", Access::lock_only), EISDIR);
    EXPECT_EQ(f.open_path("FIFO.DAT", Access::read_write), EACCES);
    EXPECT_EQ(f.open_path("NONE.DAT", Access::read_write), ENOENT);
    int dos = 0;
    // The lower-case name finds DIR.DAT, and the EISDIR that open_path returned above appears here
    // as DOS number 5.
    EXPECT_FALSE(f.open("dir.dat", false, &dos));
    EXPECT_EQ(dos, 5);
    put("ONE.DAT", "abc");
    EXPECT_EQ(f.open_path("ONE.DAT", Access::create), 0);
    EXPECT_EQ(f.byte_size(), 3);
    EXPECT_TRUE(f.open("one.dat", false, &dos));  // DOS names ignore case
    EXPECT_EQ(f.path(), "ONE.DAT");
}

TEST_F(Records, FailuresThrowTheNumberAndSayWhatFailed) {
    put("P.DAT", std::string(42, 'x') + "torn");
    RecordFile f;
    ASSERT_EQ(f.open_path("P.DAT", Access::read_write), 0);
    EXPECT_EQ(f.record_count(42), 1);
    std::uint8_t buf[42];
    records::Failure why;
    EXPECT_EQ(thrown([&] { f.read_record(1, 42, buf); }, &why), 100);
    EXPECT_EQ(why.operation, "read");
    EXPECT_EQ(why.file, "P.DAT");
    EXPECT_EQ(why.err, 0);
    EXPECT_FALSE(why.writing);

    RecordFile ro;
    ASSERT_EQ(ro.open_path("P.DAT", Access::lock_only), 0);
    EXPECT_EQ(thrown([&] { ro.write_record(0, 42, buf); }, &why), 101);  // EBADF on a read-only handle
    EXPECT_EQ(why.operation, "write");
    EXPECT_EQ(why.err, EBADF);
}

// Three records of "a", "b", "c" and then `tail` bytes of a torn fourth.
std::string three_records(std::size_t tail = 0) {
    return std::string(42, 'a') + std::string(42, 'b') + std::string(42, 'c') + std::string(tail, 't');
}

TEST_F(Records, ARewriteStoppedPartWayLeavesTheOldRecordWhole) {
    // The disk fills after `cut` bytes of the write; the bytes already down
    // go back to the old ones, a record that was only partly there is cut
    // off again, and the failure is still the write's.
    struct Case { long index; std::size_t tail; long cut; int err; } cases[] = {
        {1, 0, 0, ENOSPC}, {1, 0, 1, ENOSPC}, {1, 0, 21, EDQUOT}, {1, 0, 41, EIO},
        {2, 0, 30, ENOSPC}, {3, 10, 5, ENOSPC}, {3, 10, 30, ENOSPC}};
    const std::uint8_t fresh[42] = {'N', 'E', 'W'};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "record " << c.index << " cut after " << c.cut);
        put("P.DAT", three_records(c.tail));
        RecordFile f;
        ASSERT_EQ(f.open_path("P.DAT", Access::read_write), 0);
        f.lock_exclusive();
        fstrace::start();
        fstrace::cut_writes_after(c.cut, c.err);
        records::Failure why;
        const int code = thrown([&] { f.write_record(c.index, 42, fresh); }, &why);
        fstrace::stop();
        EXPECT_EQ(code, 101);
        EXPECT_EQ(why.operation, "write");
        EXPECT_EQ(why.err, c.err);
        EXPECT_EQ(get("P.DAT"), three_records(c.tail));
        const int other = ::open("P.DAT", O_RDONLY);
        EXPECT_NE(::flock(other, LOCK_SH | LOCK_NB), 0) << "the lock is held through the failure";
        ::close(other);
    }
}

TEST_F(Records, AnAppendStoppedPartWayLeavesOnlyWholeRecords) {
    // The disk fills after `cut` bytes of the new record: what got down is
    // cut off again, so no torn record stays for every later search to trip on.
    struct Case { long cut; int err; } cases[] = {{0, ENOSPC}, {1, ENOSPC}, {21, EDQUOT}, {41, EIO}};
    const std::uint8_t fresh[42] = {'N', 'E', 'W'};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "cut after " << c.cut);
        put("P.DAT", three_records());
        RecordFile f;
        ASSERT_EQ(f.open_path("P.DAT", Access::read_write), 0);
        f.lock_exclusive();
        fstrace::start();
        fstrace::cut_writes_after(c.cut, c.err);
        records::Failure why;
        const int code = thrown([&] { f.append_record(42, fresh); }, &why);
        fstrace::stop();
        EXPECT_EQ(code, 101);
        EXPECT_EQ(why.err, c.err);
        EXPECT_EQ(get("P.DAT"), three_records());
    }
}

TEST_F(Records, ANewFileWaitsForTheLockOfOneThatAppearedBeforeReplacingIt) {
    // Another program made the file meanwhile and is filling it under its
    // lock: the replacement waits for the lock instead of taking the name
    // from under it mid-operation.
    Replacement r(std::string("NEW.DAT"), ".NEW.DAT.XXXXXX");
    r.append("mine", 4);
    put("NEW.DAT", "theirs, half");
    const int theirs = ::open("NEW.DAT", O_RDWR);
    ASSERT_GE(theirs, 0);
    ASSERT_EQ(::flock(theirs, LOCK_EX), 0);
    std::atomic<bool> done{false};
    std::thread commit([&] {
        r.commit();
        done = true;
    });
    for (int i = 0; i < 20 && !done; ++i) ::usleep(10000);
    EXPECT_FALSE(done) << "replaced while its maker held the lock";
    EXPECT_EQ(get("NEW.DAT"), "theirs, half");
    ::flock(theirs, LOCK_UN);
    commit.join();
    ::close(theirs);
    EXPECT_EQ(get("NEW.DAT"), "mine");
}

TEST_F(Records, WritesPastTheFileSizeLimitAreRefusedWhole) {
    // A child under RLIMIT_FSIZE with SIGXFSZ as it comes: the kernel would
    // write up to the limit and then end the program with the signal.
    struct Case { const char* what; long limit; } cases[] = {
        {"rewrite", 2 * 42 + 31}, {"append", 3 * 42 + 10}, {"replace", 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put("P.DAT", three_records());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_DFL);
            const rlimit lim{static_cast<rlim_t>(c.limit), static_cast<rlim_t>(c.limit)};
            ::setrlimit(RLIMIT_FSIZE, &lim);
            RecordFile f;
            if (f.open_path("P.DAT", Access::read_write) != 0) ::_exit(1);
            f.lock_exclusive();
            const std::uint8_t fresh[42] = {'N', 'E', 'W'};
            const std::string all(200, 'z');
            records::Failure why;
            const int code = thrown(
                [&] {
                    if (std::string_view(c.what) == "rewrite") f.write_record(2, 42, fresh);
                    if (std::string_view(c.what) == "append") f.append_record(42, fresh);
                    if (std::string_view(c.what) == "replace")
                        f.replace_contents(reinterpret_cast<const std::uint8_t*>(all.data()), all.size(), "TP.DAT");
                },
                &why);
            ::_exit(code == 101 && why.err == EFBIG ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "not the write failure 101 with EFBIG";
        EXPECT_EQ(get("P.DAT"), three_records());
        EXPECT_EQ(files_here(), std::vector<std::string>{"P.DAT"});
    }
}

TEST_F(Records, TheLockFollowsAReplacedOrRemovedFile) {
    put("P.DAT", "old");
    RecordFile f;
    ASSERT_EQ(f.open_path("P.DAT", Access::read_write), 0);
    put("NEW.DAT", "newer");
    // The open handle still refers to the old 3-byte file, which no longer has a name. Taking the
    // lock must notice that and reopen by name, or it would guard a file nobody else can reach;
    // size 5 is that of "newer".
    ASSERT_EQ(::rename("NEW.DAT", "P.DAT"), 0);
    f.lock_exclusive();
    EXPECT_EQ(f.byte_size(), 5);
    f.unlock();
    ASSERT_EQ(::unlink("P.DAT"), 0);
    // With the name gone, taking the lock makes an empty file under it, so the lock again has a
    // named file to hold.
    f.lock_shared();
    EXPECT_EQ(f.byte_size(), 0);
    EXPECT_TRUE(std::filesystem::exists("P.DAT"));
    f.unlock();
    put("NEW.DAT", "x");
    ASSERT_EQ(::rename("NEW.DAT", "P.DAT"), 0);
    // Moves the handle to the new file without being asked for a lock; the exclusive flock through
    // a second handle shows that none remains.
    f.follow_replaced();
    EXPECT_EQ(f.byte_size(), 1);
    const int other = ::open("P.DAT", O_RDONLY);
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);  // nothing kept locked
    ::close(other);

    put("Q.DAT", "question");
    RecordFile q;
    // Removed::keep changes what a missing name leads to: the handle stays on the unlinked file,
    // whose 8 bytes remain readable while it is open.
    ASSERT_EQ(q.open_path("Q.DAT", Access::read_write, records::Removed::keep), 0);
    ASSERT_EQ(::unlink("Q.DAT"), 0);
    q.follow_replaced();
    EXPECT_EQ(q.byte_size(), 8);  // nothing makes a question file
    EXPECT_FALSE(std::filesystem::exists("Q.DAT"));
}

TEST_F(Records, AReplacementTakesTheNameWholeOrNotAtAll) {
    put("P.DAT", "old");
    // 0604 is a mode that default creation is unlikely to give, so finding it after the commit
    // shows it was carried over to the new file.
    ASSERT_EQ(::chmod("P.DAT", 0604), 0);
    // These 100 bytes are longer than the new text, so leftovers would show if the temporary file
    // were reused without being emptied.
    put("TP.DAT", std::string(100, 'z'));  // left by a killed run
    RecordFile f;
    ASSERT_EQ(f.open_path("P.DAT", Access::read_write), 0);
    f.lock_exclusive();
    {
        Replacement r(f, "TP.DAT");
        r.append("new", 3);
        r.commit();
    }
    EXPECT_EQ(get("P.DAT"), "new");
    EXPECT_EQ(f.byte_size(), 3);  // the handle is the new file's
    struct stat st {};
    ASSERT_EQ(::stat("P.DAT", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(files_here(), std::vector<std::string>{"P.DAT"});

    {
        // The X's are a pattern filled in to make a unique name, hence the check that temp_path
        // differs from it. Leaving the block without commit must delete that file and keep P.DAT
        // as it was.
        Replacement r(f, "P.DAT.XXXXXX");
        r.append("abandoned", 9);
        EXPECT_NE(r.temp_path(), "P.DAT.XXXXXX");
        EXPECT_TRUE(std::filesystem::exists(r.temp_path()));
    }
    EXPECT_EQ(get("P.DAT"), "new");
    EXPECT_EQ(files_here(), std::vector<std::string>{"P.DAT"});
}

// A fixed temporary name left behind in another letter case (a board's
// files copied from DOS) is the one reused, as DOS would open it: the
// exact name first, else the first spelling in byte order.
TEST_F(Records, ALeftoverTemporaryIsReusedInTheSpellingItHas) {
    struct Case {
        std::vector<std::string> left, after;
    } cases[] = {
        {{}, {"P.DAT"}},
        {{"tp.dat"}, {"P.DAT"}},
        {{"tp.dat", "Tp.dat"}, {"P.DAT", "tp.dat"}},
        {{"TP.DAT", "Tp.dat"}, {"P.DAT", "Tp.dat"}},
    };
    for (const auto& c : cases) {
        std::filesystem::create_directory("d");
        put("d/P.DAT", "old");
        for (const auto& n : c.left) put("d/" + n, "stale bytes");
        {
            RecordFile f;
            ASSERT_EQ(f.open_path("d/P.DAT", Access::read_write), 0);
            f.lock_exclusive();
            Replacement r(f, "TP.DAT");
            r.append("new", 3);
            r.commit();
        }
        EXPECT_EQ(get("d/P.DAT"), "new");
        std::vector<std::string> there;
        for (const auto& e : std::filesystem::directory_iterator("d")) there.push_back(e.path().filename().string());
        std::sort(there.begin(), there.end());
        EXPECT_EQ(there, c.after) << c.left.size();
        std::filesystem::remove_all("d");
    }
}

TEST_F(Records, ANewFileTakesAFreeNameOrReplacesOneThatAppeared) {
    {
        // This form takes a target name instead of an open RecordFile, so it works when there is
        // no old file at all.
        Replacement r(std::string("NEW.DAT"), ".NEW.DAT.XXXXXX");
        r.append("first", 5);
        r.commit();
    }
    EXPECT_EQ(get("NEW.DAT"), "first");
    {
        // The target exists by now, and commit must replace it rather than fail on the taken name.
        Replacement r(std::string("NEW.DAT"), ".NEW.DAT.XXXXXX");
        r.append("second", 6);
        r.commit();
    }
    EXPECT_EQ(get("NEW.DAT"), "second");
    EXPECT_EQ(files_here(), std::vector<std::string>{"NEW.DAT"});
}
