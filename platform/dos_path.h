#pragma once
// DOS file names on a Linux file system. Both "\" and "/" separate; a drive
// letter stands for the directory its LTLDRIVE_<letter> setting names (or
// "/"); a component that is not on disk under its exact name matches an
// entry that differs only in letter case. A name that matches nothing stays
// as given, so new files get the name the program chose. "." and ".." go
// by the name, as in DOS: ".." at a drive's root (or "\\") stays there.
#include <string>
#include <string_view>

namespace platform {

// The Linux path for a DOS file name. "NUL" (any case, any extension, in
// any directory) is the null device, as in DOS.
std::string resolve_dos_path(std::string_view dos_name);

// The directory the program was given as a Linux path, in its own
// spelling (the door's system directory; empty for none). The names the
// door forms in it are upper-cased as DOS did; a name whose leading
// components equal it ignoring case is resolved in the spelling given
// instead, where matching each upper-cased component could mean reading
// big directories such as /tmp. Anything but an absolute path of plain
// components is not taken.
void set_spelled_directory(std::string_view linux_dir);

// Letter-case match of one name against the entries of dir: the exact name
// when present, else the first entry (in byte order) equal ignoring ASCII
// case, else empty.
std::string match_in_directory(const std::string& dir, std::string_view name);

}  // namespace platform
