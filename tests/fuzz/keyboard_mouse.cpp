// The terminal key and mouse decoder on whatever the sysop's terminal sends:
// the bytes cross a real pty into the renderer's terminal input, and the
// keyboard and mouse read them as the door does. No burst gives more keys
// than it has bytes, and the pointer stays on the virtual screen.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <ncursesw/curses.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tests/support/devices.h"
#include "fuzz_check.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/renderer.h"
#include "platform/text_screen.h"
#include "platform/wait.h"
#include "tests/support/wait_reset.h"

namespace {

int master = -1;
std::size_t bytes_sent = 0;
std::size_t keys_read = 0;

void drain_output() {
    char buf[4096];
    while (read(master, buf, sizeof buf) > 0) {
    }
}

int waiting_input() {
    int n = 0;
    return ioctl(platform::renderer_input_fd(), FIONREAD, &n) == 0 ? n : 0;
}

void read_keys() {
    while (platform::key_available()) {
        platform::read_key();
        ++keys_read;
    }
}

// Opened at the first input, once libFuzzer has its signal handlers: the
// renderer then leaves them alone (and libFuzzer sees a hang as one).
void open_terminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) std::abort();
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ioctl(master, TIOCSWINSZ, &ws);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    setenv("TERM", "xterm-256color", 1);
    bbtest::use_real_clock();
    bbtest::wait_reset();
    bbtest::keyboard_use_terminal();
    bbtest::mouse_use_terminal();
    if (!platform::console_open(ptsname(master))) std::abort();
    int buttons = 0;
    if (!platform::mouse_reset(&buttons)) std::abort();
    // A burst is whole in the pty before it is read: no need to wait long
    // for the rest of an escape sequence.
    set_escdelay(5);
    drain_output();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1024) return 0;  // well inside the pty's input buffer
    static const bool opened = (open_terminal(), true);
    (void)opened;
    drain_output();
    std::size_t put = 0;
    while (put < size) {
        const ssize_t n = write(master, data + put, size - put);
        if (n <= 0) break;
        put += static_cast<std::size_t>(n);
    }
    bytes_sent += put;
    // The pty hands the bytes over on its own time; wait for all of them.
    for (int tries = 0; tries < 200 && waiting_input() < static_cast<int>(put); ++tries) {
        pollfd p{platform::renderer_input_fd(), POLLIN, 0};
        poll(&p, 1, 1);
    }
    do {
        read_keys();
        drain_output();
    } while (waiting_input() > 0);
    read_keys();
    FUZZ_CHECK(keys_read <= bytes_sent);

    int x = -1, y = -1, buttons = -1;
    platform::mouse_status(&x, &y, &buttons);
    FUZZ_CHECK(x >= 0 && x < platform::TextScreen::cols * 8);
    FUZZ_CHECK(y >= 0 && y < platform::screen().rows() * 8);
    FUZZ_CHECK(buttons >= 0 && buttons <= 7);
    return 0;
}
