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
    while (::flock(fd_, LOCK_SH) != 0) {
        if (errno != EINTR) file_failure(5);
    }
    lock_ = 1;
    relock_if_replaced();
}

void RecordFile::lock_exclusive() {
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) file_failure(5);
    }
    lock_ = 2;
    relock_if_replaced();
}

void RecordFile::unlock() {
    if (fd_ >= 0 && lock_ != 0) ::flock(fd_, LOCK_UN);
    lock_ = 0;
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
        while (::flock(fd_, kind == 2 ? LOCK_EX : LOCK_SH) != 0) {
            if (errno != EINTR) file_failure(5);
        }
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

namespace {
void write_all(int fd, const std::uint8_t* in, std::size_t count, std::int64_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd, in + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) file_failure(101);
        done += static_cast<std::size_t>(n);
    }
}
}  // namespace

void RecordFile::write_record(std::int64_t index, std::size_t record_size, const std::uint8_t* in) const {
    write_all(fd_, in, record_size, index * static_cast<std::int64_t>(record_size));
}

void RecordFile::replace_contents(const std::uint8_t* bytes, std::size_t count) {
    std::string tmp = path_ + ".XXXXXX";
    const int t = ::mkstemp(tmp.data());
    if (t < 0) file_failure(dos_error_from_errno(errno));
    struct stat st{};
    if (::fstat(fd_, &st) == 0 && ::fchmod(t, st.st_mode & 07777) != 0) {
        // the copy keeps the default mode
    }
    write_all(t, bytes, count, 0);
    if (::rename(tmp.c_str(), path_.c_str()) != 0) {
        const int err = errno;
        ::close(t);
        ::unlink(tmp.c_str());
        file_failure(dos_error_from_errno(err));
    }
    // Keep the lock across the swap: lock the new file before letting the
    // old one go, so waiters on the old file see it replaced and reopen.
    const int kind = lock_;
    if (kind != 0) ::flock(t, kind == 2 ? LOCK_EX : LOCK_SH);
    ::fcntl(t, F_SETFD, FD_CLOEXEC);
    ::close(fd_);
    fd_ = t;
}

}  // namespace game
