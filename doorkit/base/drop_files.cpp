#include "doorkit/base/drop_files.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "shared/cp437.h"
#include "shared/names.h"

namespace kit {

namespace {

// Longer than this the time limit could wrap the kit's 16-bit minute count
// once the sysop adds time; a board's "unlimited" is often 32767 or more.
constexpr std::int32_t max_minutes = 30000;

// The cast matters where char is signed: bytes from 0x80 up would be negative, compare below a
// space, and accented letters at the ends of a name would be trimmed away.
bool is_space(char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7F'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// True for an empty string as well, so callers check the length first.
bool all_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Changes ASCII letters only, whatever the locale.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_letters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return upper(x) == upper(y);
           });
}

// Trailing empty lines are dropped: no form ends in an empty field, and
// boards differ in how many line ends they leave at the end.
std::vector<std::string_view> split_lines(std::string_view b) {
    // One Ctrl-Z, the DOS end-of-file mark, is dropped if it is the very last byte; left there, it
    // could count as a line of its own.
    if (!b.empty() && b.back() == '\x1A') b.remove_suffix(1);
    std::vector<std::string_view> lines;
    while (!b.empty()) {
        std::size_t lf = b.find('\n');
        // Without a line feed lf is npos and substr takes the rest, so an unterminated last line
        // still counts.
        std::string_view line = b.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos) break;
        b.remove_prefix(lf + 1);
    }
    while (!lines.empty() && trim(lines.back()).empty()) lines.pop_back();
    return lines;
}

int days_in_month(int year, int month) {
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// Reads one file's lines by number and keeps the first fault found.
class LineReader {
public:
    // The lines are views into the file's bytes, which must outlive the reader.
    LineReader(std::string_view file, std::vector<std::string_view> lines)
        : file_(file), lines_(std::move(lines)) {}

    std::size_t count() const { return lines_.size(); }
    // Lines are numbered from 1, as in the error texts. raw gives an empty view for a line the
    // file lacks, so text and number need no check of their own.
    bool has(int n) const { return n >= 1 && static_cast<std::size_t>(n) <= lines_.size(); }
    std::string_view raw(int n) const { return has(n) ? lines_[static_cast<std::size_t>(n - 1)] : ""; }
    std::string_view text(int n) const { return trim(raw(n)); }

    // Decimal digits only. A board's "unlimited" may run to many digits:
    // past the largest 32-bit number it stays there, and each field's own
    // cap applies.
    std::int32_t number(int n, std::string_view what) {
        std::string_view s = text(n);
        if (s.empty() || !all_digits(s)) {
            fail(n, what, "is not a number");
            return 0;
        }
        std::int64_t v = 0;
        for (char c : s) v = std::min<std::int64_t>(v * 10 + (c - '0'), std::numeric_limits<std::int32_t>::max());
        return static_cast<std::int32_t>(v);
    }

    // MM/DD/YY, MM-DD-YY or with a four-digit year, as YYMMDD; empty or
    // all zeros is no date.
    std::string date(int n, std::string_view what) {
        std::string_view s = text(n);
        auto digits = [&](std::size_t at, std::size_t len) {
            return at + len <= s.size() && all_digits(s.substr(at, len));
        };
        auto value = [&](std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); };
        if (s.empty()) return "000000";
        bool shape = (s.size() == 8 || s.size() == 10) && digits(0, 2) && digits(3, 2) &&
                     digits(6, s.size() - 6) && (s[2] == '/' || s[2] == '-') && s[5] == s[2];
        if (shape) {
            std::string yy(s.substr(s.size() - 2));
            int month = value(0), day = value(3);
            bool none = month == 0 && day == 0 && s.find_first_not_of("0/-") == std::string_view::npos;
            if (none) return "000000";
            // Two digits of year are 2000 to 2099 as far as leap years go.
            int year = 0;
            for (char ch : s.substr(6)) year = year * 10 + (ch - '0');
            if (s.size() == 8) year += 2000;
            if (month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month))
                return yy + std::string(s.substr(0, 2)) + std::string(s.substr(3, 2));
        }
        fail(n, what, "is not a date MM/DD/YY");
        return "000000";
    }

    void fail(int n, std::string_view what, std::string_view fault) {
        // Later faults are often less telling than the first, and the parsers read on after one,
        // so the first is never overwritten.
        if (!error_.empty()) return;
        error_ = std::string(file_) + " line " + std::to_string(n) + " (" + std::string(what) + ") " +
                 std::string(fault);
    }
    void fail(std::string text) {
        if (error_.empty()) error_ = std::string(file_) + " " + text;
    }
    const std::string& error() const { return error_; }

private:
    std::string_view file_;
    std::vector<std::string_view> lines_;
    std::string error_;
};

// A board writes its callers' names and towns in UTF-8 or in CP437; the
// door keeps them in CP437 with no control byte, names in PCBoard's form.
std::string caller_name(std::string_view field) { return bb::name_form(bb::board_text_to_cp437(field)); }
std::string shown_text(std::string_view field) {
    return std::string(trim(bb::without_controls(bb::board_text_to_cp437(field))));
}

std::string line_count_fault(std::size_t n, std::string_view expected) {
    return "has " + std::to_string(n) + (n == 1 ? " line" : " lines") + ", " + std::string(expected) +
           " expected";
}

// Both names empty leaves the image without a caller, which the kit
// refuses as nobody on line; say so in the file's own terms.
void require_name(LineReader& r, const DropCaller& c, int real_line, int handle_line) {
    if (c.real_name.empty() && c.handle.empty())
        r.fail("gives no caller name (lines " + std::to_string(real_line) + " and " +
               std::to_string(handle_line) + " are empty)");
}

std::string speed_text(std::int32_t speed) {
    // Up to 99999 the number itself fits five characters. Above that it is cut to thousands and
    // capped, so 28800 stays "28800" and 20000000 becomes "9999K".
    if (speed <= 99999) return std::to_string(speed);
    // Five characters: 115200 shows as "115K".
    return std::to_string(std::min<std::int32_t>(speed / 1000, 9999)) + "K";
}

std::string hhmm(int minute_of_day) {
    // The remainder by 100 holds the hours to two digits; minute 605 gives "10:05".
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d:%02d", (minute_of_day / 60) % 100, minute_of_day % 60);
    return buf;
}

}  // namespace

DropParse parse_door32_sys(std::string_view bytes) {
    DropParse out;
    DropCaller& c = out.caller;
    c.format = DropFormat::door32_sys;
    LineReader r("DOOR32.SYS", split_lines(bytes));
    if (r.count() == 0) {
        out.error = "DOOR32.SYS is empty";
        return out;
    }
    if (r.count() < 11) {
        out.error = "DOOR32.SYS " + line_count_fault(r.count(), "at least 11");
        return out;
    }
    std::int32_t type = r.number(1, "the comm type");
    if (r.error().empty() && type > 2) r.fail(1, "the comm type", "is not 0, 1 or 2");
    c.line = type == 2 ? LineKind::telnet : type == 1 ? LineKind::serial : LineKind::local;
    // -1: the board runs the door with the caller on standard I/O.
    std::int32_t handle = r.text(2) == "-1" ? stdio_handle : r.number(2, "the comm handle");
    c.comm_handle = c.local() ? -1 : handle;
    c.speed = r.number(3, "the speed");
    c.board_name = shown_text(r.text(4));
    c.record_number = r.number(5, "the record number");
    c.real_name = caller_name(r.text(6));
    c.handle = caller_name(r.text(7));
    c.security_level = r.number(8, "the security level");
    std::int64_t minutes = r.number(9, "the minutes left");
    c.seconds_left = static_cast<std::int32_t>(
        std::min<std::int64_t>(minutes * 60, std::numeric_limits<std::int32_t>::max()));
    c.graphics = r.number(10, "the emulation") == 0 ? Graphics::none : Graphics::ansi;
    c.node = r.number(11, "the node number");
    // TCP corrects errors itself; a serial line says nothing about it here.
    c.error_free = c.line == LineKind::telnet;
    require_name(r, c, 6, 7);
    out.error = r.error();
    return out;
}

DropParse parse_door_sys(std::string_view bytes) {
    DropParse out;
    DropCaller& c = out.caller;
    c.format = DropFormat::door_sys;
    LineReader r("DOOR.SYS", split_lines(bytes));
    std::size_t n = r.count();
    if (n == 0) {
        out.error = "DOOR.SYS is empty";
        return out;
    }
    if (n != 20 && n != 31 && n < 52) {
        out.error = "DOOR.SYS " + line_count_fault(n, "20, 31 or at least 52");
        return out;
    }

    std::string_view port = r.text(1);
    if (!port.empty() && port.back() == ':') port.remove_suffix(1);
    bool port_ok = port.size() >= 4 && port.size() <= 6 && same_letters(port.substr(0, 3), "COM") &&
                   all_digits(port.substr(3));
    if (port_ok) {
        for (char ch : port.substr(3)) c.com_port = c.com_port * 10 + (ch - '0');
    } else {
        r.fail(1, "the port", "is not COM0:, COM1:, ...");
    }
    c.line = c.com_port == 0 ? LineKind::local : LineKind::serial;
    c.speed = r.number(2, "the speed");
    c.node = r.number(4, "the node number");
    c.real_name = caller_name(r.text(10));
    c.city = shown_text(r.text(11));
    c.home_phone = shown_text(r.text(12));
    c.data_phone = shown_text(r.text(13));
    c.security_level = r.number(15, "the security level");
    c.times_on = r.number(16, "the number of calls");
    c.last_call_date = r.date(17, "the last call date");
    c.seconds_left = r.number(18, "the seconds left");
    r.number(19, "the minutes left");  // the seconds are the finer count
    std::string_view gr = r.text(20);
    if (same_letters(gr, "GR")) {
        c.graphics = Graphics::ansi;
    } else if (same_letters(gr, "NG")) {
        c.graphics = Graphics::none;
    } else if (same_letters(gr, "7E")) {
        c.graphics = Graphics::seven_bit;
    } else {
        r.fail(20, "the graphics", "is not GR, NG or 7E");
    }
    if (r.has(21)) c.page_length = r.number(21, "the page length");
    if (r.has(25)) c.expiration_date = r.date(25, "the expiration date");
    if (r.has(26)) c.record_number = r.number(26, "the record number");
    if (r.has(36)) c.handle = caller_name(r.text(36));
    if (r.has(38)) c.error_free = upper(r.text(38).empty() ? 'N' : r.text(38)[0]) == 'Y';
    require_name(r, c, 10, 36);
    out.error = r.error();
    return out;
}

void fill_pcboard_images(const DropCaller& c, std::int16_t logon_minute, PcboardSys& sys, UsersRecord& user,
                         NameSource name_source) {
    std::string_view name = c.real_name.view();
    // The handle is used when asked for and present, or when there is no real name; otherwise the
    // real name stands.
    if (name.empty() || (name_source == NameSource::handle && !c.handle.empty())) name = c.handle.view();
    // Part minutes are dropped: 3659 seconds give 60 minutes. The cap also makes the 16-bit casts
    // below lossless for large values.
    std::int32_t minutes = std::min(c.seconds_left / 60, max_minutes);
    std::int32_t security = std::clamp<std::int32_t>(c.security_level, 0, 255);

    // The fill must come before the setters, since it would wipe what they wrote. The same holds
    // for user.fill below, which uses zeros instead of spaces.
    sys.fill(' ');
    sys.set_display(true);
    sys.set_printer(false);
    sys.set_page_bell(false);
    sys.set_caller_alarm(true);
    sys.set_next_call_flag(' ');
    sys.set_text(PcboardSys::o_error_corrected, 2, c.error_free ? flag_on_text : flag_off_text);
    sys.set_graphics(c.graphics == Graphics::ansi ? 'Y' : c.graphics == Graphics::seven_bit ? '7' : 'N');
    sys.set_opening_speed(speed_text(c.speed));
    sys.set_connect_speed(c.local() ? "Local" : speed_text(c.speed));
    // Record numbers the kit would not write back (and 8224, whose bytes
    // read as two spaces, an invalid image) become 0: no record.
    bool kept = c.record_number >= 1 && c.record_number < 8000;
    sys.set_user_record(static_cast<std::int16_t>(kept ? c.record_number : 0));
    // With no space in the name find gives npos, and the whole name becomes the first name.
    sys.set_first_name(name.substr(0, name.find(' ')));
    sys.set_logon_minute(logon_minute);
    sys.set_extra_minutes(0);
    sys.set_time_on(hhmm(logon_minute));
    sys.set_time_limit(static_cast<std::int16_t>(minutes));
    sys.set_download_limit_k(0);
    sys.set_conference(0);
    sys.set_conf_add_time(0);
    sys.set_time_credit(0);
    sys.set_full_name(name);
    sys.set_minutes_left(static_cast<std::int16_t>(minutes));

    user.fill(0);
    user.set_text(0, 25, name);
    user.set_text(UsersRecord::o_city, 24, c.city.view());
    user.set_text(49, 12, "");
    user.set_text(UsersRecord::o_data_phone, 13, c.data_phone.view());
    user.set_text(UsersRecord::o_home_phone, 13, c.home_phone.view());
    user.set_date_last_on(c.last_call_date.view());
    user.set_time_last_on("00:00");
    user.set_u8(UsersRecord::o_security, static_cast<std::uint8_t>(security));
    // Without the cap 40000 calls would turn into -25536 in 16 bits, and a page length of 300
    // would turn into 44 in its byte.
    user.set_i16(UsersRecord::o_times_on, static_cast<std::int16_t>(std::min(c.times_on, 32767)));
    user.set_u8(UsersRecord::o_page_length, static_cast<std::uint8_t>(std::min(c.page_length, 255)));
    user.set_text(UsersRecord::o_comment1, 30, "");
    user.set_text(UsersRecord::o_comment2, 30, "");
    user.set_text(UsersRecord::o_exp_date, 6, c.expiration_date.view());
    // The file gives no level after expiration: expiring changes nothing.
    user.set_u8(UsersRecord::o_exp_security, static_cast<std::uint8_t>(security));
}

}  // namespace kit
