#include "platform/mouse.h"

#include <algorithm>

#include "platform/device_slots.h"
#include "platform/keyboard.h"
#include "platform/renderer.h"
#include "platform/text_screen.h"

namespace platform {

namespace {
int px = 320, py = 100;
int down = 0;       // buttons held now
int latched = 0;    // pressed since the last status read
int last_col = -1, last_row = -1;

int max_x() { return TextScreen::cols * 8 - 1; }
int max_y() { return screen().rows() * 8 - 1; }

void clamp_pointer() {
    px = std::clamp(px, 0, max_x());
    py = std::clamp(py, 0, max_y());
}

void press(int b) {
    latched |= b & ~down;
    down = b;
}

class TerminalPointer : public PointerDevice {
public:
    bool enable() override { return renderer_enable_mouse(true); }
    void poll() override { keyboard_pump(); }
};

TerminalPointer terminal_pointer;
PointerDevice* device = &terminal_pointer;
}  // namespace

bool mouse_reset(int* buttons) {
    bool present = device->enable();
    px = (max_x() + 1) / 2;
    py = (max_y() + 1) / 2;
    down = latched = 0;
    if (buttons) *buttons = present ? 2 : 0;
    return present;
}

void mouse_status(int* x, int* y, int* buttons) {
    device->poll();
    if (x) *x = px;
    if (y) *y = py;
    if (buttons) *buttons = down | latched;
    latched = 0;
}

void mouse_set_position(int x, int y) {
    px = x;
    py = y;
    clamp_pointer();
}

void slots::plug_pointer(PointerDevice* p) {
    device = p ? p : &terminal_pointer;
    down = latched = 0;
    px = 320;
    py = 100;
    last_col = last_row = -1;
}

void mouse_move_by(int dx, int dy) {
    px += dx;
    py += dy;
    clamp_pointer();
}

void mouse_feed_buttons(int b) { press(b & 7); }

void mouse_feed_report(int col, int row, int buttons) {
    // The terminal tells where the pointer is; the driver's pointer moves by
    // the change, so a program can recentre it and read motion. A report
    // off the screen (a terminal wider than ours, or garbage) counts as its
    // edge, which also keeps the arithmetic small.
    col = std::clamp(col, 0, TextScreen::cols - 1);
    row = std::clamp(row, 0, screen().rows() - 1);
    if (last_col >= 0) {
        px += (col - last_col) * 8;
        py += (row - last_row) * 8;
        clamp_pointer();
    }
    last_col = col;
    last_row = row;
    press(buttons & 7);
}

}  // namespace platform
