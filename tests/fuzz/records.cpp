// Player and question records and the 6-byte real, as read from any file:
// a record written back is the record read (a length byte past the capacity
// comes back as the capacity), and every score is a finite number that
// converts back to the same six bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "shared/real6.h"
#include "shared/records.h"

namespace {

// The offsets of the record's counted strings and their capacities.
struct Counted {
    std::size_t at, capacity;
};

template <class Record, std::size_t N>
void check_record(const std::uint8_t* p, const Counted (&strings)[N]) {
    typename Record::Bytes expected;
    std::memcpy(expected.data(), p, Record::size);
    for (const Counted& c : strings)
        if (expected[c.at] > c.capacity) expected[c.at] = static_cast<std::uint8_t>(c.capacity);
    FUZZ_CHECK(Record::from_bytes(p).to_bytes() == expected);
}

void check_real(const std::uint8_t* p) {
    bb::Real6 r;
    std::memcpy(r.bytes.data(), p, 6);
    const double v = r.to_double();
    FUZZ_CHECK(std::isfinite(v));
    // 39 bits of mantissa fit a double, so every real but the zeros (any
    // mantissa under exponent 0) converts back to its own bytes.
    if (r.bytes[0] == 0)
        FUZZ_CHECK(v == 0.0);
    else
        FUZZ_CHECK(bb::Real6::from_double(v) == r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (std::size_t at = 0; at + bb::PlayerRecord::size <= size; at += bb::PlayerRecord::size) {
        check_record<bb::PlayerRecord>(data + at, {{0, 25}});
        check_real(data + at + 26);
    }
    for (std::size_t at = 0; at + bb::QuestionRecord::size <= size; at += bb::QuestionRecord::size)
        check_record<bb::QuestionRecord>(data + at, {{0, 60}, {61, 30}});
    for (std::size_t at = 0; at + 6 <= size && at < 60; ++at) check_real(data + at);
    return 0;
}
