// The demo question sources: enough questions, within the record sizes,
// answers a caller can type exactly, and the built files match them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "tools/data_files.h"
#include "tools/text_format.h"

namespace {

// source names a text under demo/questions in the source tree, dat the file built from it under
// demo/game in the binary tree.
struct Category { const char* source; const char* dat; };
constexpr Category kCategories[] = {
    {"tv.txt", "TV.DAT"}, {"sports.txt", "SPORTS.DAT"}, {"geog.txt", "GEOG.DAT"},
    {"hist.txt", "HIST.DAT"}, {"music.txt", "MUSIC.DAT"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Category's namespace;
// without it a failing parameter prints as raw bytes.
void PrintTo(const Category& c, std::ostream* os) { *os << c.dat; }

class DemoQuestions : public ::testing::TestWithParam<Category> {};

}  // namespace

TEST_P(DemoQuestions, SourceIsSound) {
    const std::string text = tools::read_file(std::string(BB_SOURCE_DIR) + "/demo/questions/" + GetParam().source);
    const auto parsed = tools::parse_questions(text);
    for (const auto& d : parsed.errors) ADD_FAILURE() << "line " << d.line << ": " << d.message;
    for (const auto& d : parsed.warnings) ADD_FAILURE() << "line " << d.line << ": warning: " << d.message;
    EXPECT_GE(parsed.records.size(), tools::kQuestionsAsked);

    std::set<std::string> questions;
    int data_lines = 0;
    // Walks the raw text a second time beside the parser, since the parser trims spaces and undoes
    // quoting and the records would not show either.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t nl = text.find('\n', start);
        // On a last line without a newline nl is npos, and substr clips the oversized count to the
        // rest of the text.
        const std::string line = text.substr(start, nl - start);
        start = nl == std::string::npos ? text.size() : nl + 1;
        if (line.empty() || line[0] == '#') continue;
        ++data_lines;
        const std::size_t bar = line.find(" | ");
        // An ASSERT, because with npos bar + 3 would wrap round to 2 and the checks below would
        // judge the wrong text.
        ASSERT_NE(bar, std::string::npos) << line;
        const std::string q = line.substr(0, bar);
        const std::string a = line.substr(bar + 3);
        EXPECT_LE(q.size(), 60u) << line;
        EXPECT_LE(a.size(), 30u) << line;
        EXPECT_FALSE(q.empty() || a.empty()) << line;
        EXPECT_EQ(a.find('|'), std::string::npos) << line;
        EXPECT_NE(a.front(), ' ') << line;
        EXPECT_NE(a.back(), ' ') << line;
        EXPECT_EQ(a.find("  "), std::string::npos) << line;
        // A UTF-8 byte above 0x7F fails here whether char is signed (negative, so below 0x20) or
        // unsigned (above 0x7E).
        for (const char c : line) EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << line;
        for (const char c : a) EXPECT_FALSE(c >= 'a' && c <= 'z') << line;
        EXPECT_TRUE(questions.insert(q).second) << "twice: " << line;
    }
    // A data line that the parser dropped, or split in two, shows up as a difference here.
    EXPECT_EQ(static_cast<std::size_t>(data_lines), parsed.records.size());
}

TEST_P(DemoQuestions, BuiltFileMatchesSource) {
    const std::string text = tools::read_file(std::string(BB_SOURCE_DIR) + "/demo/questions/" + GetParam().source);
    const std::string built = tools::read_file(std::string(BB_BINARY_DIR) + "/demo/game/" + GetParam().dat);
    // Compares bytes, so a built file left over from an older source fails too.
    EXPECT_EQ(built, tools::records_to_bytes(tools::parse_questions(text).records));
    EXPECT_GE(built.size(), tools::kQuestionsAsked * bb::QuestionRecord::size);
}

namespace {

// The names of two capitalised words in a question ("Machu Picchu"),
// upper-cased; the question's first word starts a sentence, not a name.
std::vector<std::string> two_word_names(std::string_view question) {
    // Non-letters are dropped from a word ("Who's" becomes "Whos"), and the space added to the
    // question flushes its last word.
    std::vector<std::string> words;
    std::string w;
    for (char ch : std::string(question) + " ") {
        if (ch == ' ') {
            words.push_back(std::exchange(w, {}));
        } else if (std::isalpha(static_cast<unsigned char>(ch))) {
            w += ch;
        }
    }
    std::vector<std::string> names;
    auto capital = [](const std::string& x) { return x.size() > 1 && std::isupper(static_cast<unsigned char>(x[0])); };
    // "Where is Machu Picchu?" gives MACHU PICCHU; a name of three words gives two overlapping
    // pairs. Writing i + 1 < size keeps an empty list from underflowing.
    for (std::size_t i = 1; i + 1 < words.size(); ++i)
        if (capital(words[i]) && capital(words[i + 1])) {
            std::string n = words[i] + " " + words[i + 1];
            // Upper case lets a name in one question meet the same words given as an answer
            // elsewhere.
            for (char& ch : n) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            names.push_back(n);
        }
    return names;
}

}  // namespace

// A fact is asked in one category only: no answer and no two-word name of
// a question turns up in the asked questions of two categories. Rome and
// Athens are each asked as two different facts.
TEST(DemoQuestionsTogether, NoFactIsAskedInTwoCategories) {
    std::map<std::string, std::set<std::string>> categories_of;
    for (const auto& c : kCategories) {
        const std::string text = tools::read_file(std::string(BB_SOURCE_DIR) + "/demo/questions/" + c.source);
        const auto records = tools::parse_questions(text).records;
        for (std::size_t r = 0; r < std::min<std::size_t>(records.size(), tools::kQuestionsAsked); ++r) {
            const std::string answer(records[r].answer.view());
            // An answer without a letter, such as a bare number, may fit unrelated questions, so
            // it does not count as a shared fact.
            if (answer.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos)
                categories_of[answer].insert(c.dat);
            for (const auto& n : two_word_names(records[r].question.view())) categories_of[n].insert(c.dat);
        }
    }
    for (const auto& [name, cats] : categories_of) {
        if (name == "ROME" || name == "ATHENS") continue;
        // The set is sorted, so begin and rbegin are two different categories whenever there is
        // more than one.
        EXPECT_EQ(cats.size(), 1u) << name << " in " << *cats.begin() << " and " << *cats.rbegin();
    }
}

// Test names may not contain a dot, so the suffix is cut: TV.DAT runs as TV.
INSTANTIATE_TEST_SUITE_P(Categories, DemoQuestions, ::testing::ValuesIn(kCategories),
                         [](const auto& info) {
                             std::string name = info.param.dat;
                             return name.substr(0, name.find('.'));
                         });
