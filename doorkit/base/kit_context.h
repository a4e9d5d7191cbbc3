// The door kit's run state: one struct per module, gathered in one context
// (the caller's line driver keeps its own, doorkit/line). Modules reach their fields through the names
// their headers declare (kit::door, kit::line_count, ...), which are bound
// to these. The file layer keeps its own bookkeeping (last result, memory
// blocks, the line file) with it.
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "doorkit/base/drop_files.h"
#include "doorkit/base/file_services.h"
#include "doorkit/base/pcboard.h"
#include "platform/host_line.h"
#include "shared/pstring.h"

namespace kit {

struct TimeState {
    bool reduction_notice_pending = true;   // the event notice is shown once a run
    bool event_ran = false;                 // an event fell due at log-off
    bool checking_time = false;             // guards of the time check and adjustment
    bool adjusting_time = false;
};

struct ExitState {
    bool quiet_logoff = false;   // command_line began with "Q" at log-off
};

// Set from signal handlers, read by the carrier check.
struct SignalState {
    volatile std::sig_atomic_t hangup_seen = 0;
};

struct OutputState {
    bool graphics_mode = false;
    bb::PString<8> color_codes[9] = {"0", "1;31", "1;32", "1;33", "1;34", "1;35", "1;36", "1;37", "0"};
    bb::PString<8> last_color = "none";
    std::int16_t line_count = 1;
    bb::PString<255> current_line;
    bb::PString<128> typeahead;
    bool status_line_shown = false;
    SharedTextFile debug_log;
    bool debug_log_is_open = false;
    bool colors_sent = false;   // a colour escape has gone out during the call
    // BIOS mode with the board's driver drawing locally: characters of an
    // escape sequence sent so far, taken off the local screen at its end.
    int escape_length = 0;
};

struct InputState {
    bool must_end = false;
    bool last_key_remote = false;
    bb::PString<255> saved_prompt;
    bb::PString<255> command_line;
    std::int16_t last_warned_minutes = 99;
    SharedTextFile input_file;
    bool input_file_is_open = false;
    bool carrier_check_busy = false;
    bool local_keys_only = false;   // a sysop question only the console answers
    bool logoff_done = false;       // carrier loss is no longer reported after this
};

struct PagingState {
    bb::PString<128> command_word;
    std::int16_t command_number = 0;
    bool showing_logoff_screen = false;   // more_check lets the log-off screen through
};

struct LocalScreenState {
    int window_bottom = 23;
    int window_limit = 25;
    std::uint8_t text_attr = 0x07;
    bool fast_console_output = true;
    bool scan_pending = false;   // an extended key's scan code is read next
    std::uint8_t pending_scan = 0;
};

struct SysopState {
    char activity_code = '0';
    bool chat_active = false;
};

// Chat requests from other nodes, looked for at the start of a line input.
struct NodeStatusState {
    std::int32_t last_check = 0;   // seconds of the day
    bool chat_requests = true;     // off after the first announcement
};

// A run started from DOOR32.SYS or DOOR.SYS: the caller as the file gave
// it, the board values standing in for PCBOARD.DAT, and the caller's line
// opened before start-up, until start-up attaches it.
struct DropState {
    bool active = false;
    DropCaller caller;
    NameSource name = NameSource::real_name;
    PcbDat board;
    std::unique_ptr<platform::HostLine> line;
    bool line_on_stdio = false;   // the line is the door's standard input or output
};

struct KitContext {
    DropState drop;
    TimeState time;
    ExitState exit;
    SignalState signals;
    OutputState output;
    InputState input;
    PagingState paging;
    LocalScreenState screen;
    SysopState sysop;
    NodeStatusState node_status;
};

extern KitContext kit_context;

// Back to the state of a fresh process: open kit files closed (the line
// driver is reset by its own call). Tests start from here; the local window is set up again by
// local_screen_init.
void reset_kit_context();

}  // namespace kit
