/*
 * Turns numbers, BASIC number fields and clock readings into short texts, edits texts in place,
 * waits, and keeps strings on the heap. Overlong texts are cut silently rather than refused. BASIC
 * fields are first rearranged into a Real6, then go through double to a whole number or a text.
 * Saved strings need care with ownership: a SavedString must start as nullptr, savestr frees the
 * earlier block before storing a new one, and free_saved_string resets the pointer.
 */
#include "doorkit/base/utils.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "doorkit/base/file_services.h"
#include "platform/clock.h"
#include "platform/runtime_error.h"
#include "platform/wait.h"

namespace kit {

namespace {

std::string cut(std::string_view s, std::size_t n) { return std::string(s.substr(0, std::min(s.size(), n))); }

std::string_view cut_view(std::string_view s, std::size_t n) { return s.substr(0, std::min(s.size(), n)); }

// Clamping after each digit keeps v * 10 + 9 far below the 64-bit limit, and a clamped value stays
// clamped. As int16 "40000" gives 32767; as int32 "12-21-89" gives 122189. A minus sign is skipped
// too, so the result is never negative.
template <typename T>
T digits_as(std::string_view text) {
    std::uint64_t v = 0;
    const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    for (char c : text) {
        if (c < '0' || c > '9') continue;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > limit) v = limit;
    }
    return static_cast<T>(v);
}

double round_half_away(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

}  // namespace

void upcase_text(std::string& text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

void trim_right(std::string& text) {
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.pop_back();
}

void trim_left(std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= 32) ++i;
    text.erase(0, i);
}

// An empty directory gives a path from the root, such as "\$DOOR.BAT". The final cut falls on the
// joined text, so a long directory costs the end of the name.
std::string join_path(std::string_view directory, std::string_view name) {
    std::string r(cut_view(directory, 50));
    if (r.empty() || r.back() != '\\') r += '\\';
    r += cut_view(name, 50);
    r = cut(std::move(r), 50);
    upcase_text(r);
    return r;
}

std::string make_name(std::string_view prefix, std::string_view middle, std::string_view suffix) {
    std::string r(cut_view(prefix, 50));
    r += cut_view(middle, 50);
    r += cut_view(suffix, 50);
    r = cut(std::move(r), 50);
    upcase_text(r);
    return r;
}

void fixed_field(char* field, std::size_t width, std::string_view text) {
    std::memset(field, ' ', width);
    std::string_view t = cut_view(text, 128);
    if (!t.empty()) std::memcpy(field, t.data(), std::min(width, t.size()));
}

int char_pos(char c, std::string_view text) {
    std::size_t p = text.find(c);
    return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

void replace_text(std::string& text, std::string_view token, std::string_view value) {
    token = cut_view(token, 65);
    value = cut_view(value, 65);
    if (token.empty()) return;
    text = cut(std::move(text), 255);
    // Each round searches from the start, so a value that contains the token is matched again; ten
    // rounds bound the growth. Replacing "A" by "AA" in "A" ends with eleven letters.
    for (int i = 0; i < 10; ++i) {
        std::size_t p = text.find(token);
        if (p == std::string::npos) return;
        text.replace(p, token.size(), value);
        text = cut(std::move(text), 255);
    }
}

std::string pad_to_width(std::string_view text, int width) {
    std::size_t w = static_cast<std::size_t>(std::clamp(width, 0, 80));
    std::string r(cut_view(text, w));
    r.resize(w, ' ');
    return r;
}

// One common bit is enough, and only the low 8 bits take part: a mask of 0x100 always gives false.
bool bit_set(unsigned value, unsigned mask) { return (value & mask & 0xFF) != 0; }

bool env_is_on(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return false;
    std::string s = cut(v, 20);
    upcase_text(s);
    return s == "ON";
}

std::string int_text(std::int16_t v) { return std::to_string(v); }
std::string word_text(std::uint16_t v) { return std::to_string(v); }
std::string long_text(std::int32_t v) { return cut(std::to_string(v), 8); }

std::string real_text(double v, int width, int decimals) {
    decimals = std::clamp(decimals, 0, 18);
    width = std::clamp(width, 0, 255);
    if (std::isfinite(v)) {
        double scale = std::pow(10.0, decimals);
        // Rounds halves away from zero before printing: 2.5 without decimals becomes "3", where %f
        // alone may give "2". Scaled values near 2^53 and above have no room for the added 0.5, so
        // they are printed as they are.
        if (std::fabs(v * scale) < 9.0e15) v = round_half_away(v * scale) / scale;
        if (v == 0) v = 0.0;  // no "-0"
    }
    char buf[400];
    std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, v);
    return cut(buf, 20);
}

std::string hex4_text(std::uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(v));
    return buf;
}

std::string two_digits(int n) {
    // The second modulo brings negative remainders back into range, so -1 gives 99. Years from
    // 2000 on arrive as 100 and more: 2005 - 1900 = 105 gives "05".
    int m = ((n % 100) + 100) % 100;
    return {static_cast<char>('0' + m / 10), static_cast<char>('0' + m % 10)};
}

std::int32_t digits_value(std::string_view text) { return digits_as<std::int32_t>(text); }
std::int16_t digits_value_int(std::string_view text) { return digits_as<std::int16_t>(text); }
std::uint16_t digits_value_word(std::string_view text) { return digits_as<std::uint16_t>(text); }

// Both formats use a one-byte exponent with the same bias and keep the sign in the top bit of the
// highest mantissa byte, so moving bytes is enough. 1.0 is 00 00 00 81 in hex, and its 81 goes to
// byte 0. Bytes 1 and 2, the lowest of the mantissa, stay as Real6 sets them up.
bb::Real6 mbf_single_to_real(const std::uint8_t* four) {
    bb::Real6 r;
    r.bytes[0] = four[3];
    r.bytes[3] = four[0];
    r.bytes[4] = four[1];
    r.bytes[5] = four[2];
    return r;
}

bb::Real6 mbf_double_to_real(const std::uint8_t* eight) {
    bb::Real6 r;
    r.bytes[0] = eight[7];
    // Real6 has five mantissa bytes against seven here; the two lowest, eight[0] and eight[1], are
    // dropped without rounding.
    for (int i = 0; i < 5; ++i) r.bytes[1 + i] = eight[2 + i];
    return r;
}

std::int32_t mbf_double_trunc(const std::uint8_t* eight) {
    double v = std::trunc(mbf_double_to_real(eight).to_double());
    // The limits are tested before the cast, since converting a double outside the int32 range is
    // undefined.
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

std::string mbf_single_text(const std::uint8_t* four) {
    return cut(real_text(mbf_single_to_real(four).to_double(), 0, 0), 10);
}

std::string mbf_double_text(const std::uint8_t* eight) {
    return cut(real_text(mbf_double_to_real(eight).to_double(), 0, 0), 10);
}

std::string mbf_double_k_text(const std::uint8_t* eight) { return long_text(mbf_double_trunc(eight) / 1024); }

std::string day_text() { return two_digits(platform::now().day); }
std::string month_text() { return two_digits(platform::now().month); }
std::string year_text() { return two_digits(platform::now().year - 1900); }

std::string date_mmddyy() {
    // One clock reading supplies all three parts, so a date taken at midnight cannot mix two days,
    // as separate day_text and month_text calls could.
    platform::DateTime d = platform::now();
    return two_digits(d.month) + "-" + two_digits(d.day) + "-" + two_digits(d.year - 1900);
}

std::string date_yymmdd() {
    platform::DateTime d = platform::now();
    return two_digits(d.year - 1900) + two_digits(d.month) + two_digits(d.day);
}

std::string yymmdd_to_display(std::string_view yymmdd) {
    std::string_view s = cut_view(yymmdd, 8);
    auto piece = [s](std::size_t from, std::size_t n) {
        // substr throws when from lies past the end; this test gives an empty piece instead, so
        // "89" becomes "--89".
        return from < s.size() ? std::string(s.substr(from, n)) : std::string();
    };
    return piece(2, 2) + "-" + piece(4, 2) + "-" + piece(0, 2);
}

std::string time_hhmm() {
    platform::DateTime d = platform::now();
    return two_digits(d.hour) + ":" + two_digits(d.minute);
}

std::int16_t minute_of_day() {
    platform::DateTime d = platform::now();
    return static_cast<std::int16_t>(d.hour * 60 + d.minute);
}

std::int32_t seconds_of_day() {
    platform::DateTime d = platform::now();
    return d.hour * 3600 + d.minute * 60 + d.second;
}

std::int32_t msec_of_day() {
    platform::DateTime d = platform::now();
    return d.hour * 3600000 + d.minute * 60000 + d.second * 1000 + d.hundredths * 10;
}

void delay_ms(std::int32_t ms) {
    const std::int64_t start = msec_of_day();
    const std::int64_t until = start + ms;
    constexpr std::int64_t day = 86400000;
    for (;;) {
        std::int64_t t = msec_of_day();
        // The clock restarts at 0 at midnight, so a wait that crosses it ends there: started at
        // 86399000 for 5000 ms, it sleeps 1000 ms, reads a time below start and returns.
        if (t > until || t < start) return;
        // Sleep to just past the goal, or to midnight when the goal lies beyond it.
        std::int64_t goal = std::min(until + 1, day);
        platform::sleep_ms(static_cast<int>(std::max<std::int64_t>(goal - t, 1)));
    }
}

void give_up_time_slice() { platform::wait_for_input(55); }

void savestr(SavedString& p, std::string_view text) {
    // The old block goes before text is copied, so text must not point into it.
    free_saved_string(p);
    std::string_view t = cut_view(text, 255);
    // The two extra bytes hold the length in front and behind: "AB" is stored as 2, 65, 66, 2.
    auto* block = static_cast<std::uint8_t*>(std::malloc(t.size() + 2));
    if (block == nullptr) {
        console_line("out of heap, savestr: [" + std::string(t) + "]");
        platform::raise_runtime_error(203);  // heap overflow
    }
    block[0] = static_cast<std::uint8_t>(t.size());
    if (!t.empty()) std::memcpy(block + 1, t.data(), t.size());
    block[t.size() + 1] = static_cast<std::uint8_t>(t.size());
    p = block;
}

void free_saved_string(SavedString& p) {
    if (p == nullptr) return;
    if (p[p[0] + 1] != p[0]) platform::raise_runtime_error(200);
    std::free(p);
    p = nullptr;
}

void append_saved_string(SavedString& p, std::string_view text) {
    // Works on a copy, because savestr frees the old block first. Adding 100 characters to 200
    // keeps the first 255.
    std::string s = saved_text(p);
    s += cut_view(text, 128);
    savestr(p, s);
}

std::string saved_text(const SavedString& p) {
    if (p == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

}  // namespace kit
