// Caller input: keys and lines, with the time limit, carrier, keyboard
// time-out and the sysop's keys looked after while waiting.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/pstring.h"

namespace kit {

// The input state as a fresh process has it, the input file closed.
void reset_input_state();

// Key codes with a meaning of their own.
constexpr std::uint8_t key_no_more_input = 227;
constexpr std::uint8_t key_nothing = 255;
constexpr std::uint8_t key_aborted = 11;
constexpr std::uint8_t key_enter = 13;

// The input state, owned here.
// The caller is to be logged off.
bool must_end();
void set_must_end(bool value);
// The last key came from the caller.
bool last_key_remote();
// The line's text when a line input began.
const bb::PString<255>& saved_prompt();
// The answer of read_command_line.
const bb::PString<255>& command_line();
void set_command_line(std::string_view text);
// Only the local keyboard answers; the caller's keys wait in the line's queue.
void set_local_keys_only(bool value);

// Once the caller is logged off, carrier loss is no longer reported.
bool logoff_done();
void set_logoff_done();
// A hang-up signal (SIGHUP, SIGTERM): noted by the signal handler (safe in
// one), taken as carrier lost by the carrier check.
void note_hangup_signal();
bool hangup_signal_seen();

// A session starts: the caller not logged off, no carrier check under way.
void begin_input_session();

// The time check the key wait and the page stop run (time limit, hang-up in
// a local call); the door registers its own. None: nothing is checked.
using TimeCheck = void (*)();
void set_time_check(TimeCheck check);
void run_time_check();

// What the key wait and the line input run of the modules above them,
// each installed by install_io_hooks (none: nothing is run): the status
// rows redrawn (every few seconds of a key wait, and when the activity
// changes), and other nodes' chat requests looked for at the start of a
// line input.
using InputHook = void (*)();
void set_status_refresh(InputHook refresh);
void set_chat_request_check(InputHook check);

// The status row's activity letter ('0' idle, '7' chat): a key wait puts
// it back to '0' after 55 idle seconds, get_key restores the one it began
// with, and a change made by set_activity redraws the rows.
char activity_code();
void set_activity_code(char value);
void set_activity(char code);
// Sysop chat runs: the keyboard time-out restarts while it does.
bool chat_active();
void set_chat_active(bool value);

std::uint8_t get_key();
bool key_ready();

// The buffer is emptied first; the line is edited with echo.
void input_line(std::string& buffer, int max);
template <std::size_t N>
void input_line(bb::PString<N>& buffer, int max) {
    std::string s;
    input_line(s, max < static_cast<int>(N) ? max : static_cast<int>(N));
    buffer = s;
}
void add_input_char(std::string& buffer, int max, std::uint8_t ch);
std::uint8_t filter_input_char(std::uint8_t ch);

void ask(std::string_view label, std::string_view prompt);
void read_command_line(int erase_width);
void erase_current_line(int extra);
void redisplay_prompt();
void force_redisplay();
void disconnect_warning();
// With a caller on line and no carrier: waits the grace (door().carrier_grace_ms,
// the sysop's LTLGRACE, 2 seconds by default), and when
// carrier is still gone ends the call (must_end), with "Carrier Lost ..."
// shown and logged in the modes that report it.
void end_call_if_carrier_lost();
void keyboard_time_expired();

// Keys from a text file the sysop feeds in (sysop key "Input from what file:").
bool input_file_open();
bool open_input_file(const std::string& path);
void close_input_file();

}  // namespace kit
