#pragma once
// The terminal library (ncursesw with its terminfo part), loaded when a
// program first opens a terminal to draw on: a door that only plays to its
// caller never maps it, and it was a good part of the door's start. The
// renderer and the keyboard call it through curses(); nothing links it.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>

namespace platform {

// The calls and variables used, by their own names.
#define BB_CURSES_CALLS(X)                                                                                 \
    X(beep) X(clearok) X(curs_set) X(def_prog_mode) X(delscreen) X(doupdate) X(endwin) X(get_escdelay)     \
    X(has_colors) X(init_pair) X(keybound) X(keypad) X(leaveok) X(meta) X(mousemask) X(newterm) X(nodelay) \
    X(noecho) X(nonl) X(raw) X(reset_prog_mode) X(resize_term) X(scrollok) X(set_escdelay) X(set_term)     \
    X(setcchar) X(start_color) X(tigetstr) X(tiparm) X(wadd_wch) X(wclrtoeol) X(wmove) X(wnoutrefresh)
#define BB_CURSES_VARIABLES(X) X(COLORS) X(COLOR_PAIRS) X(COLS) X(LINES) X(curscr) X(stdscr)

struct CursesLib {
#define BB_CURSES_MEMBER(name) decltype(&::name) name = nullptr;
    BB_CURSES_CALLS(BB_CURSES_MEMBER)
    BB_CURSES_VARIABLES(BB_CURSES_MEMBER)   // the variables' addresses
#undef BB_CURSES_MEMBER
};

// Loads the library at the first call; false (and a note on standard error
// once) when it or one of its names is missing.
bool load_curses();

namespace detail {
extern CursesLib curses_lib;
}
// Only after load_curses() gave true.
inline const CursesLib& curses() { return detail::curses_lib; }

}  // namespace platform
