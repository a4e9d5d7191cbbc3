// The tty's parity marks as a line with errors and a kernel with PARMRK
// leave them, read in the cuts the input's first byte chooses: over the
// stream never more data bytes than input bytes, "\377\377" a clean 0xFF,
// and the same bytes in one read decode the same.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "platform/host_line.h"
#include "platform/host_line_tty.h"

namespace {

struct Decoded {
    std::vector<std::uint8_t> data, errors;
};

Decoded decode(bool parity_on, const std::uint8_t* in, std::size_t n, std::size_t split) {
    platform::ParityMarkDecoder d(parity_on);
    Decoded r;
    std::vector<std::uint8_t> data(split + 1), errors(split + 1);
    std::size_t taken = 0;
    for (std::size_t at = 0; at < n; at += split) {
        const std::size_t len = at + split < n ? split : n - at;
        const bool was_in_mark = d.in_mark();
        const std::size_t got = d.decode(in + at, len, data.data(), errors.data(), data.size());
        FUZZ_CHECK(got <= len + (was_in_mark ? 1 : 0));
        taken += len;
        r.data.insert(r.data.end(), data.begin(), data.begin() + got);
        r.errors.insert(r.errors.end(), errors.begin(), errors.begin() + got);
        FUZZ_CHECK(r.data.size() <= taken);
    }
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 8192) return 0;
    const bool parity_on = data[0] & 0x80;
    const std::size_t split = 1 + data[0] % 32;
    const std::uint8_t* in = data + 1;
    const std::size_t n = size - 1;

    const Decoded cut = decode(parity_on, in, n, split);
    const Decoded whole = decode(parity_on, in, n, n ? n : 1);
    FUZZ_CHECK(cut.data == whole.data && cut.errors == whole.errors);

    namespace le = platform::line_error;
    const std::uint8_t marked = parity_on ? (le::parity | le::framing) : le::framing;
    for (std::size_t i = 0; i < cut.data.size(); ++i) {
        const std::uint8_t e = cut.errors[i];
        FUZZ_CHECK(e == 0 || e == le::brk || e == marked);
        if (e == le::brk) FUZZ_CHECK(cut.data[i] == 0);
    }

    // Every 0xFF doubled, as the kernel marks a real one: all of it comes
    // back clean.
    std::vector<std::uint8_t> doubled;
    for (std::size_t i = 0; i < n; ++i) {
        doubled.push_back(in[i]);
        if (in[i] == 0xFF) doubled.push_back(0xFF);
    }
    const Decoded plain = decode(parity_on, doubled.data(), doubled.size(), split);
    FUZZ_CHECK(plain.data == std::vector<std::uint8_t>(in, in + n));
    for (std::uint8_t e : plain.errors) FUZZ_CHECK(e == 0);
    return 0;
}
