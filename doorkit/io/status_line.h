// The two status rows below the output window. Drawing comes with the
// sysop console; until then the rows stay as the window leaves them.
#pragma once

namespace kit {

void draw_status_line(int layout);
void init_status_line();
void remove_status_line();
void pad_to_column(int column);

}  // namespace kit
