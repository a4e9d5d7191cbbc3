/*
 * Copies both records field by field between their structs and fixed byte offsets, so neither
 * struct padding nor the host's byte order reaches the file. The pointer versions check no length:
 * the caller provides 42 bytes for a player, 92 for a question.
 */
#include "shared/records.h"

#include <algorithm>

namespace bb {

PlayerRecord PlayerRecord::from_bytes(const std::uint8_t* p) {
    PlayerRecord r;
    r.name.load(p);
    std::copy_n(p + 26, 6, r.score.bytes.begin());
    r.year = get_u16(p + 32);
    r.month = get_u16(p + 34);
    r.day = get_u16(p + 36);
    r.day_of_week = get_u16(p + 38);
    // The sixteen bits are a two's complement number: FF FF reads as -1 and is written back the
    // same.
    r.level = static_cast<std::int16_t>(get_u16(p + 40));
    return r;
}

void PlayerRecord::to_bytes(std::uint8_t* p) const {
    name.store(p);
    std::copy_n(score.bytes.begin(), 6, p + 26);
    put_u16(p + 32, year);
    put_u16(p + 34, month);
    put_u16(p + 36, day);
    put_u16(p + 38, day_of_week);
    put_u16(p + 40, static_cast<std::uint16_t>(level));
}

PlayerRecord::Bytes PlayerRecord::to_bytes() const {
    Bytes b{};
    to_bytes(b.data());
    return b;
}

QuestionRecord QuestionRecord::from_bytes(const std::uint8_t* p) {
    QuestionRecord r;
    r.question.load(p);
    r.answer.load(p + 61);
    return r;
}

void QuestionRecord::to_bytes(std::uint8_t* p) const {
    question.store(p);
    answer.store(p + 61);
}

QuestionRecord::Bytes QuestionRecord::to_bytes() const {
    Bytes b{};
    to_bytes(b.data());
    return b;
}

}  // namespace bb
