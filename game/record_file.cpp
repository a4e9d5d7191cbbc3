#include "game/record_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos_path.h"
#include "platform/runtime_error.h"

namespace game {

std::string resolve_data_name(std::string_view name) { return platform::resolve_dos_path(name); }

int dos_error_from_errno(int err) {
    switch (err) {
        case ENOENT: return 2;
        case ENOTDIR: return 3;
        case EMFILE:
        case ENFILE: return 4;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR: return 5;
        default: return err;
    }
}

namespace {
// False on failure, with errno set.
bool write_all(int fd, const std::uint8_t* in, std::size_t count, std::int64_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd, in + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool lock_fd(int fd, int kind) {
    while (::flock(fd, kind == 2 ? LOCK_EX : LOCK_SH) != 0)
        if (errno != EINTR) return false;
    return true;
}

// Makes the rename itself survive a crash; without it the old file comes
// back, which is still a whole file.
void sync_directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) return;
    ::fsync(d);
    ::close(d);
}
}  // namespace

void file_failure(int runtime_error_code) { platform::raise_runtime_error(runtime_error_code); }

RecordFile::~RecordFile() { close(); }

RecordFile::RecordFile(RecordFile&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)), lock_(o.lock_) {
    o.fd_ = -1;
    o.lock_ = 0;
}

RecordFile& RecordFile::operator=(RecordFile&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = o.fd_;
        path_ = std::move(o.path_);
        lock_ = o.lock_;
        o.fd_ = -1;
        o.lock_ = 0;
    }
    return *this;
}

bool RecordFile::open(std::string_view name, bool create, int* error) {
    close();
    path_ = resolve_data_name(name);
    int flags = O_RDWR | O_CLOEXEC;
    if (create) flags |= O_CREAT;
    fd_ = ::open(path_.c_str(), flags, 0666);
    if (fd_ < 0) {
        if (error) *error = dos_error_from_errno(errno);
        return false;
    }
    struct stat st{};
    if (::fstat(fd_, &st) == 0 && !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        if (error) *error = 5;
        return false;
    }
    return true;
}

void RecordFile::close() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the flock
    fd_ = -1;
    lock_ = 0;
}

void RecordFile::lock_shared() {
    if (!lock_fd(fd_, 1)) file_failure(5);
    lock_ = 1;
    relock_if_replaced();
}

void RecordFile::lock_exclusive() {
    if (!lock_fd(fd_, 2)) file_failure(5);
    lock_ = 2;
    relock_if_replaced();
}

void RecordFile::relock_if_replaced() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct stat held{}, named{};
        if (::fstat(fd_, &held) != 0) file_failure(100);
        if (::stat(path_.c_str(), &named) == 0 && held.st_ino == named.st_ino && held.st_dev == named.st_dev)
            return;
        const int kind = lock_;
        ::close(fd_);
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) file_failure(dos_error_from_errno(errno));
        if (!lock_fd(fd_, kind)) file_failure(5);
    }
    file_failure(5);
}

std::int64_t RecordFile::byte_size() const {
    struct stat st{};
    if (::fstat(fd_, &st) != 0) file_failure(100);
    return static_cast<std::int64_t>(st.st_size);
}

std::int64_t RecordFile::record_count(std::size_t record_size) const {
    return byte_size() / static_cast<std::int64_t>(record_size);
}

void RecordFile::read_bytes(std::int64_t offset, std::size_t count, std::uint8_t* out) const {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) file_failure(100);
        done += static_cast<std::size_t>(n);
    }
}

void RecordFile::read_record(std::int64_t index, std::size_t record_size, std::uint8_t* out) const {
    read_bytes(index * static_cast<std::int64_t>(record_size), record_size, out);
}

void RecordFile::write_record(std::int64_t index, std::size_t record_size, const std::uint8_t* in) const {
    if (!write_all(fd_, in, record_size, index * static_cast<std::int64_t>(record_size))) file_failure(101);
}

void RecordFile::replace_contents(const std::uint8_t* bytes, std::size_t count) {
    std::string tmp = path_ + ".XXXXXX";
    const int t = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (t < 0) file_failure(dos_error_from_errno(errno));
    const auto give_up = [&](int code) {
        ::close(t);
        ::unlink(tmp.c_str());
        file_failure(code);
    };
    struct stat st{};
    if (::fstat(fd_, &st) == 0) ::fchmod(t, st.st_mode & 07777);  // else the copy keeps the default mode
    // The new file is locked before its name appears, so a node that opens
    // it after the rename waits for us; and it is on disk before the rename,
    // so a crash leaves the old file or the whole new one, never an empty one.
    if (lock_ != 0 && !lock_fd(t, lock_)) give_up(5);
    if (!write_all(t, bytes, count, 0)) give_up(101);
    if (::fsync(t) != 0) give_up(101);
    if (::rename(tmp.c_str(), path_.c_str()) != 0) give_up(dos_error_from_errno(errno));
    sync_directory_of(path_);
    // Waiters on the old file get it once it is closed, see it replaced and
    // reopen by name, where our lock holds them.
    ::close(fd_);
    fd_ = t;
}

}  // namespace game
