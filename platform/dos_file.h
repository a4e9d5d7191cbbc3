#pragma once
// DOS handle file calls on Linux. Names are DOS names (see dos_path.h);
// every open is deny-none, as with SHARE loaded and the sharing bits clear.
// A failed call returns -1 and leaves its DOS error code in dos_error();
// a call that succeeds sets dos_error() to 0.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// DOS error codes from errno: ENOENT 2, ENOTDIR 3, EMFILE/ENFILE 4,
// EACCES/EPERM/EROFS/EISDIR/EEXIST 5, any other errno its own number.
int dos_error_from_errno(int err);
// The same table, 0 for an errno that has no DOS code of its own.
int dos_error_code(int err);
int dos_error();

// access 0 read, 1 write, 2 read/write. A directory is refused (5).
int dos_open(std::string_view name, int access);
// Creates or truncates, read/write.
int dos_create(std::string_view name);
long dos_read(int handle, void* buf, std::size_t count);
// A full disk (or the file-size limit) gives a short count, as DOS did, not
// an error. A count of 0 cuts the file at the current position.
long dos_write(int handle, const void* buf, std::size_t count);
// method 0 start, 1 current, 2 end; the new position or -1.
std::int64_t dos_seek(int handle, std::int64_t offset, int method);
bool dos_close(int handle);
bool dos_delete(std::string_view name);
// Refused (5) when the new name exists, as DOS does.
bool dos_rename(std::string_view from, std::string_view to);
bool dos_exists(std::string_view name);

}  // namespace platform
