// Door start-up: protective handlers, PCBoard's files or local mode, the
// configuration file's first letter, the local window, the line, the debug
// log and the scheduled-event limit.
#pragma once

namespace kit {

// Returns event_check(true): whether a scheduled event bounds the time.
bool door_startup();

// Runs inside door_startup once PCBoard's files tell whether a caller is on
// line, before the local window and the line are set up: where the local
// screen goes may depend on it.
using CallerKnownHook = void (*)();
void set_caller_known_hook(CallerKnownHook hook);

// Parts of door_startup, callable alone for tests.
void read_pcboard_files();         // the PCBoard command line: LOCAL, or PCBoard's files
void install_break_protection();   // Ctrl-C / Ctrl-Break never stop the door
void local_setup();                // replaces the PCBOARD.SYS and config reads
void read_pcboard_sys();           // validity, derived caller data; a missing file is fatal
void read_pcboard_dat();           // system dir + PCBOARD.DAT; a missing file is fatal
void read_user_record();           // record from PCBOARD.SYS (1 local), security level
void read_config_file();
void build_work_file_names();
// The port PCBOARD.DAT names (none without a caller) selected and opened;
// a line that cannot be opened is reported on the local screen and in
// the caller log ("COM1 not opened: ...").
void open_caller_port();

// Set when the line hung up under us (SIGHUP), or the sysop asked the door to
// end (SIGTERM): the carrier check treats it as carrier lost.
bool hangup_signalled();

// Without a caller on line (local mode, the sysop's own call) a hang-up means
// the local terminal is gone: the call is to end.
void check_hangup();

}  // namespace kit
