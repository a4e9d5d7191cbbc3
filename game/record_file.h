// Fixed-size record files in the current directory (the player file and
// the question files), with the advisory lock that keeps several nodes
// from losing each other's writes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace game {

// The name of an existing file in the current directory matching `name`
// regardless of case; `name` itself when none matches (new files get the
// upper-case names the game uses).
std::string resolve_data_name(std::string_view name);

// errno as the DOS error code a failed open reports.
int dos_error_from_errno(int err);

class RecordFile {
public:
    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;
    RecordFile(RecordFile&& o) noexcept;
    RecordFile& operator=(RecordFile&& o) noexcept;

    // Opens for reading and writing. `create` makes the file when it is
    // missing (never truncating one that another node made meanwhile).
    // On failure returns false and leaves the DOS error code in `error`.
    bool open(std::string_view name, bool create, int* error = nullptr);
    void close();

    // Whole-file advisory locks. Taking one also makes sure the
    // handle still names the file on disk: a sort on another node may have
    // replaced it, and then the file is opened again before going on.
    void lock_shared();
    void lock_exclusive();

    // Whole records only; a torn record at the end is not counted.
    std::int64_t record_count(std::size_t record_size) const;
    std::int64_t byte_size() const;

    // Failures here are fatal run-time errors (100 read, 101 write), as a
    // short record at the end of the file is.
    void read_record(std::int64_t index, std::size_t record_size, std::uint8_t* out) const;
    void write_record(std::int64_t index, std::size_t record_size, const std::uint8_t* in) const;
    void read_bytes(std::int64_t offset, std::size_t count, std::uint8_t* out) const;

    // Replaces the whole file with `bytes` through a temporary file and a
    // rename, so that a crash leaves either the old or the new file. The
    // handle then names the new file; the exclusive lock is kept.
    void replace_contents(const std::uint8_t* bytes, std::size_t count);

private:
    void relock_if_replaced();
    int fd_ = -1;
    std::string path_;
    int lock_ = 0;  // 0 none, 1 shared, 2 exclusive
};

// Fatal path for the game's file failures.
[[noreturn]] void file_failure(int runtime_error_code);

}  // namespace game
