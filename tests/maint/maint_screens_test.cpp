// The maintenance screens driven by a scripted keyboard on the headless
// screen, over real data files in a scratch directory.
#include <gtest/gtest.h>

#include "maint/data_files.h"
#include "maint/maint_menu.h"
#include "maint/player_records.h"
#include "maint/question_maint.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/runtime_error.h"
#include "platform/text_screen.h"
#include "tests/maint/maint_fixtures.h"
#include "tests/support/devices.h"

using namespace maint_test;
namespace keys = platform::keys;

namespace {

// Runs whole maintenance screens without a user. A test writes its data files, queues every key
// the screen will read, calls the screen function, and then checks the file bytes, the screen rows
// and whether a key is left over. A leftover key proves that a prompt did not appear, and an empty
// queue that all the keys were read. Rows passed to row() count from 1, while substr offsets and
// screen().at() count from 0.
std::string row(int r) { return platform::screen().row_text(r - 1); }

class MaintScreens : public ::testing::Test {
protected:
    void SetUp() override {
        bbtest::keyboard_use_script();
        bbtest::keyboard_clear();
        // New players are dated from this clock, so their stored date is known: Monday, 3 July
        // 1989.
        bbtest::use_fake_clock(platform::make_date_time(1989, 7, 3, 10));
        platform::screen().clear();
    }
    // The open files belong to maint and not to the fixture, so they must be closed here or they
    // would stay open into the next test. This runs before dir is destroyed.
    void TearDown() override {
        maint::close_player_file();
        maint::close_question_files();
        bbtest::keyboard_clear();
        bbtest::use_real_clock();
    }
    // The file has to be on disk before it is opened; an empty list gives a file of zero length,
    // which still opens. A failed ASSERT here leaves only this helper, and the test body goes on.
    void players(const std::vector<bb::PlayerRecord>& rs) {
        write_file("BRNBPLYR.DAT", bytes_of(rs));
        ASSERT_EQ(maint::open_player_file(), 0);
    }
    // Categories count from 1 and the name table from 0. With n = 0 the category file exists but
    // is empty.
    void questions(int category, int n) {
        std::vector<bb::QuestionRecord> qs;
        for (int i = 1; i <= n; ++i) {
            std::string q = "QUESTION " + std::to_string(i) + "?";
            std::string a = "ANSWER " + std::to_string(i);
            qs.push_back(question(q, a));
        }
        write_file(maint::question_file_names[category - 1], bytes_of(qs));
        ASSERT_EQ(maint::open_question_file(category), 0);
    }
    static void type(std::string_view s) { bbtest::keyboard_push_text(s); }
    static void key(platform::Key k) { bbtest::keyboard_push(k); }
    ScratchDir dir;
};

// The same n always gives the same records, so a test can call this again to get its expected
// values.
std::vector<bb::PlayerRecord> numbered_players(int n) {
    std::vector<bb::PlayerRecord> rs;
    for (int i = 1; i <= n; ++i) rs.push_back(player("PLAYER " + std::to_string(i), i * 10, 1989, 7, 3, 1));
    return rs;
}

}  // namespace

TEST_F(MaintScreens, MenuShowsTheRecordCount) {
    players(numbered_players(3));
    type("x");
    maint::maint_menu();
    // The 24 characters of the title start at offset 28, which leaves 28 after them: it is centred
    // on the 80 columns.
    EXPECT_EQ(row(7).find(" 3 User Records on File "), 28u);
    EXPECT_EQ(row(8).substr(22, 35), "\xda" + std::string(33, '\xc4') + "\xbf");
    EXPECT_EQ(row(9).substr(27, 26), " 1 - Add a Player         ");
    EXPECT_EQ(row(13).substr(27, 26), " 5 - Exit                 ");
    // Offsets 27, 8 are the first cell of the " 1 - Add a Player" item checked above through
    // row(9).
    EXPECT_EQ(platform::screen().at(27, 8).attr, 0x1F);
}

TEST_F(MaintScreens, AddedPlayerIsInTheDoorsFormAndDatedToday) {
    players({});
    // Enter ends each of the three fields: name, score and level.
    type("bob smith\r12.5\r3\r");
    maint::new_player_form();
    auto rs = players_in("BRNBPLYR.DAT");
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].name.view(), "BOB SMITH                ");
    EXPECT_EQ(rs[0].to_bytes()[0], 25);
    EXPECT_EQ(rs[0].score.to_double(), 12.5);
    EXPECT_EQ(rs[0].level, 3);
    EXPECT_EQ(rs[0].year, 1989);
    EXPECT_EQ(rs[0].month, 7);
    EXPECT_EQ(rs[0].day, 3);
    EXPECT_EQ(rs[0].day_of_week, 1);
    // The form keeps the letters as typed; upper case and padding appear only in the stored
    // record.
    EXPECT_EQ(row(2).substr(0, 24), " Player name: bob smith_");
}

// Two letters are refused here and the three of "amy" are accepted in the next test, so three is
// the shortest name.
TEST_F(MaintScreens, ShortOrEscapedNamesAddNothing) {
    players({});
    type("ab\r");
    maint::new_player_form();
    key(keys::Esc);
    maint::new_player_form();
    EXPECT_EQ(read_file("BRNBPLYR.DAT"), "");
    EXPECT_FALSE(platform::key_available());
}

// Unlike Esc in the name, Esc in a number field does not abandon the player: the typed 55 is
// dropped, zero is stored and the form moves on.
TEST_F(MaintScreens, EscInScoreAndLevelStoresZero) {
    players({});
    type("amy");
    key(keys::Enter);
    type("55");
    key(keys::Esc);
    type("x");
    key(keys::Esc);
    maint::new_player_form();
    auto rs = players_in("BRNBPLYR.DAT");
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].name.view(), "AMY                      ");
    EXPECT_EQ(rs[0].score.to_double(), 0);
    EXPECT_EQ(rs[0].level, 0);
}

// The header takes row 1, the 23 players rows 2 to 24 and the prompt row 25, so this is the
// largest list that fits one page.
TEST_F(MaintScreens, ListOfTwentyThreeIsOnePage) {
    players(numbered_players(23));
    type("ab");  // one key for the one prompt; the second stays queued
    maint::list_players();
    EXPECT_TRUE(platform::key_available());
    EXPECT_EQ(row(1), " Rec#  Name" + std::string(29, ' ') + "Score          Level          Last On" + std::string(3, ' '));
    // A list line is 77 characters, and three spaces fill the row to 80.
    EXPECT_EQ(row(2), maint::player_list_line(1, numbered_players(1)[0]) + "   ");
    EXPECT_EQ(row(24).substr(0, 16), "   23  PLAYER 23");
    EXPECT_NE(row(25).find(" Press any key "), std::string::npos);
}

TEST_F(MaintScreens, TwentyFourthPlayerStartsASecondPage) {
    players(numbered_players(24));
    // The first key turns the page and the second answers the prompt after the last player.
    type("ab");
    maint::list_players();
    EXPECT_FALSE(platform::key_available());
    EXPECT_EQ(row(1).substr(1, 4), "Rec#");
    EXPECT_EQ(row(2).substr(0, 16), "   24  PLAYER 24");
    // Row 3 held PLAYER 2 on the first page, so blanks here show that the page was cleared.
    EXPECT_EQ(row(3).substr(1, 78), std::string(78, ' '));
}

TEST_F(MaintScreens, EmptyListReturnsWithoutAPrompt) {
    players({});
    type("a");
    maint::list_players();
    EXPECT_TRUE(platform::key_available());
    EXPECT_EQ(row(1).substr(1, 4), "Rec#");
}

TEST_F(MaintScreens, DeleteByDateKeepsTheDateItselfAndLater) {
    auto keep = player("KEPT", 10, 1989, 7, 3);
    auto later = player("LATER", 20, 1990, 1, 1);
    auto gone = player("GONE", 30, 1989, 7, 2);
    auto y2k = player("Y2K", 40, 2000, 5, 5);
    players({keep, gone, y2k, later});
    // The final space answers the prompt that follows the report.
    type("070389\r ");
    maint::delete_by_date();
    // The survivors keep their order. The year 2000 record goes because its key, 505, is below
    // 890703.
    EXPECT_EQ(read_file("BRNBPLYR.DAT"), bytes_of({keep, later}));
    EXPECT_NE(row(1).find(" Deleting all users before 07/03/89 "), std::string::npos);
    EXPECT_EQ(row(2).substr(0, 41), maint::deletion_line(keep, true));
    EXPECT_EQ(row(3).substr(0, 44), maint::deletion_line(gone, false));
    EXPECT_EQ(row(4).substr(0, 44), maint::deletion_line(y2k, false));
    // The report has one row per record from row 2, so four records end on row 5 and the prompt
    // lands on row 6.
    EXPECT_EQ(row(6).substr(0, 13), " Press a key ");
    // The count comes from the file as it stands after the deletion, without the test opening it
    // again.
    EXPECT_EQ(maint::player_count(), 2);
}

TEST_F(MaintScreens, ShortDateIsRefused) {
    auto all = numbered_players(2);
    players(all);
    type("0703\r ");
    maint::delete_by_date();
    EXPECT_EQ(read_file("BRNBPLYR.DAT"), bytes_of(all));
    EXPECT_NE(row(12).find(" Invalid date entered! Deletion aborted "), std::string::npos);
    EXPECT_NE(row(24).find(" Press a key "), std::string::npos);
}

// Six letters pass the length check that refuses "0703", but they give a cut-off of 0, which no
// record's date is below.
TEST_F(MaintScreens, NonDigitDateKeepsEveryone) {
    auto all = numbered_players(3);
    players(all);
    type("abcdef\r ");
    maint::delete_by_date();
    EXPECT_EQ(read_file("BRNBPLYR.DAT"), bytes_of(all));
}

TEST_F(MaintScreens, DeleteByRecordRenumbersTheRest) {
    auto all = numbered_players(4);
    players(all);
    type("2\r ");
    maint::delete_by_record();
    // The records after the deleted one move up, so PLAYER 3 is now record 2.
    EXPECT_EQ(read_file("BRNBPLYR.DAT"), bytes_of({all[0], all[2], all[3]}));
    EXPECT_EQ(row(12).substr(29, 17), "Deleting PLAYER 2");
    EXPECT_NE(row(20).find(" Press a key "), std::string::npos);
}

TEST_F(MaintScreens, OutOfRangeRecordNumbersChangeNothing) {
    auto all = numbered_players(3);
    // With three players, 0 and -1 are too low and 4 is one past the end; an empty entry and a
    // letter are refused in the same way.
    for (const char* typed : {"0\r", "\r", "4\r", "-1\r", "x\r"}) {
        players(all);
        type(typed);
        maint::delete_by_record();
        EXPECT_EQ(read_file("BRNBPLYR.DAT"), bytes_of(all)) << typed;
        EXPECT_FALSE(platform::key_available()) << typed;  // no "Press a key" wait
    }
}

// The list is PLAYER 1, DELETED, PLAYER 2, PLAYER 3. Deleting record 4 removes PLAYER 3 and also
// drops the record whose name is exactly the deletion mark, so two records remain.
TEST_F(MaintScreens, APlayerNamedDeletedGoesWithTheNextDeletion) {
    auto all = numbered_players(3);
    all.insert(all.begin() + 1, player("DELETED", 5, 1990, 1, 1));
    players(all);
    type("4\r ");
    maint::delete_by_record();
    EXPECT_EQ(read_file("BRNBPLYR.DAT"), bytes_of({all[0], all[2]}));
}

// Each question takes two rows, the question on row 2i and its answer on the next: number 11 sits
// on rows 22 and 23, and the page is full.
TEST_F(MaintScreens, ElevenQuestionsFillOnePage) {
    players({});
    questions(1, 11);
    type("ab");
    maint::list_questions(1);
    EXPECT_TRUE(platform::key_available());
    EXPECT_EQ(row(2).substr(2, 1), "1");
    EXPECT_EQ(row(2).substr(8, 11), "QUESTION 1?");
    EXPECT_EQ(row(3).substr(8, 8), "ANSWER 1");
    EXPECT_EQ(row(22).substr(2, 2), "11");
    EXPECT_NE(row(25).find(" Press any key or ESC to quit"), std::string::npos);
    // The question number and the answer have different colours: yellow on blue on row 2, light
    // cyan on blue on row 3.
    EXPECT_EQ(platform::screen().at(2, 1).attr, 0x1E);
    EXPECT_EQ(platform::screen().at(8, 2).attr, 0x1B);
}

TEST_F(MaintScreens, TwelfthQuestionIsOnASecondPage) {
    players({});
    questions(3, 12);
    type("ab");
    maint::list_questions(3);
    EXPECT_FALSE(platform::key_available());
    EXPECT_EQ(row(2).substr(2, 2), "12");
    // The twelfth question uses rows 2 and 3 only; text on row 4 would be left from the first
    // page.
    EXPECT_EQ(row(4).substr(1, 78), std::string(78, ' '));
}

TEST_F(MaintScreens, EscEndsTheListing) {
    players({});
    // Thirty questions would need three pages, so the unread "a" and question 1 still on row 2
    // prove that Esc stopped at the first prompt.
    questions(2, 30);
    key(keys::Esc);
    type("a");
    maint::list_questions(2);
    EXPECT_TRUE(platform::key_available());
    EXPECT_EQ(row(2).substr(2, 1), "1");
}

TEST_F(MaintScreens, EditedAnswerIsStoredUpperCased) {
    players({});
    questions(5, 3);
    std::string before = read_file("MUSIC.DAT");
    type("2\r");
    key(keys::Tab);
    // Alt-D empties the answer field; without it the old "ANSWER 2" would mix with the new text.
    key(platform::alt_key('D'));
    type("paris");
    key(keys::End);
    maint::edit_question(5);
    std::string after = read_file("MUSIC.DAT");
    // A question record is 92 bytes, so record 2 covers bytes 92 to 183. Everything before and
    // after it must stay as it was.
    EXPECT_EQ(after.substr(0, 92), before.substr(0, 92));
    EXPECT_EQ(after.substr(184), before.substr(184));
    auto q = bb::QuestionRecord::from_bytes(reinterpret_cast<const std::uint8_t*>(after.data() + 92));
    EXPECT_EQ(q.question.view(), "QUESTION 2?");
    EXPECT_EQ(q.answer.view(), "PARIS");
    EXPECT_NE(row(1).find(" Edit Music Questions "), std::string::npos);
    EXPECT_EQ(row(22).substr(2, 32), "[End]               Save changes");
    EXPECT_TRUE(platform::screen().cursor_hidden());
}

TEST_F(MaintScreens, EscInTheFormAndBadNumbersLeaveTheFileAlone) {
    players({});
    questions(4, 3);
    std::string before = read_file("HIST.DAT");
    // The letters change the form only; Esc then leaves without storing them.
    type("1\rzzz");
    key(keys::Esc);
    maint::edit_question(4);
    // None of these picks one of the three questions, so the call returns without waiting for a
    // key in the form.
    for (const char* typed : {"0\r", "\r", "4\r"}) {
        type(typed);
        maint::edit_question(4);
        EXPECT_FALSE(platform::key_available());
    }
    EXPECT_EQ(read_file("HIST.DAT"), before);
}

// Loading a record into the form and saving it must lose nothing, down to the last byte.
TEST_F(MaintScreens, EndWithoutChangesRewritesTheSameBytes) {
    players({});
    questions(1, 2);
    std::string before = read_file("TV.DAT");
    type("1\r");
    key(keys::End);
    maint::edit_question(1);
    EXPECT_EQ(read_file("TV.DAT"), before);
}

TEST_F(MaintScreens, FirstStartCreatesThePlayerFile) {
    // All five question files must exist, even if empty, or the start would end before it creates
    // the player file.
    for (int c = 1; c <= 5; ++c) write_file(maint::question_file_names[c - 1], "");
    type(" ");
    maint::open_data_files();
    EXPECT_EQ(row(1), "BRNBPLYR.DAT not found. New player file has been created." + std::string(23, ' '));
    EXPECT_EQ(row(2).substr(0, 14), "Press any key ");
    EXPECT_EQ(platform::screen().at(0, 0).attr, 0x04);
    EXPECT_TRUE(std::filesystem::exists("BRNBPLYR.DAT"));
    EXPECT_EQ(read_file("BRNBPLYR.DAT"), "");
    EXPECT_TRUE(platform::screen().cursor_hidden());
}

TEST_F(MaintScreens, MissingQuestionFileStopsWithExitCodeZero) {
    write_file("BRNBPLYR.DAT", "");
    for (int c = 1; c <= 4; ++c) write_file(maint::question_file_names[c - 1], "");
    try {
        maint::open_data_files();
        // FAIL returns from the test and throws nothing, so the handler below sees only what
        // open_data_files throws.
        FAIL();
    } catch (const maint::ProgramEnd& end) {
        EXPECT_EQ(end.exit_code, 0);
    }
    EXPECT_EQ(row(1).substr(0, 37), std::string("MUSIC.DAT not found. Program aborted."));
    // The player file was there to be opened, yet it must not be left open once the start is given
    // up.
    EXPECT_FALSE(maint::player_file_open());
}

// The question files are checked before a player file is created, so a start in an empty directory
// stops at TV.DAT, the first category, and leaves nothing behind.
TEST_F(MaintScreens, WrongDirectoryStopsWithoutMakingAPlayerFile) {
    try {
        maint::open_data_files();
        FAIL();
    } catch (const maint::ProgramEnd& end) {
        EXPECT_EQ(end.exit_code, 0);
    }
    EXPECT_EQ(row(1).substr(0, 34), std::string("TV.DAT not found. Program aborted."));
    EXPECT_FALSE(std::filesystem::exists("BRNBPLYR.DAT"));
}

TEST_F(MaintScreens, DeleteByDateOnAnEmptyFileShowsOnlyTheTitleAndThePrompt) {
    players({});
    type("070389\r ");
    maint::delete_by_date();
    EXPECT_NE(row(1).find(" Deleting all users before 07/03/89 "), std::string::npos);
    // With no report rows the prompt moves up to row 2, directly under the title.
    EXPECT_EQ(row(2), " Press a key " + std::string(67, ' '));
    EXPECT_EQ(platform::screen().at(1, 1).attr, 0x4F);
    EXPECT_EQ(read_file("BRNBPLYR.DAT"), "");
    EXPECT_FALSE(std::filesystem::exists("TBRBPLYR.DAT"));
}

TEST_F(MaintScreens, EmptyCategoryListsNothingAndReturnsWithoutAPrompt) {
    players({});
    questions(2, 0);
    // This key must stay unread, since an empty category shows its frame but no prompt.
    type("a");
    maint::list_questions(2);
    EXPECT_TRUE(platform::key_available());
    EXPECT_EQ(row(25).find("Press any key"), std::string::npos);
    EXPECT_EQ(row(2).substr(1, 78), std::string(78, ' '));
    EXPECT_EQ(platform::screen().at(0, 0).ch, 0xDA);
}

TEST_F(MaintScreens, LettersOfTheLoadedAnswerKeepTheirCase) {
    players({});
    write_file("GEOG.DAT", bytes_of({question("Capital of France?", "Paris")}));
    ASSERT_EQ(maint::open_question_file(3), 0);
    type("1\r");
    key(keys::Tab);
    // The cursor starts on the first letter, and five steps put it just after "Paris". Only the
    // typed x is upper-cased; the loaded letters are stored unchanged.
    for (int i = 0; i < 5; ++i) key(keys::Right);
    type("x");
    key(keys::End);
    maint::edit_question(3);
    EXPECT_EQ(read_file("GEOG.DAT"), bytes_of({question("Capital of France?", "ParisX")}));
}

TEST_F(MaintScreens, AnEscInAStoredNameIsShownNotObeyed) {
    // The name holds the terminal sequence that clears the screen. All six characters must appear
    // as plain cells, and the header must survive.
    players({player("A\x1b[2JB", 10, 1989, 7, 3)});
    type("x");
    maint::list_players();
    EXPECT_EQ(row(2).substr(7, 6), "A\x1b[2JB");
    EXPECT_EQ(row(1).substr(1, 4), "Rec#");
}

TEST_F(MaintScreens, APlayerFileThatCannotBeOpenedIsNeverReplaced) {
    // A directory with the player file's name exists but cannot be opened as a file. Only a
    // missing file may lead to a new one; other failures must come out as a run-time error that
    // names the file.
    std::filesystem::create_directory("BRNBPLYR.DAT");
    for (int c = 1; c <= 5; ++c) write_file(maint::question_file_names[c - 1], "");
    try {
        maint::open_data_files();
        FAIL();
    } catch (const platform::RuntimeError& e) {
        const Stopped s{e.code, maint::io_error_report(e)};
        EXPECT_EQ(s.code, 5);
        EXPECT_NE(s.report.find("during open of BRNBPLYR.DAT"), std::string::npos) << s.report;
    }
    EXPECT_EQ(row(1).find("New player file"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory("BRNBPLYR.DAT"));
}

TEST_F(MaintScreens, AnEditAfterAnImportLandsInTheImportedFile) {
    players({});
    write_file("GEOG.DAT", bytes_of({question("OLD?", "OLD")}));
    ASSERT_EQ(maint::open_question_file(3), 0);
    write_file("GEOG.NEW", bytes_of({question("Capital of Peru?", "LIMA"), question("Capital of Chile?", "SANTIAGO")}));
    // The rename puts a new file under the old name while the category is already open, so a
    // handle kept from before could still lead to the replaced file.
    ASSERT_EQ(std::rename("GEOG.NEW", "GEOG.DAT"), 0);  // as brainq's import replaces it
    // The old file has one question, so number 2 can be chosen only if the editor reads the
    // imported file.
    type("2\r");
    key(keys::Tab);
    for (int i = 0; i < 8; ++i) key(keys::Right);
    type("X");
    key(keys::End);
    maint::edit_question(3);
    EXPECT_EQ(read_file("GEOG.DAT"),
              bytes_of({question("Capital of Peru?", "LIMA"), question("Capital of Chile?", "SANTIAGOX")}));
}
