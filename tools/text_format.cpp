/*
 * Turns question and player records into lines of UTF-8 text and back. For parsing,
 * for_each_data_line() hands over the lines that hold data, LineParser cuts each into CP437
 * fields, and the two parse functions check the fields and build a record. A line that breaks a
 * rule becomes an error and gives no record; an odd but storable value becomes a warning and the
 * record is kept. Formatting quotes or escapes whatever the parser would not read back as the same
 * bytes, so a change to the rules on one side needs its match on the other.
 */
#include "tools/text_format.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

#include "shared/names.h"
#include "tools/cp437.h"

namespace tools {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// 1-based character column of a byte offset in a UTF-8 line.
std::size_t column_of(std::string_view line, std::size_t pos) {
    // Skips UTF-8 continuation bytes (10xxxxxx), so a two-byte character counts once: right after
    // a leading "é" the offset is 2 and the column is 2.
    std::size_t col = 1;
    for (std::size_t i = 0; i < pos && i < line.size(); ++i)
        if ((static_cast<std::uint8_t>(line[i]) & 0xC0) != 0x80) ++col;
    return col;
}

const char* ascii_hint(char32_t c) {
    switch (c) {
        case 0x2018: case 0x2019: case 0x201A: case 0x2032: return " (use ' instead)";
        case 0x201C: case 0x201D: case 0x201E: case 0x2033: return " (use \" instead)";
        case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2212: return " (use - instead)";
        case 0x2026: return " (use ... instead)";
        case 0x0009: return " (a tab inside a field; use spaces)";
        default: return "";
    }
}

struct Field {
    std::string text;  // CP437
    // Tells a deliberate "" from a field with nothing in it, and lets a player line insist on
    // quotes around the name and none around the numbers.
    bool quoted = false;
    std::size_t column = 1;
};

// Splits one line into its fields, converting each to CP437. The first
// problem found is the line's error.
class LineParser {
public:
    explicit LineParser(std::string_view line) : s_(line) {}

    bool parse(std::vector<Field>& fields, std::string& error) {
        // field() stops on a '|' or at the end of the line, so the step past the bar is right. "Q
        // |" gives two fields, the second empty, because a bar promises another field.
        for (;;) {
            Field f;
            if (!field(f, error)) return false;
            fields.push_back(std::move(f));
            if (pos_ >= s_.size()) return true;
            ++pos_;  // the '|'
        }
    }

private:
    void skip_blanks() {
        while (pos_ < s_.size() && is_blank(s_[pos_])) ++pos_;
    }

    // base is where utf8 begins within the line, so that columns in errors count from the start of
    // the line, not of the field. On failure out may already hold some characters; the line is
    // then refused as a whole.
    bool convert(std::string_view utf8, std::size_t base, std::string& out, std::string& error) {
        std::size_t p = 0;
        while (p < utf8.size()) {
            const std::size_t at = p;
            const auto c = next_utf8(utf8, p);
            if (!c) {
                error = "invalid UTF-8 at column " + std::to_string(column_of(s_, base + at));
                return false;
            }
            const auto b = unicode_to_cp437(*c);
            if (!b) {
                error = "character " + describe_char(*c) + " at column " + std::to_string(column_of(s_, base + at)) +
                        " has no CP437 form" + ascii_hint(*c);
                return false;
            }
            out += static_cast<char>(*b);
        }
        return true;
    }

    bool field(Field& f, std::string& error) {
        skip_blanks();
        f.column = column_of(s_, pos_);
        // A quote has a meaning only as the first character of a field. Later ones are plain text,
        // so Who sang "Thriller"? needs no quoting.
        if (pos_ < s_.size() && s_[pos_] == '"') return quoted(f, error);
        const std::size_t start = pos_;
        while (pos_ < s_.size() && s_[pos_] != '|') ++pos_;
        std::size_t end = pos_;
        while (end > start && is_blank(s_[end - 1])) --end;
        return convert(s_.substr(start, end - start), start, f.text, error);
    }

    bool quoted(Field& f, std::string& error) {
        f.quoted = true;
        const std::size_t open = pos_++;
        for (;;) {
            if (pos_ >= s_.size()) {
                error = "no closing quote for the quote at column " + std::to_string(column_of(s_, open));
                return false;
            }
            const char c = s_[pos_];
            if (c == '"') {
                ++pos_;
                break;
            }
            if (c == '\\') {
                const std::size_t at = pos_;
                if (pos_ + 1 < s_.size() && (s_[pos_ + 1] == '"' || s_[pos_ + 1] == '\\')) {
                    f.text += s_[pos_ + 1];
                    pos_ += 2;
                    continue;
                }
                // \xHH needs both digits inside the line. from_chars() stops at the first
                // character that is no hex digit, so for \x4G the pointer check fails and the
                // escape is refused. The byte goes in as CP437 without conversion, which lets a
                // text hold 0x00.
                if (pos_ + 3 < s_.size() + 0 && s_[pos_ + 1] == 'x') {
                    unsigned v = 0;
                    const auto r = std::from_chars(s_.data() + pos_ + 2, s_.data() + pos_ + 4, v, 16);
                    if (r.ec == std::errc{} && r.ptr == s_.data() + pos_ + 4) {
                        f.text += static_cast<char>(v);
                        pos_ += 4;
                        continue;
                    }
                }
                error = "unknown escape at column " + std::to_string(column_of(s_, at)) +
                        " (inside quotes only \\\" \\\\ and \\xHH are escapes)";
                return false;
            }
            std::size_t next = pos_;
            if ((static_cast<std::uint8_t>(c) & 0x80) == 0) {
                ++next;
            } else {
                next_utf8(s_, next);
            }
            if (!convert(s_.substr(pos_, next - pos_), pos_, f.text, error)) return false;
            pos_ = next;
        }
        skip_blanks();
        if (pos_ < s_.size() && s_[pos_] != '|') {
            error = "text after the closing quote at column " + std::to_string(column_of(s_, pos_));
            return false;
        }
        return true;
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

// Calls fn(line_number, line) for every line that is neither blank nor a
// comment. Accepts LF and CR LF, a missing final newline and a leading BOM.
template <class Fn>
void for_each_data_line(std::string_view text, Fn fn) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // Blank lines and comments are counted too, so the number matches what an editor shows.
    int number = 0;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::size_t first = 0;
        while (first < line.size() && is_blank(line[first])) ++first;
        if (first == line.size() || line[first] == '#') continue;
        fn(number, line);
    }
}

// Looks at ASCII letters only. An answer with an accented small letter passes this test and draws
// the warning from typeable() instead.
bool has_lower_case(std::string_view s) {
    for (const char c : s)
        if (c >= 'a' && c <= 'z') return true;
    return false;
}

bool typeable(std::string_view s) {
    for (const char c : s) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b < 0x20 || b > 0x7E) return false;
    }
    return true;
}

std::string shown(std::string_view cp437) { return format_quoted(cp437); }

// Refuses empty text, trailing characters and values outside lo to hi. from_chars() reads a minus
// sign but neither a plus sign nor leading blanks, and reports a number too big for long through
// ec.
std::optional<long> parse_integer(std::string_view s, long lo, long hi) {
    long v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc{} || r.ptr != s.data() + s.size() || v < lo || v > hi) return std::nullopt;
    return v;
}

double largest_score() {
    return bb::Real6{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}}.to_double();
}

std::optional<bb::Real6> parse_score(std::string_view s) {
    // '#' and 12 hex digits give the six bytes in stored order, just as format_score() writes
    // them: #00123456789A gives 00 12 34 56 78 9A. No number is worked out, so unusual bytes
    // survive.
    if (s.size() == 13 && s[0] == '#') {
        bb::Real6 r;
        for (int i = 0; i < 6; ++i) {
            unsigned v = 0;
            const char* p = s.data() + 1 + 2 * i;
            const auto res = std::from_chars(p, p + 2, v, 16);
            if (res.ec != std::errc{} || res.ptr != p + 2) return std::nullopt;
            r.bytes[i] = static_cast<std::uint8_t>(v);
        }
        return r;
    }
    if (s.empty() || s[0] == '+') return std::nullopt;
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars() also accepts words such as inf and nan, hence isfinite(). 1e300 is a valid
    // double but is refused as larger than largest_score().
    if (r.ec != std::errc{} || r.ptr != s.data() + s.size() || !std::isfinite(v) || std::fabs(v) > largest_score())
        return std::nullopt;
    return bb::Real6::from_double(v);
}

// Y-M-D with each part a 16-bit number, so that any stored date reads back;
// the caller warns about dates no calendar has.
bool parse_date(std::string_view s, bb::PlayerRecord& r) {
    // In "2026-12-22" d1 is 4 and d2 is 7, so the month is the 2 characters from offset 5. A date
    // that starts with '-' has an empty year and is refused. The record is touched only when all
    // three parts are good.
    const std::size_t d1 = s.find('-');
    const std::size_t d2 = d1 == std::string_view::npos ? d1 : s.find('-', d1 + 1);
    if (d2 == std::string_view::npos) return false;
    const auto y = parse_integer(s.substr(0, d1), 0, 65535);
    const auto m = parse_integer(s.substr(d1 + 1, d2 - d1 - 1), 0, 65535);
    const auto d = parse_integer(s.substr(d2 + 1), 0, 65535);
    if (!y || !m || !d) return false;
    r.year = static_cast<std::uint16_t>(*y);
    r.month = static_cast<std::uint16_t>(*m);
    r.day = static_cast<std::uint16_t>(*d);
    return true;
}

bool plausible_date(const bb::PlayerRecord& r) {
    // A coarse test that allows 31 days in each month, so 30 February passes; weekday_of() asks
    // the calendar itself.
    return r.year >= 1 && r.year <= 9999 && r.month >= 1 && r.month <= 12 && r.day >= 1 && r.day <= 31;
}

constexpr const char* day_names[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// 0 = Sunday .. 6 = Saturday for a date the calendar has, else -1.
int weekday_of(const bb::PlayerRecord& r) {
    const std::chrono::year_month_day ymd{std::chrono::year{r.year}, std::chrono::month{r.month},
                                          std::chrono::day{r.day}};
    // The range test is needed beside ok(): chrono months and days hold only small numbers, so a
    // stored month of 257 need not come back as 257. The day count is formed only once the date is
    // known to exist.
    if (!plausible_date(r) || !ymd.ok()) return -1;
    return static_cast<int>(std::chrono::weekday{std::chrono::sys_days{ymd}}.c_encoding());
}

}  // namespace

// Control bytes go out as their glyphs, so a stored 0x0A does not break the line. 0x00 has no
// plain form that the parser takes, and 0xFF would look like a blank, so both are written as \xHH
// with two digits, as the parser demands.
std::string format_quoted(std::string_view cp437) {
    std::string out = "\"";
    for (const char c : cp437) {
        const auto b = static_cast<std::uint8_t>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b == 0x00 || b == 0xFF) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", b);
            out += buf;
        } else {
            append_utf8(out, cp437_to_unicode(b));
        }
    }
    out += '"';
    return out;
}

std::string format_field(std::string_view cp437, bool first_on_line) {
    // Plain only when field() would read the text back unchanged: it trims blanks at the ends,
    // takes a leading quote as quoting, and an empty field counts as missing. The empty test must
    // come first, since front() and back() need a character. A backslash needs no quotes, as plain
    // fields know no escapes.
    bool plain = !cp437.empty() && cp437.front() != ' ' && cp437.back() != ' ' && cp437.front() != '"' &&
                 !(first_on_line && cp437.front() == '#');
    for (const char c : cp437)
        if (c == '|' || c == '\0' || c == '\xFF') plain = false;
    return plain ? cp437_to_utf8(cp437) : format_quoted(cp437);
}

std::string format_score(const bb::Real6& score) {
    const double v = score.to_double();
    if (bb::Real6::from_double(v) != score) {
        std::string out = "#";
        char buf[4];
        for (const auto b : score.bytes) {
            std::snprintf(buf, sizeof buf, "%02X", b);
            out += buf;
        }
        return out;
    }
    // Whole scores are printed with %.0f because to_chars() picks the shortest form and would
    // write 100000 as 1e+05.
    if (v == std::trunc(v)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.0f", v);
        return buf;
    }
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

QuestionText parse_questions(std::string_view utf8) {
    QuestionText out;
    // Maps each accepted question to the line it was first seen on. emplace() leaves an existing
    // entry alone, so a third copy names the first line too.
    std::map<std::string, int> seen;
    for_each_data_line(utf8, [&](int number, std::string_view line) {
        auto refuse = [&](std::string msg) { out.errors.push_back({number, std::move(msg)}); };
        std::vector<Field> fields;
        std::string error;
        if (!LineParser(line).parse(fields, error)) return refuse(error);
        if (fields.size() == 1) return refuse("no '|' between the question and its answer");
        if (fields.size() > 2)
            return refuse("more than one '|' (a question or answer that holds '|' must be quoted)");
        const Field& q = fields[0];
        const Field& a = fields[1];
        if (q.text.empty() && !q.quoted) return refuse("empty question (write \"\" for a deliberately empty one)");
        if (a.text.empty() && !a.quoted) return refuse("empty answer (write \"\" for a deliberately empty one)");
        // The fields are CP437 by now, so size() counts characters: 60 times "é" fits, although it
        // is 120 bytes of UTF-8.
        if (q.text.size() > 60)
            return refuse("question has " + std::to_string(q.text.size()) + " characters, at most 60 fit");
        if (a.text.size() > 30)
            return refuse("answer has " + std::to_string(a.text.size()) + " characters, at most 30 fit");
        if (has_lower_case(a.text))
            return refuse("answer " + shown(a.text) +
                          " has lower-case letters; the game upper-cases the guess, so write the answer in upper case");
        if (!typeable(a.text))
            out.warnings.push_back({number, "answer " + shown(a.text) +
                                                " has characters outside printable ASCII, which callers usually cannot type"});
        const auto [it, fresh] = seen.emplace(q.text, number);
        if (!fresh) out.warnings.push_back({number, "same question as line " + std::to_string(it->second)});
        bb::QuestionRecord r;
        r.question = q.text;
        r.answer = a.text;
        out.records.push_back(r);
    });
    if (out.errors.empty()) {
        if (out.records.empty())
            out.warnings.push_back({0, "no questions; the game treats an empty question file as missing"});
        else if (out.records.size() < kQuestionsAsked)
            out.warnings.push_back({0, "only " + std::to_string(out.records.size()) +
                                           " questions; the game asks records 0 to 50 (51 questions)"});
    }
    return out;
}

std::string format_questions(const std::vector<bb::QuestionRecord>& records) {
    std::string out;
    for (const auto& r : records) {
        out += format_field(r.question.view(), true);
        out += " | ";
        out += format_field(r.answer.view(), false);
        out += '\n';
    }
    return out;
}

PlayerText parse_players(std::string_view utf8) {
    PlayerText out;
    for_each_data_line(utf8, [&](int number, std::string_view line) {
        auto refuse = [&](std::string msg) { out.errors.push_back({number, std::move(msg)}); };
        std::vector<Field> fields;
        std::string error;
        if (!LineParser(line).parse(fields, error)) return refuse(error);
        if (fields.size() != 5)
            return refuse("expected 5 fields separated by '|' (\"NAME\" | SCORE | YYYY-MM-DD | DAY | LEVEL), found " +
                          std::to_string(fields.size()));
        if (!fields[0].quoted)
            return refuse("the player name must be in double quotes, with the padding it has in the file");
        for (std::size_t i = 1; i < 5; ++i)
            if (fields[i].quoted) return refuse("field " + std::to_string(i + 1) + " is a number, not a quoted text");
        bb::PlayerRecord r;
        if (fields[0].text.size() > 25)
            return refuse("name has " + std::to_string(fields[0].text.size()) + " characters, at most 25 fit");
        r.name = fields[0].text;
        const auto score = parse_score(fields[1].text);
        if (!score) return refuse("score " + shown(fields[1].text) + " is not a number the file can hold");
        r.score = *score;
        if (!parse_date(fields[2].text, r))
            return refuse("date " + shown(fields[2].text) + " is not a date of the form YYYY-MM-DD");
        // The whole 16-bit range is accepted, so a stored 9 reads back; a value above 6 only draws
        // a warning below.
        const auto dow = parse_integer(fields[3].text, 0, 65535);
        if (!dow) return refuse("day of week " + shown(fields[3].text) + " is not a number 0 (Sunday) to 6 (Saturday)");
        r.day_of_week = static_cast<std::uint16_t>(*dow);
        const auto level = parse_integer(fields[4].text, -32768, 32767);
        if (!level) return refuse("level " + shown(fields[4].text) + " is not a whole number from -32768 to 32767");
        r.level = static_cast<std::int16_t>(*level);
        auto warn = [&](std::string msg) { out.warnings.push_back({number, std::move(msg)}); };
        if (!plausible_date(r)) warn("date " + shown(fields[2].text) + " is no calendar date");
        // The weekday is compared only when the day is 0 to 6, which also keeps the index into
        // day_names in range. weekday_of() gives -1 for a date such as 30 February, and then
        // nothing is compared.
        if (r.day_of_week > 6) warn("day of week " + shown(fields[3].text) + " is not 0 (Sunday) to 6 (Saturday)");
        else if (const int wd = weekday_of(r); wd >= 0 && wd != r.day_of_week)
            warn("day of week " + std::to_string(r.day_of_week) + " (" + day_names[r.day_of_week] + ") does not match " +
                 shown(fields[2].text) + ", a " + day_names[wd] + " (" + std::to_string(wd) + ")");
        // The form is looked at only for names of 25 characters, and without the padding: for
        // SYSOP and 20 blanks the last other character is at 4, so the first 5 are compared. For a
        // name of blanks alone npos + 1 is 0, which gives an empty text.
        if (r.name.size() != 25)
            warn("name " + shown(r.name.view()) + " has " + std::to_string(r.name.size()) +
                 " characters; the door only matches names padded to 25");
        else if (const std::string form = bb::name_form(r.name.view());
                 form != r.name.view().substr(0, r.name.view().find_last_not_of(' ') + 1))
            warn("name " + shown(r.name.view()) + " is not in the door's form " + shown(form) +
                 " (capitals, single spaces, no control characters); the door never matches it");
        out.records.push_back(r);
    });
    return out;
}

std::string format_players(const std::vector<bb::PlayerRecord>& records) {
    std::string out = "# \"NAME\" | SCORE | YYYY-MM-DD | DAY (0 = Sunday) | LEVEL\n";
    char buf[64];
    for (const auto& r : records) {
        out += format_quoted(r.name.view());
        out += " | ";
        out += format_score(r.score);
        // The longest tail, with each date part and the day at 65535 and the level at -32768,
        // takes 38 characters and fits buf.
        std::snprintf(buf, sizeof buf, " | %04u-%02u-%02u | %u | %d\n", unsigned{r.year}, unsigned{r.month},
                      unsigned{r.day}, unsigned{r.day_of_week}, int{r.level});
        out += buf;
    }
    return out;
}

}  // namespace tools
