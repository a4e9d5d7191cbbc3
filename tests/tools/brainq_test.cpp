/*
 * Tests the brainq tool, which converts question and player files between text and fixed-size
 * records. Most tests call run_brainq in the process, with a fresh temporary directory for files
 * and string streams for output; one runs the built program for its exit status. They check exact
 * bytes and messages, and also what is left on disk after a refusal, a failed rename or a signal:
 * the old file intact and no temporary beside it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/brainq.h"
#include "tools/data_files.h"
#include "tools/text_format.h"
#include "tests/common/fs_trace.h"

namespace fs = std::filesystem;
using tools::run_brainq;

namespace {

class Brainq : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "brainq-test-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so it needs the string's own buffer, and dir_ is
        // taken from it afterwards.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void put(const std::string& name, const std::string& bytes) const {
        // The unnamed stream is closed at the end of the statement, so the bytes are in the file
        // before the tool runs. Binary mode keeps them as given.
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    std::string get(const std::string& name) const { return tools::read_file(path(name)); }
    // Both streams are emptied first, so out_ and err_ hold the output of the latest run only.
    int run(std::vector<std::string> args) {
        out_.str("");
        err_.str("");
        return run_brainq(args, out_, err_);
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        // Directory order is unspecified; sorting lets tests compare the whole listing, which
        // would also show a leftover temporary file.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
    std::ostringstream out_, err_;
};

std::string questions_text(int n) {
    std::string text = "# demo\n";
    for (int i = 0; i < n; ++i) text += "Question " + std::to_string(i) + "? | ANSWER " + std::to_string(i) + "\n";
    return text;
}

}  // namespace

TEST_F(Brainq, ImportWritesExactRecords) {
    put("q.txt", "Which band? | R.E.M.\nCaf\u00E9? | \u2588\n");
    ASSERT_EQ(run({"import-questions", path("q.txt"), path("Q.DAT")}), 0) << err_.str();
    const std::string dat = get("Q.DAT");
    ASSERT_EQ(dat.size(), 2 * 92u);
    // A record has a length byte at 0 with the question from 1, and a length byte at 61 with the
    // answer from 62, in 92 bytes. Zero fill here means that the unused bytes must be zero too.
    std::string first(92, '\0');
    first[0] = 11;
    first.replace(1, 11, "Which band?");
    first[61] = 6;
    first.replace(62, 6, "R.E.M.");
    EXPECT_EQ(dat.substr(0, 92), first);
    // The literal is split after \x05 because C, a and f are hex digits and would be read as part
    // of the escape. The e acute becomes the single byte 82, which makes the length five.
    EXPECT_EQ(dat.substr(92, 6), std::string("\x05" "Caf\x82?", 6));
    EXPECT_EQ(dat.substr(92 + 61, 2), "\x01\xDB");
    EXPECT_NE(err_.str().find("warning: only 2 questions"), std::string::npos);
}

TEST_F(Brainq, QuestionRoundTripIsExact) {
    // The last entry is the hard one: its quotes protect leading and trailing spaces and a
    // separator inside the question, and its answer is a lone backslash.
    const std::string text = questions_text(55) + "\"  odd | one \" | \\\n";
    put("q.txt", text);
    ASSERT_EQ(run({"import-questions", path("q.txt"), path("Q.DAT")}), 0) << err_.str();
    ASSERT_EQ(run({"export-questions", path("Q.DAT"), path("back.txt")}), 0) << err_.str();
    // Comments are not stored in the records, so the export is compared with the text after its
    // first line.
    EXPECT_EQ(get("back.txt"), text.substr(text.find('\n') + 1));
    ASSERT_EQ(run({"import-questions", path("back.txt"), path("Q2.DAT")}), 0);
    EXPECT_EQ(get("Q2.DAT"), get("Q.DAT"));
    // Without a second name the export goes to standard output and must match the file form.
    ASSERT_EQ(run({"export-questions", path("Q.DAT")}), 0);
    EXPECT_EQ(out_.str(), get("back.txt"));
}

TEST_F(Brainq, PlayerRoundTripKeepsEveryByte) {
    std::vector<bb::PlayerRecord> players(3);
    players[0].name = "SYSOP                    ";
    players[0].score = bb::Real6::from_double(120);
    players[1].name = "MAINT ADDED";
    // Raw bytes instead of a converted number, so the text form has to carry the exact pattern and
    // not just a value.
    players[1].score = bb::Real6{{0, 1, 2, 3, 4, 5}};
    players[2].name = "Low Case";
    players[2].level = -3;
    for (auto& p : players) {
        p.year = 2026;
        p.month = 12;
        p.day = 22;
        // 22 December 2026 is a Tuesday, 2 when Sunday is 0, so date and weekday agree.
        p.day_of_week = 2;
    }
    put("BRNBPLYR.DAT", tools::records_to_bytes(players));
    ASSERT_EQ(run({"export-players", path("BRNBPLYR.DAT"), path("p.txt")}), 0) << err_.str();
    // The trailing spaces belong to the name, and the quotes are what keeps them in the text.
    EXPECT_NE(get("p.txt").find("\"SYSOP                    \" | 120 | 2026-12-22 | 2 | 0"), std::string::npos);
    ASSERT_EQ(run({"import-players", path("p.txt"), path("NEW.DAT")}), 0) << err_.str();
    EXPECT_EQ(get("NEW.DAT"), get("BRNBPLYR.DAT"));
}

TEST_F(Brainq, RefusalNamesFileAndLineAndWritesNothing) {
    put("q.txt", questions_text(51) + "Bad? | lower\n");
    ASSERT_EQ(run({"import-questions", path("q.txt"), path("Q.DAT")}), 1);
    EXPECT_NE(err_.str().find(path("q.txt") + ":53: answer \"lower\" has lower-case letters"), std::string::npos)
        << err_.str();
    EXPECT_NE(err_.str().find("not written"), std::string::npos);
    EXPECT_EQ(entries(), (std::vector<std::string>{"q.txt"}));

    // Again with a file already under the target name: a refusal must leave its contents alone.
    put("Q.DAT", "old contents");
    ASSERT_EQ(run({"import-questions", path("q.txt"), path("Q.DAT")}), 1);
    EXPECT_EQ(get("Q.DAT"), "old contents");
    EXPECT_EQ(entries(), (std::vector<std::string>{"Q.DAT", "q.txt"}));
}

TEST_F(Brainq, StrictRefusesOnWarnings) {
    // Fifty is one too few and 51 is enough, so the two runs fix the limit from both sides.
    put("q.txt", questions_text(50));
    ASSERT_EQ(run({"--strict", "import-questions", path("q.txt"), path("Q.DAT")}), 1);
    EXPECT_NE(err_.str().find("only 50 questions"), std::string::npos);
    EXPECT_FALSE(fs::exists(path("Q.DAT")));
    put("q.txt", questions_text(51));
    EXPECT_EQ(run({"--strict", "import-questions", path("q.txt"), path("Q.DAT")}), 0) << err_.str();

    // 23 December 2026 is a Wednesday (3), not a Friday.
    put("p.txt", "\"SYSOP                    \" | 120 | 2026-12-23 | 5 | 3\n");
    // Without --strict a wrong weekday is only reported and the file is still written; the strict
    // run below turns the same warning into a refusal.
    ASSERT_EQ(run({"import-players", path("p.txt"), path("P.DAT")}), 0) << err_.str();
    EXPECT_NE(err_.str().find("p.txt:1: warning: day of week 5 (Friday) does not match"), std::string::npos)
        << err_.str();
    ASSERT_EQ(run({"--strict", "import-players", path("p.txt"), path("P2.DAT")}), 1);
    EXPECT_NE(err_.str().find("refused (1 problem)"), std::string::npos) << err_.str();
    EXPECT_FALSE(fs::exists(path("P2.DAT")));
}

TEST_F(Brainq, ReportSaysWhichQuestionsAreNeverAsked) {
    // The cases cover no surplus, one surplus question with singular wording, and a range.
    struct Case { int n; const char* remark; } cases[] = {
        {51, nullptr},
        {52, "; question 52 is never asked (the game draws from the first 51)"},
        {60, "; questions 52 to 60 are never asked (the game draws from the first 51)"},
    };
    for (const auto& c : cases) {
        put("q.txt", questions_text(c.n));
        ASSERT_EQ(run({"import-questions", path("q.txt"), path("Q.DAT")}), 0) << err_.str();
        const std::string dat = path("Q.DAT") + ": " + std::to_string(c.n) + " questions";
        // The whole output is compared, so a remark where none belongs fails as well.
        EXPECT_EQ(out_.str(), dat + (c.remark ? c.remark : "") + "\n");
        // Passing under --strict shows that surplus questions are a remark and not a warning.
        ASSERT_EQ(run({"--strict", "check-questions", path("q.txt")}), 0) << err_.str();
        const std::string text = path("q.txt") + ": " + std::to_string(c.n) + " questions, fit to import";
        EXPECT_EQ(out_.str(), text + (c.remark ? c.remark : "") + "\n");
    }
}

TEST_F(Brainq, CheckWritesNothing) {
    put("q.txt", questions_text(51));
    EXPECT_EQ(run({"check-questions", path("q.txt")}), 0) << err_.str();
    EXPECT_NE(out_.str().find("51 questions"), std::string::npos);
    put("p.txt", "\"BOB\" | 0 | 2026-12-22 | 2 | 0\n");
    EXPECT_EQ(run({"check-players", path("p.txt")}), 0);
    // A short quoted name is a warning, so only --strict refuses it. Without the quotes, below,
    // the same name is refused even in a plain run.
    EXPECT_EQ(run({"--strict", "check-players", path("p.txt")}), 1);
    EXPECT_NE(err_.str().find("p.txt:1: warning: name \"BOB\" has 3 characters"), std::string::npos) << err_.str();
    put("p.txt", "BOB | 0 | 2026-12-22 | 2 | 0\n");
    EXPECT_EQ(run({"check-players", path("p.txt")}), 1);
    EXPECT_EQ(entries(), (std::vector<std::string>{"p.txt", "q.txt"}));
}

TEST_F(Brainq, NeverReplacesWhatIsNotAFile) {
    put("q.txt", questions_text(51));
    fs::create_directory(path("SUB.DAT"));
    EXPECT_EQ(run({"import-questions", path("q.txt"), path("SUB.DAT")}), 1);
    EXPECT_NE(err_.str().find("not a regular file"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(path("SUB.DAT")));
    // Opening a FIFO for writing normally blocks until a reader comes, so the tool has to look at
    // the file type before it opens the target.
    ASSERT_EQ(::mkfifo(path("FIFO.DAT").c_str(), 0600), 0);
    EXPECT_EQ(run({"import-questions", path("q.txt"), path("FIFO.DAT")}), 1);
    EXPECT_EQ(fs::status(path("FIFO.DAT")).type(), fs::file_type::fifo);
}

TEST_F(Brainq, ReplacingKeepsPermissions) {
    put("q.txt", questions_text(51));
    put("Q.DAT", "old");
    ASSERT_EQ(::chmod(path("Q.DAT").c_str(), 0640), 0);
    ASSERT_EQ(run({"import-questions", path("q.txt"), path("Q.DAT")}), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path("Q.DAT").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions, which must be those of the
    // replaced file.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(get("Q.DAT").size(), 51 * 92u);
}

TEST_F(Brainq, BadInputsAndUsage) {
    // One byte more than a whole record.
    put("SHORT.DAT", std::string(93, 'x'));
    EXPECT_EQ(run({"export-questions", path("SHORT.DAT")}), 1);
    EXPECT_NE(err_.str().find("93 bytes is not a whole number of 92-byte records"), std::string::npos);
    put("P.DAT", std::string(43, 'x'));
    EXPECT_EQ(run({"export-players", path("P.DAT")}), 1);
    EXPECT_EQ(run({"export-questions", path("MISSING.DAT")}), 1);
    EXPECT_NE(err_.str().find("MISSING.DAT: cannot open"), std::string::npos);
    // Input and output are the same file here; the refusal must leave its 93 bytes in place.
    EXPECT_EQ(run({"export-questions", path("SHORT.DAT"), path("SHORT.DAT")}), 1);
    EXPECT_EQ(get("SHORT.DAT").size(), 93u);
    EXPECT_EQ(run({"import-questions", path("nowhere/q.txt"), path("nodir/Q.DAT")}), 1);
    // Wrong usage exits with 2, while refused or unreadable data exits with 1.
    EXPECT_EQ(run({}), 2);
    EXPECT_EQ(run({"frobnicate"}), 2);
    EXPECT_EQ(run({"import-questions", "a"}), 2);
    EXPECT_EQ(run({"--force", "import-questions", "a", "b"}), 2);
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_NE(out_.str().find("import-questions TEXT DAT"), std::string::npos);
}

TEST_F(Brainq, TheProgramReportsRefusalInItsExitStatus) {
    const std::string brainq = std::string(BB_BINARY_DIR) + "/bin/brainq";
    // 61 letters and the question mark make 62 characters, two over the limit of 60.
    put("q.txt", "Fine? | YES\n" + std::string(61, 'x') + "? | NO\n");
    const std::string cmd = brainq + " import-questions " + path("q.txt") + " " + path("Q.DAT") + " 2>" + path("err");
    const int status = std::system(cmd.c_str());
    // system returns a wait status, so the exit code can be read only after a normal exit is
    // established.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(get("err").find("q.txt:2: question has 62 characters, at most 60 fit"), std::string::npos) << get("err");
    EXPECT_FALSE(fs::exists(path("Q.DAT")));
}

TEST_F(Brainq, ImportFlushesTheNewFileBeforeItTakesTheName) {
    put("q.txt", questions_text(51));
    put("Q.DAT", "old");
    fstrace::start();
    ASSERT_EQ(run({"import-questions", path("q.txt"), path("Q.DAT")}), 0) << err_.str();
    const bool flushed = fstrace::flushed_before_rename(path("Q.DAT"));
    // Copied while the trace is running, so the failure message can print the calls after it has
    // stopped.
    const auto calls = fstrace::state().calls;
    fstrace::stop();
    EXPECT_TRUE(flushed) << ::testing::PrintToString(calls);
    EXPECT_EQ(get("Q.DAT").size(), 51 * 92u);
}

TEST_F(Brainq, AFailedRenameLeavesNoTemporaryFile) {
    put("q.txt", questions_text(51));
    put("Q.DAT", "old");
    fstrace::start();
    // Makes the last step fail after the new contents were written: the old file must survive and
    // the temporary must go.
    fstrace::state().rename_error = EXDEV;
    EXPECT_EQ(run({"import-questions", path("q.txt"), path("Q.DAT")}), 1);
    fstrace::stop();
    EXPECT_NE(err_.str().find("cannot replace"), std::string::npos) << err_.str();
    EXPECT_EQ(get("Q.DAT"), "old");
    EXPECT_EQ(entries(), (std::vector<std::string>{"Q.DAT", "q.txt"}));
}

TEST_F(Brainq, ASignalDuringTheImportLeavesNoTemporaryFile) {
    put("q.txt", questions_text(51));
    put("Q.DAT", "old");
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        // The signal is meant to kill the process, so the import runs in a child and the test
        // process stays alive to look at the directory.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            fstrace::start();
            fstrace::state().signal_at_fsync = sig;  // while the new file is being flushed
            std::ostringstream out, err;
            // If the signal did not end the child here, it would go on to exit with 0, and the
            // parent's check for death by signal would fail.
            run_brainq({"import-questions", path("q.txt"), path("Q.DAT")}, out, err);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Cleaning up is not enough: the process must still die of the same signal, so that
        // whoever started it sees the interruption.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << " " << status;
        EXPECT_EQ(get("Q.DAT"), "old") << sig;
        EXPECT_EQ(entries(), (std::vector<std::string>{"Q.DAT", "q.txt"})) << sig;
    }
}
