#include "platform/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "platform/settings.h"

namespace platform {

namespace {
constexpr int printers = 3;
// How long a printer may refuse data before it counts as timed out.
constexpr int busy_timeout_ms = 2000;

std::array<int, printers> fds = {-1, -1, -1};
bool scripted = false;
std::array<std::string, printers> script_out;
std::array<int, printers> script_fail = {-1, -1, -1};

int open_printer(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // A missing file is a print-to-file target; a missing device stays missing.
    if (fd < 0 && errno == ENOENT && std::string_view(path).substr(0, 5) != "/dev/")
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0644);
    return fd;
}
}  // namespace

bool printer_write(int n, std::uint8_t ch) {
    if (n < 1 || n > printers) return false;
    int i = n - 1;
    if (scripted) {
        if (script_fail[i] == 0) return false;
        if (script_fail[i] > 0) --script_fail[i];
        script_out[i].push_back(static_cast<char>(ch));
        return true;
    }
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
            if (::poll(&p, 1, busy_timeout_ms) > 0 && (p.revents & POLLOUT)) continue;
        }
        ::close(fds[i]);
        fds[i] = -1;
        return false;
    }
}

void printer_close_all() {
    for (int& fd : fds) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void printer_use_script() {
    printer_close_all();
    scripted = true;
    printer_script_clear();
}

void printer_use_devices() {
    scripted = false;
    printer_script_clear();
}

std::string printer_script_output(int n) {
    if (n < 1 || n > printers) return {};
    return script_out[n - 1];
}

void printer_script_fail_after(int n, int chars) {
    if (n >= 1 && n <= printers) script_fail[n - 1] = chars;
}

void printer_script_clear() {
    for (auto& s : script_out) s.clear();
    script_fail = {-1, -1, -1};
}

}  // namespace platform
