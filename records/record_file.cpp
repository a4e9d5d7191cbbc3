#include "records/record_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <cerrno>
#include <vector>

#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/runtime_error.h"

namespace records {

namespace {

// Whether a write up to `end` passes the file-size limit. The kernel would
// write up to the limit and refuse the rest with SIGXFSZ, whose default
// ends the program with the write half done, so such a write is refused
// whole before it starts.
bool past_size_limit(std::int64_t end) {
    struct rlimit lim {};
    if (::getrlimit(RLIMIT_FSIZE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return false;
    return static_cast<std::uint64_t>(end) > static_cast<std::uint64_t>(lim.rlim_cur);
}

// 0, or the errno of the failed write; `written` gets the bytes that are
// down, from the first on.
int write_all(int fd, const std::uint8_t* in, std::size_t count, std::int64_t offset,
              std::size_t* written = nullptr) {
    std::size_t done = 0;
    int err = 0;
    if (past_size_limit(offset + static_cast<std::int64_t>(count))) err = EFBIG;
    while (err == 0 && done < count) {
        const ssize_t n = ::pwrite(fd, in + done, count - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        else if (n == 0) err = ENOSPC;
        else done += static_cast<std::size_t>(n);
    }
    if (written) *written = done;
    return err;
}

bool flock_retrying(int fd, int kind) {
    while (::flock(fd, kind == 2 ? LOCK_EX : LOCK_SH) != 0)
        if (errno != EINTR) return false;
    return true;
}

int open_flags(Access how) {
    switch (how) {
        case Access::read_write: return O_RDWR;
        case Access::create: return O_RDWR | O_CREAT;
        case Access::lock_only: return O_RDONLY | O_NONBLOCK;  // a FIFO must not hold us up
    }
    return O_RDWR;
}

int open_retrying(const std::string& path, int flags) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string in_directory(const std::string& dir, std::string_view name) {
    return dir == "." ? std::string(name) : (dir == "/" ? "/" : dir + "/") + std::string(name);
}

// The file a path finally names: symbolic links followed, the directories
// kept as written so reports show the names the sysop knows.
std::string link_target(const std::string& path) {
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        char buf[4096];
        const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf - 1);
        if (n <= 0) return p;
        const std::string to(buf, static_cast<std::size_t>(n));
        p = to[0] == '/' ? to : in_directory(directory_of(p), to);
    }
    return p;
}

// Makes the rename itself survive a crash; without it the old file comes
// back, which is still a whole file.
void sync_directory(const std::string& dir) {
    const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) return;
    ::fsync(d);
    ::close(d);
}

// The entry of the directory open as dir_fd that a DOS program opening
// `name` gets, as platform::match_in_directory finds it: the name itself
// when it is there, else the first in byte order equal to it ignoring
// ASCII case, else none (empty); read in one listing of the handle, which
// tells both. False when the listing fails.
bool spelling_in(int dir_fd, std::string_view name, std::string* out) {
    const auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    const auto same = [&](std::string_view a) {
        if (a.size() != name.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (fold(a[i]) != fold(name[i])) return false;
        return true;
    };
    alignas(8) char buf[16384];
    std::string best;
    for (;;) {
        const ssize_t got = ::getdents64(dir_fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* e = reinterpret_cast<const struct dirent64*>(buf + at);
            at += e->d_reclen;
            const std::string_view n = e->d_name;
            if (n == name) {
                *out = std::string(name);
                return true;
            }
            if (same(n) && (best.empty() || n < best)) best = n;
        }
    }
    *out = best;
    return true;
}

}  // namespace

RecordError::RecordError(Failure what, int code, std::uintptr_t address)
    : platform::RuntimeError(code, address), failure(std::move(what)) {}

const Failure& failure_of(const platform::RuntimeError& e) {
    static const Failure none;
    const auto* r = dynamic_cast<const RecordError*>(&e);
    return r ? r->failure : none;
}

int runtime_error_number(int err, bool writing) {
    const int dos = platform::dos_error_code(err);
    return dos != 0 ? dos : (writing ? 101 : 100);
}

[[noreturn]] __attribute__((noinline)) void fail(std::string_view operation, std::string_view file, int err,
                                                 bool writing, std::string_view target) {
    throw RecordError(Failure{std::string(operation), std::string(file),
                              std::string(target.empty() ? file : target), err, writing},
                      runtime_error_number(err, writing),
                      reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
}

std::string resolve_name(std::string_view dos_name) { return platform::resolve_dos_path(dos_name); }

// --- Pages ------------------------------------------------------------------

Pages::~Pages() { release(); }

void Pages::release() {
    if (data_ && mapped_) ::munmap(data_, capacity_);
    else ::operator delete(data_);
    data_ = nullptr;
    capacity_ = 0;
    mapped_ = false;
}

void Pages::reserve_on_heap(std::size_t bytes) {
    if (bytes <= capacity_ && !mapped_) return;
    release();
    data_ = static_cast<std::uint8_t*>(::operator new(bytes));
    capacity_ = bytes;
    for (std::size_t i = 0; i < bytes; i += 4096) data_[i] = 0;
    data_[bytes - 1] = 0;
}

void Pages::reserve(std::size_t bytes) {
    if (bytes <= capacity_) return;
    constexpr std::size_t kOnHeap = std::size_t{4} << 20;
    if (bytes <= kOnHeap) return reserve_on_heap(bytes);
    release();
    // Large pages where the system gives them: a few hundred faults fewer
    // a megabyte.
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    const std::size_t size = (bytes + kHuge - 1) / kHuge * kHuge;
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<std::uint8_t*>(p);
    capacity_ = size;
    mapped_ = true;
    ::madvise(p, size, MADV_HUGEPAGE);
    if (::madvise(p, size, MADV_POPULATE_WRITE) != 0)
        for (std::size_t i = 0; i < size; i += 4096) data_[i] = 0;
}

// --- FileView ---------------------------------------------------------------

FileView::~FileView() {
    if (data_) ::munmap(data_, size_);
}

void FileView::drop_below(std::size_t offset) {
    const std::size_t end = std::min(offset, size_) / 4096 * 4096;
    if (end <= dropped_) return;
    ::madvise(data_ + dropped_, end - dropped_, MADV_DONTNEED);
    dropped_ = end;
}

void FileView::fault_in() {
    dropped_ = 0;
    if (data_ == nullptr || ::madvise(data_, size_, MADV_POPULATE_READ) == 0) return;
    volatile std::uint8_t sink = 0;
    for (std::size_t i = 0; i < size_; i += 4096) sink = sink + data_[i];
}

// --- RecordFile -------------------------------------------------------------

RecordFile::~RecordFile() { close(); }

RecordFile::RecordFile(RecordFile&& o) noexcept
    : fd_(o.fd_), replaced_fd_(o.replaced_fd_), path_(std::move(o.path_)), access_(o.access_), removed_(o.removed_),
      lock_(o.lock_) {
    o.fd_ = -1;
    o.replaced_fd_ = -1;
    o.lock_ = 0;
}

RecordFile& RecordFile::operator=(RecordFile&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = o.fd_;
        replaced_fd_ = o.replaced_fd_;
        path_ = std::move(o.path_);
        access_ = o.access_;
        removed_ = o.removed_;
        lock_ = o.lock_;
        o.fd_ = -1;
        o.replaced_fd_ = -1;
        o.lock_ = 0;
    }
    return *this;
}

int RecordFile::open_path(const std::string& path, Access how, Removed removed) {
    close();
    path_ = path;
    access_ = how;
    removed_ = removed;
    fd_ = open_retrying(path_, open_flags(how));
    if (fd_ < 0) return errno;
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        return S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    }
    return 0;
}

bool RecordFile::open(std::string_view name, bool create, int* error) {
    const int err = open_path(resolve_name(name), create ? Access::create : Access::read_write);
    if (err != 0 && error) *error = platform::dos_error_from_errno(err);
    return err == 0;
}

int RecordFile::close() {
    int err = 0;
    if (fd_ >= 0 && ::close(fd_) != 0 && errno != EINTR) err = errno;  // closing drops the flock
    fd_ = -1;
    // The last close of a replaced file frees its pages and blocks: after
    // the lock, which the line above ended.
    close_replaced();
    lock_ = 0;
    return err;
}

void RecordFile::lock_shared() { take_lock(1); }
void RecordFile::lock_exclusive() { take_lock(2); }

void RecordFile::unlock() {
    if (fd_ >= 0 && lock_ != 0) ::flock(fd_, LOCK_UN);
    lock_ = 0;
    close_replaced();
}

void RecordFile::close_replaced() {
    if (replaced_fd_ >= 0) ::close(replaced_fd_);
    replaced_fd_ = -1;
}

void RecordFile::follow_replaced() {
    const int kind = lock_;
    take_lock(kind == 0 ? 1 : kind);
    if (kind == 0) unlock();
}

void RecordFile::take_lock(int kind) {
    if (fd_ < 0) fail("lock", path_, EBADF, false);
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!flock_retrying(fd_, kind)) fail("lock", path_, errno, false);
        lock_ = kind;
        struct stat held {}, named {};
        if (::fstat(fd_, &held) != 0) fail("lock", path_, errno, false);
        const bool gone = ::stat(path_.c_str(), &named) != 0;
        if (!gone && held.st_ino == named.st_ino && held.st_dev == named.st_dev) return;
        if (gone && removed_ == Removed::keep) return;
        // Replaced or removed while we waited: follow the file that is there
        // now, so nothing is written into a file nobody will read again.
        const int fd = open_retrying(path_, open_flags(access_) | (gone ? O_CREAT : 0));
        if (fd < 0) fail("open", path_, errno, false);
        ::close(fd_);
        fd_ = fd;
        lock_ = 0;
    }
    fail("lock", path_, EACCES, false);
}

FileId RecordFile::file_id() const {
    FileId id;
    struct statx sx {};
    if (fd_ < 0 || ::statx(fd_, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &sx) != 0) return id;
    if (!(sx.stx_mask & STATX_BTIME) || !(sx.stx_mask & STATX_INO)) return id;
    id.dev = (std::uint64_t{sx.stx_dev_major} << 32) | sx.stx_dev_minor;
    id.ino = sx.stx_ino;
    id.born_s = sx.stx_btime.tv_sec;
    id.born_ns = sx.stx_btime.tv_nsec;
    id.known = true;
    return id;
}

std::int64_t RecordFile::byte_size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) fail("seek", path_, errno, false);
    return static_cast<std::int64_t>(st.st_size);
}

std::int64_t RecordFile::record_count(std::size_t record_size) const {
    return byte_size() / static_cast<std::int64_t>(record_size);
}

void RecordFile::read_bytes(std::int64_t offset, std::size_t count, std::uint8_t* out) const {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("read", path_, errno, false);
        if (n == 0) fail("read", path_, 0, false);  // past the end: a torn or missing record
        done += static_cast<std::size_t>(n);
    }
}

FileView RecordFile::view_all() const {
    const auto count = static_cast<std::size_t>(byte_size());
    FileView v;
    if (count == 0) return v;
    void* p = ::mmap(nullptr, count, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (p == MAP_FAILED) fail("read", path_, errno, false);
    v.data_ = static_cast<std::uint8_t*>(p);
    v.size_ = count;
    return v;
}

void RecordFile::read_record(std::int64_t index, std::size_t record_size, std::uint8_t* out) const {
    read_bytes(index * static_cast<std::int64_t>(record_size), record_size, out);
}

void RecordFile::write_record(std::int64_t index, std::size_t record_size, const std::uint8_t* in) const {
    const std::int64_t offset = index * static_cast<std::int64_t>(record_size);
    const std::int64_t size = byte_size();
    // The record as it is, to put back when the write stops part-way (a
    // full copy-on-write file system, a quota, an I/O error): a record of
    // old and new bytes would be a player nobody ever was.
    const std::size_t had = offset >= size ? 0 : static_cast<std::size_t>(std::min<std::int64_t>(
                                                    static_cast<std::int64_t>(record_size), size - offset));
    std::vector<std::uint8_t> old(had);
    if (had > 0) read_bytes(offset, had, old.data());
    std::size_t done = 0;
    if (const int err = write_all(fd_, in, record_size, offset, &done)) {
        // What was written fitted, so the old bytes fit there again; what
        // went past the old end is cut off, as for an append.
        if (done > 0) (void)write_all(fd_, old.data(), std::min(done, had), offset);
        if (done > had)
            while (::ftruncate(fd_, static_cast<off_t>(size)) != 0 && errno == EINTR) {
            }
        fail("write", path_, err, true);
    }
}

std::int64_t RecordFile::append_record(std::size_t record_size, const std::uint8_t* in) const {
    const std::int64_t size = byte_size();
    const std::int64_t index = size / static_cast<std::int64_t>(record_size);
    if (const int err = write_all(fd_, in, record_size, index * static_cast<std::int64_t>(record_size))) {
        // A torn record would make every later search of the file fail.
        while (::ftruncate(fd_, static_cast<off_t>(size)) != 0 && errno == EINTR) {
        }
        fail("write", path_, err, true);
    }
    return index;
}

void RecordFile::replace_contents(const std::uint8_t* bytes, std::size_t count, std::string_view temp_name) {
    Replacement r(*this, temp_name);
    r.append(bytes, count);
    r.commit();
}

// --- Replacement ------------------------------------------------------------

Replacement::Replacement(RecordFile& file, std::string_view temp_name) : file_(&file) {
    target_ = link_target(file.path());
    struct stat like {};
    if (::fstat(file.fd_, &like) != 0) fail("seek", file.path(), errno, false);
    create(temp_name, &like);
}

Replacement::Replacement(const std::string& path, std::string_view temp_name) : target_(link_target(path)) {
    create(temp_name, nullptr);
}

void Replacement::create(std::string_view temp_name, const struct stat* like) {
    const std::string dir = directory_of(target_);
    const bool unique = temp_name.size() >= 6 && temp_name.substr(temp_name.size() - 6) == "XXXXXX";
    if (unique) {
        temp_ = in_directory(dir, temp_name);
        fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
    } else {
        // The directory, held open to be listed here and flushed by the
        // commit; where it cannot be read, looked at by name instead.
        dir_fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::string on_disk;
        if (dir_fd_ < 0 || !spelling_in(dir_fd_, temp_name, &on_disk))
            on_disk = platform::match_in_directory(dir == "." ? "" : dir, temp_name);
        temp_ = in_directory(dir, on_disk.empty() ? temp_name : std::string_view(on_disk));
        fd_ = open_retrying(temp_, O_RDWR | O_CREAT | O_TRUNC);
    }
    // A constructor that throws runs no destructor: the directory is
    // closed here.
    const auto give_up = [&](std::string_view what, int err) {
        if (dir_fd_ >= 0) ::close(dir_fd_);
        dir_fd_ = -1;
        fail(what, temp_, err, true, target_);
    };
    if (fd_ < 0) give_up("create", errno);
    mode_t mode;
    // What the new file got from its creation; the usual file needs neither
    // a new owner nor a new mode.
    struct stat made {};
    bool as_made = ::fstat(fd_, &made) == 0;
    if (like) {
        mode = like->st_mode & 07777;
        // Only root can keep another user as the owner; a member of the
        // file's group can still keep the group. A change of owner may
        // clear the set-id bits, so the mode is set again after it.
        if (!as_made || made.st_uid != like->st_uid || made.st_gid != like->st_gid) {
            if (::fchown(fd_, like->st_uid, like->st_gid) != 0)
                (void)::fchown(fd_, static_cast<uid_t>(-1), like->st_gid);
            as_made = false;
        }
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if ((!as_made || (made.st_mode & 07777) != mode) && ::fchmod(fd_, mode) != 0) {
        const int err = errno;
        ::close(fd_);
        ::unlink(temp_.c_str());
        fd_ = -1;
        give_up("chmod", err);
    }
}

Replacement::~Replacement() {
    if (dir_fd_ >= 0) ::close(dir_fd_);
    if (fd_ < 0) return;
    if (!committed_) {
        ::close(fd_);
        ::unlink(temp_.c_str());
    }
}

void Replacement::append(const void* bytes, std::size_t count) {
    if (const int err = write_all(fd_, static_cast<const std::uint8_t*>(bytes), count, size_))
        fail("write", temp_, err, true, target_);
    size_ += static_cast<std::int64_t>(count);
}

void Replacement::commit() {
    // On disk before the rename, so a crash leaves the old file or the whole
    // new one, never an empty one.
    if (::fsync(fd_) != 0) fail("flush", temp_, errno, true, target_);
    // Locked before its name appears, so a program that opens it after the
    // rename waits for this operation to end.
    const int kind = file_ ? file_->lock_ : 0;
    if (kind != 0 && !flock_retrying(fd_, kind)) fail("lock", temp_, errno, true, target_);
    const std::string what = temp_ + " to " + target_;
    RecordFile appeared;
    if (!file_) {
        if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) {
            committed_ = true;
        } else if (errno == EEXIST) {
            // Made meanwhile by another program: replace it under its lock.
            if (const int err = appeared.open_path(target_, Access::lock_only)) fail("open", target_, err, false);
            appeared.lock_exclusive();
        } else if (errno != EINVAL && errno != ENOSYS) {
            fail("rename", what, errno, true, target_);
        }
    }
    if (!committed_ && ::rename(temp_.c_str(), target_.c_str()) != 0) fail("rename", what, errno, true, target_);
    committed_ = true;
    if (dir_fd_ >= 0)
        ::fsync(dir_fd_);
    else
        sync_directory(directory_of(target_));
    if (file_) {
        // Waiters on the old file get it once it is unlocked, see it
        // replaced and reopen by name, where the new file's lock holds them.
        // It is closed only with the new one, after the lock.
        ::flock(file_->fd_, LOCK_UN);
        file_->close_replaced();
        file_->replaced_fd_ = file_->fd_;
        file_->fd_ = fd_;
        fd_ = -1;
    } else {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace records
