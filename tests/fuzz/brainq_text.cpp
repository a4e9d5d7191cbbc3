// brainq's text forms of the question and player files. Import, export and
// import again gives the records of the first import; and records read from
// any binary file export to a text that imports back to the same records
// (questions only when their answer has no lower case, which import refuses).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "tools/data_files.h"
#include "tools/text_format.h"

namespace {

bool same(const bb::QuestionRecord& a, const bb::QuestionRecord& b) {
    return a.question.view() == b.question.view() && a.answer.view() == b.answer.view();
}

bool same(const bb::PlayerRecord& a, const bb::PlayerRecord& b) {
    return a.name.view() == b.name.view() && a.score == b.score && a.year == b.year && a.month == b.month &&
           a.day == b.day && a.day_of_week == b.day_of_week && a.level == b.level;
}

template <class Record, class Parsed>
void check_export_imports(const std::vector<Record>& records, std::string (*format)(const std::vector<Record>&),
                          Parsed (*parse)(std::string_view)) {
    const Parsed again = parse(format(records));
    if (!again.errors.empty()) std::fprintf(stderr, "line %d: %s\n", again.errors[0].line, again.errors[0].message.c_str());
    FUZZ_CHECK(again.errors.empty());
    FUZZ_CHECK(again.records.size() == records.size());
    for (std::size_t i = 0; i < records.size(); ++i) FUZZ_CHECK(same(again.records[i], records[i]));
}

bool has_lower_case(std::string_view s) {
    for (char c : s)
        if (c >= 'a' && c <= 'z') return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const tools::QuestionText questions = tools::parse_questions(text);
    if (questions.errors.empty()) check_export_imports(questions.records, tools::format_questions, tools::parse_questions);
    const tools::PlayerText players = tools::parse_players(text);
    if (players.errors.empty()) check_export_imports(players.records, tools::format_players, tools::parse_players);

    const auto player_records =
        tools::records_from_bytes<bb::PlayerRecord>(text.substr(0, size - size % bb::PlayerRecord::size), "fuzz");
    check_export_imports(player_records, tools::format_players, tools::parse_players);
    auto question_records =
        tools::records_from_bytes<bb::QuestionRecord>(text.substr(0, size - size % bb::QuestionRecord::size), "fuzz");
    std::erase_if(question_records, [](const bb::QuestionRecord& r) { return has_lower_case(r.answer.view()); });
    check_export_imports(question_records, tools::format_questions, tools::parse_questions);
    return 0;
}
