/*
 * Sends single characters to one of three printers through a replaceable device. The built-in
 * device opens a printer's path at its first character and keeps the descriptor for later ones. A
 * failed write closes it, so the next character looks the path up and opens it again.
 */
#include "platform/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "platform/device_slots.h"
#include "platform/settings.h"

namespace platform {

namespace {
constexpr int printers = printer_count;
// How long a printer may refuse data before it counts as timed out.
constexpr int busy_timeout_ms = 2000;

std::array<int, printers> fds = {-1, -1, -1};

int open_printer(const std::string& path) {
    // Non-blocking, so a busy printer makes write fail with EAGAIN and the wait is left to poll,
    // which has a limit.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // A missing file is a print-to-file target; a missing device stays missing.
    if (fd < 0 && errno == ENOENT && std::string_view(path).substr(0, 5) != "/dev/")
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0644);
    return fd;
}

bool write_device(int n, std::uint8_t ch) {
    // The caller has checked the range: printer 3 uses fds[2].
    int i = n - 1;
    if (fds[i] < 0) {
        std::string path = printer_path(n);
        if (path.empty()) return false;
        fds[i] = open_printer(path);
        if (fds[i] < 0) return false;
    }
    for (;;) {
        ssize_t w = ::write(fds[i], &ch, 1);
        if (w == 1) return true;
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fds[i], POLLOUT, 0};
            // Room again means another try with the same character; a time-out or an error without
            // POLLOUT falls through to the close.
            if (::poll(&p, 1, busy_timeout_ms) > 0 && (p.revents & POLLOUT)) continue;
        }
        ::close(fds[i]);
        fds[i] = -1;
        return false;
    }
}

void close_devices() {
    for (int& fd : fds) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

class DevicePrinters : public PrinterDevice {
public:
    bool write(int n, std::uint8_t ch) override { return write_device(n, ch); }
    void close_all() override { close_devices(); }
};

DevicePrinters device_printers;
PrinterDevice* device = &device_printers;

}  // namespace

bool printer_write(int n, std::uint8_t ch) {
    if (n < 1 || n > printers) return false;
    return device->write(n, ch);
}

void printer_close_all() { device->close_all(); }

// The pointer is kept, not owned, so the device must outlive its use here; null brings back the
// built-in one.
void slots::plug_printers(PrinterDevice* p) {
    close_devices();
    device = p ? p : &device_printers;
}

}  // namespace platform
