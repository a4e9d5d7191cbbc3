// Watches the calls that make a replaced file durable: the flushes and the
// renames, in the order they happen, and can make a rename fail, raise a
// signal at a flush or stop a write part-way; counts the bytes read. The definitions below stand in
// for the C library's in the test program, so include this header in exactly
// one of its sources.
#pragma once
#include <dlfcn.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

namespace fstrace {

struct State {
    bool on = false;
    std::vector<std::string> calls;  // "fsync INODE", "rename TO"
    int rename_error = 0;            // a rename fails with this errno
    int signal_at_fsync = 0;         // raised at the next flush of a file
    long write_budget = -1;          // bytes pwrite still puts down before it fails; -1 no limit
    int write_error = 0;             // the errno of that failure
    long bytes_read = 0;             // by pread or a mapping of a file
};

inline State& state() {
    static State s;
    return s;
}

inline void start() {
    state() = State{};
    state().on = true;
}

// The next pwrite calls put down `bytes` more in all, then one fails with
// `err` and writes run normally again: a disk that fills in the middle of
// a write and has the room back for what is written over it again.
inline void cut_writes_after(long bytes, int err) {
    state().write_budget = bytes;
    state().write_error = err;
}
inline void stop() { state() = State{}; }

inline std::string inode_of_path(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? std::to_string(st.st_ino) : "?";
}

inline std::string base_name(const char* path) {
    std::string p = path;
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Position of the first call equal to `call`, or -1.
inline long position(const std::string& call) {
    const auto& c = state().calls;
    const auto it = std::find(c.begin(), c.end(), call);
    return it == c.end() ? -1 : static_cast<long>(it - c.begin());
}

// True when `path`'s present file was flushed before it got its name.
inline bool flushed_before_rename(const std::string& path) {
    const long flush = position("fsync " + inode_of_path(path));
    const long rename = position("rename " + base_name(path.c_str()));
    return flush >= 0 && rename >= 0 && flush < rename;
}

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

inline void note_flush(int fd) {
    if (!state().on) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        state().calls.push_back("fsync " + std::to_string(st.st_ino));
        if (const int sig = state().signal_at_fsync) {
            state().signal_at_fsync = 0;
            std::raise(sig);
        }
    }
}

inline bool rename_refused(const char* to) {
    if (!state().on) return false;
    state().calls.push_back("rename " + base_name(to));
    if (state().rename_error == 0) return false;
    errno = state().rename_error;
    return true;
}

}  // namespace fstrace

extern "C" int fsync(int fd) {
    fstrace::note_flush(fd);
    return fstrace::real<int (*)(int)>("fsync")(fd);
}

extern "C" int fdatasync(int fd) {
    fstrace::note_flush(fd);
    return fstrace::real<int (*)(int)>("fdatasync")(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    if (fstrace::rename_refused(to)) return -1;
    return fstrace::real<int (*)(const char*, const char*)>("rename")(from, to);
}

extern "C" int renameat(int fd1, const char* from, int fd2, const char* to) noexcept {
    if (fstrace::rename_refused(to)) return -1;
    return fstrace::real<int (*)(int, const char*, int, const char*)>("renameat")(fd1, from, fd2, to);
}

extern "C" int renameat2(int fd1, const char* from, int fd2, const char* to, unsigned flags) noexcept {
    if (fstrace::rename_refused(to)) return -1;
    return fstrace::real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(fd1, from, fd2, to, flags);
}

extern "C" ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
    const ssize_t n = fstrace::real<ssize_t (*)(int, void*, size_t, off_t)>("pread")(fd, buf, count, offset);
    if (fstrace::state().on && n > 0) fstrace::state().bytes_read += n;
    return n;
}

extern "C" void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) noexcept {
    void* p = fstrace::real<void* (*)(void*, size_t, int, int, int, off_t)>("mmap")(addr, length, prot, flags, fd, offset);
    if (fstrace::state().on && fd >= 0 && p != MAP_FAILED) fstrace::state().bytes_read += static_cast<long>(length);
    return p;
}

extern "C" ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
    const auto real_pwrite = fstrace::real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    auto& s = fstrace::state();
    if (!s.on || s.write_budget < 0) return real_pwrite(fd, buf, count, offset);
    if (s.write_budget == 0) {
        s.write_budget = -1;
        errno = s.write_error;
        return -1;
    }
    const ssize_t n = real_pwrite(fd, buf, std::min(count, static_cast<size_t>(s.write_budget)), offset);
    if (n > 0) s.write_budget -= n;
    return n;
}
