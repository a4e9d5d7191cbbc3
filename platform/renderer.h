#pragma once
// The sysop's monitor: draws screen() on a terminal with ncursesw, CP437 to
// Unicode, PC colours, only the cells that changed. Without a terminal the
// screen is kept but not drawn (headless).
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// "" = the program's own terminal (standard input/output), else a tty path.
// Returns false (and stays headless) when there is no usable terminal.
// A terminal that hangs up later is dropped the same way: the program goes
// on headless. A resize is drawn anew at the next refresh.
// On success screen() is resized to terminal_rows(), the keyboard and mouse
// read from that terminal, and drawing happens before every blocking wait.
bool console_open(const std::string& tty_path);
// Restores the terminal and prints the last screen's text on it, so the
// last messages stay readable. Safe to call twice, from atexit and the
// fatal path.
void console_close();
// The same from a fatal-signal handler, signal-safe: the terminal's modes
// and the restore bytes taken at open, the last screen's text, then note.
void console_close_in_signal(std::string_view note = {});
bool console_is_headless();
int  terminal_rows();      // rows of the terminal (at least 25); 25 when none
// The terminal's size as it is now, a resize included; 25 x 80 when none.
// A terminal smaller than the screen shows the rows around the cursor
// (and the kept rows, below).
void terminal_size(int* rows, int* cols);
void renderer_refresh();   // draw what changed now; nothing when headless
void renderer_refresh_if_due();  // the same when the last draw is 50 ms old
// For a program that goes on whatever the terminal's size (the door): the
// screen rows first .. first + count - 1 (0-based, its status rows) stay on
// the terminal's last rows, the rows above them are shown around the
// cursor, and a terminal too small for all of them (or narrower than 80)
// says so on its first row. Count 0 (the default): the screen from its top.
void renderer_keep_rows(int first, int count);
void renderer_bell();      // the terminal's bell; nothing when headless
// The terminal's mouse reports on or off (off at open, so the sysop keeps
// the terminal's own selection until a program asks for the mouse).
// False when headless.
bool renderer_enable_mouse(bool on);
// Gives the terminal back for a while (a shell): its modes restored, its
// input no longer read or waited on, nothing drawn; resume takes it again
// and redraws everything.
void console_suspend();
void console_resume();

// CP437 <-> Unicode, as the PC's screen font shows the bytes (0x00-0x1F as
// the glyph set's faces, arrows and symbols). from: -1 when there is none.
char32_t cp437_to_unicode(unsigned char ch);
int cp437_from_unicode(char32_t u);

// For the keyboard and mouse: the open terminal's input bytes that wait
// now, at most size of them; 0 when none (or headless). Never blocks.
std::size_t renderer_read_bytes(char* buf, std::size_t size);
int  renderer_input_fd();  // -1 when headless
int  renderer_output_fd(); // -1 when headless
// Counts the terminals opened so far: key bindings made for one terminal
// are made again for the next.
unsigned renderer_open_count();

}  // namespace platform
