// DOOR32.SYS and DOOR.SYS as another board writes them: the input's first
// byte picks the format and the name, the rest is the file. Parsing never
// faults; a caller it accepts has names and texts without a control byte
// (names in PCBoard's form) and fills a PCBOARD.SYS image that the kit's
// own reader takes back byte for byte and counts as a logged-in caller.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "door_setup.h"
#include "doorkit/base/drop_files.h"
#include "doorkit/base/allowances.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 8192) return 0;
    const bool door32 = data[0] & 1;
    const auto name = (data[0] & 2) ? kit::NameSource::handle : kit::NameSource::real_name;
    const std::int16_t logon_minute = static_cast<std::int16_t>((data[0] >> 2) * 23);
    const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);

    const kit::DropParse parsed = door32 ? kit::parse_door32_sys(file) : kit::parse_door_sys(file);
    if (!parsed.ok()) {
        FUZZ_CHECK(parsed.error.find('\n') == std::string::npos);
        return 0;
    }
    FUZZ_CHECK(parsed.caller.format == (door32 ? kit::DropFormat::door32_sys : kit::DropFormat::door_sys));
    // Whatever bytes the board wrote, the names and texts it shows hold no
    // control byte, and the names are in PCBoard's form.
    const kit::DropCaller& c = parsed.caller;
    for (std::string_view text : {c.real_name.view(), c.handle.view(), c.city.view(), c.home_phone.view(),
                                  c.data_phone.view(), c.board_name.view()})
        FUZZ_CHECK(fuzzdoor::holds_no_control(text));
    FUZZ_CHECK(bb::in_name_form(c.real_name.view()) && bb::in_name_form(c.handle.view()));
    FUZZ_CHECK(!c.real_name.empty() || !c.handle.empty());

    fuzzdoor::reset_door();
    kit::PcboardSys sys;
    kit::UsersRecord user;
    kit::fill_pcboard_images(parsed.caller, logon_minute, sys, user, name);

    kit::door().pcboard_sys_path = fuzzdoor::put_file("PCBOARD.SYS", sys.bytes.data(), sys.bytes.size());
    FUZZ_CHECK(kit::load_pcboard_sys_image());
    FUZZ_CHECK(kit::pcb_sys().bytes == sys.bytes);
    FUZZ_CHECK(kit::pcb_sys().valid());
    kit::user_rec() = user;
    kit::derive_caller_data();
    kit::set_graphics_mode(kit::door().ansi_on);
    FUZZ_CHECK(!kit::image_full_name().empty() && fuzzdoor::holds_no_control(kit::image_full_name()));
    FUZZ_CHECK(fuzzdoor::holds_no_control(kit::door().first_name.view()));
    (void)kit::time_left();
    fuzzdoor::expand_every_macro();
    return 0;
}
