// The league settings a sysop writes: league.cfg, "key = value" lines
// (docs/league.md). Relative folders are taken from the file's own folder.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace league {

// A league setting that cannot be used, or a packet folder that is not one:
// the program says why and does nothing.
struct ConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class Role { member, hub };

// One member's link at the hub: the folder the carrier delivers that
// member's files into, the folder it collects the member's files from, and
// the members whose packets come over this link (the link's own member and,
// for a regional hub, those behind it).
struct Link {
    std::uint16_t member = 0;
    std::string inbound;
    std::string outbound;
    std::vector<std::uint16_t> carries;
    bool carries_member(std::uint16_t m) const;
};

struct Config {
    std::string path;  // the file read
    std::string league;
    std::string board;
    std::uint16_t member = 0;
    Role role = Role::member;
    std::uint16_t hub = 0;  // a member's hub; the hub's own number at the hub
    std::string inbound, outbound;  // a member's link to its hub
    std::string refused;
    std::string state;
    std::string players;  // the board's player file; empty: no board here
    std::size_t keep = 10000;  // players in the league's standings (hub)
    std::vector<Link> links;   // hub

    std::string held_file() const { return state + "/league.dat"; }
    std::string standings_file() const { return state + "/standings.blp"; }
    std::string log_file() const { return state + "/league.log"; }
    std::string lock_file() const { return state + "/league.lck"; }
};

// Reads and checks the settings; ConfigError says what is wrong and where.
Config parse_config(std::string_view text, const std::string& path);
Config read_config(const std::string& path);

}  // namespace league
