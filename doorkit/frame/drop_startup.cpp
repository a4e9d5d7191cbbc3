/*
 * Runs the door from a drop file in two phases that share one file-local record. The parsed
 * command line goes to prepare_drop_run, which reads the files and opens the caller's line into
 * that record. drop_startup later copies the record into the PCBoard images and gives the line
 * away. It checks nothing itself, so it relies on a preparation that returned true.
 */
#include "doorkit/frame/drop_startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "doorkit/base/drop_files.h"
#include "doorkit/base/drop_settings.h"
#include "doorkit/base/pcboard.h"
#include "doorkit/base/settings.h"
#include "doorkit/base/utils.h"
#include "doorkit/io/output.h"
#include "doorkit/io/serial.h"
#include "doorkit/line/line_open.h"

namespace kit {

namespace {

// A run started from DOOR32.SYS or DOOR.SYS: the caller as the file gave
// it, the board values standing in for PCBOARD.DAT, and the caller's line
// opened before start-up, until start-up attaches it.
struct DropState {
    // Set as the last step of a successful preparation; a refused run may leave other fields
    // filled, but this stays false.
    bool active = false;
    DropCaller caller;
    NameSource name = NameSource::real_name;
    PcbDat board;
    std::unique_ptr<platform::HostLine> line;
    bool line_on_stdio = false;   // the line is the door's standard input or output
};

DropState drop;

// Drop files are a few hundred bytes; anything this large is not one.
constexpr std::size_t max_file = 64 * 1024;

// Reads the whole file in 4096-byte pieces. The limit is tested after each piece, so exactly 65536
// bytes pass and 65537 are refused. An empty file succeeds with empty text; after a failure `out`
// may hold part of the file.
bool read_small_file(const std::string& path, std::string& out, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    out.clear();
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal that interrupts the read is no fault of the file, so the read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > max_file) {
            *error = path + " is too large for a drop file or settings file";
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

// Changes ASCII letters only, whatever the locale; other bytes stay as they are.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// By its name; a file named otherwise (a node's own copy) by its first
// line, which in DOOR.SYS is the port.
DropFormat format_of(const std::string& path, std::string_view bytes) {
    // Without a slash the whole path is the name; "/bbs/node1/door.sys" compares as "DOOR.SYS".
    const std::size_t slash = path.find_last_of('/');
    const std::string base = upper(slash == std::string::npos ? path : path.substr(slash + 1));
    if (base == "DOOR32.SYS") return DropFormat::door32_sys;
    if (base == "DOOR.SYS") return DropFormat::door_sys;
    // A first line of "COM1:" selects DOOR.SYS. Everything else, an empty file included, goes to
    // the DOOR32.SYS parser.
    return upper(bytes.substr(0, 3)) == "COM" ? DropFormat::door_sys : DropFormat::door32_sys;
}

// The caller's line, opened where every line is (doorkit/line): held
// here until start-up hands it to the driver.
bool open_caller_line(const DropCommand& cmd, std::string* error) {
    const DropLineRequest request{.connect = cmd.connect, .utf8 = cmd.utf8, .telnet = cmd.telnet, .raw = cmd.raw};
    // Emptied first because the text tells two null results apart: with a message the opening
    // failed, without one the caller simply has no line.
    error->clear();
    drop.line = open_drop_line(drop.caller, request, &drop.line_on_stdio, error);
    return drop.line || error->empty();
}

}  // namespace

// One option anywhere is enough, so a line mixing options and plain arguments reaches
// parse_drop_command, which refuses the plain ones.
bool is_drop_command(const std::vector<std::string>& args) {
    for (const std::string& a : args)
        if (a.rfind("--", 0) == 0) return true;
    return false;
}

bool parse_drop_command(const std::vector<std::string>& args, DropCommand& cmd, std::string* error) {
    cmd = DropCommand{};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument and steps `i` past it. A following option is not accepted as a
        // value: "--dropfile --raw" reports that --dropfile needs a file name. A repeated option
        // keeps its last value.
        auto value = [&](std::string& into, const char* what) {
            if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1].rfind("--", 0) == 0) {
                *error = a + " needs " + what;
                return false;
            }
            into = args[++i];
            return true;
        };
        if (a == "--dropfile") {
            if (!value(cmd.path, "a file name")) return false;
        } else if (a == "--settings") {
            if (!value(cmd.settings, "a file name")) return false;
        } else if (a == "--connect") {
            if (!value(cmd.connect, "the board's HOST:PORT")) return false;
        } else if (a == "--telnet") {
            cmd.telnet = true;
        } else if (a == "--raw") {
            cmd.raw = true;
        } else if (a == "--utf8") {
            cmd.utf8 = true;
        } else if (a == "--handle") {
            cmd.handle = true;
        } else if (a == "--help" || a == "--version") {
            *error = a + " goes alone";
            return false;
        } else if (a.rfind("--", 0) == 0) {
            *error = "unknown option " + a;
            return false;
        } else {
            *error = "unexpected argument " + a + " (the options take no CONFIG_FILE or SYSTEM_DIR)";
            return false;
        }
    }
    // Tested after the loop, so the order of the two options does not matter.
    if (cmd.telnet && cmd.raw) {
        *error = "--telnet and --raw exclude each other";
        return false;
    }
    if (cmd.path.empty()) {
        *error = "--dropfile is missing: the options are for a board that writes DOOR32.SYS or DOOR.SYS";
        return false;
    }
    return true;
}

// Opens the line last, so that a bad drop file or settings file is refused before the board is
// contacted.
bool prepare_drop_run(const DropCommand& cmd, std::string* error) {
    drop = DropState{};
    std::string bytes;
    if (!read_small_file(cmd.path, bytes, error)) return false;
    const DropParse parsed = format_of(cmd.path, bytes) == DropFormat::door32_sys ? parse_door32_sys(bytes)
                                                                                  : parse_door_sys(bytes);
    if (!parsed.ok()) {
        *error = parsed.error + ": " + cmd.path;
        return false;
    }
    drop.caller = parsed.caller;
    drop.name = cmd.handle ? NameSource::handle : NameSource::real_name;
    // The defaults come first; the settings file is then applied on top of them.
    drop.board = drop_board_defaults(drop.caller);
    if (!cmd.settings.empty()) {
        std::string text, why;
        if (!read_small_file(cmd.settings, text, error)) return false;
        if (!apply_drop_settings(text, drop.board, &why)) {
            *error = cmd.settings + " " + why;
            return false;
        }
    }
    if (!open_caller_line(cmd, error)) return false;
    drop.active = true;
    return true;
}

void reset_drop_state() { drop = DropState{}; }

bool drop_run_active() { return drop.active; }
bool drop_caller_local() { return drop.caller.local(); }
// False once drop_startup has moved the line out, so ask before start-up; drop_run_active still
// answers true afterwards.
bool drop_line_on_stdio() { return drop.line && drop.line_on_stdio; }

void init_drop_file_names() {
    init_file_names(std::vector<std::string>{});
    // No PCBoard behind the door: no configuration file and no system
    // directory whose files could be written back.
    door().config_file = "NONE";
}

// The order matters: the images and board values must be in place before the log name, caller data
// and security level are worked out from them.
void drop_startup() {
    fill_pcboard_images(drop.caller, minute_of_day(), pcb_sys(), user_rec(), drop.name);
    pcb_dat() = drop.board;
    std::string log = pcb_dat().caller_log_path.str();
    // On a network each node has its own log: path "LOG" with node "3" gives "LOG3".
    if (pcb_dat().networked) log += pcb_dat().node_number.view();
    set_caller_log_name(log);
    derive_caller_data();
    set_graphics_mode(door().ansi_on);
    door().bios_serial_mode = true;
    door().kit_draws_local = true;
    door().security_level = effective_security_level();
    door().full_name = image_full_name();
    // A caller without a line skips this; otherwise the move passes ownership on and leaves the
    // record's pointer null.
    if (drop.line) {
        set_line_port(0);
        attach_line(std::move(drop.line));
    }
}

}  // namespace kit
