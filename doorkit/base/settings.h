// Door settings: what the command line, the environment and PCBoard's files
// told the door about this run, plus the caller data derived from them.
// One instance for the run, owned by this module.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/settings.h"
#include "shared/pstring.h"

namespace kit {

// "3.1" followed by CP437 225 (the sharp s the kit's version has always carried).
inline constexpr std::string_view kit_version = "3.1\xE1";
inline constexpr std::string_view kit_version_date = "3.1\xE1 of 09-22-89";

struct DoorSettings {
    std::vector<std::string> args;            // command-line arguments, program name excluded

    bb::PString<50> config_file;
    bb::PString<50> system_dir;               // "C:\" loses its backslash
    bool system_names_cut = false;            // names in the system dir exceed 50 characters
    char mode_letter = '-';
    bool prompts_off = false;                 // third argument "?G": no More: stops
    bool local_mode = false;                  // last argument is exactly "LOCAL"
    bb::PString<255> home_dir;               // a Linux path may be longer than DOS's 50
    bb::PString<50> door_batch_file;          // system dir + $DOOR.BAT
    bb::PString<50> pcboard_sys_path;         // system dir + PCBOARD.SYS
    bb::PString<50> comspec;                  // COMSPEC, for the sysop shell
    bool bios_serial_mode = true;             // false: the kit's own UART driver
    bool kit_draws_local = true;              // false: the comm driver echoes locally
    bool debug_log_on = false;
    bb::PString<50> capture_file;
    bb::PString<50> result_file;              // "\$DOOR.RES"
    bb::PString<50> scratch_file;
    bb::PString<50> mail_file;
    bb::PString<20> program_name = "Sillway";
    int output_stall_ms = platform::default_output_stall_ms;  // LTLSTALL: the line's stall time
    int carrier_grace_ms = platform::default_carrier_grace_ms;  // LTLGRACE: a lost carrier's grace
    int hangup_wait_ms = -1;                  // LTLHANGUP: before DTR drops; -1 by the speeds

    // Caller data derived from PCBOARD.SYS (or set by local mode).
    bb::PString<8> connect_speed;
    bb::PString<20> first_name;
    bb::PString<30> full_name;
    bb::PString<4> language;
    bool no_caller = true;                    // connect speed starts with "L", or local
    bool ansi_on = false;
    bool seven_bit_input = false;             // graphics field "7"
    std::int16_t security_level = 0;          // effective level (expiration applied)
};

// The run's settings, owned here.
DoorSettings& door();
// As a fresh process has them.
void reset_door_settings();

// The n-th command-line argument, 1-based; empty when missing.
std::string_view door_arg(std::size_t n);

// Module initialisation of the file-name module: clears PCBoard's images
// and the settings, then reads the arguments and COMSPEC. Runs before
// door_startup, in a fresh process.
void init_file_names(int argc, const char* const* argv);
void init_file_names(const std::vector<std::string>& args);

// Mode letter groups with an effect.
inline bool mode_enforces_time() { return door().mode_letter == '-' || door().mode_letter == 'N'; }
inline bool mode_deletes_batch() {
    return door().mode_letter == '-' || door().mode_letter == 'N' || door().mode_letter == 'R';
}

}  // namespace kit
