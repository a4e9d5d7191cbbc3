// The two records both programs share, read and written field by field.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "shared/pstring.h"
#include "shared/real6.h"

namespace bb {

// One player of BRNBPLYR.DAT.
struct PlayerRecord {
    static constexpr std::size_t size = 42;
    using Bytes = std::array<std::uint8_t, size>;

    PString<25> name;        // 0: length byte + 25
    Real6 score;             // 26
    std::uint16_t year = 0;  // 32
    std::uint16_t month = 0; // 34
    std::uint16_t day = 0;   // 36
    std::uint16_t day_of_week = 0;  // 38, 0 = Sunday
    std::int16_t level = 0;  // 40

    static PlayerRecord from_bytes(const std::uint8_t* p);
    static PlayerRecord from_bytes(const Bytes& b) { return from_bytes(b.data()); }
    void to_bytes(std::uint8_t* p) const;
    Bytes to_bytes() const;
};

// One question of TV.DAT, SPORTS.DAT, GEOG.DAT, HIST.DAT or MUSIC.DAT.
struct QuestionRecord {
    static constexpr std::size_t size = 92;
    using Bytes = std::array<std::uint8_t, size>;

    PString<60> question;  // 0: length byte + 60
    PString<30> answer;    // 61: length byte + 30

    static QuestionRecord from_bytes(const std::uint8_t* p);
    static QuestionRecord from_bytes(const Bytes& b) { return from_bytes(b.data()); }
    void to_bytes(std::uint8_t* p) const;
    Bytes to_bytes() const;
};

static_assert(decltype(PlayerRecord::name)::stored_size + 6 + 5 * 2 == PlayerRecord::size);
static_assert(decltype(QuestionRecord::question)::stored_size + decltype(QuestionRecord::answer)::stored_size ==
              QuestionRecord::size);

// Little-endian helpers for the fixed layouts of every binary file.
inline std::uint16_t get_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline void put_u16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace bb
