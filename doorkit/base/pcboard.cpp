/*
 * Keeps the run's PCBoard data in one static state: it reads PCBOARD.SYS, PCBOARD.DAT and the
 * caller's USERS record, hands out references to them, and writes PCBOARD.SYS and USERS back.
 * parse_pcboard_dat has to come before load_user_record and save_user_record, which take the USERS
 * path from its result. The PCBOARD.SYS image must be loaded or filled before derive_caller_data
 * copies its fields into the door settings.
 */
#include "doorkit/base/pcboard.h"

#include <array>
#include <string>

#include "doorkit/base/file_services.h"
#include "doorkit/base/readers.h"
#include "doorkit/base/settings.h"
#include "doorkit/base/utils.h"
#include "shared/names.h"

namespace kit {

namespace {

struct PcboardState {
    PcboardSys pcb_sys;
    UsersRecord user_rec;
    PcbDat pcb_dat;
    bb::PString<254> caller_log_name;
};

// Resets assign to this object and do not replace it, so references handed out by pcb_sys(),
// user_rec() and pcb_dat() stay valid and see the new contents.
PcboardState state;

// Control characters count as blank, zero among them, so a zeroed PCBOARD.SYS image is not
// valid().
bool is_blank(std::uint8_t c) { return c <= ' '; }

// PCBOARD.DAT's reads: a #-skipping read passes over lines that begin with
// "#"; a plain read takes the next physical line whatever it holds.
constexpr bool hash_skipping(int line) {
    if (line == 1 || line == 3 || (line >= 6 && line <= 24) || (line >= 43 && line <= 45)) return true;
    if (line == 48 || (line >= 50 && line <= 52) || line == 59 || (line >= 62 && line <= 64)) return true;
    if ((line >= 66 && line <= 68) || line == 70 || line == 73 || line == 79 || line == 80) return true;
    if (line == 83 || line == 85 || line == 88 || line == 95 || line == 108 || line == 113) return true;
    if (line == 117 || (line >= 121 && line <= 148) || line == 150) return true;
    return false;
}

// Only the first character counts: "-1" and "Yes" are true, while "y", " -1" and an empty line are
// false.
bool dat_bool(std::string_view s) { return !s.empty() && (s[0] == '-' || s[0] == 'Y'); }

// The first 9 characters: leading spaces, then digits only; anything else
// makes the value 0.
std::int32_t dat_int(std::string_view s) {
    // Nine digits give at most 999999999, so v cannot overflow. "  15" gives 15, but "15 " and
    // "-5" give 0, since a trailing space or a sign is not a digit.
    s = s.substr(0, 9);
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    std::int32_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return 0;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

}  // namespace

PcboardSys& pcb_sys() { return state.pcb_sys; }
UsersRecord& user_rec() { return state.user_rec; }
PcbDat& pcb_dat() { return state.pcb_dat; }
const bb::PString<254>& caller_log_name() { return state.caller_log_name; }
void set_caller_log_name(std::string_view name) { state.caller_log_name = name; }

void reset_pcboard_state() { state = PcboardState{}; }

void reset_pcboard_images() {
    state = PcboardState{};
    // The fill has to come before the setters, or it would wipe their fields. "Local" also makes
    // derive_caller_data see no caller, by its first letter.
    state.pcb_sys.fill(' ');
    state.pcb_sys.set_display(true);
    state.pcb_sys.set_connect_speed("Local");
    state.pcb_sys.set_opening_speed("19200");
}

bool PcboardSys::valid() const {
    if (is_blank(bytes[o_full_name])) return false;
    // A name of nothing but controls is nobody.
    if (bb::name_form(full_name()).empty()) return false;
    // The record number is tested as characters here. Read as a number, two spaces are 8224 and
    // "-1" is 12589, both beyond what save_user_record accepts.
    std::uint8_t a = bytes[o_user_record], b = bytes[o_user_record + 1];
    if (a == ' ' && b == ' ') return false;
    if (a == '-' && b == '1') return false;
    return true;
}

// The switches and the next-call flag in bytes 0..8 survive. The name then begins with a space, so
// valid() turns false.
void PcboardSys::blank_caller() {
    for (std::size_t i = 9; i < size; ++i) bytes[i] = ' ';
}

std::string trimmed(std::string_view s) {
    std::string t(s);
    trim_right(t);
    return t;
}

// --- PCBOARD.SYS -----------------------------------------------------------

bool load_pcboard_sys_image() {
    int h = file_open(door().pcboard_sys_path.view(), 0);
    if (h < 0) return false;
    std::array<std::uint8_t, PcboardSys::size> buf;
    buf.fill(' ');
    int n = file_read(h, buf.data(), static_cast<unsigned>(buf.size()));
    file_close(h);
    // A short file leaves the rest of the image as spaces.
    for (int i = 0; i < n; ++i) state.pcb_sys.bytes[static_cast<std::size_t>(i)] = buf[static_cast<std::size_t>(i)];
    // A failed read gives -1 and blanks the whole image, yet the result is still true; valid()
    // tells whether a caller is there.
    for (std::size_t i = n < 0 ? 0 : static_cast<std::size_t>(n); i < PcboardSys::size; ++i)
        state.pcb_sys.bytes[i] = ' ';
    return true;
}

std::string image_full_name() { return bb::name_form(state.pcb_sys.full_name()); }

// The settings are copies, so a later change to the image reaches them only when this runs again.
void derive_caller_data() {
    door().connect_speed = trimmed(bb::without_controls(state.pcb_sys.connect_speed()));
    door().no_caller = door().local_mode || state.pcb_sys.bytes[PcboardSys::o_connect_speed] == 'L';
    // Both flags come from the same byte, so they are never on together; a value other than 'Y' or
    // '7' leaves both off.
    door().ansi_on = state.pcb_sys.graphics() == 'Y';
    door().seven_bit_input = state.pcb_sys.graphics() == '7';
    door().first_name = bb::name_form(state.pcb_sys.first_name());
    door().language = trimmed(state.pcb_sys.language());
}

void write_pcboard_sys(bool blank_caller) {
    // This blanks the image in memory as well, and does so even if the file then cannot be
    // created.
    if (blank_caller) state.pcb_sys.blank_caller();
    int h = file_create(door().pcboard_sys_path.view());
    if (h < 0) return;
    file_write(h, state.pcb_sys.bytes.data(), PcboardSys::size);
    file_close(h);
}

// --- PCBOARD.DAT -----------------------------------------------------------

bool parse_pcboard_dat(const std::string& path) {
    if (!open_line_file(path)) return false;
    // The number counts values, not physical lines: "#" lines passed over on the way to value 3 do
    // not advance it. An empty line is a value too, and is tested before s[0] is looked at.
    auto next = [&](int line) {
        for (;;) {
            std::string s = read_line_fast(line_file(), 256);
            if (!hash_skipping(line) || s.empty() || s[0] != '#') return s;
        }
    };
    // Values gather here and replace the old ones together after the last line; when the file
    // cannot be opened, the old ones stay.
    PcbDat d;
    for (int line = 1; line <= 150; ++line) {
        std::string s = next(line);
        switch (line) {
            case 1:
                d.version_line = s;
                // The length test protects the two index reads. Another version only brings the
                // warning, and parsing goes on.
                if (s.size() < 22 || s[20] != '1' || s[21] != '4')
                    console_line("Warning: not tested with this version of PCBoard!");
                break;
            case 2: d.sysop_name = s; break;
            case 5: d.local_ansi = dat_bool(s); break;
            case 29: d.users_path = s; break;
            case 30: d.caller_log_path = s; break;
            case 41: d.node_status_path = s; break;
            case 47: d.logoff_screen = s; break;
            case 52:
                d.com_port = s;
                // "COM2" gives 1 and "NONE" gives -1 by its fourth character; a text too short to
                // have one also means no port.
                if (s.size() < 4 || s[3] == 'E')
                    d.port_index = -1;
                else
                    d.port_index = static_cast<std::uint8_t>(s[3]) - '1';
                break;
            case 56: d.offhook_command = s; break;
            case 57: d.no_cts_wait = dat_bool(s); break;
            case 61: d.offhook_after_logoff = dat_bool(s); break;
            case 71: d.all_chars_allowed = dat_bool(s); break;
            case 78: d.blank_next_call_to_x = dat_bool(s); break;
            case 81: d.expiration_check = dat_bool(s); break;
            case 82: d.esc_behaviour = dat_bool(s); break;
            case 89: d.keyboard_timeout = dat_int(s); break;
            case 90: d.networked = dat_bool(s); break;
            case 91: d.node_number = s; break;
            case 93: d.chat_time_offset = dat_int(s); break;
            case 94: d.board_name = s; break;
            case 96: d.compress_ext = s.empty() ? std::string(".ZIP") : s; break;
            case 110: d.color_110 = s; break;
            case 111: d.color_111 = s; break;
            case 112: d.event_active = dat_bool(s); break;
            case 113: d.event_time = s; break;
            case 114: d.event_margin = dat_int(s); break;
            case 116: d.event_never_shortens = dat_bool(s); break;
            case 119: d.printer_port = dat_int(s); break;
            default:
                if (line >= 97 && line <= 106) d.sysop_macros[static_cast<std::size_t>(line - 97)] = s;
                break;
        }
    }
    close_line_file();
    state.pcb_dat = d;
    std::string log = state.pcb_dat.caller_log_path.str();
    // Networked node 3 with the path C:\PCB\CALLER logs to C:\PCB\CALLER3.
    if (state.pcb_dat.networked) log += state.pcb_dat.node_number.str();
    state.caller_log_name = log;
    return true;
}

// --- USERS -----------------------------------------------------------------

int load_user_record(int record_number) {
    int h = file_open(state.pcb_dat.users_path.view(), 2);
    if (h < 0) return -1;
    UsersRecord rec;
    int n = -1;
    // Record numbers start at 1, so record 3 lies at byte 2 * 400 = 800. A number below 1 or a
    // failed seek leaves n at -1, which is returned as 0, because -1 is kept for a file that
    // cannot be opened.
    if (record_number >= 1 && file_seek_record(h, static_cast<std::uint16_t>(record_number - 1), 400) >= 0)
        n = file_read(h, rec.bytes.data(), UsersRecord::size);
    file_close(h);
    // Only a whole record replaces the image.
    if (n == static_cast<int>(UsersRecord::size)) state.user_rec = rec;
    return n < 0 ? 0 : n;
}

void save_user_record(int record_number) {
    // Numbers outside 1..7999 are dropped without a report. The whole 400-byte image is written,
    // so it must hold this same record: a failed load leaves the earlier image in place.
    if (record_number <= 0 || record_number >= 8000) return;
    int h = file_open(state.pcb_dat.users_path.view(), 2);
    if (h < 0) return;
    if (file_seek_record(h, static_cast<std::uint16_t>(record_number - 1), 400) >= 0)
        file_write(h, state.user_rec.bytes.data(), UsersRecord::size);
    file_close(h);
}

std::int16_t effective_security_level() {
    std::string exp = state.user_rec.exp_date();
    // The dates compare as text, character by character: "940131" is before "940201". The test is
    // strict, so the expiry day itself still has the normal level. A date beginning with '0' is
    // not checked.
    if (state.pcb_dat.expiration_check && exp[0] != '0' && exp < date_yymmdd().substr(0, 6))
        return state.user_rec.exp_security();
    return state.user_rec.security();
}

}  // namespace kit
