#include "platform/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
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

bool is_null_device(std::string_view component) {
    std::string_view base = component.substr(0, component.find('.'));
    return same_ignoring_case(base, "NUL");
}

std::vector<std::string_view> split(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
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

}  // namespace

std::string match_in_directory(const std::string& dir, std::string_view name) {
    if (exists(child(dir, name))) return std::string(name);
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
        std::string found = match_in_directory(path, part);
        path = child(path, found.empty() ? part : std::string_view(found));
    }
    if (path.empty()) path = ".";
    return path;
}

}  // namespace platform
