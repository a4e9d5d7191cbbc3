#pragma once
// The BIOS keyboard (int 16h): (character, scan code) pairs from a key
// device, the local terminal's keypad input unless a test puts another in
// its place. Ctrl-C is an ordinary key (3, 2Eh), never a signal.
#include <cstdint>
#include <string_view>

namespace platform {

struct Key {
    std::uint8_t ch;    // 0 for extended keys
    std::uint8_t scan;
    bool operator==(const Key&) const = default;
};

bool key_available();   // int 16h fn 1, never blocks
Key  read_key();        // int 16h fn 0, blocks through wait_for_input

class KeyDevice {
public:
    virtual ~KeyDevice() = default;
    // Takes in what input is pending; never blocks.
    virtual void pump() = 0;
    virtual bool has_key() = 0;
    virtual bool take_key(Key* out) = 0;   // false when none waits
    // read_key found no key and is about to wait for one.
    virtual void before_wait() {}
};
// Installed with the other devices (platform/devices.h); by default the
// terminal's keys (none when headless).

// Named keys (BIOS scan codes).
namespace keys {
constexpr Key F(int n) { return Key{0, static_cast<std::uint8_t>(0x3A + n)}; }        // F1-F10
constexpr Key ShiftF(int n) { return Key{0, static_cast<std::uint8_t>(0x53 + n)}; }   // Shift-F1-F10
constexpr Key Up{0, 0x48}, Down{0, 0x50}, Left{0, 0x4B}, Right{0, 0x4D};
constexpr Key Home{0, 0x47}, End{0, 0x4F}, PgUp{0, 0x49}, PgDn{0, 0x51};
constexpr Key Ins{0, 0x52}, Del{0, 0x53}, CtrlLeft{0, 0x73}, CtrlRight{0, 0x74};
constexpr Key Enter{13, 0x1C}, Esc{27, 0x01}, Backspace{8, 0x0E}, Tab{9, 0x0F};
}  // namespace keys
Key alt_key(char letter);            // Alt-A..Alt-Z: ch 0, the letter's scan code
Key key_for_char(std::uint8_t ch);   // an ordinary character with its usual scan code

// ncurses input to a BIOS key (one table); false when the code is no key.
// Exposed for tests.
bool key_from_curses(int code, Key* out);

// For the mouse: reads pending terminal input now (keys queue up, mouse
// reports go to the mouse). Never blocks.
void keyboard_pump();

}  // namespace platform
