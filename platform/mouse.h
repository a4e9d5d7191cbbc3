#pragma once
// The mouse driver (int 33h, functions 0, 3, 4) on a virtual pointer in
// pixels (cell x 8, 640 x rows*8). The terminal's mouse reports move it by
// their relative motion; function 4 puts it anywhere.
namespace platform {

bool mouse_reset(int* buttons);                    // fn 0: present? buttons = 2
void mouse_status(int* x, int* y, int* buttons);   // fn 3: bit 0 left, 1 right, 2 middle
void mouse_set_position(int x, int y);             // fn 4

// Scripted mouse for tests.
void mouse_use_script();
void mouse_use_terminal();
void mouse_script_move(int dx, int dy);   // pixels
void mouse_script_buttons(int b);

// From the terminal's reports: the pointer is at cell (col, row), buttons
// pressed (bits as above). A press seen between two status reads is reported
// once even if already released.
void mouse_feed_report(int col, int row, int buttons);

}  // namespace platform
