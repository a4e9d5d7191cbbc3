// PCBoard's files as a test writes them: PCBOARD.SYS and USERS records
// built field by field at PCBoard's offsets, PCBOARD.DAT's lines, and the
// bytes of a file written or read back whole.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace bbtest {

// A file that is missing or cannot be opened reads as an empty string, just like an empty one; a
// test that must tell them apart checks that the file exists.
inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void write_file(const std::filesystem::path& p, std::string_view data) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Cuts v to the width or pads it with spaces, so the whole field is overwritten. img must already
// reach off + width: nothing here makes it longer.
inline void put_text(std::string& img, std::size_t off, std::size_t width, std::string_view v) {
    for (std::size_t i = 0; i < width; ++i) img[off + i] = i < v.size() ? v[i] : ' ';
}
// Low byte first: 600 (0x0258) is stored as 58 02, and -1 as FF FF.
inline void put_i16(std::string& img, std::size_t off, int v) {
    img[off] = static_cast<char>(v & 0xFF);
    img[off + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// A PCBOARD.SYS as PCBoard leaves it for a caller on line.
struct SysFixture {
    std::string name = "ADA LOVELACE";
    std::string first = "ADA";
    int record = 2;
    std::string speed = "2400";
    std::string opening = "9600";
    int logon_minute = 600;   // 10:00
    int limit = 60;
    int credit = 0;
    int conference = 0;
    char graphics = 'Y';
    int download_k = 1024;

    std::string bytes() const {
        // Bytes that no field below sets stay spaces.
        std::string s(128, ' ');
        put_text(s, 0, 2, "-1");
        put_text(s, 2, 2, " 0");
        put_text(s, 4, 2, " 0");
        put_text(s, 6, 2, "-1");
        s[8] = ' ';
        put_text(s, 9, 2, " 0");
        s[11] = graphics;
        put_text(s, 13, 5, opening);
        put_text(s, 18, 5, speed);
        put_i16(s, 23, record);
        put_text(s, 25, 15, first);
        put_i16(s, 52, logon_minute);
        put_i16(s, 54, 0);
        char hhmm[8];
        // 600 gives "10:00". The hour is taken modulo 100, so it cannot outgrow the five-byte
        // field.
        std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", (logon_minute / 60) % 100, logon_minute % 60);
        put_text(s, 56, 5, hhmm);
        put_i16(s, 61, limit);
        put_i16(s, 63, download_k);
        s[65] = static_cast<char>(conference);
        put_i16(s, 76, 0);
        put_i16(s, 78, credit);
        put_text(s, 80, 4, "");
        put_text(s, 84, 25, name);
        put_i16(s, 109, limit);
        return s;
    }
};

// A USERS record with the fields the door reads.
struct UserFixture {
    std::string name = "ADA LOVELACE";
    std::string city = "LONDON";
    std::string last_on = "261220";
    std::string exp_date = "000000";
    int security = 20;
    int exp_security = 10;
    int minutes_today = 0;
    int last_conf = 0;
    int file_number = 2;
    int extra_dl_k = 0;
    std::string bytes_today = std::string(8, '\0');   // BASIC double

    std::string bytes() const {
        std::string s(400, ' ');
        put_text(s, 0, 25, name);
        put_text(s, 25, 24, city);
        put_text(s, 87, 6, last_on);
        put_text(s, 93, 5, "09:00");
        s[107] = static_cast<char>(security);
        put_i16(s, 108, 5);
        s[110] = 23;
        put_i16(s, 111, 0);
        put_i16(s, 113, 0);
        // bytes_today must be exactly 8 bytes long: another length would shift every field behind
        // it and change the record's size.
        s.replace(115, 8, bytes_today);
        put_i16(s, 183, minutes_today);
        put_text(s, 185, 6, exp_date);
        s[191] = static_cast<char>(exp_security);
        s[192] = static_cast<char>(last_conf);
        s.replace(208, 16, std::string(16, '\0'));
        s[393] = 0;
        s[394] = static_cast<char>(file_number);
        put_i16(s, 396, extra_dl_k);
        return s;
    }
};

// BASIC double of a whole number (for byte counts).
inline std::string mbf_double(double v) {
    std::string out(8, '\0');
    // Zero needs its own way out: its exponent field 0 would become 0 - 1023 + 129 = -894, whose
    // low byte 130 is the exponent of 2.0.
    if (v == 0) return out;
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    int exp = static_cast<int>((bits >> 52) & 0x7FF);
    // The 52-bit fraction moves up to 55 bits, which leaves the top bit of byte 6 free for the
    // sign. For 3.0 (1.5 * 2) the fraction's highest bit lands as 0x40 in byte 6, and the exponent
    // byte is 1024 - 1023 + 129 = 130.
    std::uint64_t mant = (bits & ((1ULL << 52) - 1)) << 3;
    for (int i = 0; i < 7; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((mant >> (8 * i)) & 0xFF);
    out[6] = static_cast<char>((out[6] & 0x7F) | ((bits >> 63) << 7));
    out[7] = static_cast<char>(exp - 1023 + 129);
    return out;
}

// PCBOARD.DAT lines: 150 of them, "0" unless given.
inline std::vector<std::string> dat_lines(const std::map<int, std::string>& given = {}) {
    std::vector<std::string> v(150, "0");
    v[0] = "PCBoard DAT Version 14.5";
    v[95] = ".ZIP";
    // Keys are line numbers counted from 1, so {78, "-1"} sets v[77]. They must lie in 1..150; a
    // given line also replaces the two defaults above.
    for (auto& [n, s] : given) v[static_cast<std::size_t>(n - 1)] = s;
    return v;
}
inline std::string join_lines(const std::vector<std::string>& v) {
    std::string s;
    // The last line gets its CR LF too, so the count of line ends is the count of lines.
    for (auto& l : v) s += l + "\r\n";
    return s;
}

}  // namespace bbtest
