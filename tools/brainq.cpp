/*
 * Runs the command line: it picks out the options, checks the command and its argument count, and
 * hands over to an import, export, check or league function. Imports parse the whole text, report
 * its problems and write the data file only when none of them forbids it; checks do the same
 * without writing. Exports go from records to text. The helpers return the exit status, while
 * refused input and failed file operations that they throw become a message on err and status 1 in
 * run_brainq().
 */
#include "tools/brainq.h"

#include <algorithm>
#include <climits>
#include <type_traits>

#include "league/config.h"
#include "league/league.h"
#include "platform/runtime_error.h"
#include "tools/cp437.h"
#include "tools/data_files.h"
#include "tools/text_format.h"

namespace tools {

namespace {

constexpr const char* kUsage =
    "usage: brainq [--strict] import-questions TEXT DAT\n"
    "       brainq export-questions DAT [TEXT]\n"
    "       brainq [--strict] import-players TEXT DAT\n"
    "       brainq export-players DAT [TEXT]\n"
    "       brainq [--strict] check-questions TEXT\n"
    "       brainq [--strict] check-players TEXT\n"
    "       brainq league-members [CONFIG]\n"
    "       brainq export-league [CONFIG] [TEXT]\n"
    "TEXT is UTF-8; - is standard input or output. Question lines read\n"
    "QUESTION | ANSWER, player lines \"NAME\" | SCORE | YYYY-MM-DD | DAY | LEVEL.\n"
    "--strict refuses a file that only draws warnings (fewer than 51 questions...).\n"
    "CONFIG is a board's league settings (default: league.cfg here).\n";

std::string display_name(const std::string& path) { return path == "-" ? "standard input" : path; }

// The game draws only the first records; the rest are kept, never asked.
template <class Parsed>
std::string never_asked(const Parsed& parsed) {
    // Only questions have such a limit, so for players the text is empty. With a limit of 51, a
    // file of 51 adds nothing, one of 52 gives "question 52 is" and one of 54 gives "questions 52
    // to 54 are".
    if constexpr (!std::is_same_v<Parsed, QuestionText>) {
        return "";
    } else {
        const std::size_t n = parsed.records.size();
        if (n <= kQuestionsAsked) return "";
        const std::string first = std::to_string(kQuestionsAsked + 1);
        return (n == kQuestionsAsked + 1 ? "; question " + first + " is"
                                         : "; questions " + first + " to " + std::to_string(n) + " are") +
               " never asked (the game draws from the first " + std::to_string(kQuestionsAsked) + ")";
    }
}

// Errors and warnings in line order; remarks on the whole file last.
void report(std::ostream& err, const std::string& source, const std::vector<Diagnostic>& errors,
            const std::vector<Diagnostic>& warnings) {
    struct Item { const Diagnostic* d; bool warning; };
    std::vector<Item> items;
    for (const auto& d : errors) items.push_back({&d, false});
    for (const auto& d : warnings) items.push_back({&d, true});
    auto key = [](const Item& i) { return i.d->line == 0 ? INT_MAX : i.d->line; };
    std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) { return key(a) < key(b); });
    for (const auto& i : items) {
        err << "brainq: " << source;
        if (i.d->line > 0) err << ':' << i.d->line;
        err << ": " << (i.warning ? "warning: " : "") << i.d->message << '\n';
    }
}

// Returns the exit status. Record has to be named by the caller, since no parameter mentions it.
// The checks on the two paths come before the text is read, so a wrong pair of names changes
// nothing.
template <class Parsed, class Record>
int import_file(const std::string& text_path, const std::string& dat_path, bool strict, Parsed (*parse)(std::string_view),
                const char* noun, std::ostream& out, std::ostream& err) {
    if (dat_path == "-") {
        err << "brainq: the output of an import must be a file\n";
        return 2;
    }
    // A data file written over its own source would destroy the text it was made from.
    if (same_file(text_path, dat_path)) {
        err << "brainq: " << text_path << " is both the input and the output\n";
        return 1;
    }
    const std::string source = display_name(text_path);
    const Parsed parsed = parse(read_file(text_path));
    report(err, source, parsed.errors, parsed.warnings);
    // One error is enough to refuse the file; warnings count only under --strict. With 2 errors
    // and 3 warnings the message says 2 problems, or 5 when strict. This must stay above the
    // write, so that a refusal leaves the old data file as it was.
    if (!parsed.errors.empty() || (strict && !parsed.warnings.empty())) {
        const std::size_t n = parsed.errors.size() + (strict ? parsed.warnings.size() : 0);
        err << "brainq: " << source << ": refused (" << n << (n == 1 ? " problem" : " problems") << "); " << dat_path
            << " not written\n";
        return 1;
    }
    write_file_atomic(dat_path, records_to_bytes<Record>(parsed.records));
    out << dat_path << ": " << parsed.records.size() << ' ' << noun << never_asked(parsed) << '\n';
    return 0;
}

// Uses the same parser and the same refusal rule as import_file(). The two must change together,
// or a file could be called fit here and still be refused there.
template <class Parsed>
int check_file(const std::string& text_path, bool strict, Parsed (*parse)(std::string_view), const char* noun,
               std::ostream& out, std::ostream& err) {
    const std::string source = display_name(text_path);
    const Parsed parsed = parse(read_file(text_path));
    report(err, source, parsed.errors, parsed.warnings);
    if (!parsed.errors.empty() || (strict && !parsed.warnings.empty())) {
        const std::size_t n = parsed.errors.size() + (strict ? parsed.warnings.size() : 0);
        err << "brainq: " << source << ": refused (" << n << (n == 1 ? " problem" : " problems") << ")\n";
        return 1;
    }
    out << source << ": " << parsed.records.size() << ' ' << noun << ", fit to import" << never_asked(parsed) << '\n';
    return 0;
}

// Bad arguments are thrown as ToolError here, not returned, and end as status 1 in run_brainq(). A
// data file with a partial record at its end is refused by records_from_bytes() before any text is
// written.
template <class Record>
int export_file(const std::string& dat_path, const std::string& text_path,
                std::string (*format)(const std::vector<Record>&), const char* noun, std::ostream& out) {
    if (dat_path == "-") throw ToolError("the input of an export must be a file");
    if (same_file(dat_path, text_path)) throw ToolError(dat_path + " is both the input and the output");
    const auto records = records_from_bytes<Record>(read_data_file(dat_path), dat_path);
    const std::string text = format(records);
    if (text_path == "-") {
        // On standard output the text stands alone, without the summary line, so that it can be
        // redirected or piped into an import.
        out << text;
        // A buffered write may fail only when it is flushed; without this, a full disk could still
        // end in status 0.
        out.flush();
        if (!out) throw ToolError("standard output: cannot write");
    } else {
        write_file_atomic(text_path, text);
        out << text_path << ": " << records.size() << ' ' << noun << '\n';
    }
    return 0;
}

// The league a board belongs to, as UTF-8 text: its members with their
// last packets, or its standings as last taken in from the hub.
int league_text(bool members, const std::string& config, const std::string& text_path, std::ostream& out) {
    const league::Config c = league::read_config(config);
    std::string text;
    if (members) {
        text = league::members_text(c);
    } else {
        const league::Standings s = league::read_standings(c);
        if (!s.found) throw ToolError(c.standings_file() + ": no league standings taken in yet");
        text = league::standings_text(s.packet);
    }
    // The names are CP437; the line ends stay line ends.
    std::string utf8;
    // Converts line by line, because cp437_to_utf8() would turn the newline byte into its glyph.
    // Each line gets its newline back here, so a last line without one gains it, while a text that
    // already ends in one gets no second.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        utf8 += cp437_to_utf8(std::string_view(text).substr(at, end - at)) + "\n";
        at = end + 1;
    }
    text = utf8;
    if (text_path == "-") {
        out << text;
        out.flush();
        if (!out) throw ToolError("standard output: cannot write");
    } else {
        write_file_atomic(text_path, text);
        // Reached only by export-league: league-members takes no text path, so its text goes to
        // standard output.
        out << text_path << ": the standings of " << c.league << '\n';
    }
    return 0;
}

}  // namespace

int run_brainq(const std::vector<std::string>& args_in, std::ostream& out, std::ostream& err) {
    std::vector<std::string> args;
    bool strict = false;
    // Options are taken out wherever they stand, before or after the command. A lone "-" does not
    // start with "--" and stays an argument, as it names standard input or output. Help wins over
    // what follows it, but not over an unknown option before it.
    for (const auto& a : args_in) {
        if (a == "--strict") {
            strict = true;
        } else if (a == "-h" || a == "--help" || a == "help") {
            out << kUsage;
            return 0;
        } else if (a.size() > 1 && a.rfind("--", 0) == 0) {
            err << "brainq: unknown option " << a << '\n' << kUsage;
            return 2;
        } else {
            args.push_back(a);
        }
    }
    if (args.empty()) {
        err << kUsage;
        return 2;
    }
    const std::string& cmd = args[0];
    if (cmd == "league-members" || cmd == "export-league") {
        const bool members = cmd == "league-members";
        if (args.size() > (members ? 2u : 3u)) {
            err << kUsage;
            return 2;
        }
        try {
            return league_text(members, args.size() > 1 ? args[1] : "league.cfg", args.size() > 2 ? args[2] : "-",
                               out);
        } catch (const ToolError& e) {
            err << "brainq: " << e.what() << '\n';
            return 1;
        } catch (const league::ConfigError& e) {
            err << "brainq: " << e.what() << '\n';
            return 1;
        } catch (const platform::RuntimeError& e) {
            err << "brainq: " << failure_message(records::failure_of(e)) << '\n';
            return 1;
        }
    }
    const bool is_import = cmd == "import-questions" || cmd == "import-players";
    const bool is_export = cmd == "export-questions" || cmd == "export-players";
    const bool is_check = cmd == "check-questions" || cmd == "check-players";
    // Lets through only the six record commands with a fitting number of arguments, the command
    // itself included. A known command with a wrong count gets just the usage; an unknown one is
    // named first.
    if (!(is_import && args.size() == 3) && !(is_export && (args.size() == 2 || args.size() == 3)) &&
        !(is_check && args.size() == 2)) {
        if (!is_import && !is_export && !is_check) err << "brainq: unknown command " << cmd << '\n';
        err << kUsage;
        return 2;
    }
    try {
        if (cmd == "import-questions")
            return import_file<QuestionText, bb::QuestionRecord>(args[1], args[2], strict, parse_questions, "questions",
                                                                 out, err);
        if (cmd == "import-players")
            return import_file<PlayerText, bb::PlayerRecord>(args[1], args[2], strict, parse_players, "players", out,
                                                             err);
        if (cmd == "check-questions") return check_file<QuestionText>(args[1], strict, parse_questions, "questions", out, err);
        if (cmd == "check-players") return check_file<PlayerText>(args[1], strict, parse_players, "players", out, err);
        const std::string text_path = args.size() == 3 ? args[2] : "-";
        if (cmd == "export-questions")
            return export_file<bb::QuestionRecord>(args[1], text_path, format_questions, "questions", out);
        // Only export-players is left here, since the test above let no other command through.
        return export_file<bb::PlayerRecord>(args[1], text_path, format_players, "players", out);
    } catch (const ToolError& e) {
        err << "brainq: " << e.what() << '\n';
        return 1;
    } catch (const platform::RuntimeError& e) {
        err << "brainq: " << failure_message(records::failure_of(e)) << '\n';
        return 1;
    } catch (const std::exception& e) {
        err << "brainq: " << e.what() << '\n';
        return 1;
    }
}

}  // namespace tools
