// The one output path: every text for the caller goes through display_text,
// which also feeds the debug log, the printer and the local mirror, counts
// lines and polls the local keyboard.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "doorkit/base/pcboard.h"
#include "doorkit/line/line_driver.h"
#include "shared/pstring.h"

namespace kit {

// The output state as a fresh process has it, the debug log closed.
void reset_output_state();

// The output state, owned here.
// ANSI colour may be sent.
bool graphics_mode();
void set_graphics_mode(bool value);
// The colour codes: parameter text between ESC "[" and "m", 0..8.
const bb::PString<8>& color_code(int index);
void set_color_code(int index, std::string_view code);
// Lines since the last page stop.
std::int16_t line_count();
void set_line_count(std::int16_t value);
// The local line since the last CR.
const bb::PString<255>& current_line();
void set_current_line(std::string_view text);
// Keys get_key returns first.
const bb::PString<128>& typeahead();
void set_typeahead(std::string_view text);

// line_count values with a meaning of their own.
constexpr std::int16_t line_count_stop = 2000;
constexpr std::int16_t line_count_abort = 9000;
constexpr std::int16_t line_count_nonstop = -30000;

// What the output runs of the modules above it, each installed by
// install_io_hooks (none: nothing is run): the sysop's function keys
// (sysop_key), for a key pressed at the console while text is shown or a
// key is awaited, and the carrier check (end_call_if_carrier_lost) at every
// line end.
using SysopKeyHandler = void (*)(std::uint8_t scan);
using CarrierCheck = void (*)();
void set_sysop_key_handler(SysopKeyHandler handler);
void set_carrier_check(CarrierCheck check);
void run_sysop_key(std::uint8_t scan);

void display_text(std::string_view text);
void display_char(std::uint8_t ch);
void display_newline();
void display_line(std::string_view text);
void display_macro_text(std::string_view text);
void display_macro_line(std::string_view text);
void display_spaces(int count);
void display_space();
void display_bell();
// ESC[2J and a cursor home: VT-style terminals clear without homing, where
// the PC's console and the BBS terminals home; with graphics on, black is
// set first, so the whole screen is cleared to the PC's black.
void clear_screen();
void clear_to_eol();

// The escape of a colour code. Where the code leaves the colour at the
// terminal's own default (a reset, 39, 49), the PC's grey on black is named
// too: a caller's terminal may default to dark text on white.
std::string color_escape(int index);
// The last colour sequence sent: "none" at start, "" once the caller's
// colour is unknown (forget_last_color: a file's own sequences went out),
// so that the next colour is sent whatever it is.
std::string_view last_color_sent();
void forget_last_color();

// Whether the status rows are on the local screen below the window: the
// status line draws and hides them, a display file's clear screen wipes them.
bool status_line_shown();
void set_status_line_shown(bool shown);
std::string color_red();
std::string color_green();
std::string color_yellow();
std::string color_magenta();
std::string color_cyan();
std::string color_white();
std::string color_default();
void send_default_color();

void show_red(std::string_view text);
void show_green(std::string_view text);
void show_yellow(std::string_view text);
void show_magenta(std::string_view text);
void show_cyan(std::string_view text);
void show_white(std::string_view text);

// A line for the caller log, shown to the caller in white first when show is set.
void log_message(std::string_view text, bool show);

void abort_output();
// What the caller's line driver saw: a Ctrl-K aborts the output as the
// sysop's does (the kit installs this as the driver's event handler).
void on_line_event(LineEvent event);
// Bytes to the caller alone, as display_text sends them (the modem's
// commands): nothing to the local copy, the debug log or the printer.
void send_to_caller(std::string_view text);

// ANSI from a file made for the PC's console (a display file), made to draw
// the same on a caller's VT-style terminal: every clear gets a cursor home,
// every colour reset names grey on black, as color_escape does.
void pc_screen_sequences(std::string& text);

// The call's last bytes to the caller, once a colour has been sent: all
// attributes off, so whatever draws on the caller's terminal next starts
// from its own colours.
void reset_caller_attributes();

void open_debug_log();
void close_debug_log();
bool debug_log_open();
// One line (text + CR LF) into the open debug log, whatever CAP says; a
// write failure is a run-time error, as for the copy of the output.
void debug_log_writeln(std::string_view line);

}  // namespace kit
