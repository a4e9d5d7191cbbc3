// The two status rows below the output window: who is on, the call's flags
// and time, and on Home, PgUp and PgDn the key help, the conference row and
// the caller's details. All of it is written by the window writer, never
// mirrored to the caller.
#pragma once

namespace kit {

// Layouts: 0 the caller and the call, 1 the sysop's keys, 2 conferences,
// 3 the caller's phones, expiry and comments.
void draw_status_line(int layout);
void init_status_line();
void remove_status_line();
// Spaces up to the column; a cursor already past it moves back to it.
void pad_to_column(int column);

}  // namespace kit
