#pragma once
// Direct-video drawing for the maintenance screens: character/attribute
// cells written straight into the text screen, boxes and frames, saved
// strips, cursor shapes, the error beep and the small text utilities.
// Positions are (column, row) from 1; colours are PC palette numbers.
#include <cstdint>
#include <string>
#include <string_view>

namespace maint {

inline constexpr std::uint16_t mono_segment = 0xB000;
inline constexpr std::uint16_t colour_segment = 0xB800;

// 0 monochrome, 1 CGA, 2 EGA, 3 MCGA-class, 4 VGA-class.
enum AdapterType : std::uint8_t { adapter_mda = 0, adapter_cga = 1, adapter_ega = 2, adapter_mcga = 3, adapter_vga = 4 };

extern std::uint16_t video_segment;   // 0xB000 in video mode 7, else 0xB800
extern std::uint8_t adapter_type;
extern bool snow_check;               // only on a CGA: wait for retrace per cell

// Must run before any drawing and before field_entry_startup. Run it after
// platform::console_open, so that the terminal's colours are known.
void screen_startup();
std::uint8_t detect_adapter();

std::uint8_t make_attr(int fg, int bg);

// No clipping: past column 80 the text runs on at column 1 of the next row.
void write_at(int col, int row, int fg, int bg, std::string_view text);
void write_centered(int left, int right, int row, int fg, int bg, std::string_view text);
std::string repeat_char(int count, char ch);
void fill_region(int left, int top, int right, int bottom, int fg, int bg);
// Styles 0 blank, 1 single, 2 double, 3 double verticals, 4 double
// horizontals; any other value is the frame's one character.
void draw_frame(int left, int top, int right, int bottom, int fg, int bg, int style);
void draw_box(int left, int top, int right, int bottom, int fg, int bg, int style);

// Cells as in video memory: low byte character, high byte attribute.
// The buffer holds (right - left + 1) * (bottom - top + 1) cells, row by row.
void save_screen_strip(int left, int top, int right, int bottom, std::uint16_t* buffer);
void restore_screen_strip(int left, int top, int right, int bottom, const std::uint16_t* buffer);

void cursor_normal();
void cursor_insert();
void cursor_hidden();

void beep();   // 800 Hz 150 ms, 600 Hz 100 ms

std::string right_text(std::string_view text, int n);
std::string left_text(std::string_view text, int n);
std::string upper_text(std::string_view text);
std::string int_to_text(std::int32_t n);
std::string real_to_text(double value, int decimals);
std::int16_t text_to_int(std::string_view text);
double text_to_real(std::string_view text);

// Exposed for tests: the snow-free wait before one cell on a CGA.
void wait_for_retrace();

}  // namespace maint
