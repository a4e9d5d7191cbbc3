#include "doorkit/base/settings.h"

#include <cstdlib>

#include "doorkit/base/pcboard.h"
#include "doorkit/base/utils.h"
#include "platform/dos_path.h"
#include "platform/settings.h"

namespace kit {

namespace {

DoorSettings settings;

}  // namespace

DoorSettings& door() { return settings; }
void reset_door_settings() { settings = DoorSettings{}; }

std::string_view door_arg(std::size_t n) {
    // Never a null view: counted strings copy from it.
    if (n == 0 || n > door().args.size()) return "";
    return door().args[n - 1];
}

void init_file_names(int argc, const char* const* argv) {
    std::vector<std::string> a;
    for (int i = 1; i < argc; ++i) a.emplace_back(argv[i]);
    init_file_names(a);
}

void init_file_names(const std::vector<std::string>& args) {
    // The images and the settings start over; the local window, the line
    // and the output already set up for this run stay.
    reset_pcboard_images();
    settings = DoorSettings{};

    door().args = args;
    door().config_file = door_arg(1);
    std::string_view dir = door_arg(2);
    if (dir.size() == 3) dir.remove_suffix(1);   // "C:\" names the root as "C:"
    door().system_dir = dir;
    // The names joined in it below are upper case; a Linux path is opened
    // in the sysop's spelling.
    platform::set_spelled_directory(door().system_dir.view());
    // The longest name the door forms there is PCBOARD.DAT / PCBOARD.SYS.
    std::size_t joined = dir.size() + (!dir.empty() && dir.back() == '\\' ? 0 : 1) + 11;
    door().system_names_cut = joined > 50;
    std::string_view third = door_arg(3);
    door().mode_letter = third.empty() ? '-' : third[0];
    door().prompts_off = third.size() == 2 && third[1] == 'G';

    door().door_batch_file = join_path(door().system_dir.view(), "$DOOR.BAT");
    door().pcboard_sys_path = join_path(door().system_dir.view(), "PCBOARD.SYS");
    const char* comspec = std::getenv("COMSPEC");
    door().comspec = comspec ? comspec : "";
    door().output_stall_ms = platform::output_stall_ms();
    door().carrier_grace_ms = platform::carrier_grace_ms();
    door().hangup_wait_ms = platform::hangup_wait_ms();
}

}  // namespace kit
