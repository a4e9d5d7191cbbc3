/*
 * Turns a Packet into its byte string and back. encode sizes the output from the two list lengths,
 * writes the header, the board entries and the player entries at fixed offsets, and ends with a
 * CRC over what precedes it. decode walks the same offsets, but first settles size, version,
 * counts and checksum, and puts what it finds wrong into Decoded::fault. The offsets in the two
 * functions must change together, along with the size constants and kVersion. The only state kept
 * between calls is the CRC table.
 */
#include "league/packet.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

#include "shared/records.h"

namespace league {

namespace {

constexpr char kMagic[4] = {'B', 'B', 'L', 'P'};

// Built at the first call and kept. Each entry is the CRC remainder of one byte value, so crc32
// can take a whole byte per step.
const std::array<std::uint32_t, 256>& crc_table() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // The constant is the CRC-32 polynomial with its bits reversed, which is why bits
            // leave on the right. A low bit of 1 shifts and folds in the polynomial; a 0 only
            // shifts.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// Lowest byte first on any machine: 0x01020304 is stored as 04 03 02 01.
void put_u32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get_u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void put_day(std::uint8_t* p, const Day& d) {
    bb::put_u16(p, d.year);
    p[2] = d.month;
    p[3] = d.day;
}
Day get_day(const std::uint8_t* p) { return Day{bb::get_u16(p), p[2], p[3]}; }

template <std::size_t N>
void put_text(std::uint8_t* p, const bb::PString<N>& s) { s.store(p); }

// A stored text as written: its length within the capacity, and no control
// characters, which would reach every caller's terminal on every board.
template <std::size_t N>
bool get_text(const std::uint8_t* p, bb::PString<N>& s) {
    // p[0] is the stored length. One above N would run past the field, so it is refused before any
    // character is looked at, and s stays as it was.
    if (p[0] > N) return false;
    for (std::size_t i = 1; i <= p[0]; ++i)
        if (p[i] < 0x20 || p[i] == 0x7F) return false;
    s.load(p);
    return true;
}

// A year of 0 means no date, and then month and day must be 0 too. With a year, they are held to
// 1-12 and 1-31.
bool day_fits(const Day& d) { return d.empty() ? d.month == 0 && d.day == 0 : d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31; }

}  // namespace

// The inversion on entry undoes the one on exit, so an input can be done in pieces by passing the
// last result as crc. With n of 0 the result is crc itself.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n, std::uint32_t crc) {
    const auto& t = crc_table();
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) crc = t[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::size_t encoded_size(std::size_t boards, std::size_t players) {
    return kHeaderSize + boards * kBoardSize + players * kPlayerSize + kTrailerSize;
}

std::string encode(const Packet& pk) {
    const std::size_t total = encoded_size(pk.boards.size(), pk.players.size());
    // Zero-filled, so bytes that no field claims, such as 94 and 95 of the header, come out the
    // same each time and keep the CRC repeatable.
    std::string out(total, '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(out.data());
    std::memcpy(p, kMagic, 4);
    bb::put_u16(p + 4, kVersion);
    bb::put_u16(p + 6, static_cast<std::uint16_t>(pk.kind));
    put_text(p + 8, pk.league);
    bb::put_u16(p + 40, pk.from);
    put_text(p + 42, pk.board);
    put_day(p + 74, pk.day);
    put_u32(p + 78, pk.sequence);
    put_u32(p + 82, static_cast<std::uint32_t>(pk.boards.size()));
    put_u32(p + 86, static_cast<std::uint32_t>(pk.players.size()));
    put_u32(p + 90, static_cast<std::uint32_t>(total));
    std::uint8_t* at = p + kHeaderSize;
    for (const Board& b : pk.boards) {
        bb::put_u16(at, b.member);
        put_text(at + 2, b.name);
        put_day(at + 34, b.day);
        put_u32(at + 38, b.sequence);
        put_u32(at + 42, b.crc);
        at += kBoardSize;
    }
    for (const Player& pl : pk.players) {
        put_text(at, pl.name);
        bb::put_u16(at + 26, pl.member);
        // Negative scores and levels travel as two's complement bit patterns: a level of -1 is
        // stored as FF FF, and the casts in decode bring it back.
        put_u32(at + 28, static_cast<std::uint32_t>(pl.score));
        bb::put_u16(at + 32, static_cast<std::uint16_t>(pl.level));
        put_day(at + 34, pl.last_played);
        at += kPlayerSize;
    }
    put_u32(at, crc32(p, total - kTrailerSize));
    return out;
}

Decoded decode(std::string_view bytes) {
    Decoded d;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    if (n > kMaxPacketBytes) {
        d.fault = "far too large (" + std::to_string(n) + " bytes)";
        return d;
    }
    // The mark is tested before the length, so a short file of another kind is called damaged, not
    // cut short. Under 4 bytes there is no mark to compare, and the next test refuses them.
    if (n >= 4 && std::memcmp(p, kMagic, 4) != 0) {
        d.fault = "damaged (not a league packet)";
        return d;
    }
    if (n < kHeaderSize + kTrailerSize) {
        d.fault = "cut short (" + std::to_string(n) + " bytes)";
        return d;
    }
    if (const std::uint16_t v = bb::get_u16(p + 4); v != kVersion) {
        d.fault = "of version " + std::to_string(v) + " (this program reads version " + std::to_string(kVersion) + ")";
        return d;
    }
    const std::uint32_t boards = get_u32(p + 82), players = get_u32(p + 86), total = get_u32(p + 90);
    if (total > n) {
        d.fault = "cut short (" + std::to_string(n) + " of " + std::to_string(total) + " bytes)";
        return d;
    }
    // The counts are bounded before encoded_size multiplies them and before the vectors are sized.
    // Both limits together need 96 + 4000 * 48 + 200000 * 40 + 4 = 8192100 bytes, within the
    // 8388608 of kMaxPacketBytes.
    if (total > kMaxPacketBytes || boards > kMaxBoards || players > kMaxPlayers) {
        d.fault = "far too large (" + std::to_string(boards) + " boards, " + std::to_string(players) + " players)";
        return d;
    }
    if (total < n || encoded_size(boards, players) != total) {
        d.fault = "damaged (its length does not match its contents)";
        return d;
    }
    d.crc = get_u32(p + total - kTrailerSize);
    if (crc32(p, total - kTrailerSize) != d.crc) {
        d.fault = "damaged (checksum)";
        return d;
    }
    // From here the packet is filled in even when a check fails, so its contents count only if
    // ok() is true.
    Packet& pk = d.packet;
    const std::uint16_t kind = bb::get_u16(p + 6);
    if (kind < 1 || kind > 3) {
        d.fault = "damaged (unknown kind " + std::to_string(kind) + ")";
        return d;
    }
    pk.kind = static_cast<Kind>(kind);
    bool texts = get_text(p + 8, pk.league) && get_text(p + 42, pk.board);
    pk.from = bb::get_u16(p + 40);
    pk.day = get_day(p + 74);
    pk.sequence = get_u32(p + 78);
    bool fields = pk.from != 0 && day_fits(pk.day);
    std::set<std::uint16_t> members;
    const std::uint8_t* at = p + kHeaderSize;
    pk.boards.resize(boards);
    for (Board& b : pk.boards) {
        b.member = bb::get_u16(at);
        texts = get_text(at + 2, b.name) && texts;
        b.day = get_day(at + 34);
        b.sequence = get_u32(at + 38);
        b.crc = get_u32(at + 42);
        // insert reports false for a number already in the set, so two boards cannot share a
        // member number. The finished set then serves the players, each of whom must belong to a
        // listed board.
        fields = fields && b.member != 0 && day_fits(b.day) && members.insert(b.member).second;
        at += kBoardSize;
    }
    pk.players.resize(players);
    for (Player& pl : pk.players) {
        texts = get_text(at, pl.name) && texts;
        pl.member = bb::get_u16(at + 26);
        pl.score = static_cast<std::int32_t>(get_u32(at + 28));
        pl.level = static_cast<std::int16_t>(bb::get_u16(at + 32));
        pl.last_played = get_day(at + 34);
        fields = fields && members.count(pl.member) == 1 && day_fits(pl.last_played);
        at += kPlayerSize;
    }
    if (!texts) {
        d.fault = "damaged (a name too long or with control characters)";
    } else if (!fields) {
        d.fault = "damaged (a member number or a date that cannot be)";
    } else if (pk.kind == Kind::board && (boards != 1 || pk.boards[0].member != pk.from)) {
        d.fault = "damaged (a board's standings must hold that board alone)";
    }
    return d;
}

void sort_standings(std::vector<Player>& players) {
    std::stable_sort(players.begin(), players.end(),
                     [](const Player& a, const Player& b) { return a.score > b.score; });
}

}  // namespace league
