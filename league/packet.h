// League packets: what the boards of a league send each other, and the
// files a board keeps of them. One little-endian layout for all three kinds,
// versioned and ending in a CRC-32, so a packet damaged or cut short on its
// way is known before anything in it is used. docs/league.md gives the
// layout byte by byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/pstring.h"

namespace league {

constexpr std::uint16_t kVersion = 1;
constexpr std::size_t kHeaderSize = 96;
constexpr std::size_t kBoardSize = 48;
constexpr std::size_t kPlayerSize = 40;
constexpr std::size_t kTrailerSize = 4;

// No league comes near these; a packet past them is refused unread.
constexpr std::size_t kMaxPacketBytes = 8u << 20;
constexpr std::size_t kMaxBoards = 4000;
constexpr std::size_t kMaxPlayers = 200000;
// What a board sends of its own players: its best, this many at most.
constexpr std::size_t kMaxBoardPlayers = 50000;

enum class Kind : std::uint16_t {
    board = 1,   // one board's standings, member to hub
    league = 2,  // the whole league's standings, hub to members
    held = 3,    // what a board's league program keeps between runs
};

struct Day {
    std::uint16_t year = 0;
    std::uint8_t month = 0, day = 0;
    bool empty() const { return year == 0; }
    friend bool operator==(const Day&, const Day&) = default;
};

struct Board {
    std::uint16_t member = 0;
    bb::PString<30> name;
    Day day;                  // of its last packet
    std::uint32_t sequence = 0;  // of its last packet
    std::uint32_t crc = 0;       // of its last packet (kept files only)
};

struct Player {
    bb::PString<25> name;
    std::uint16_t member = 0;  // the board the player plays on
    std::int32_t score = 0;    // whole points
    std::int16_t level = 0;
    Day last_played;
};

struct Packet {
    Kind kind = Kind::board;
    bb::PString<30> league;
    std::uint16_t from = 0;  // the member number of the board that wrote it
    bb::PString<30> board;   // that board's name
    Day day;
    std::uint32_t sequence = 0;
    std::vector<Board> boards;
    std::vector<Player> players;
};

std::uint32_t crc32(const std::uint8_t* p, std::size_t n, std::uint32_t crc = 0);

std::string encode(const Packet& p);
std::size_t encoded_size(std::size_t boards, std::size_t players);

// Why a packet cannot be taken, in words for the league log; empty when it
// can. `crc` gets the packet's checksum.
struct Decoded {
    Packet packet;
    std::string fault;
    std::uint32_t crc = 0;
    bool ok() const { return fault.empty(); }
};
Decoded decode(std::string_view bytes);

// The standings order: more points first; equal scores keep the order
// they came in.
void sort_standings(std::vector<Player>& players);

}  // namespace league
