/*
 * Exercises the scoreboard row, the record sort and the player-file operations (find, add, save,
 * drain, sort) against real files on disk. Most fixture tests write a file of 42-byte records, run
 * one or more operations and read the records back, so what they check is the state left on disk.
 * A find leaves behind how far it searched, and a following add or save relies on that, so the
 * order of calls is part of what is tested. Tests of full disks, killed processes and competing
 * nodes fork, which keeps resource limits and fatal signals out of the test process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include <random>

#include "game/player_file.h"
#include "game/record_file.h"
#include "game/text_rules.h"
#include "game_test_util.h"
#include "platform/runtime_error.h"
#include "tests/support/devices.h"
#include "tests/common/fs_trace.h"

using namespace game;
using gametest::padded;
using gametest::player;

namespace {

// The file's original ordering: restart from the top after every swap.
void exchange_sort(std::vector<bb::PlayerRecord>& v) {
    // Sorts by descending score. An empty or one-record vector never enters the loop, because p +
    // 1 is already at or past the size.
    std::size_t p = 0;
    while (p + 1 < v.size()) {
        // The comparison is strict, so equal scores are never swapped and keep their relative
        // order. That also guarantees an end: every swap removes one out-of-order pair and none is
        // ever added.
        if (v[p + 1].score.to_double() > v[p].score.to_double()) {
            std::swap(v[p], v[p + 1]);
            p = 0;
        } else {
            ++p;
        }
    }
}

// Reduces records to their names, so two orderings can be compared, and printed on failure,
// without comparing scores or dates.
std::vector<std::string> names(const std::vector<bb::PlayerRecord>& v) {
    std::vector<std::string> out;
    for (const auto& r : v) out.push_back(r.name.str());
    return out;
}

}  // namespace

TEST(ScoreboardRow, Layout) {
    // A row is 21 blanks, the name in 25 columns and the score right-aligned in 10. "AL" gets 23
    // blanks after it to reach 25. A ten-digit score fills its field with no gap, while an
    // eleven-digit one is not cut: it is written whole after one blank, making the row two columns
    // longer.
    struct Case { std::string name; double score; std::string row; } cases[] = {
        {padded("JOHN SMITH"), 120, std::string(21, ' ') + padded("JOHN SMITH") + "       120"},
        {padded("NOBODY"), 0, std::string(21, ' ') + padded("NOBODY") + std::string(9, ' ') + "0"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXY", 5, std::string(21, ' ') + "ABCDEFGHIJKLMNOPQRSTUVWXY" + "         5"},
        {"AL", 30, std::string(21, ' ') + "AL" + std::string(23, ' ') + "        30"},
        {"BIG", 1234567890, std::string(21, ' ') + padded("BIG") + "1234567890"},
        {"HUGE", 12345678901.0, std::string(21, ' ') + padded("HUGE") + " 12345678901"},
    };
    for (const auto& c : cases) {
        const auto row = scoreboard_row(player(c.name, c.score));
        EXPECT_EQ(row, c.row) << c.name;
    }
    // 21 + 25 + 10 = 56 columns for a score that fits its field.
    EXPECT_EQ(scoreboard_row(player(padded("X"), 120)).size(), 56u);
}

TEST(SortRecords, SameOrderAsTheExchangeSort) {
    std::mt19937 rng(7);
    // The fixed seed makes a failing round repeatable. Up to 29 records share six possible scores
    // (0 to 50 in tens), so ties are frequent, and n can be 0, which covers the empty vector.
    for (int round = 0; round < 200; ++round) {
        std::vector<bb::PlayerRecord> v;
        const int n = static_cast<int>(rng() % 30);
        for (int i = 0; i < n; ++i)
            v.push_back(player("P" + std::to_string(i), static_cast<double>((rng() % 6) * 10)));
        auto expected = v;
        exchange_sort(expected);
        sort_records(v);
        // The names are unique within a round, so this comparison also catches two tied records
        // that changed places.
        ASSERT_EQ(names(v), names(expected)) << round;
    }
}

TEST(SortRecords, EqualScoresKeepTheirOrder) {
    std::vector<bb::PlayerRecord> v = {player("A", 10), player("B", 20), player("C", 10), player("D", 20),
                                       player("E", 0)};
    sort_records(v);
    EXPECT_EQ(names(v), (std::vector<std::string>{"B", "D", "A", "C", "E"}));
    // Sorting an already sorted list must change nothing; otherwise tied players would trade
    // places each time the board is sorted.
    sort_records(v);
    EXPECT_EQ(names(v), (std::vector<std::string>{"B", "D", "A", "C", "E"}));
}

class PlayerFile : public ::testing::Test {
protected:
    gametest::ScratchDir dir;
    // The name as the file stores it, padded with blanks. Lookups compare the padded form, so a
    // bare "SYSOP" would be a different name.
    const bb::PString<25> me = padded_name("SYSOP");
};

TEST_F(PlayerFile, AddFindAndSave) {
    gametest::write_players("BRNBPLYR.DAT", {player(padded("ANN"), 40)});
    EXPECT_FALSE(find_player(me));
    const auto added = add_player(me);
    EXPECT_EQ(added.position, 1);
    auto all = gametest::read_players("BRNBPLYR.DAT");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].name.view(), padded("SYSOP"));
    // A new player's score is compared as raw bytes: zero is stored as six zero bytes, not merely
    // as something that converts to 0.
    EXPECT_EQ(all[1].score.bytes, (std::array<std::uint8_t, 6>{}));
    EXPECT_EQ(all[1].level, 0);
    const auto found = find_player(me);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->position, 1);

    // Adding a name already there (another node was quicker) appends nothing.
    EXPECT_EQ(add_player(me).position, 1);
    EXPECT_EQ(gametest::read_players("BRNBPLYR.DAT").size(), 2u);

    // The last argument is the score the game started from. The disk holds 0 and the game started
    // at 0, so the whole 120 is added.
    save_player(me, 120, 1, 0);
    all = gametest::read_players("BRNBPLYR.DAT");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].score.to_double(), 120);
    EXPECT_EQ(all[1].level, 1);
    EXPECT_EQ(all[0].score.to_double(), 40);
}

TEST_F(PlayerFile, NamesMatchExactly) {
    // Neither record may match: the first lacks the padding, the second differs in case.
    gametest::write_players("BRNBPLYR.DAT", {player("SYSOP", 10), player(padded("sysop"), 20)});
    EXPECT_FALSE(find_player(me));
}

TEST_F(PlayerFile, SaveKeepsADrainMadeMeanwhile) {
    gametest::write_players("BRNBPLYR.DAT", {player(padded("SYSOP"), 100, 1)});
    // This game began at 100 and earned 20; another node drained 25 since.
    gametest::write_players("BRNBPLYR.DAT", {player(padded("SYSOP"), 75, 1)});
    // The save applies the game's gain to the score on disk instead of storing 120: 120 - 100 =
    // 20, and 75 + 20 = 95. The level passed is 1, yet 0 is expected with the score at 95, so the
    // level is not simply copied from the argument either.
    save_player(me, 120, 1, 100);
    const auto all = gametest::read_players("BRNBPLYR.DAT");
    EXPECT_EQ(all[0].score.to_double(), 95);
    EXPECT_EQ(all[0].level, 0);
}

TEST_F(PlayerFile, SaveOfAVanishedRecordAppendsAndOverwritesNobody) {
    gametest::write_players("BRNBPLYR.DAT", {player(padded("ANN"), 40), player(padded("BOB"), 50)});
    // With no SYSOP record to update, the save must append. Writing at a position remembered from
    // earlier would land on ANN or BOB.
    save_player(me, 30, 0, 0);
    const auto all = gametest::read_players("BRNBPLYR.DAT");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].name.view(), padded("ANN"));
    EXPECT_EQ(all[1].name.view(), padded("BOB"));
    EXPECT_EQ(all[2].name.view(), padded("SYSOP"));
    EXPECT_EQ(all[2].score.to_double(), 30);
}

TEST_F(PlayerFile, SaveDatesTheRecordToday) {
    bbtest::use_fake_clock(platform::make_date_time(1990, 3, 7, 23, 59, 59));
    gametest::write_players("BRNBPLYR.DAT", {player(padded("SYSOP"), 0)});
    // The date must be taken when the save happens, not when the file was written: the clock has
    // moved from 7 March to 8 March by then.
    bbtest::advance_fake_clock(2000);  // past midnight
    save_player(me, 10, 0, 0);
    // The fake clock outlives this test unless it is switched off, so it goes back before the
    // checks.
    bbtest::use_real_clock();
    const auto r = gametest::read_players("BRNBPLYR.DAT")[0];
    EXPECT_EQ(r.year, 1990);
    EXPECT_EQ(r.month, 3);
    EXPECT_EQ(r.day, 8);
    // 8 March 1990 was a Thursday, which is 4 when Sunday counts as 0.
    EXPECT_EQ(r.day_of_week, 4);
}

TEST_F(PlayerFile, SortStaysOnDiskAndListsTheTop) {
    std::vector<bb::PlayerRecord> v;
    // Scores cycle through 0, 10 and 20, seven players each. The top 20 of 21 therefore leaves out
    // just the last of the zero scores, P18, and only if ties keep their order.
    for (int i = 0; i < 21; ++i) v.push_back(player(padded("P" + std::to_string(i)), i % 3 * 10.0));
    gametest::write_players("BRNBPLYR.DAT", v);
    const auto top = sort_player_records(20);
    ASSERT_EQ(top.size(), 20u);
    auto expected = v;
    exchange_sort(expected);
    // The limit of 20 applies to the returned list alone; the file must still hold all 21 records.
    EXPECT_EQ(names(gametest::read_players("BRNBPLYR.DAT")), names(expected));
    expected.resize(20);
    EXPECT_EQ(names(top), names(expected));
}

TEST_F(PlayerFile, PrefixSearchFromTheFirstCharacter) {
    gametest::write_players("BRNBPLYR.DAT",
                            {player(padded("SMITH"), 0), player(padded("SMILEY"), 0), player("SMI", 0)});
    // "SMI" fits all three names and the first in file order wins. "ITH" occurs inside SMITH but
    // not at its start. Trailing blanks match the stored padding, while 26 typed characters exceed
    // any 25-character name. Case counts, so "smi" finds nothing.
    struct Case { std::string typed; int position; } cases[] = {
        {"SMI", 0}, {"SMIL", 1}, {"ITH", -1}, {"SMITH    ", 0}, {padded("SMITH") + "X", -1}, {"smi", -1},
    };
    for (const auto& c : cases) {
        const auto m = find_player_by_prefix(c.typed);
        EXPECT_EQ(m ? m->position : -1, c.position) << c.typed;
    }
    // These names are unpadded: a prefix may be as long as the whole name, but a name shorter than
    // the prefix does not match.
    EXPECT_TRUE(name_has_prefix(bb::PString<25>("SMI"), "SMI"));
    EXPECT_FALSE(name_has_prefix(bb::PString<25>("SM"), "SMI"));
}

TEST_F(PlayerFile, DrainNeverBelowZeroAndFollowsAMovedRecord) {
    gametest::write_players("BRNBPLYR.DAT",
                            {player(padded("ANN"), 10, 2), player(padded("BOB"), 0), player(padded("CY"), 100, 1)});
    auto ann = find_player(padded_name("ANN"));
    ASSERT_TRUE(drain_player(*ann));
    auto bob = find_player(padded_name("BOB"));
    ASSERT_TRUE(drain_player(*bob));
    auto cy = find_player(padded_name("CY"));
    // A limit of 0 returns no list but still sorts the file. CY goes from position 2 to 0, so the
    // position held in cy is stale and the drain has to find the record again by name.
    sort_player_records(0);  // CY moves to the top in between
    ASSERT_TRUE(drain_player(*cy));
    const auto all = gametest::read_players("BRNBPLYR.DAT");
    EXPECT_EQ(names(all), (std::vector<std::string>{padded("CY"), padded("ANN"), padded("BOB")}));
    // A drain takes 25 and stops at zero: CY goes from 100 to 75, ANN from 10 to 0, and BOB stays
    // at 0.
    EXPECT_EQ(all[0].score.to_double(), 75);
    EXPECT_EQ(all[1].score.to_double(), 0);
    EXPECT_EQ(all[1].level, 2);
    // A drain leaves the year alone, unlike a save, which dates the record.
    EXPECT_EQ(all[1].year, 1989);
    EXPECT_EQ(all[2].score.to_double(), 0);
}

TEST_F(PlayerFile, TornRecordAtTheEndIsAReadError) {
    gametest::write_players("BRNBPLYR.DAT", {player(padded("ANN"), 10)});
    {
        // Three stray bytes after one 42-byte record make the length 45, no multiple of the record
        // size. The inner scope closes the stream, so the bytes are on disk before the search
        // starts.
        std::ofstream out("BRNBPLYR.DAT", std::ios::binary | std::ios::app);
        out << "xyz";
    }
    try {
        find_player(me);
        FAIL() << "no error";
    } catch (const platform::RuntimeError& e) {
        EXPECT_EQ(e.code, 100);
    }
}

TEST_F(PlayerFile, TheAttacksListingNoticesATornRecord) {
    gametest::write_players("BRNBPLYR.DAT", {player(padded("ANN"), 10), player(padded("BOB"), 20)});
    {
        // The two whole records before the fragment must not be returned as if the list were
        // complete.
        std::ofstream out("BRNBPLYR.DAT", std::ios::binary | std::ios::app);
        out << "torn";
    }
    try {
        read_all_players();
        FAIL() << "no error";
    } catch (const platform::RuntimeError& e) {
        EXPECT_EQ(e.code, 100);
    }
}

TEST_F(PlayerFile, ADirectoryInThePlayerFilesPlaceIsAccessDenied) {
    std::filesystem::create_directory("BRNBPLYR.DAT");
    RecordFile f;
    int err = 0;
    // The low-level open reports failure through its return value and err, while find_player turns
    // the same condition into an exception carrying the same code.
    EXPECT_FALSE(f.open(kPlayerFileName, false, &err));
    EXPECT_EQ(err, 5);
    try {
        find_player(me);
        FAIL() << "no error";
    } catch (const platform::RuntimeError& e) {
        EXPECT_EQ(e.code, 5);
    }
}

TEST_F(PlayerFile, FoundWhateverTheNameOnDiskLooksLike) {
    gametest::write_players("Brnbplyr.dat", {player(padded("SYSOP"), 10)});
    EXPECT_TRUE(find_player(me));
}

// Lists the current directory. The sort is needed because directory iteration has no defined
// order, and the tests compare against fixed lists.
std::vector<std::string> files_here() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(".")) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(PlayerFile, ASortedFileIsLockedUnderItsNameFromTheMomentItAppears) {
    gametest::write_players("BRNBPLYR.DAT", {player(padded("ANN"), 10), player(padded("BOB"), 20)});
    RecordFile f;
    ASSERT_TRUE(f.open(kPlayerFileName, false));
    f.lock_exclusive();
    // Swaps the two 42-byte records by hand, giving the bytes a sort would produce: BOB, then ANN.
    const auto sorted = gametest::file_bytes("BRNBPLYR.DAT").substr(42) + gametest::file_bytes("BRNBPLYR.DAT").substr(0, 42);
    f.replace_contents(reinterpret_cast<const std::uint8_t*>(sorted.data()), sorted.size(), kPlayerTempName);
    // Opened by name after the replacement, so this descriptor refers to the new file. A flock
    // belongs to the open file, not to the process, so a second open here conflicts just as
    // another process would. LOCK_NB makes the conflict an error instead of a hang.
    const int other = ::open("BRNBPLYR.DAT", O_RDONLY);
    ASSERT_GE(other, 0);
    EXPECT_NE(::flock(other, LOCK_SH | LOCK_NB), 0);
    // The lock on the new file must last until the close and no longer.
    f.close();
    EXPECT_EQ(::flock(other, LOCK_SH | LOCK_NB), 0);
    ::close(other);
    EXPECT_EQ(gametest::file_bytes("BRNBPLYR.DAT"), sorted);
    EXPECT_EQ(files_here(), std::vector<std::string>{"BRNBPLYR.DAT"});
}

TEST_F(PlayerFile, ANewPlayerOnAFullDiskLeavesTheFileAsItWas) {
    gametest::write_players("BRNBPLYR.DAT", {player(padded("ANN"), 10), player(padded("BOB"), 20)});
    const std::string before = gametest::file_bytes("BRNBPLYR.DAT");
    // The size limit is set in a child because a lowered hard limit cannot be raised again without
    // privilege and would break later tests. The child reports the error code as its exit status
    // and leaves through _exit, so it never runs the rest of the test program.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Exceeding the file size limit normally kills the process with SIGXFSZ. Ignored, the
        // signal gives way to a failing write, which is how a full disk behaves.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{100, 100};  // 16 bytes of the new record fit
        ::setrlimit(RLIMIT_FSIZE, &small);
        try {
            add_player(me);
        } catch (const platform::RuntimeError& e) {
            ::_exit(e.code);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // An exit status of 0 would mean that add_player claimed success.
    EXPECT_EQ(WEXITSTATUS(status), 101);
    EXPECT_EQ(gametest::file_bytes("BRNBPLYR.DAT"), before);
    EXPECT_FALSE(find_player(me));  // no torn record for the next search to trip on
}

TEST_F(PlayerFile, ASortThatCannotWriteKeepsTheOldFileWhole) {
    const std::vector<bb::PlayerRecord> v = {player(padded("ANN"), 10), player(padded("BOB"), 20)};
    gametest::write_players("BRNBPLYR.DAT", v);
    const std::string before = gametest::file_bytes("BRNBPLYR.DAT");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        // The sorted file needs 84 bytes, so the write fails after the first record and 8 bytes of
        // the second.
        const rlimit small{50, 50};  // the new file cannot grow past 50 bytes
        ::setrlimit(RLIMIT_FSIZE, &small);
        try {
            sort_player_records(20);
        } catch (const platform::RuntimeError& e) {
            ::_exit(e.code);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 101);
    EXPECT_EQ(gametest::file_bytes("BRNBPLYR.DAT"), before);
    // The partly written temporary file must be gone too.
    EXPECT_EQ(files_here(), std::vector<std::string>{"BRNBPLYR.DAT"});
}

TEST_F(PlayerFile, ASortFlushesTheNewFileBeforeItTakesTheName) {
    gametest::write_players("BRNBPLYR.DAT", {player(padded("ANN"), 10), player(padded("BOB"), 20)});
    fstrace::start();
    sort_player_records(20);
    // Without a flush before the rename, a crash could leave the name pointing at a file whose
    // data never reached the disk.
    const bool flushed = fstrace::flushed_before_rename("BRNBPLYR.DAT");
    const auto calls = fstrace::state().calls;
    fstrace::stop();
    EXPECT_TRUE(flushed) << ::testing::PrintToString(calls);
    EXPECT_EQ(names(gametest::read_players("BRNBPLYR.DAT")), (std::vector<std::string>{padded("BOB"), padded("ANN")}));
}

TEST_F(PlayerFile, ASortKeepsTheFilesMode) {
    gametest::write_players("BRNBPLYR.DAT", {player(padded("ANN"), 10), player(padded("BOB"), 20)});
    // A newly created file is subject to the umask, which commonly removes group write. Finding
    // 0664 afterwards shows the mode was carried over to the replacement.
    ASSERT_EQ(::chmod("BRNBPLYR.DAT", 0664), 0);
    sort_player_records(20);
    struct stat st {};
    ASSERT_EQ(::stat("BRNBPLYR.DAT", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(gametest::read_players("BRNBPLYR.DAT")[0].name.view(), padded("BOB"));
}

// True once `pid` waits in the queue of a flock that someone else holds.
bool waits_for_a_lock(pid_t pid) {
    // At 10 ms a turn, this gives up after about 30 seconds.
    for (int i = 0; i < 3000; ++i) {
        std::ifstream locks("/proc/locks");
        std::string line;
        // Linux marks a blocked request in /proc/locks with an arrow. The blanks around the pid
        // keep 123 from matching 1234.
        while (std::getline(locks, line))
            if (line.find("-> FLOCK") != std::string::npos && line.find(" " + std::to_string(pid) + " ") != std::string::npos)
                return true;
        int status = 0;
        // This call also reaps the child, so a caller must not wait for it again after a false
        // result.
        if (::waitpid(pid, &status, WNOHANG) == pid) return false;  // it did not wait at all
        ::usleep(10000);
    }
    return false;
}

// A sysop's import while a game is writing: brainq waits for the game's lock,
// the game's write goes into the file on disk (not into one brainq has
// already put aside), and the game's next write lands in the imported file.
TEST_F(PlayerFile, BrainqsImportWaitsForTheDoorsLock) {
    gametest::write_players("BRNBPLYR.DAT", {player(padded("ANN"), 10)});
    // The stream is a temporary, so the file is closed and complete at the end of this statement,
    // before the child can read it.
    std::ofstream("players.txt") << "\"" << padded("ZED") << "\" | 50 | 2026-12-22 | 2 | 0\n";
    RecordFile door;
    ASSERT_TRUE(door.open(kPlayerFileName, false));
    door.lock_exclusive();
    const std::string brainq = std::string(BB_BINARY_DIR) + "/bin/brainq";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A flock is shared across fork. A descriptor left open here could keep the lock held
        // after the parent closes its own, and brainq would then be waiting on itself.
        door.close();  // the child must not share the parent's lock
        ::execl(brainq.c_str(), "brainq", "import-players", "players.txt", "BRNBPLYR.DAT", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The append must come only after brainq is known to be queued; otherwise the test could pass
    // without the two ever overlapping.
    ASSERT_TRUE(waits_for_a_lock(pid));
    const auto bob = player(padded("BOB"), 20).to_bytes();
    door.append_record(bob.size(), bob.data());
    EXPECT_EQ(names(gametest::read_players("BRNBPLYR.DAT")), (std::vector<std::string>{padded("ANN"), padded("BOB")}));
    door.close();
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The import replaces the contents, so ANN and BOB are gone and only the imported player is
    // left.
    EXPECT_EQ(names(gametest::read_players("BRNBPLYR.DAT")), (std::vector<std::string>{padded("ZED")}));
    add_player(me);
    EXPECT_EQ(names(gametest::read_players("BRNBPLYR.DAT")), (std::vector<std::string>{padded("ZED"), padded("SYSOP")}));
}

// A player file shared between boards through a symbolic link stays the one
// shared file, with its owner and group.
TEST_F(PlayerFile, ASortKeepsTheFilesIdentity) {
    std::filesystem::create_directory("shared");
    gametest::write_players("shared/BRNBPLYR.DAT", {player(padded("ANN"), 10), player(padded("BOB"), 20)});
    // The target is resolved relative to the directory holding the link. A sort that renamed its
    // new file over the link would replace the link and leave the shared file unsorted.
    std::filesystem::create_symlink("shared/BRNBPLYR.DAT", "BRNBPLYR.DAT");
    const bool root = ::geteuid() == 0;
    if (root) {
        // Only root may give a file away, so ownership is checked only when running as root.
        ASSERT_EQ(::chown("shared/BRNBPLYR.DAT", 1234, 5678), 0);
    }
    sort_player_records(20);
    EXPECT_TRUE(std::filesystem::is_symlink("BRNBPLYR.DAT"));
    EXPECT_EQ(names(gametest::read_players("shared/BRNBPLYR.DAT")), (std::vector<std::string>{padded("BOB"), padded("ANN")}));
    EXPECT_EQ(files_here(), std::vector<std::string>({"BRNBPLYR.DAT", "shared"}));
    // One entry means no temporary file was left next to the real file either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("shared"), std::filesystem::directory_iterator{}), 1);
    struct stat st {};
    ASSERT_EQ(::stat("shared/BRNBPLYR.DAT", &st), 0);
    if (root) {
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
    }
}

TEST_F(PlayerFile, ADoorKilledDuringASortLeavesNothingTheNextSortKeeps) {
    gametest::write_players("BRNBPLYR.DAT", {player(padded("ANN"), 10), player(padded("BOB"), 20)});
    const std::string before = gametest::file_bytes("BRNBPLYR.DAT");
    // The second round starts with the first one's leftover temporary file in place, so a sort
    // must cope with one that already exists.
    for (int kill = 0; kill < 2; ++kill) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            fstrace::start();
            // SIGKILL cannot be caught, so the child has no chance to clean up.
            fstrace::state().signal_at_fsync = SIGKILL;  // the new file is written, not yet renamed
            sort_player_records(20);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    EXPECT_EQ(gametest::file_bytes("BRNBPLYR.DAT"), before);
    EXPECT_EQ(files_here(), (std::vector<std::string>{"BRNBPLYR.DAT", "TBRBPLYR.DAT"}));
    // A sort that runs to its end uses up the leftover: its name disappears and none of its
    // content is added to the players.
    sort_player_records(20);
    EXPECT_EQ(files_here(), std::vector<std::string>{"BRNBPLYR.DAT"});
    EXPECT_EQ(names(gametest::read_players("BRNBPLYR.DAT")), (std::vector<std::string>{padded("BOB"), padded("ANN")}));
}

// Several nodes at once: every +10 and every -25 arrives, no record is lost,
// while sorts keep replacing the file underneath.
TEST_F(PlayerFile, NodesNeverLoseEachOthersWrites) {
    std::vector<bb::PlayerRecord> v;
    // Only the first four are played; the others must come through untouched. The starting score
    // is high enough that drains never reach the floor at zero, which would swallow part of a
    // drain and spoil the sum.
    for (int i = 0; i < 8; ++i) v.push_back(player(padded("NODE" + std::to_string(i)), 10000));
    gametest::write_players("BRNBPLYR.DAT", v);
    constexpr int kRounds = 40;
    std::vector<pid_t> kids;
    for (int node = 0; node < 4; ++node) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const auto mine = padded_name("NODE" + std::to_string(node));
            // The ring gives every active node exactly one attacker, so each is drained exactly
            // kRounds times.
            const auto victim = padded_name("NODE" + std::to_string((node + 1) % 4));
            for (int i = 0; i < kRounds; ++i) {
                const auto r = find_player(mine);
                // A drain may land between this read and the save. Passing start lets the save add
                // just 10 to whatever is on disk by then.
                const double start = r->record.score.to_double();
                save_player(mine, start + 10, r->record.level, start);  // one right answer
                drain_player(*find_player(victim));
                if (i % 5 == 0) sort_player_records(20);
                if (i % 7 == 0) add_player(padded_name("NEW" + std::to_string(node)));
            }
            ::_exit(0);
        }
        kids.push_back(pid);
    }
    for (pid_t k : kids) {
        int status = 0;
        ::waitpid(k, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto all = gametest::read_players("BRNBPLYR.DAT");
    // Eight starting players plus one NEW record per node. Each node adds its name six times
    // (rounds 0, 7, 14, 21, 28 and 35), but only the first may append.
    ASSERT_EQ(all.size(), 12u);
    for (const auto& r : all) {
        const std::string n = r.name.str();
        if (n.starts_with("NEW")) continue;
        const int node = n[4] - '0';
        // An active node ends at 10000 + 400 - 1000 = 9400. A higher total means a lost drain, a
        // lower one a lost gain.
        EXPECT_EQ(r.score.to_double(), node < 4 ? 10000 + 10 * kRounds - 25 * kRounds : 10000) << n;
    }
}

// What one game reads of the player file: the find reads up to the caller
// (all of it for a new one), the add only what was appended since, the save
// the caller's record, and the sort the file once.
TEST_F(PlayerFile, AGameReadsTheFileWholeOnlyForTheFindAndTheSort) {
    constexpr long kPlayers = 10000;  // a few of the search's blocks
    std::vector<bb::PlayerRecord> v;
    for (long i = 0; i < kPlayers; ++i) v.push_back(player(padded("P" + std::to_string(i)), static_cast<double>(i % 97)));
    gametest::write_players("BRNBPLYR.DAT", v);
    const long file = kPlayers * 42;
    // Runs one step under the trace and returns the bytes it read. The count is taken before the
    // trace stops, and setup outside the step is not counted.
    const auto bytes_read = [](auto step) {
        fstrace::start();
        step();
        const long n = fstrace::state().bytes_read;
        fstrace::stop();
        return n;
    };

    EXPECT_EQ(bytes_read([&] { EXPECT_FALSE(find_player(me)); }), file);
    // Nothing was appended since the search above, so the add has nothing to look at and reads
    // nothing. It depends on that find having just run.
    EXPECT_EQ(bytes_read([&] { EXPECT_EQ(add_player(me).position, kPlayers); }), 0);
    // The write in place reads the record it replaces, to put it back
    // should the write stop part-way.
    EXPECT_EQ(bytes_read([&] { save_player(me, 10, 0, 0); }), 2 * 42);
    // The extra 42 bytes are the record just added: 10001 records, each read once.
    EXPECT_EQ(bytes_read([&] { sort_player_records(20); }), file + 42);

    // A returning player, at the top after the sort: the find reads the
    // search's first block.
    const auto p96 = padded_name("P96");
    // Scores run from 0 to 96, and P96 is the first record with 96, so a sort that keeps ties in
    // order puts it on top. A block is 4096 records, or 172032 bytes.
    EXPECT_EQ(bytes_read([&] { EXPECT_EQ(find_player(p96)->position, 0); }), 4096 * 42);
    EXPECT_EQ(bytes_read([&] { save_player(p96, 106, 1, 96); }), 2 * 42);
    EXPECT_EQ(find_player(p96)->record.score.to_double(), 106);

    // Another node's sort put a new file in place: the save searches it.
    const auto p50 = padded_name("P50");
    const auto found = find_player(p50);
    ASSERT_TRUE(found);
    const auto before = gametest::read_players("BRNBPLYR.DAT");
    auto moved = before;
    // P50 moves to the top and the former leader takes its old position, so a save that trusted
    // the remembered position would overwrite the leader.
    std::swap(moved[0], moved[found->position]);
    gametest::write_players("TBRBPLYR.DAT", moved);
    std::filesystem::rename("TBRBPLYR.DAT", "BRNBPLYR.DAT");
    EXPECT_GT(bytes_read([&] { save_player(p50, 60, 0, 50); }), 2 * 42);
    const auto after = gametest::read_players("BRNBPLYR.DAT");
    EXPECT_EQ(after[0].name.view(), padded("P50"));
    EXPECT_EQ(after[0].score.to_double(), 60);
    // The displaced leader must keep both its name and its exact score bytes.
    EXPECT_EQ(after[found->position].name.view(), before[0].name.view());
    EXPECT_EQ(after[found->position].score.bytes, before[0].score.bytes);
}

// The add after a search that found nothing looks at what other nodes
// appended since, and a file replaced since is searched whole.
TEST_F(PlayerFile, AnAddSeesTheSameNameAddedSinceTheSearch) {
    gametest::write_players("BRNBPLYR.DAT", {player(padded("ANN"), 10), player(padded("BOB"), 20)});
    EXPECT_FALSE(find_player(me));
    {
        // Another node's add, imitated by appending a whole record directly, so the remembered end
        // of the search is now one record short.
        std::ofstream out("BRNBPLYR.DAT", std::ios::binary | std::ios::app);
        const auto b = player(padded("SYSOP"), 30).to_bytes();
        out.write(reinterpret_cast<const char*>(b.data()), b.size());
    }
    // Position 2 is the record appended above. A blind append would have returned 3.
    EXPECT_EQ(add_player(me).position, 2);

    gametest::write_players("BRNBPLYR.DAT", {player(padded("ANN"), 10), player(padded("BOB"), 20)});
    EXPECT_FALSE(find_player(me));
    // Sorted elsewhere meanwhile, the new player now among the first.
    gametest::write_players("TBRBPLYR.DAT",
                            {player(padded("SYSOP"), 0), player(padded("ANN"), 10), player(padded("BOB"), 20)});
    // The rename puts a different file under the name. Looking only past the two records already
    // searched would show just BOB, miss SYSOP at the top and append a duplicate.
    std::filesystem::rename("TBRBPLYR.DAT", "BRNBPLYR.DAT");
    EXPECT_EQ(add_player(me).position, 0);
    EXPECT_EQ(gametest::read_players("BRNBPLYR.DAT").size(), 3u);
}
