// Fixed-size record files (the player file, the question files) for the
// door, brainmaint and brainq alike: reads, appends and in-place writes under
// one advisory lock, and whole-file replacement through a new file and one
// rename, so that a crash leaves the old file or the whole new one.
//
// A failure that ends the operation throws RecordError: the run-time error
// number (2, 3, 4, 5, 100 read, 101 write), worked out here once from the
// errno, and what failed, from which each program writes its own report.
#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/runtime_error.h"

namespace records {

struct Failure {
    std::string operation;  // "open", "read", "write", "seek", "lock", "create", "chmod", "flush", "rename"
    std::string file;       // the file the call was made on ("A to B" for a rename)
    std::string target;     // the file being read, written or replaced
    int err = 0;            // errno; 0 is an unexpected end of file
    bool writing = false;
};

struct RecordError : platform::RuntimeError {
    RecordError(Failure what, int code, std::uintptr_t address);
    Failure failure;
};

// What failed, when e is a RecordError; else nothing is known (all empty).
const Failure& failure_of(const platform::RuntimeError& e);

// errno as the run-time error number: the DOS codes 2 to 5 where there is
// one, else 101 for a write and 100 for anything else.
int runtime_error_number(int err, bool writing);

// Throws the RecordError of a failed call.
[[noreturn]] void fail(std::string_view operation, std::string_view file, int err, bool writing,
                       std::string_view target = {});

// The name on disk for a DOS file name in the current directory.
std::string resolve_name(std::string_view dos_name);

// Which file a handle holds, told apart from a later file that reuses its
// inode number by the birth time. Two ids are equal only when both are
// known: where the file system keeps no birth time, no id equals another.
struct FileId {
    std::uint64_t dev = 0, ino = 0;
    std::int64_t born_s = 0;
    std::uint32_t born_ns = 0;
    bool known = false;
    friend bool operator==(const FileId& a, const FileId& b) {
        return a.known && b.known && a.dev == b.dev && a.ino == b.ino && a.born_s == b.born_s &&
               a.born_ns == b.born_ns;
    }
};

// Memory for a sort's keys or a piece of a file, faulted in when it is
// sized, so that sizing it before a lock keeps that work out of the lock.
// Up to 4 MB it comes from the C++ heap like any buffer, which a program
// that sorts again hands back without faulting it in afresh; more is
// mapped, and given back to the system at release, so that the keys of a
// large file are out of memory before its records are faulted in again.
// Not zeroed by us: what is read into it is all that is used of it.
class Pages {
public:
    Pages() = default;
    ~Pages();
    Pages(const Pages&) = delete;
    Pages& operator=(const Pages&) = delete;
    // At least `bytes`; what it held before is not kept.
    void reserve(std::size_t bytes);
    // The same from the C++ heap whatever the size, as a buffer for a
    // whole file that any reader of the file would take.
    void reserve_on_heap(std::size_t bytes);
    // Given back now.
    void release();
    void swap(Pages& o) noexcept {
        std::swap(data_, o.data_);
        std::swap(capacity_, o.capacity_);
        std::swap(mapped_, o.mapped_);
    }
    std::uint8_t* data() const { return data_; }
    std::size_t capacity() const { return capacity_; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t capacity_ = 0;
    bool mapped_ = false;
};

// A file, mapped read-only: its records without a copy, faulted in as
// they are read (a large run of pages a fault). Taken under a lock that keeps the file
// from being cut short meanwhile (every program here changes the file's
// length only under its exclusive lock); it stays valid after the close.
class FileView {
public:
    FileView() = default;
    ~FileView();
    FileView(FileView&& o) noexcept : dropped_(o.dropped_), data_(o.data_), size_(o.size_) {
        o.data_ = nullptr;
        o.size_ = 0;
    }
    FileView& operator=(FileView&& o) noexcept {
        std::swap(dropped_, o.dropped_);
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        return *this;
    }
    FileView(const FileView&) = delete;
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    // The pages wholly below `offset` out of memory for now (they are the
    // file's, and come back when read again), so a pass over a large file
    // holds little of it at a time.
    void drop_below(std::size_t offset);
    // All of it in memory at once (back, after a drop), for reads in any
    // order: one call, not a fault every few pages.
    void fault_in();

private:
    friend class RecordFile;
    std::size_t dropped_ = 0;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

enum class Access {
    read_write,
    create,     // read and write, made when missing (never emptied)
    lock_only,  // read only: enough to lock a file that is about to be replaced
};

// What a lock does when the file's name has gone meanwhile.
enum class Removed {
    recreate,  // the player file: made again, empty, as at the start
    keep,      // the question files, which nothing creates: the open file stays
};

class RecordFile {
public:
    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;
    RecordFile(RecordFile&& o) noexcept;
    RecordFile& operator=(RecordFile&& o) noexcept;

    // `path` as it stands; 0, or the errno of the failed open (EISDIR for
    // a directory, EACCES for anything else that is not a file).
    int open_path(const std::string& path, Access how, Removed removed = Removed::recreate);
    // A DOS name, resolved; on failure the DOS error code in `error`.
    bool open(std::string_view name, bool create, int* error = nullptr);
    // 0, or the errno of a failed close.
    int close();
    bool is_open() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    // Whole-file locks. Taking one also makes sure the handle still names
    // the file on disk: another program may have replaced it meanwhile, and
    // then the file there now is opened (see Removed for a removed one).
    void lock_shared();
    void lock_exclusive();
    void unlock();
    // The same check without keeping a lock, for a handle kept open a while.
    void follow_replaced();

    FileId file_id() const;
    std::int64_t byte_size() const;
    // Whole records only; a torn record at the end is not counted.
    std::int64_t record_count(std::size_t record_size) const;

    void read_bytes(std::int64_t offset, std::size_t count, std::uint8_t* out) const;
    // All of it as it is now, a torn record too (see FileView).
    FileView view_all() const;
    void read_record(std::int64_t index, std::size_t record_size, std::uint8_t* out) const;
    // Rewrites a record in place. A write that fails part-way puts the old
    // bytes back before the failure is raised, so the file holds the old
    // record or the new one, never a mix; call it under the exclusive lock.
    void write_record(std::int64_t index, std::size_t record_size, const std::uint8_t* in) const;
    // Writes after the last whole record and returns its index. A write that
    // fails part-way (a full disk) is cut off again, so the file keeps its
    // length.
    std::int64_t append_record(std::size_t record_size, const std::uint8_t* in) const;

    // Replaces the whole file with `bytes` (see Replacement); the handle then
    // names the new file, still locked as before.
    void replace_contents(const std::uint8_t* bytes, std::size_t count, std::string_view temp_name);

private:
    friend class Replacement;
    void take_lock(int kind);
    void close_replaced();
    int fd_ = -1;
    int replaced_fd_ = -1;  // the file a replacement put aside: closed with this one
    std::string path_;
    Access access_ = Access::read_write;
    Removed removed_ = Removed::recreate;
    int lock_ = 0;  // 0 none, 1 shared, 2 exclusive
};

// A new file filled in order and then put in a file's place by one rename.
// It is made in the directory of the file itself, a symbolic link followed,
// with the file's mode, owner and group (as far as this user may keep them),
// so a player file shared through a link stays the one shared file.
// A temporary name ending in XXXXXX becomes a fresh unique name; any other
// is one fixed name, emptied when a killed run left it behind (the lock on
// the file keeps two replacements from using it at once).
class Replacement {
public:
    Replacement(RecordFile& file, std::string_view temp_name);
    // No file at `path` yet: the new one takes the name while it is free,
    // or waits for the lock of a file that appeared meanwhile.
    Replacement(const std::string& path, std::string_view temp_name);
    ~Replacement();  // not committed: the new file is removed
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    const std::string& temp_path() const { return temp_; }
    void append(const void* bytes, std::size_t count);
    // Flush, lock as the file is locked, rename, flush the directory. The
    // file's handle becomes the new file's.
    void commit();

private:
    void create(std::string_view temp_name, const struct stat* like);
    RecordFile* file_ = nullptr;
    std::string target_;  // the path renamed over
    std::string temp_;
    int fd_ = -1;
    int dir_fd_ = -1;  // the directory, for a fixed temporary name
    std::int64_t size_ = 0;
    bool committed_ = false;
};

}  // namespace records
