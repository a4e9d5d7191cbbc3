// The key-sequence decoder on what a caller's terminal sends, fed in the
// cuts the input's first byte chooses: cut input decodes as the whole does,
// never into more bytes than came, and a flush leaves it at rest.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/host_line_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 8192) return 0;
    const std::size_t split = 1 + data[0] % 16;
    const std::uint8_t* in = data + 1;
    const std::size_t n = size - 1;

    platform::KeySequenceDecoder whole;
    std::string one_shot;
    for (std::size_t i = 0; i < n; ++i) whole.feed(in[i], one_shot);
    FUZZ_CHECK(one_shot.size() <= n);
    whole.flush(one_shot);
    FUZZ_CHECK(!whole.pending());
    FUZZ_CHECK(one_shot.size() <= n);

    // Fed in pieces, with a look between them: the same bytes in the end.
    platform::KeySequenceDecoder cut;
    std::string pieces;
    for (std::size_t at = 0; at < n; at += split) {
        for (std::size_t i = at; i < n && i < at + split; ++i) cut.feed(in[i], pieces);
        FUZZ_CHECK(pieces.size() <= n);
    }
    cut.flush(pieces);
    FUZZ_CHECK(pieces == one_shot);
    return 0;
}
