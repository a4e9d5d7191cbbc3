// The caller's USERS record: read at the record number PCBOARD.SYS gives,
// only a whole record replaces the image, and every value the door derives
// or shows from it (BASIC doubles, dates, the security level) is computed
// without fault, and what it shows (city, phones, dates) holds no control
// byte; written back, it leaves the file as it was.
// First byte: bits 0-1 the record number - 1, bit 2 the expiration check
// of PCBOARD.DAT; the rest is the USERS file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "door_setup.h"
#include "doorkit/base/allowances.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 4 * kit::UsersRecord::size + 1) return 0;
    fuzzdoor::reset_door();
    const int record = (data[0] & 3) + 1;
    kit::pcb_dat().expiration_check = (data[0] & 4) != 0;
    kit::pcb_dat().users_path = fuzzdoor::put_file("USERS", data + 1, size - 1);
    kit::pcb_sys().set_user_record(static_cast<std::int16_t>(record));
    kit::pcb_sys().set_download_limit_k(1024);
    kit::user_rec().fill(0xA5);

    const std::size_t file_size = size - 1;
    const std::size_t start = static_cast<std::size_t>(record - 1) * kit::UsersRecord::size;
    const std::size_t expected = start >= file_size ? 0 : std::min(kit::UsersRecord::size, file_size - start);
    const int got = kit::load_user_record(record);
    FUZZ_CHECK(got == static_cast<int>(expected));
    if (expected == kit::UsersRecord::size)
        FUZZ_CHECK(std::memcmp(kit::user_rec().bytes.data(), data + 1 + start, kit::UsersRecord::size) == 0);
    else
        for (std::uint8_t b : kit::user_rec().bytes) FUZZ_CHECK(b == 0xA5);

    // At exit the door writes the record back: the file is as it was.
    if (expected == kit::UsersRecord::size) {
        kit::save_user_record(record);
        std::ifstream in(kit::pcb_dat().users_path.str(), std::ios::binary);
        const std::string back{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        FUZZ_CHECK(back == std::string_view(reinterpret_cast<const char*>(data + 1), file_size));
    }

    (void)kit::effective_security_level();
    (void)kit::bytes_left_k();
    fuzzdoor::expand_every_macro();
    return 0;
}
