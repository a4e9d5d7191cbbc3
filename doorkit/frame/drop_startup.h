// Starting from a drop file other boards write (DOOR32.SYS, DOOR.SYS)
// instead of PCBoard's files:
//   brainbrawl --dropfile PATH [--settings FILE] [--telnet | --raw]
//              [--connect HOST:PORT] [--utf8] [--handle]
// in any order.
// Everything that can refuse such a run (the command line, the drop file,
// the settings file, the caller's line) is checked before anything is shown
// or written; start-up then fills PCBoard's images from it.
#pragma once
#include <string>
#include <vector>

namespace kit {

// No run from a drop file, as a fresh process has it.
void reset_drop_state();

struct DropCommand {
    std::string path;       // the DOOR32.SYS or DOOR.SYS file
    std::string settings;   // optional board settings file
    bool telnet = false;    // speak telnet on the line whatever the file says
    bool raw = false;       // never speak telnet: the line carries plain bytes
    std::string connect;    // HOST:PORT the board listens on for the caller's line
    bool utf8 = false;      // the caller's terminal is UTF-8
    bool handle = false;    // the caller's handle is the player's name
};

// Exit code of a refused drop-file run: nothing was shown or written.
inline constexpr int exit_code_refused = 1;

// Whether the arguments (program name excluded) are the option form: any
// of them starts with "--". A PCBoard-style command line has none.
bool is_drop_command(const std::vector<std::string>& args);
// Options in any order; an unknown option, one without its value, or an
// argument that is not an option is a fault named in *error.
bool parse_drop_command(const std::vector<std::string>& args, DropCommand& cmd, std::string* error);

// Reads both files and opens the caller's line; false with one line in
// *error naming the fault.
bool prepare_drop_run(const DropCommand& cmd, std::string* error);

// For the local screen's choice: whether the prepared run's caller has a
// line at all, and whether it is on standard I/O.
// The run was started from a drop file: no PCBoard reads its files back.
bool drop_run_active();
bool drop_caller_local();
bool drop_line_on_stdio();

// The file-name module's initialisation for a drop run.
void init_drop_file_names();

// door_startup's part for a drop run, in place of reading PCBoard's files:
// the images from the caller description, the board values, the line.
void drop_startup();

}  // namespace kit
