/*
 * Brings the shared door state to its starting point and derives settings and paths from the
 * positional arguments. The argc form drops the program name and forwards to the list form, which
 * resets everything before filling it, so it must run before start-up loads any data.
 */
#include "doorkit/frame/settings.h"

#include <cstdlib>

#include "doorkit/frame/door_exit.h"
#include "doorkit/frame/pcboard.h"
#include "doorkit/frame/time_limits.h"
#include "doorkit/frame/utils.h"
#include "doorkit/io/input.h"
#include "doorkit/io/sysop_keys.h"

namespace kit {

DoorSettings door;

// Counts from 1; a missing argument reads as empty text.
std::string_view door_arg(std::size_t n) {
    // Never a null view: counted strings copy from it.
    if (n == 0 || n > door.args.size()) return "";
    return door.args[n - 1];
}

void init_file_names(int argc, const char* const* argv) {
    std::vector<std::string> a;
    for (int i = 1; i < argc; ++i) a.emplace_back(argv[i]);
    init_file_names(a);
}

void init_file_names(const std::vector<std::string>& args) {
    pcb_sys.fill(' ');
    user_rec.fill(0);
    pcb_dat = PcbDat{};
    // This also clears door.args, so args must not refer to that list itself.
    door = DoorSettings{};
    reset_time_state();
    reset_carrier_check();
    logoff_done = false;
    quiet_logoff = false;

    // What stands when no PCBOARD.SYS is read.
    pcb_sys.set_display(true);
    pcb_sys.set_connect_speed("Local");
    pcb_sys.set_opening_speed("19200");

    activity_code = '0';

    // Stored before the door_arg calls below, which read from it.
    door.args = args;
    door.config_file = door_arg(1);
    std::string_view dir = door_arg(2);
    if (dir.size() == 3) dir.remove_suffix(1);   // "C:\" names the root as "C:"
    door.system_dir = dir;
    // The longest name the door forms there is PCBOARD.DAT / PCBOARD.SYS.
    std::size_t joined = dir.size() + (!dir.empty() && dir.back() == '\\' ? 0 : 1) + 11;
    // A 38-character directory without a trailing backslash just fits: 38 + 1 + 11 = 50. One more
    // character sets the flag.
    door.system_names_cut = joined > 50;
    std::string_view third = door_arg(3);
    door.mode_letter = third.empty() ? '-' : third[0];
    // A two-character argument such as "KG" gives mode letter K and turns prompts off; "LOCAL"
    // gives L and leaves them on.
    door.prompts_off = third.size() == 2 && third[1] == 'G';

    caller_log_name = "";
    door.door_batch_file = join_path(door.system_dir.view(), "$DOOR.BAT");
    door.pcboard_sys_path = join_path(door.system_dir.view(), "PCBOARD.SYS");
    const char* comspec = std::getenv("COMSPEC");
    door.comspec = comspec ? comspec : "";
}

}  // namespace kit
