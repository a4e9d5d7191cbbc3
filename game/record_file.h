// The game's record files (the player file and the question files) live in
// the shared record-file module; these are the names the game knows it by.
#pragma once
#include <string>
#include <string_view>

#include "platform/dos_file.h"
#include "records/record_file.h"

namespace game {

using records::RecordFile;
using platform::dos_error_from_errno;

// The name of an existing file in the current directory matching `name`
// regardless of case; `name` itself when none matches (new files get the
// upper-case names the game uses).
inline std::string resolve_data_name(std::string_view name) { return records::resolve_name(name); }

// Fatal path for the game's file failures.
[[noreturn]] void file_failure(int runtime_error_code);

}  // namespace game
