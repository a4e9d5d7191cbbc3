/*
 * Carries out DOS-style file calls with Linux system calls, using the file descriptor itself as
 * the handle. A call that takes a name first turns it into a path with resolve_dos_path. Each call
 * leaves through ok or fail, which set the shared last_error, so dos_error has to be read before
 * the next call.
 */
#include "platform/dos_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_path.h"

namespace platform {

namespace {

int last_error = 0;

// The bool calls use this as fail(...) == 0, which is always false: it records the code and gives
// their false result in one expression.
int fail(int err) {
    last_error = dos_error_from_errno(err);
    return -1;
}

template <typename T>
T ok(T v) {
    last_error = 0;
    return v;
}

}  // namespace

int dos_error_from_errno(int err) {
    const int code = dos_error_code(err);
    return code != 0 ? code : err;
}

int dos_error_code(int err) {
    switch (err) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST: return 5;
    default: return 0;
    }
}

int dos_error() { return last_error; }

int dos_open(std::string_view name, int access) {
    int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
    std::string path = resolve_dos_path(name);
    int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail(errno);
    struct stat st;
    // Linux lets a directory be opened for reading, so this check has to turn it away; opening one
    // for writing already fails above with EISDIR.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail(EACCES);
    }
    return ok(fd);
}

int dos_create(std::string_view name) {
    std::string path = resolve_dos_path(name);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return fail(errno);
    return ok(fd);
}

long dos_read(int handle, void* buf, std::size_t count) {
    for (;;) {
        ssize_t n = ::read(handle, buf, count);
        if (n >= 0) return ok(static_cast<long>(n));
        if (errno != EINTR) return fail(errno);
    }
}

long dos_write(int handle, const void* buf, std::size_t count) {
    if (count == 0) {
        struct stat st;
        if (::fstat(handle, &st) != 0) return fail(errno);
        if (!S_ISREG(st.st_mode)) return ok(0L);  // a device or pipe: nothing to cut
        // The cut can also extend: at position 100 a 500-byte file shrinks to 100 bytes, and after
        // a seek to 1000 a 200-byte file grows to 1000.
        off_t pos = ::lseek(handle, 0, SEEK_CUR);
        if (pos < 0 || ::ftruncate(handle, pos) != 0) return fail(errno);
        return ok(0L);
    }
    const char* p = static_cast<const char*>(buf);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(handle, p + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Once some bytes are out, an error ends the loop without being reported: 4096 written of
        // 8192 returns 4096 with dos_error 0. Callers have to compare the result with count.
        if (n < 0 && errno != ENOSPC && errno != EFBIG && errno != EDQUOT && done == 0)
            return fail(errno);
        break;  // the disk is full: a short write
    }
    return ok(static_cast<long>(done));
}

std::int64_t dos_seek(int handle, std::int64_t offset, int method) {
    int whence = method == 0 ? SEEK_SET : method == 1 ? SEEK_CUR : SEEK_END;
    off_t pos = ::lseek(handle, static_cast<off_t>(offset), whence);
    if (pos < 0) return fail(errno);
    return ok(static_cast<std::int64_t>(pos));
}

bool dos_close(int handle) {
    if (::close(handle) != 0) return fail(errno) == 0;
    return ok(true);
}

bool dos_delete(std::string_view name) {
    std::string path = resolve_dos_path(name);
    if (::unlink(path.c_str()) != 0) return fail(errno) == 0;
    return ok(true);
}

bool dos_rename(std::string_view from, std::string_view to) {
    std::string src = resolve_dos_path(from);
    std::string dst = resolve_dos_path(to);
    struct stat st;
    // Comes before the same-name shortcut, so that renaming a missing file to itself fails with 2
    // instead of succeeding.
    if (::lstat(src.c_str(), &st) != 0) return fail(errno) == 0;
    if (src == dst) return ok(true);  // a change of letter case only, or the same name
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0)
        return ok(true);
    if (errno != EINVAL && errno != ENOSYS) return fail(errno) == 0;
    // A file system without no-replace renames.
    if (::lstat(dst.c_str(), &st) == 0) return fail(EEXIST) == 0;
    if (::rename(src.c_str(), dst.c_str()) != 0) return fail(errno) == 0;
    return ok(true);
}

bool dos_exists(std::string_view name) {
    std::string path = resolve_dos_path(name);
    struct stat st;
    // Follows symbolic links, so a link whose target is gone counts as absent.
    if (::stat(path.c_str(), &st) != 0) return fail(errno) == 0;
    return ok(true);
}

}  // namespace platform
