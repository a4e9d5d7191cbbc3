/*
 * Builds the board values a door needs when no PCBOARD.DAT supplies them. The caller description
 * gives the defaults first; the text of a settings file then overwrites single fields of the same
 * structure, line by line. Small helpers turn raw text into trimmed names, flags and bounded
 * numbers, and a false result from them ends the pass.
 */
#include "doorkit/base/drop_settings.h"

#include <string>

namespace kit {

namespace {

// The result is a view into the caller's bytes. A trailing CR goes too, so lines cut at LF alone
// also work for CR LF files.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool yes_no(std::string_view v, bool* out) {
    const std::string u = upper(v);
    if (u == "YES" || u == "Y" || u == "ON" || u == "TRUE" || u == "1") return *out = true, true;
    if (u == "NO" || u == "N" || u == "OFF" || u == "FALSE" || u == "0") return *out = false, true;
    return false;
}

// Five digits at most, so the largest result is 99999 and n cannot overflow. Empty text is
// refused, and a refusal leaves *out alone.
bool minutes(std::string_view v, std::int32_t* out) {
    if (v.empty() || v.size() > 5) return false;
    std::int32_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    *out = n;
    return true;
}

}  // namespace

PcbDat drop_board_defaults(const DropCaller& c) {
    PcbDat d;
    d.version_line = "";
    d.sysop_name = "Sysop";
    d.board_name = c.board_name.view();
    d.node_number = std::to_string(c.node);
    d.keyboard_timeout = 5;
    d.all_chars_allowed = true;
    // Index and name go together: -1 with NONE, 0 with COM1, whatever port number the drop file
    // gave.
    d.port_index = c.local() ? -1 : 0;
    d.com_port = c.local() ? "NONE" : "COM1";
    return d;
}

bool apply_drop_settings(std::string_view bytes, PcbDat& d, std::string* error) {
    int number = 0;
    // number is captured by reference, so the message carries the line being handled when fail is
    // called.
    auto fail = [&](std::string_view what) {
        if (error) *error = "line " + std::to_string(number) + ": " + std::string(what);
        return false;
    };
    while (!bytes.empty()) {
        ++number;
        const std::size_t lf = bytes.find('\n');
        std::string_view line = trim(bytes.substr(0, lf));
        bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
        if (line.empty() || line.front() == '#' || line.front() == ';' || line == "\x1A") continue;
        // The first = splits the line, so a value may hold more of them: MACRO1 = a=b stores a=b.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) return fail("NAME = value expected");
        const std::string name = upper(trim(line.substr(0, eq)));
        const std::string_view value = trim(line.substr(eq + 1));
        bool flag = false;
        std::int32_t n = 0;
        if (name == "SYSOP") {
            d.sysop_name = value;
        } else if (name == "BOARD_NAME") {
            d.board_name = value;
        } else if (name == "CALLER_LOG") {
            d.caller_log_path = value;
        } else if (name == "NODE_STATUS") {
            d.node_status_path = value;
        } else if (name == "LOGOFF_SCREEN") {
            d.logoff_screen = value;
        } else if (name == "NETWORKED") {
            if (!yes_no(value, &flag)) return fail("NETWORKED is not yes or no");
            d.networked = flag;
        } else if (name == "ALL_CHARACTERS") {
            if (!yes_no(value, &flag)) return fail("ALL_CHARACTERS is not yes or no");
            d.all_chars_allowed = flag;
        } else if (name == "KEYBOARD_TIMEOUT") {
            if (!minutes(value, &n)) return fail("KEYBOARD_TIMEOUT is not a number of minutes");
            d.keyboard_timeout = n;
        } else if (name.rfind("MACRO", 0) == 0 && minutes(name.substr(5), &n) && n >= 1 && n <= 10) {
            // MACRO10 gives n = 10 and slot 9. MACRO0, MACRO11 and a bare MACRO fail the condition
            // and end as unknown settings.
            d.sysop_macros[static_cast<std::size_t>(n - 1)] = value;
        } else {
            return fail("unknown setting " + std::string(trim(line.substr(0, eq))));
        }
    }
    return true;
}

}  // namespace kit
