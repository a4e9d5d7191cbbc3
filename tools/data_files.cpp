/*
 * Reads and writes whole files for the data tool and words the failures of the record module.
 * Reading a data file and replacing one take the record module's locks, shared and exclusive, so
 * the tool and a running game wait for each other. A write goes to a temporary file that takes the
 * target's place only at commit, and a signal handler removes that file if the program is
 * interrupted. The handler and PendingTmp share one global path, so only one such write may be in
 * progress at a time.
 */
#include "tools/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

#include "records/record_file.h"

namespace tools {

namespace {

// write may take only part of the bytes, so the loop drops what was taken and goes on. On false,
// errno still tells the caller why.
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
    // Restoring the default action and raising again lets the process end by the signal itself, so
    // the parent sees the true cause.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

class PendingTmp {
public:
    explicit PendingTmp(const std::string& tmp) {
        // A path too long for the buffer gets no handlers; old_ then keeps SIG_ERR and the
        // destructor restores nothing.
        if (tmp.size() >= sizeof g_pending_tmp) return;
        // Copied before the handlers are installed, so that they find a complete path.
        std::memcpy(g_pending_tmp, tmp.c_str(), tmp.size() + 1);
        for (int i = 0; i < 3; ++i) old_[i] = std::signal(kSignals[i], remove_pending_and_die);
    }
    // The old handlers come back before the path is cleared, so ours never runs on a half-changed
    // name.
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

// What a failure of the record-file module says in brainq's words.
std::string failure_message(const records::Failure& w) {
    const std::string reason = w.err == 0 ? "unexpected end of file" : std::strerror(w.err);
    const std::string& file = w.file;
    const std::size_t slash = file.rfind('/');
    // "a/B.DAT" gives "a", "/B.DAT" gives "/" and "B.DAT" gives ".".
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : file.substr(0, slash));
    std::string what;
    if (w.operation == "create")
        what = "cannot create a temporary file in " + dir;
    else if (w.operation == "chmod")
        what = "cannot set the permissions of " + file;
    else if (w.operation == "write")
        what = file == w.target ? "cannot write" : "cannot write " + file;
    else if (w.operation == "flush")
        what = "cannot flush " + file;
    else if (w.operation == "rename")
        what = "cannot replace";
    else if (w.operation == "lock")
        what = "cannot lock";
    else if (w.operation == "open")
        what = "cannot open";
    else
        what = "cannot read";
    // A full disk while writing X.DAT itself reads "X.DAT: cannot write: No space left on device";
    // for another file its name is added after "cannot write".
    return w.target + ": " + what + ": " + reason;
}

std::string read_file(const std::string& path) {
    const bool stdin_ = path == "-";
    const int fd = stdin_ ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const std::string name = stdin_ ? "standard input" : path;
    if (fd < 0) records::fail("open", name, errno, false);
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close may change errno.
            const int err = errno;
            if (!stdin_) ::close(fd);
            records::fail("read", name, err, false);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    if (!stdin_) ::close(fd);
    return out;
}

std::string read_data_file(const std::string& path) {
    struct stat st {};
    // Standard input, pipes and missing files take the plain path without a lock; read_file then
    // reports a missing one.
    if (path == "-" || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return read_file(path);
    std::string out;
    records::RecordFile f;
    if (const int err = f.open_path(path, records::Access::lock_only)) records::fail("open", path, err, false);
    f.lock_shared();
    // The size is taken under the lock, so it matches the bytes read next even if a writer was
    // busy before.
    out.resize(static_cast<std::size_t>(f.byte_size()));
    f.read_bytes(0, out.size(), reinterpret_cast<std::uint8_t*>(out.data()));
    return out;
}

void write_file_atomic(const std::string& path, std::string_view bytes) {
    // Standard output cannot be replaced as a whole, so a failure here may leave part of the bytes
    // written.
    if (path == "-") {
        if (!write_all(STDOUT_FILENO, bytes)) records::fail("write", "standard output", errno, true);
        return;
    }
    const std::size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // A path that ends in a slash, such as "out/", leaves no name.
    if (base.empty()) throw ToolError(path + ": not a file name");
    struct stat st {};
    // Renaming over a device or a directory would replace it, not fill it.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) throw ToolError(path + ": not a regular file");
    // The same exclusive lock as the door's: a game that is writing finishes
    // first, and a game that comes later waits for the new file.
    records::RecordFile existing;
    std::optional<records::Replacement> next;
    const std::string temp_name = "." + base + ".XXXXXX";
    if (const int err = existing.open_path(path, records::Access::lock_only); err == 0) {
        existing.lock_exclusive();
        next.emplace(existing, temp_name);
    } else if (err == ENOENT) {
        // With no file there yet, there is nothing to lock.
        next.emplace(path, temp_name);
    } else {
        records::fail("open", path, err, false);
    }
    // Destroyed before next, so the signal handlers are back to the old ones by the time the
    // replacement object goes away.
    const PendingTmp pending(next->temp_path());
    next->append(bytes.data(), bytes.size());
    next->commit();
}

// Compares device and inode, so links and different spellings of one path are recognised. If
// either file cannot be examined the answer is false, as for an output not yet created.
bool same_file(const std::string& a, const std::string& b) {
    if (a == "-" || b == "-") return false;
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace tools
