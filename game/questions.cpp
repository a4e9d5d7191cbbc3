/*
 * Plays one question, from a category key to the verdict on the caller's answer. play_question
 * copies a drawn record into the shared game state, closes the file and reads a guess. judge_guess
 * stores that guess and goes to answer_right or answer_wrong, and answer_wrong may lead through
 * retry_question back to judge_guess. The question and the last guess must therefore stay in the
 * state until the round is over. A round finishes either by returning to the caller of
 * play_question or in end_game.
 */
#include "game/questions.h"

#include <sys/stat.h>

#include <algorithm>

#include "game/game_flow.h"
#include "game/game_state.h"
#include "game/record_file.h"
#include "game/screen.h"
#include "game/text_rules.h"
#include "platform/wait.h"

namespace game {

namespace {

// The keys must run from '1' without a gap, because play_random_category builds its key from a
// number 1 to 5.
constexpr Category kCategories[] = {
    {'1', "TV.DAT", "T.V./Movies", "TV.DAT not found. Aborting..."},
    {'2', "SPORTS.DAT", "Sports", "SPORTS.DAT not found. Aborting..."},
    {'3', "GEOG.DAT", "Geography", "GEOG.DAT not found. Aborting..."},
    {'4', "HIST.DAT", "History", "HIST.DAT not found. Aborting..."},
    {'5', "MUSIC.DAT", "Music", "MUSIC.DAT not found. Aborting..."},
};

// The game asks records 0 to 50 only.
constexpr std::int64_t kAskedRecords = 51;

// Only the guess is upcased; the answer is compared as stored. The match is exact, so spaces and
// punctuation count, and an answer must be stored in capitals to be matched.
void judge_guess(std::string typed) {
    auto& st = state();
    st.last_guess = upcase(typed);
    if (st.last_guess.view() == st.current_question.answer.view())
        answer_right();
    else
        answer_wrong();
}

}  // namespace

const Category* category_for(char key) {
    for (const auto& c : kCategories)
        if (c.key == key) return &c;
    return nullptr;
}

bool any_question_file() {
    for (const auto& c : kCategories) {
        // A successful stat shows only that the name exists. The file may still be unreadable or
        // empty, which is why play_question checks again for itself.
        struct stat st {};
        if (::stat(resolve_data_name(c.file).c_str(), &st) == 0) return true;
    }
    return false;
}

char mask_char(char c) {
    if (c >= 'A' && c <= 'Z') return '*';
    if (c >= '0' && c <= '9') return 'N';
    return c;
}

std::string masked_answer(std::string_view answer) {
    std::string s(answer);
    for (char& c : s) c = mask_char(c);
    return s;
}

std::string revealed_answer(std::string_view answer, std::string_view guess) {
    std::string s;
    // Characters are compared position by position, so one left out of the guess shifts the rest
    // out of line. Answer "R2-D2" with guess "R3-D" gives "RN-DN": the 2 was missed, and the last
    // position lies beyond the guess.
    for (std::size_t i = 0; i < answer.size(); ++i)
        s += (i < guess.size() && guess[i] == answer[i]) ? answer[i] : mask_char(answer[i]);
    return s;
}

std::uint32_t seed_from_time(const platform::DateTime& t) {
    // One byte for each part: 13:05:09.42 becomes 0x0D05092A. The date is not included, so two
    // calls within the same hundredth get the same seed.
    return static_cast<std::uint32_t>(t.hour) << 24 | static_cast<std::uint32_t>(t.minute) << 16 |
           static_cast<std::uint32_t>(t.second) << 8 | static_cast<std::uint32_t>(t.hundredths);
}

int draw_from_seed(std::uint32_t seed, int n) {
    if (n <= 0) return 0;
    // splitmix64: neighbouring moments of the clock give unrelated draws.
    // The range goes into the seed too: the random category and its record
    // are drawn in the same hundredth, and must not decide each other.
    std::uint64_t x = (static_cast<std::uint64_t>(n) << 32 | seed) + 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    // Scales the upper 32 bits to 0..n-1 without a division: 0x80000000 with n = 6 gives 3. Both
    // factors are below 2^32, so the product fits in 64 bits.
    return static_cast<int>(((x >> 32) * static_cast<std::uint64_t>(n)) >> 32);
}

int fresh_random(int n) { return draw_from_seed(seed_from_time(platform::now()), n); }

void play_question(char category) {
    auto& st = state();
    const Category* cat = category_for(category);
    RecordFile f;
    // Stays 0 for an unknown key or a failed open, so one test below covers these cases and an
    // empty file.
    std::int64_t count = 0;
    if (cat && f.open_path(resolve_data_name(cat->file), records::Access::read_write, records::Removed::keep) == 0) {
        f.lock_shared();  // brainmaint rewrites a record under the exclusive lock
        count = f.record_count(bb::QuestionRecord::size);
    }
    if (count == 0) {  // missing, unreadable or empty: there is nothing to ask
        f.close();
        show_line(Color::red, cat ? cat->missing : "");
        // The code below relies on end_game not returning; otherwise it would read a record from
        // the closed file.
        end_game();
    }
    clear_or_newline();
    // The count is at least 1 here, so the draw is a valid record number: 10 records give 0 to 9,
    // and 200 are cut to 51 and give 0 to 50.
    const int r = fresh_random(static_cast<int>(std::min(count, kAskedRecords)));
    bb::QuestionRecord::Bytes b{};
    f.read_record(r, bb::QuestionRecord::size, b.data());
    // Closed before anything is shown, so no file is held open while the caller reads and types.
    f.close();
    st.current_question = bb::QuestionRecord::from_bytes(b);
    clear_or_newline();
    show_line(Color::green, "Letters will appear as *, numbers will appear as N and all other");
    show_line(Color::none, "characters will be displayed as they are. When answering the question,");
    show_line(Color::none, "be sure to INCLUDE any special characters that are displayed.");
    show_newline();
    show_line(Color::cyan, cat->title);
    show_newline();
    show_line(Color::yellow, st.current_question.question.view());
    show_newline();
    show_color(Color::magenta);
    for (char c : st.current_question.answer.view()) show_text(Color::none, std::string(1, mask_char(c)));
    show_newline();
    show_color(Color::white);
    if (key_waiting()) wait_key();  // a key typed ahead must not become the answer
    judge_guess(read_line(30));
}

void play_random_category() {
    int n = fresh_random(6);
    // Six values are drawn and 0 is thrown away, which leaves 1 to 5 for the category keys.
    while (n <= 0) {
        platform::sleep_ms(1);  // the same hundredth would draw the same 0
        n = fresh_random(6);
    }
    state().category = static_cast<char>('0' + n);
    play_question(state().category);
}

void retry_question() {
    auto& st = state();
    show_newline();
    show_color(Color::yellow);
    show_line(Color::none, st.current_question.question.view());
    show_newline();
    show_color(Color::magenta);
    // Must come before judge_guess, which overwrites last_guess. Only the latest guess is used, so
    // letters found in an earlier try are masked again if this one missed them.
    const std::string shown = revealed_answer(st.current_question.answer.view(), st.last_guess.view());
    for (char c : shown) show_text(Color::none, std::string(1, c));
    show_newline();
    show_color(Color::white);
    judge_guess(read_line(30));
}

void answer_right() {
    auto& st = state();
    show_newline();
    show_line(Color::cyan, "Right on! You just got 10 points!");
    st.score += 10;
    show_level();
    show_text(Color::yellow, "Care to try for another (Y/n)? ");
    show_color(Color::white);
    // Any key other than N, Enter included, counts as yes and returns to the caller of
    // play_question.
    if (upcase(static_cast<char>(wait_key())) == 'N') {
        show_newline();
        show_line(Color::green, "Chicken! C'mon back and try again!");
        end_game();
    }
}

void answer_wrong() {
    auto& st = state();
    ++st.wrong_guesses;
    show_newline();
    show_line(Color::red, "You blew it! Guess you're not as smart as you look!");
    // With the count starting at 0, the first two misses offer a retry and the third ends the
    // game. Neither retry_question nor answer_right resets the count.
    if (st.wrong_guesses < 3) {
        show_text(Color::yellow, "Want to guess again (Y/n)?  ");
        const auto key = static_cast<std::uint8_t>(upcase(static_cast<char>(wait_key())));
        if (key == 'Y' || key == 13) {
            retry_question();
            // The retry has already been judged, perhaps as right, so falling through to end_game
            // would end a game that should go on.
            return;
        }
    }
    end_game();
}

}  // namespace game
