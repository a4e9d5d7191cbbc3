#pragma once
// A real terminal for the device tests: a pty whose slave the renderer
// opens, with the test on the master side typing bytes and draining output.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/renderer.h"
#include "platform/wait.h"
#include "tests/support/devices.h"
#include "tests/support/wait_reset.h"

class PtyTerminal {
public:
    explicit PtyTerminal(const char* term = "xterm-256color", int rows = 25) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        slave_ = ptsname(master_);
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = 80;
        ioctl(master_, TIOCSWINSZ, &ws);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        setenv("TERM", term, 1);
        unsetenv("LINES");
        unsetenv("COLUMNS");
        bbtest::use_real_clock();
        bbtest::wait_reset();
        open_ = platform::console_open(slave_);
        drain();
    }
    ~PtyTerminal() {
        platform::console_close();
        drain();
        if (master_ >= 0) close(master_);
    }
    bool ok() const { return open_; }
    const char* slave_path() const { return slave_; }

    // The terminal goes away: its emulator closes, the line hangs up.
    void hang_up() {
        drain();
        if (master_ >= 0) close(master_);
        master_ = -1;
    }
    // The emulator's window changes size, and the program is told.
    void resize(int rows, int cols) {
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
        ioctl(master_, TIOCSWINSZ, &ws);
        raise(SIGWINCH);
    }

    void type(std::string_view bytes) {
        drain();
        (void)!write(master_, bytes.data(), bytes.size());
        // The bytes have to cross the pty before the terminal input sees them.
        const std::int64_t end = platform::monotonic_ms() + 2000;
        while (platform::monotonic_ms() < end && !platform::wait_fd_was_ready(platform::renderer_input_fd())) {
            platform::wait_for_input(50);
            drain();
        }
    }
    // Bytes typed without waiting for the program to see them (a shell
    // that has the terminal reads them itself).
    void send(std::string_view bytes) { (void)!write(master_, bytes.data(), bytes.size()); }
    // Everything the program wrote to the terminal since the last drain.
    std::string drain() {
        std::string got;
        char buf[4096];
        for (;;) {
            if (master_ < 0) break;
            ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        output_ += got;
        return got;
    }
    const std::string& output() const { return output_; }

private:
    int master_ = -1;
    const char* slave_ = nullptr;
    bool open_ = false;
    std::string output_;
};
