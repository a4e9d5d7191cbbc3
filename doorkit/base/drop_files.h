// The drop files other boards write for a door: DOOR32.SYS and DOOR.SYS.
// Each is read into one caller description, which then fills the PCBOARD.SYS
// and USERS images the way PCBoard would have, so the rest of the kit runs
// as if PCBoard had started the door.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "doorkit/base/pcboard.h"
#include "shared/pstring.h"

namespace kit {

enum class DropFormat { door32_sys, door_sys };

// serial: a COM port (on Linux a device or standard I/O); telnet: a socket.
enum class LineKind { local, serial, telnet };

enum class Graphics { none, ansi, seven_bit };

// DOOR32.SYS's comm handle for a caller on the door's standard I/O.
inline constexpr int stdio_handle = -1;

struct DropCaller {
    DropFormat format = DropFormat::door32_sys;
    LineKind line = LineKind::local;
    int comm_handle = -1;                 // DOOR32.SYS: the descriptor; stdio_handle, or -1 when local
    int com_port = 0;                     // DOOR.SYS: n of COMn:, 0 when local
    std::int32_t speed = 0;               // bits per second as the board wrote it
    bb::PString<80> board_name;           // DOOR32.SYS only
    std::int32_t record_number = 0;       // 1-based; 0 when the file gives none
    bb::PString<80> real_name;
    bb::PString<80> handle;               // empty when the file gives none
    bb::PString<80> city;
    bb::PString<80> home_phone;
    bb::PString<80> data_phone;
    std::int32_t security_level = 0;
    std::int32_t times_on = 0;
    bb::PString<6> last_call_date = "000000";   // YYMMDD
    bb::PString<6> expiration_date = "000000";  // YYMMDD; first character "0": none
    std::int32_t seconds_left = 0;
    Graphics graphics = Graphics::none;
    std::int32_t page_length = 23;
    std::int32_t node = 1;
    bool error_free = false;

    bool local() const { return line == LineKind::local; }
};

// A refused file leaves error non-empty: one line naming the fault.
struct DropParse {
    DropCaller caller;
    std::string error;
    bool ok() const { return error.empty(); }
};

// The whole file as read; CR LF or LF line ends, a final DOS end-of-file
// mark ignored.
DropParse parse_door32_sys(std::string_view bytes);
DropParse parse_door_sys(std::string_view bytes);

enum class NameSource { real_name, handle };

// Both images are rebuilt from scratch; the caller's time starts at
// logon_minute (minutes since midnight, normally now). With
// NameSource::handle the handle is the caller's name where the file gives one.
void fill_pcboard_images(const DropCaller& caller, std::int16_t logon_minute, PcboardSys& sys,
                         UsersRecord& user, NameSource name = NameSource::real_name);

}  // namespace kit
