#pragma once
// The mouse driver (int 33h, functions 0, 3, 4) on a virtual pointer in
// pixels (cell x 8, 640 x rows*8). The terminal's mouse reports move it by
// their relative motion; function 4 puts it anywhere.
namespace platform {

bool mouse_reset(int* buttons);                    // fn 0: present? buttons = 2
void mouse_status(int* x, int* y, int* buttons);   // fn 3: bit 0 left, 1 right, 2 middle
void mouse_set_position(int x, int y);             // fn 4

class PointerDevice {
public:
    virtual ~PointerDevice() = default;
    virtual bool enable() = 0;   // function 0: reports on; false when there is no mouse
    virtual void poll() = 0;     // takes pending reports in; never blocks
};
// Installed with the other devices (platform/devices.h); by default the
// terminal's mouse reports.

// The driver's inputs: relative motion in pixels, the buttons held now.
void mouse_move_by(int dx, int dy);
void mouse_feed_buttons(int buttons);

// From the terminal's reports: the pointer is at cell (col, row), buttons
// pressed (bits as above). A press seen between two status reads is reported
// once even if already released.
void mouse_feed_report(int col, int row, int buttons);

}  // namespace platform
