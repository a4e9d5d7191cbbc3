// The UTF-8 text forms of the question files and the player file.
//
// Questions, one a line:     QUESTION | ANSWER
// Players, one a line:       "NAME" | SCORE | YYYY-MM-DD | DAY | LEVEL
// Blank lines and lines whose first non-blank character is '#' are skipped.
// A field is either plain (trimmed of the spaces and tabs around it, no '|'
// in it, not starting with '"') or quoted: "..." with \" \\ and \xHH (a raw
// CP437 byte) as the only escapes. Player names are always quoted so their
// padding stays visible; the game compares names with their length.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "shared/records.h"

namespace tools {

struct Diagnostic {
    int line = 0;  // 0: about the file as a whole
    std::string message;
};

struct QuestionText {
    std::vector<bb::QuestionRecord> records;
    std::vector<Diagnostic> errors;    // any error refuses the whole file
    std::vector<Diagnostic> warnings;  // the records are usable, but doubtful
};

struct PlayerText {
    std::vector<bb::PlayerRecord> records;
    std::vector<Diagnostic> errors;
    std::vector<Diagnostic> warnings;
};

// The game asks records 0 to 50.
inline constexpr std::size_t kQuestionsAsked = 51;

QuestionText parse_questions(std::string_view utf8);
std::string format_questions(const std::vector<bb::QuestionRecord>& records);

PlayerText parse_players(std::string_view utf8);
std::string format_players(const std::vector<bb::PlayerRecord>& records);

// One field as export writes it: plain when that reads back the same, else
// quoted. A field at the start of a line must not look like a comment.
std::string format_field(std::string_view cp437, bool first_on_line);
std::string format_quoted(std::string_view cp437);

// The score as a number when that reads back to the same six bytes,
// otherwise '#' and the six bytes in hex.
std::string format_score(const bb::Real6& score);

}  // namespace tools
