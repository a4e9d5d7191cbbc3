// The UTF-8 key decoder on what a caller's terminal sends, fed in the cuts
// the input's first byte chooses: never more CP437 bytes than UTF-8 bytes,
// and cut input followed by a flush decodes as the whole input does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "shared/cp437.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 8192) return 0;
    const std::size_t split = 1 + data[0] % 16;
    const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);

    bb::Utf8KeyDecoder whole;
    std::string one_shot;
    whole.feed(in, one_shot);
    FUZZ_CHECK(one_shot.size() <= in.size());
    whole.flush(one_shot);
    FUZZ_CHECK(!whole.pending());
    FUZZ_CHECK(one_shot.size() <= in.size());

    bb::Utf8KeyDecoder cut;
    std::string pieces;
    for (std::size_t at = 0; at < in.size(); at += split) {
        cut.feed(in.substr(at, split), pieces);
        FUZZ_CHECK(pieces.size() <= at + in.substr(at, split).size());
    }
    cut.flush(pieces);
    FUZZ_CHECK(pieces == one_shot);

    // A flush between two inputs ends a cut character: the second input
    // decodes as it would alone.
    bb::Utf8KeyDecoder fresh;
    std::string alone, after;
    const std::string_view head = in.substr(0, split), tail = in.substr(head.size());
    fresh.feed(tail, alone);
    fresh.flush(alone);
    cut.feed(head, after);
    cut.flush(after);
    const std::size_t head_out = after.size();
    cut.feed(tail, after);
    cut.flush(after);
    FUZZ_CHECK(after.compare(head_out, std::string::npos, alone) == 0);
    return 0;
}
