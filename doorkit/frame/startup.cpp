#include "doorkit/frame/startup.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "doorkit/frame/door_exit.h"
#include "doorkit/frame/drop_startup.h"
#include "doorkit/base/file_services.h"
#include "doorkit/base/pcboard.h"
#include "doorkit/base/readers.h"
#include "doorkit/base/settings.h"
#include "doorkit/frame/time_limits.h"
#include "platform/wait.h"
#include "doorkit/base/utils.h"
#include "doorkit/io/input.h"
#include "doorkit/io/local_screen.h"
#include "doorkit/io/output.h"
#include "doorkit/io/paging.h"
#include "doorkit/io/serial.h"
#include "doorkit/io/status_line.h"
#include "doorkit/io/sysop_keys.h"
#include "platform/renderer.h"

namespace kit {

namespace {

CallerKnownHook caller_known_hook = nullptr;

// The line or the terminal went away, or the sysop asked the door to stop.
// The door ends through its usual paths; when it has to end (a stop request,
// or no caller whose line could still be up), half a minute later the
// alarm's default action ends it should it still run.
volatile sig_atomic_t watchdog_armed = 0;

void on_hangup(int sig) {
    note_hangup_signal();
    if (!watchdog_armed && (sig == SIGTERM || door().no_caller)) {
        watchdog_armed = 1;
        // The exit's files must be done well within the alarm's time.
        set_open_retries(false);
        alarm(30);
    }
}

// The watchdog's end still gives the sysop's terminal back; the BBS then
// sees the door killed by the alarm.
void on_watchdog(int) {
    platform::console_close();
    signal(SIGALRM, SIG_DFL);
    raise(SIGALRM);
}

std::string current_directory() {
    std::string buf(4096, '\0');
    if (!::getcwd(buf.data(), buf.size())) return {};
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    return buf;
}

void local_console_line(std::string_view text) { local_message(std::string(text) + "\r\n"); }

[[noreturn]] void cant_open(std::string_view path) { door_error("Can't open: " + std::string(path)); }

// A system directory too long for DOS names cannot be found once cut; say
// why before the "Can't open:" stop, which shows only the cut name.
[[noreturn]] void cant_open_in_system_dir(std::string_view path) {
    if (door().system_names_cut) {
        local_console_line("The system directory is too long: its file names are cut to 50 characters.");
        local_console_line("Give it as a drive letter instead, e.g. LTLDRIVE_C=/long/path/pcb and C:\\");
    }
    cant_open(path);
}

// As soon as PCBOARD.SYS says who is on line and PCBOARD.DAT names the
// port: a fatal error in what is read after (the configuration file, the
// USERS record) then reaches the caller, and the carrier check finds the
// line there. serial_open runs again once the configuration file has chosen
// the driver; the line stays.
void open_caller_line() { open_caller_port(); }

void fatal_adapter(std::string_view message) { door_fatal(message); }
void error_adapter(std::string_view message) { door_error(message); }
void disk_space_message(std::string_view text) { log_message(text, true); }

}  // namespace

void set_caller_known_hook(CallerKnownHook hook) { caller_known_hook = hook; }

void open_caller_port() {
    set_line_port(door().no_caller ? -1 : pcb_dat().port_index);
    const std::string failure = serial_open();
    if (failure.empty()) return;
    local_message(failure + "\r\n");
    log_message(failure, false);
}

bool hangup_signalled() { return hangup_signal_seen(); }

void check_hangup() {
    // With a caller on line the carrier check takes it from here.
    if (hangup_signal_seen() && door().no_caller && !must_end()) set_must_end(true);
}

void install_break_protection() {
    struct sigaction ign{};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    // Ctrl-C and Ctrl-Break (the terminal's interrupt and quit keys) never stop the door.
    sigaction(SIGINT, &ign, nullptr);
    sigaction(SIGQUIT, &ign, nullptr);
    // A write to a line whose other end is gone fails instead of killing us;
    // the carrier check then ends the call.
    sigaction(SIGPIPE, &ign, nullptr);

    struct sigaction hup{};
    hup.sa_handler = on_hangup;
    hup.sa_flags = SA_RESTART;
    sigemptyset(&hup.sa_mask);
    sigaction(SIGHUP, &hup, nullptr);
    sigaction(SIGTERM, &hup, nullptr);

    struct sigaction dog{};
    dog.sa_handler = on_watchdog;
    sigemptyset(&dog.sa_mask);
    sigaction(SIGALRM, &dog, nullptr);
}

void read_pcboard_sys() {
    if (!load_pcboard_sys_image()) cant_open_in_system_dir(door().pcboard_sys_path.view());
    if (!pcb_sys().valid()) {
        local_console_line("User not logged in or Invalid PCBOARD.SYS!");
        if (mode_deletes_batch()) file_delete(door().door_batch_file.view());
        platform::sleep_ms(2000);
        end_program(0);
    }
    derive_caller_data();
    set_graphics_mode(door().ansi_on);
}

void read_pcboard_dat() {
    std::string path = join_path(door().system_dir.view(), "PCBOARD.DAT");
    if (!parse_pcboard_dat(path)) cant_open_in_system_dir(path);
    set_color_code(0, pcb_dat().color_111.str() + ";" + pcb_dat().color_110.str());
}

void read_user_record() {
    int record = door().local_mode ? 1 : pcb_sys().user_record();
    int n = load_user_record(record);
    if (n < 0) cant_open(pcb_dat().users_path.view());
    if (n < static_cast<int>(UsersRecord::size)) door_error("Error reading USER record");
    door().security_level = effective_security_level();
    if (!door().local_mode) door().full_name = image_full_name();
}

void read_config_file() {
    door().home_dir = current_directory();
    door().bios_serial_mode = true;
    door().kit_draws_local = true;
    if (door().config_file == "NONE") return;

    SharedTextFile f;
    assign_shared(f, door().config_file.view());
    if (text_reset(f) != 0) door_error("Can't open: " + door().config_file.str());
    std::string line = text_read_line(f, 255);
    text_close(f);
    upcase_text(line);
    if (pcb_sys().bytes[PcboardSys::o_connect_speed] == 'L' || line.empty()) return;
    if (line[0] == 'I' || line[0] == 'H') door().bios_serial_mode = false;
    if (line[0] == 'P') door().kit_draws_local = false;
}

void local_setup() {
    door().mode_letter = 'K';
    door().home_dir = current_directory();
    door().connect_speed = "Local";
    door().full_name = "SYSOP";
    door().first_name = "SYSOP";
    door().no_caller = true;

    pcb_sys().set_time_on(time_hhmm());
    pcb_sys().set_caller_alarm(true);
    pcb_sys().set_user_record(1);
    pcb_sys().set_time_credit(0);
    pcb_sys().set_logon_minute(minute_of_day());
    pcb_sys().set_time_limit(120);
    pcb_sys().set_conf_add_time(0);
    pcb_sys().set_extra_minutes(0);
    pcb_sys().set_conference(0);
    pcb_sys().set_graphics('N');
    door().ansi_on = false;
    set_graphics_mode(false);

    read_pcboard_dat();
    read_user_record();

    if (pcb_dat().local_ansi) {
        door().ansi_on = true;
        set_graphics_mode(true);
        pcb_sys().set_graphics('Y');
    }
}

void build_work_file_names() {
    std::string ext = pcb_dat().compress_ext.str();
    std::string name = std::to_string(user_rec().file_number()) + ext;
    upcase_text(name);
    door().scratch_file = name;
    door().mail_file = name;
    door().result_file = join_path("", "$DOOR.RES");
    const char* cap = std::getenv("CAPFILE");
    if (cap && *cap)
        door().capture_file = cap;
    else {
        std::string capture = "DEBUG";
        if (pcb_dat().networked) capture += pcb_dat().node_number.view();
        capture += ".OUT";
        door().capture_file = capture;
    }
}

// The PCBoard command line: local mode, or PCBoard's files for the caller.
void read_pcboard_files() {
    if (door().args.size() < 2) {
        local_console_line("");
        local_console_line("Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]");
        local_console_line("Example: lintel lintel.cnf c:\\pcb2 LOCAL");
        door_error(" Invalid command parameters");
    }

    if (door().args.back() == "LOCAL") {
        door().local_mode = true;
        local_setup();
    } else {
        read_pcboard_sys();
        read_pcboard_dat();
        open_caller_line();
        read_config_file();
        read_user_record();
    }
}

bool door_startup() {
    // A session's own state starts over, also in a process that ran one.
    reset_time_state();
    reset_exit_state();
    begin_input_session();
    set_activity_code('0');
    door().program_name = "Lintel";

    install_break_protection();
    install_exit_handler();
    set_fatal_handler(fatal_adapter);
    set_error_handler(error_adapter);
    set_time_check(check_time_exceeded);
    set_time_adjust(adjust_time);
    install_io_hooks();
    set_message_sink(disk_space_message);
    set_console_writer(local_message);

    if (drop_run_active()) {
        drop_startup();
        door().home_dir = current_directory();
    } else {
        read_pcboard_files();
    }
    if (caller_known_hook) caller_known_hook();

    open_caller_port();
    end_call_if_carrier_lost();
    init_status_line();

    build_work_file_names();

    if (env_is_on("LTLDEBUG")) {
        open_debug_log();
        door().debug_log_on = debug_log_open();
    }

    set_command_line("");
    set_command_word("");

    if (door().debug_log_on)
        debug_log_writeln(date_mmddyy() + " " + time_hhmm() + " (" + door().connect_speed.str() + ") " +
                          door().full_name.str());

    return event_check(true);
}

}  // namespace kit
