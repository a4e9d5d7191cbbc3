#pragma once
// Full-screen forms: up to MaxInputFields masked input fields, each bound to
// one of the caller's strings, with exit fields for every direction key.
// Misuse stops the program with one of eleven numbered fatal messages.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/pstring.h"

namespace maint {

inline constexpr int MaxInputFields = 40;
inline constexpr std::size_t InputFieldSize = 528;   // what fatal error 2 asks for

// Mask characters: '#' digits . - e E; '@' letters space , . ; :;
// '*' any printable; '!' any printable, letters upper-cased. Others are literals.
struct InputField {
    std::uint8_t up_field = 0, down_field = 0, back_field = 0, next_field = 0;  // 0 leaves the form
    std::uint8_t x = 0, y = 0;
    bb::PString<255>* target = nullptr;
    std::uint8_t max_len = 0;
    bb::PString<255> mask;
    bb::PString<255> message;
    std::uint8_t msg_x = 81, msg_y = 0;   // msg_x 81: none, 0: centred
    std::uint16_t cursor_col = 0;   // wider than a byte: a long mask at column 80 must not wrap
    std::uint16_t home_col = 0;
    std::uint8_t cursor_pos = 1;
};

struct FieldColours {
    std::uint8_t fg, bg;
};

struct FieldUnit {
    FieldColours active{15, 1};
    FieldColours inactive{1, 7};
    FieldColours message{14, 4};
    std::uint8_t field_count = 0;
    std::uint8_t current_field = 1;
    bool escape_allowed = false;
    bool operative = false;
    bool drawn = false;
    bool click_enabled = true;
    bool insert_mode = false;
    bool done = false;
    InputField* fields[MaxInputFields + 1] = {};
};
extern FieldUnit field_unit;

// Monochrome colour defaults when the toolkit found video segment 0xB000.
void field_entry_startup();

void IO_SetFields(std::uint8_t count);
void IO_DefineStr(std::uint8_t id, std::uint8_t up, std::uint8_t down, std::uint8_t back,
                  std::uint8_t next, std::uint8_t x, std::uint8_t y, bb::PString<255>& text,
                  std::string_view mask);
// x 0 centres the message on its row, 1 to 80 is its column; y is a screen row.
void IO_DefineMsg(std::uint8_t id, std::uint8_t x, std::uint8_t y, std::string_view message);
void IO_ResetFields();
void IO_SetColors(std::uint8_t active_fg, std::uint8_t active_bg, std::uint8_t inactive_fg,
                  std::uint8_t inactive_bg, std::uint8_t message_fg, std::uint8_t message_bg);
void IO_AllowEscape(bool allowed);
void IO_SetBeep(bool enabled);
// status 0 saved (End or exit field 0), 1 aborted (Esc while allowed).
// The bound strings hold what was typed either way.
void IO_EditFields(std::int16_t& status);

// The pieces, exposed for tests.
std::string field_text(const InputField& f);
void draw_field(int id, bool active);
void draw_all_fields();
void field_click();
[[noreturn]] void io_fatal(int code, long number = 0);
std::string io_fatal_message(int code, long number);

}  // namespace maint
