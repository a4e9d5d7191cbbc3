// PCBoard's interface files as the door sees them: the PCBOARD.SYS image,
// the caller's USERS record and the PCBOARD.DAT values. Fields are read and
// written at their offsets; everything the door does not name is carried
// through untouched. The caller log, the macros, the printer and the
// caller's allowances built on them have files of their own.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/pstring.h"

namespace kit {

// A fixed-size binary image with little-endian fields and space-padded texts.
template <std::size_t N>
struct ByteImage {
    static constexpr std::size_t size = N;
    std::array<std::uint8_t, N> bytes{};

    std::string text(std::size_t off, std::size_t width) const {
        return std::string(reinterpret_cast<const char*>(bytes.data() + off), width);
    }
    // Space-fills the field, then copies as much of v as fits.
    void set_text(std::size_t off, std::size_t width, std::string_view v) {
        for (std::size_t i = 0; i < width; ++i)
            bytes[off + i] = i < v.size() ? static_cast<std::uint8_t>(v[i]) : ' ';
    }
    std::uint8_t u8(std::size_t off) const { return bytes[off]; }
    void set_u8(std::size_t off, std::uint8_t v) { bytes[off] = v; }
    std::uint16_t u16(std::size_t off) const {
        return static_cast<std::uint16_t>(bytes[off] | (bytes[off + 1] << 8));
    }
    std::int16_t i16(std::size_t off) const { return static_cast<std::int16_t>(u16(off)); }
    void set_u16(std::size_t off, std::uint16_t v) {
        bytes[off] = static_cast<std::uint8_t>(v & 0xFF);
        bytes[off + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    void set_i16(std::size_t off, std::int16_t v) { set_u16(off, static_cast<std::uint16_t>(v)); }
    const std::uint8_t* at(std::size_t off) const { return bytes.data() + off; }
    void fill(std::uint8_t b) { bytes.fill(b); }
};

// Flag fields hold "-1" (on) or " 0" (off); on means the first character is "-".
inline constexpr std::string_view flag_on_text = "-1";
inline constexpr std::string_view flag_off_text = " 0";
inline bool flag_is_on(std::string_view two) { return !two.empty() && two[0] == '-'; }

struct PcboardSys : ByteImage<128> {
    enum Offset : std::size_t {
        o_display = 0, o_printer = 2, o_page_bell = 4, o_caller_alarm = 6,
        o_next_call = 8, o_error_corrected = 9, o_graphics = 11,
        o_opening_speed = 13, o_connect_speed = 18, o_user_record = 23,
        o_first_name = 25, o_logon_minute = 52, o_extra_minutes = 54,
        o_time_on = 56, o_time_limit = 61, o_download_limit = 63,
        o_conference = 65, o_conf_add_time = 76, o_time_credit = 78,
        o_language = 80, o_full_name = 84, o_minutes_left = 109,
    };

    std::string display() const { return text(o_display, 2); }
    void set_display(bool on) { set_text(o_display, 2, on ? flag_on_text : flag_off_text); }
    bool display_on() const { return bytes[o_display] == '-'; }
    std::string printer() const { return text(o_printer, 2); }
    void set_printer(bool on) { set_text(o_printer, 2, on ? flag_on_text : flag_off_text); }
    bool printer_on() const { return bytes[o_printer] == '-'; }
    std::string page_bell() const { return text(o_page_bell, 2); }
    void set_page_bell(bool on) { set_text(o_page_bell, 2, on ? flag_on_text : flag_off_text); }
    bool page_bell_on() const { return bytes[o_page_bell] == '-'; }
    std::string caller_alarm() const { return text(o_caller_alarm, 2); }
    void set_caller_alarm(bool on) { set_text(o_caller_alarm, 2, on ? flag_on_text : flag_off_text); }
    bool caller_alarm_on() const { return bytes[o_caller_alarm] == '-'; }
    char next_call_flag() const { return static_cast<char>(bytes[o_next_call]); }
    void set_next_call_flag(char c) { bytes[o_next_call] = static_cast<std::uint8_t>(c); }
    bool error_corrected() const { return bytes[o_error_corrected] == '-'; }
    char graphics() const { return static_cast<char>(bytes[o_graphics]); }
    void set_graphics(char c) { bytes[o_graphics] = static_cast<std::uint8_t>(c); }
    std::string opening_speed() const { return text(o_opening_speed, 5); }
    void set_opening_speed(std::string_view v) { set_text(o_opening_speed, 5, v); }
    std::string connect_speed() const { return text(o_connect_speed, 5); }
    void set_connect_speed(std::string_view v) { set_text(o_connect_speed, 5, v); }
    std::int16_t user_record() const { return i16(o_user_record); }
    void set_user_record(std::int16_t v) { set_i16(o_user_record, v); }
    std::string first_name() const { return text(o_first_name, 15); }
    void set_first_name(std::string_view v) { set_text(o_first_name, 15, v); }
    std::int16_t logon_minute() const { return i16(o_logon_minute); }
    void set_logon_minute(std::int16_t v) { set_i16(o_logon_minute, v); }
    std::int16_t extra_minutes() const { return i16(o_extra_minutes); }
    void set_extra_minutes(std::int16_t v) { set_i16(o_extra_minutes, v); }
    std::string time_on() const { return text(o_time_on, 5); }
    void set_time_on(std::string_view v) { set_text(o_time_on, 5, v); }
    std::int16_t time_limit() const { return i16(o_time_limit); }
    void set_time_limit(std::int16_t v) { set_i16(o_time_limit, v); }
    std::int16_t download_limit_k() const { return i16(o_download_limit); }
    void set_download_limit_k(std::int16_t v) { set_i16(o_download_limit, v); }
    std::uint8_t conference() const { return u8(o_conference); }
    void set_conference(std::uint8_t v) { set_u8(o_conference, v); }
    std::int16_t conf_add_time() const { return i16(o_conf_add_time); }
    void set_conf_add_time(std::int16_t v) { set_i16(o_conf_add_time, v); }
    std::int16_t time_credit() const { return i16(o_time_credit); }
    void set_time_credit(std::int16_t v) { set_i16(o_time_credit, v); }
    std::string language() const { return text(o_language, 4); }
    void set_language(std::string_view v) { set_text(o_language, 4, v); }
    std::string full_name() const { return text(o_full_name, 25); }
    void set_full_name(std::string_view v) { set_text(o_full_name, 25, v); }
    std::int16_t minutes_left() const { return i16(o_minutes_left); }
    void set_minutes_left(std::int16_t v) { set_i16(o_minutes_left, v); }

    // Invalid: full name starting with a space or control character or
    // empty in PCBoard's form (nothing but controls), or the
    // record number bytes holding two spaces or the characters "-1".
    bool valid() const;
    // Bytes 9..127 become spaces: PCBoard then finds nobody on line.
    void blank_caller();
};

struct UsersRecord : ByteImage<400> {
    enum Offset : std::size_t {
        o_city = 25, o_data_phone = 61, o_home_phone = 74, o_date_last_on = 87,
        o_time_last_on = 93, o_security = 107, o_times_on = 108, o_page_length = 110,
        o_up_files = 111, o_dl_files = 113, o_bytes_today = 115, o_comment1 = 123,
        o_comment2 = 153, o_minutes_today = 183, o_exp_date = 185,
        o_exp_security = 191, o_last_conference = 192, o_dl_bytes = 208,
        o_ul_bytes = 216, o_conf_macro = 393, o_file_number = 394,
        o_extra_dl_k = 396,
    };

    std::string city() const { return text(o_city, 24); }
    std::string data_phone() const { return text(o_data_phone, 13); }
    std::string home_phone() const { return text(o_home_phone, 13); }
    std::string date_last_on() const { return text(o_date_last_on, 6); }
    void set_date_last_on(std::string_view v) { set_text(o_date_last_on, 6, v); }
    std::string time_last_on() const { return text(o_time_last_on, 5); }
    void set_time_last_on(std::string_view v) { set_text(o_time_last_on, 5, v); }
    std::uint8_t security() const { return u8(o_security); }
    std::int16_t times_on() const { return i16(o_times_on); }
    std::uint8_t page_length() const { return u8(o_page_length); }
    std::int16_t up_files() const { return i16(o_up_files); }
    std::int16_t dl_files() const { return i16(o_dl_files); }
    const std::uint8_t* bytes_today_mbf() const { return at(o_bytes_today); }   // BASIC double
    std::string comment1() const { return text(o_comment1, 30); }
    std::string comment2() const { return text(o_comment2, 30); }
    std::int16_t minutes_today() const { return i16(o_minutes_today); }
    void set_minutes_today(std::int16_t v) { set_i16(o_minutes_today, v); }
    std::string exp_date() const { return text(o_exp_date, 6); }
    std::uint8_t exp_security() const { return u8(o_exp_security); }
    std::uint8_t last_conference() const { return u8(o_last_conference); }
    void set_last_conference(std::uint8_t v) { set_u8(o_last_conference, v); }
    const std::uint8_t* dl_bytes_mbf() const { return at(o_dl_bytes); }         // BASIC double
    const std::uint8_t* ul_bytes_mbf() const { return at(o_ul_bytes); }         // BASIC double
    std::uint8_t conf_macro() const { return u8(o_conf_macro); }
    std::uint8_t file_number() const { return u8(o_file_number); }
    std::uint16_t extra_dl_k() const { return u16(o_extra_dl_k); }
};

static_assert(sizeof(PcboardSys::bytes) == 128);
static_assert(sizeof(UsersRecord::bytes) == 400);

// The PCBOARD.DAT lines the door uses; lines it only reads past are not kept.
struct PcbDat {
    bb::PString<254> version_line;        // 1
    bb::PString<254> sysop_name;          // 2
    bool local_ansi = false;              // 5
    bb::PString<254> users_path;          // 29
    bb::PString<254> caller_log_path;     // 30, as in the file
    bb::PString<254> node_status_path;    // 41
    bb::PString<254> logoff_screen;       // 47
    bb::PString<254> com_port;            // 52
    int port_index = -1;                  // 52: 4th character - "1"; "E" means none
    bb::PString<254> offhook_command;     // 56
    bool no_cts_wait = false;             // 57
    bool offhook_after_logoff = false;    // 61
    bool all_chars_allowed = false;       // 71
    bool blank_next_call_to_x = false;    // 78
    bool expiration_check = false;        // 81
    bool esc_behaviour = false;           // 82
    std::int32_t keyboard_timeout = 0;    // 89, minutes
    bool networked = false;               // 90
    bb::PString<254> node_number;         // 91
    std::int32_t chat_time_offset = 0;    // 93
    bb::PString<254> board_name;          // 94
    bb::PString<4> compress_ext = ".ZIP"; // 96
    std::array<bb::PString<254>, 10> sysop_macros;  // 97..106, Shift-F1..F10
    bb::PString<254> color_110;           // 110
    bb::PString<254> color_111;           // 111
    bool event_active = false;            // 112
    bb::PString<7> event_time;            // 113, HH:MM
    std::int32_t event_margin = 0;        // 114
    bool event_never_shortens = false;    // 116
    std::int32_t printer_port = 0;        // 119, 1-based; 0 = none
};

// The images as read at start-up (or filled from a drop file), owned here.
PcboardSys& pcb_sys();
UsersRecord& user_rec();
PcbDat& pcb_dat();
// PCBOARD.DAT's line 30, plus the node number when networked; empty: no log.
const bb::PString<254>& caller_log_name();
void set_caller_log_name(std::string_view name);
// The images as a run starts: PCBOARD.SYS all spaces but for what stands
// when none is read (display on, connect speed "Local", opening 19200),
// an empty USERS record and PCBOARD.DAT, no caller log.
void reset_pcboard_images();
// As a fresh process has them: every byte zero.
void reset_pcboard_state();

// Files.
bool load_pcboard_sys_image();    // just the 128 bytes; false when it cannot be opened
bool parse_pcboard_dat(const std::string& path);   // false when it cannot be opened
int  load_user_record(int record_number);   // bytes read, -1 when the file cannot be opened
void save_user_record(int record_number);
void write_pcboard_sys(bool blank_caller);
// The door's caller data from PCBOARD.SYS (connect speed, names, graphics).
void derive_caller_data();
// The caller's name as the door keeps it: PCBOARD.SYS's full name in
// PCBoard's form (shared/names.h), the form every player record has.
std::string image_full_name();
// The USERS security level, or the expired one when PCBOARD.DAT checks
// expiration and the date has passed.
std::int16_t effective_security_level();

// Trailing spaces and control characters dropped.
std::string trimmed(std::string_view s);

}  // namespace kit
