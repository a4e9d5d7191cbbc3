#include "platform/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/settings.h"

namespace platform {

namespace {

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// Only the part before the first dot counts: "nul.txt" is the device, "NULL" is not.
bool is_null_device(std::string_view component) {
    std::string_view base = component.substr(0, component.find('.'));
    return same_ignoring_case(base, "NUL");
}

std::vector<std::string_view> split(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        // The extra pass at s.size() closes the last part; empty parts are dropped, so "A\\B\"
        // gives A and B.
        if (i == s.size() || s[i] == '\\' || s[i] == '/') {
            if (i > start) parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string child(const std::string& dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    if (dir.back() == '/') return dir + std::string(name);
    return dir + "/" + std::string(name);
}

std::string spelled_directory;                 // as given
std::vector<std::string_view> spelled_parts;   // its components, into it

// name with the leading components that equal the spelled directory
// ignoring case written as that directory; empty when they do not.
std::string in_spelled_directory(std::string_view name, const std::vector<std::string_view>& parts) {
    if (spelled_parts.empty() || parts.size() < spelled_parts.size() || (name[0] != '/' && name[0] != '\\'))
        return {};
    bool same = true;
    for (std::size_t i = 0; i < spelled_parts.size(); ++i) {
        if (!same_ignoring_case(parts[i], spelled_parts[i])) return {};
        same = same && parts[i] == spelled_parts[i];
    }
    if (same) return {};   // spelled so already
    const std::string_view last = parts[spelled_parts.size() - 1];
    const std::size_t end = static_cast<std::size_t>(last.data() + last.size() - name.data());
    return spelled_directory + std::string(name.substr(end));
}

enum class Variant { found, none, unknown };

// The entries equal to name ignoring case are its case variants that exist,
// and in byte order the variants go upper case before lower at each letter
// from the left: the first variant found by looking each one up is the
// entry a listing of dir would pick. Looked up only where that is cheaper
// than reading the directory: a few letters, or a big directory (a listing
// costs about as much as two looked-up names per 512 bytes of directory
// here); unknown when a listing is the cheaper way or a look-up fails for
// another reason than a missing name.
Variant first_case_variant(const std::string& dir, std::string_view name, std::string* out) {
    if (name.find('\0') != std::string_view::npos) return Variant::unknown;
    std::size_t letters[63];
    unsigned k = 0;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (fold(name[i]) >= 'A' && fold(name[i]) <= 'Z') {
            if (k == sizeof letters / sizeof letters[0]) return Variant::unknown;
            letters[k++] = i;
        }
    if (k == 0) return Variant::none;   // no other spelling than the one missing
    constexpr unsigned always = 4;      // at most 15 look-ups, as cheap as listing a tiny directory
    if (k > always) {
        struct stat st;
        if (k >= 20 || ::stat(dir.empty() ? "." : dir.c_str(), &st) != 0 ||
            (std::uint64_t{1} << k) > static_cast<std::uint64_t>(st.st_size) / 256)
            return Variant::unknown;
    }
    std::string path = child(dir, name);
    const std::size_t at = path.size() - name.size();
    for (std::uint32_t v = 0; v < (std::uint32_t{1} << k); ++v) {
        for (unsigned j = 0; j < k; ++j) {
            const char up = fold(name[letters[j]]);
            path[at + letters[j]] = (v >> (k - 1 - j)) & 1 ? static_cast<char>(up - 'A' + 'a') : up;
        }
        if (std::string_view(path).substr(at) == name) continue;   // looked up already
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0) {
            *out = path.substr(at);
            return Variant::found;
        }
        if (errno != ENOENT) return Variant::unknown;
    }
    return Variant::none;
}

}  // namespace

void set_spelled_directory(std::string_view linux_dir) {
    spelled_directory = linux_dir;
    spelled_parts = split(spelled_directory);
    const bool plain = std::none_of(spelled_parts.begin(), spelled_parts.end(), [](std::string_view p) {
        return p == "." || p == ".." || p.find('\0') != std::string_view::npos;
    });
    if (!linux_dir.starts_with('/') || !plain) spelled_parts.clear();
}

std::string match_in_directory(const std::string& dir, std::string_view name) {
    struct stat st;
    const std::string exact = child(dir, name);
    if (::lstat(exact.c_str(), &st) == 0) return std::string(name);
    // Not missing but not to be looked at (a directory that cannot be
    // searched): only a listing can tell.
    const bool missing = errno == ENOENT;
    std::string found;
    switch (missing ? first_case_variant(dir, name, &found) : Variant::unknown) {
    case Variant::found: return found;
    case Variant::none: return {};
    case Variant::unknown: break;
    }
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return {};
    std::string best;
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (same_ignoring_case(n, name) && (best.empty() || n < best)) best = n;
    }
    ::closedir(d);
    return best;
}

std::string resolve_dos_path(std::string_view dos_name) {
    std::string spelled;
    if (!spelled_parts.empty() && !dos_name.empty()) {
        spelled = in_spelled_directory(dos_name, split(dos_name));
        if (!spelled.empty()) dos_name = spelled;
    }
    std::string_view rest = dos_name;
    std::string path;
    bool rooted = true;
    if (rest.size() >= 2 && rest[1] == ':' &&
        ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
        path = drive_dir(rest[0]);
        rest.remove_prefix(2);
    } else if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) {
        path = "/";
    } else {
        rooted = false;
    }
    std::vector<std::string_view> parts = split(rest);
    if (!parts.empty() && is_null_device(parts.back())) return "/dev/null";
    // As DOS does it, by the name: ".." takes back the component before it,
    // and at a drive's root it stays there, so no name leaves the directory
    // its drive stands for. Only a relative name may begin by going up.
    auto walk = [&](std::string path, bool match) {
        std::vector<std::size_t> before;   // the path's length before each component taken back
        for (std::string_view part : parts) {
            if (part == ".") continue;
            if (part == "..") {
                if (!before.empty()) {
                    path.resize(before.back());
                    before.pop_back();
                } else if (!rooted) {
                    path = child(path, part);
                }
                continue;
            }
            before.push_back(path.size());
            std::string found = match ? match_in_directory(path, part) : std::string();
            path = child(path, found.empty() ? part : std::string_view(found));
        }
        if (path.empty()) path = ".";
        return path;
    };
    // The name as given, when it is there, is what matching each component
    // would give: every component of it is there under its exact name.
    std::string as_given = walk(path, false);
    if (exists(as_given)) return as_given;
    return walk(std::move(path), true);
}

}  // namespace platform
