/*
 * Turns a text of key = value lines into a league Config, throwing ConfigError at the first thing
 * wrong. read_config loads the file and hands its text to parse_config, which stores the settings
 * line by line and checks how they fit together only after the last line, since they may come in
 * any order. Relative folders are taken from the settings file's own folder.
 */
#include "league/config.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "records/record_file.h"

namespace league {

namespace {

// A carriage return is dropped at the end only, so lines ending in CR LF read like those ending in
// LF.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// A run of blanks separates like a single one, so no word is empty; a folder name with a space in
// it cannot be given in a link.
std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
        if (i > start) out.emplace_back(s.substr(start, i - start));
    }
    return out;
}

// "league.cfg" gives ".", "/league.cfg" gives "/" and "/bbs/league.cfg" gives "/bbs".
std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

}  // namespace

bool Link::carries_member(std::uint16_t m) const {
    return m == member || std::find(carries.begin(), carries.end(), m) != carries.end();
}

Config parse_config(std::string_view text, const std::string& path) {
    Config c;
    c.path = path;
    const std::string base = folder_of(path);
    int line_no = 0;
    // Only builds the error; the caller throws it. The line number is left out while line_no is 0,
    // as it is for the checks on the whole file.
    auto fail = [&](const std::string& why) -> ConfigError {
        return ConfigError(path + (line_no > 0 ? ":" + std::to_string(line_no) : std::string()) + ": " + why);
    };
    // An empty value stays empty, so the checks at the end still see it as not set. With the
    // settings in /bbs, "in" becomes "/bbs/in".
    auto folder = [&](std::string_view v) {
        std::string s(v);
        return s.empty() || s[0] == '/' ? s : (base == "." ? s : base + "/" + s);
    };
    auto number = [&](std::string_view v, const char* what) -> std::uint16_t {
        const std::string s(v);
        char* end = nullptr;
        errno = 0;
        const long n = s.empty() ? 0 : std::strtol(s.c_str(), &end, 10);
        // The empty test must come first, as end is still null then. A tail as in "12x" leaves end
        // short of the terminator, and errno catches what a long cannot hold. Since 0 is refused,
        // it can stand for "not set" in the member check below.
        if (s.empty() || *end != '\0' || errno != 0 || n < 1 || n > 65535)
            throw fail(std::string(what) + " must be a number from 1 to 65535, not \"" + s + "\"");
        return static_cast<std::uint16_t>(n);
    };
    std::set<std::string> seen;
    bool players_given = false, hub_given = false;
    std::size_t at = 0;
    // With <= a last line without a newline is read as well: end becomes the text's size and at
    // goes one past it, which stops the loop. After a final newline there is one more pass, over
    // an empty line.
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trim(text.substr(at, end - at));
        at = end + 1;
        ++line_no;
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        // The first equals sign splits the line, so a value may hold others.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) throw fail("not a \"key = value\" line");
        std::string key(trim(line.substr(0, eq)));
        // Keys match in any case, values such as "hub" only as written. The unsigned char matters
        // because tolower is undefined for negative values.
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char ch) { return std::tolower(ch); });
        const std::string_view value = trim(line.substr(eq + 1));
        // link alone may repeat, one line for each link.
        if (key != "link" && !seen.insert(key).second) throw fail(key + " is given twice");
        for (const char ch : value)
            if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t') throw fail("a control character in the value");
        if (key == "league" || key == "board") {
            if (value.empty() || value.size() > 30) throw fail(key + " must be 1 to 30 characters");
            (key == "league" ? c.league : c.board) = std::string(value);
        } else if (key == "member") {
            c.member = number(value, "member");
        } else if (key == "role") {
            if (value == "member") c.role = Role::member;
            else if (value == "hub") c.role = Role::hub;
            else throw fail("role must be member or hub");
        } else if (key == "hub") {
            c.hub = number(value, "hub");
            hub_given = true;
        } else if (key == "inbound") {
            c.inbound = folder(value);
        } else if (key == "outbound") {
            c.outbound = folder(value);
        } else if (key == "refused") {
            c.refused = folder(value);
        } else if (key == "state") {
            c.state = folder(value);
        } else if (key == "players") {
            players_given = true;
            // "none" leaves the path empty; players_given then keeps the default below from
            // filling it in.
            c.players = value == "none" ? std::string() : folder(value);
        } else if (key == "keep") {
            c.keep = number(value, "keep");
        } else if (key == "link") {
            const auto w = words(value);
            if (w.size() < 3) throw fail("link = MEMBER INBOUND OUTBOUND [MEMBER...]");
            Link l;
            l.member = number(w[0], "a link's member");
            l.inbound = folder(w[1]);
            l.outbound = folder(w[2]);
            // Words from the fourth on are further members reached over this link.
            for (std::size_t i = 3; i < w.size(); ++i) l.carries.push_back(number(w[i], "a carried member"));
            c.links.push_back(std::move(l));
        } else {
            throw fail("unknown setting " + key);
        }
    }
    // From here on errors concern the file as a whole and carry no line number.
    line_no = 0;
    if (c.league.empty()) throw fail("league is not set");
    if (c.board.empty()) throw fail("board is not set");
    if (c.member == 0) throw fail("member is not set");
    if (c.state.empty()) throw fail("state is not set");
    // Needs the state check above it: with an empty state this would become "/refused" at the
    // root.
    if (c.refused.empty()) c.refused = c.state + "/refused";
    if (!players_given) c.players = records::resolve_name(base == "." ? "BRNBPLYR.DAT" : base + "/BRNBPLYR.DAT");
    if (c.role == Role::member) {
        if (!hub_given) throw fail("a member needs hub, its hub's member number");
        if (c.hub == c.member) throw fail("hub is this board's own member number");
        if (c.inbound.empty() || c.outbound.empty()) throw fail("a member needs inbound and outbound");
        if (!c.links.empty()) throw fail("link is a hub's setting");
    } else {
        if (hub_given && c.hub != c.member) throw fail("at the hub, hub must be its own member number");
        // Lets the hub setting be left out at the hub itself.
        c.hub = c.member;
        if (c.links.empty()) throw fail("a hub needs a link for each member");
        if (!c.inbound.empty() || !c.outbound.empty())
            throw fail("inbound and outbound are a member's settings; a hub has a link for each member");
        // Starting with the hub's own number and adding linked and carried members alike ensures
        // that a member is reached over one link at most. A link to 2 carrying 3 rules out a
        // second link to 3.
        std::set<std::uint16_t> members{c.member};
        for (const Link& l : c.links) {
            if (!members.insert(l.member).second)
                throw fail("member " + std::to_string(l.member) + " is given twice (or is the hub)");
            for (std::uint16_t m : l.carries)
                if (!members.insert(m).second) throw fail("member " + std::to_string(m) + " is given twice (or is the hub)");
        }
    }
    return c;
}

Config read_config(const std::string& path) {
    records::RecordFile f;
    if (const int err = f.open_path(path, records::Access::lock_only))
        throw ConfigError(path + ": cannot read: " + std::strerror(err));
    const std::int64_t size = f.byte_size();
    // The limit is 1048576 bytes, tested before memory is taken for the text.
    if (size > 1 << 20) throw ConfigError(path + ": far too large for league settings");
    std::string text(static_cast<std::size_t>(size), '\0');
    if (size > 0) f.read_bytes(0, text.size(), reinterpret_cast<std::uint8_t*>(text.data()));
    return parse_config(text, path);
}

}  // namespace league
