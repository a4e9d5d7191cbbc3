#include "tools/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstring>

namespace tools {

namespace {

std::string why() { return std::strerror(errno); }

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The temporary file of a write in progress, removed if a signal ends the
// program before the rename.
char g_pending_tmp[4096];

extern "C" void remove_pending_and_die(int sig) {
    if (g_pending_tmp[0] != '\0') ::unlink(g_pending_tmp);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

class PendingTmp {
public:
    explicit PendingTmp(const std::string& tmp) {
        if (tmp.size() >= sizeof g_pending_tmp) return;
        std::memcpy(g_pending_tmp, tmp.c_str(), tmp.size() + 1);
        for (int i = 0; i < 3; ++i) old_[i] = std::signal(kSignals[i], remove_pending_and_die);
    }
    ~PendingTmp() {
        for (int i = 0; i < 3; ++i)
            if (old_[i] != SIG_ERR) std::signal(kSignals[i], old_[i]);
        g_pending_tmp[0] = '\0';
    }
    PendingTmp(const PendingTmp&) = delete;
    PendingTmp& operator=(const PendingTmp&) = delete;

private:
    static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
    void (*old_[3])(int) = {SIG_ERR, SIG_ERR, SIG_ERR};
};

}  // namespace

std::string read_file(const std::string& path) {
    const bool stdin_ = path == "-";
    const int fd = stdin_ ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const std::string name = stdin_ ? "standard input" : path;
    if (fd < 0) throw ToolError(name + ": cannot open: " + why());
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const std::string reason = why();
            if (!stdin_) ::close(fd);
            throw ToolError(name + ": cannot read: " + reason);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    if (!stdin_) ::close(fd);
    return out;
}

void write_file_atomic(const std::string& path, std::string_view bytes) {
    if (path == "-") {
        if (!write_all(STDOUT_FILENO, bytes)) throw ToolError("standard output: cannot write: " + why());
        return;
    }
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) throw ToolError(path + ": not a file name");
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    // Renaming over a device or a directory would replace it, not fill it.
    if (exists && !S_ISREG(st.st_mode)) throw ToolError(path + ": not a regular file");
    std::string tmp = dir + "/." + base + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) throw ToolError(path + ": cannot create a temporary file in " + dir + ": " + why());
    const PendingTmp pending(tmp);
    auto fail = [&](const std::string& what) {
        const std::string reason = why();
        ::close(fd);
        ::unlink(tmp.c_str());
        throw ToolError(path + ": " + what + ": " + reason);
    };
    mode_t mode = 0;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0) fail("cannot set the permissions of " + tmp);
    if (!write_all(fd, bytes)) fail("cannot write " + tmp);
    if (::fsync(fd) != 0) fail("cannot flush " + tmp);
    if (::close(fd) != 0) {
        const std::string reason = why();
        ::unlink(tmp.c_str());
        throw ToolError(path + ": cannot write " + tmp + ": " + reason);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const std::string reason = why();
        ::unlink(tmp.c_str());
        throw ToolError(path + ": cannot replace: " + reason);
    }
}

bool same_file(const std::string& a, const std::string& b) {
    if (a == "-" || b == "-") return false;
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace tools
