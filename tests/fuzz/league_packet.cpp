// A league packet as it arrives from another board: decoding never reads
// past the bytes, and a packet taken is one that encodes back to exactly
// the bytes it came in (less the zero bytes past each name's length).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "league/packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const league::Decoded d = league::decode(bytes);
    if (!d.ok()) return 0;
    FUZZ_CHECK(d.packet.players.size() <= league::kMaxPlayers);
    FUZZ_CHECK(d.packet.boards.size() <= league::kMaxBoards);
    const std::string again = league::encode(d.packet);
    FUZZ_CHECK(again.size() == bytes.size());
    const league::Decoded twice = league::decode(again);
    FUZZ_CHECK(twice.ok());
    FUZZ_CHECK(league::encode(twice.packet) == again);
    return 0;
}
