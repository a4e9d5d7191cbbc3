// The sysop's function keys at the console, chat, the shell and keys fed
// from a file. They run nested inside the get_key or display_text call
// that saw the key; the game never knows.
#pragma once
#include <cstdint>
#include <string>

namespace kit {

// Scan codes of the keys sysop_key acts on.
namespace scan {
constexpr std::uint8_t f3 = 0x3D, f4 = 0x3E, f5 = 0x3F, f7 = 0x41, f8 = 0x42, f9 = 0x43, f10 = 0x44;
constexpr std::uint8_t up = 0x48, down = 0x50, home = 0x47, pgup = 0x49, pgdn = 0x51;
constexpr std::uint8_t alt_b = 0x30, alt_f = 0x21, alt_i = 0x17, alt_m = 0x32, alt_n = 0x31,
                       alt_p = 0x19, alt_x = 0x2D;
constexpr std::uint8_t shift_f1 = 0x54, shift_f10 = 0x5D;
}  // namespace scan

// Up and Down change the caller's time through the door's time accounting,
// which lives above the caller I/O; the door registers it. None: no change.
using TimeAdjust = void (*)(std::int32_t seconds);
void set_time_adjust(TimeAdjust adjust);

// The calls the io room's lower modules make upwards, each a hook the
// module above installs: the line driver's events, the sysop's keys and
// the carrier check to the output, the status rows' redraw and the
// chat-request look to the input. Run by door_startup, and by anything
// else that uses the io room without it.
void install_io_hooks();

void sysop_key(std::uint8_t scan);
void sysop_chat();
void sysop_shell();
void input_from_file();

// Alt-B's line: "[A<dos>/B0/R0/T0/L0]<stack>/<heap>".
std::string memory_report();

}  // namespace kit
