/*
 * Works out the minutes left before a scheduled event and shortens the caller's time limit when
 * the event would come first. The limit and time credit live in the PCBOARD.SYS image; the flags
 * kept here record what was already shown or done and keep two of the functions from nesting.
 * event_check compares the time left with minutes_to_event, and both adjust_time and run_due_event
 * go through it. check_time_exceeded is what ends a call, by raising the must-end flag that the
 * key wait tests.
 */
#include "doorkit/frame/time_limits.h"

#include <string>

#include "doorkit/base/allowances.h"
#include "doorkit/base/caller_log.h"
#include "doorkit/base/macros.h"
#include "doorkit/base/pcboard.h"
#include "doorkit/base/readers.h"
#include "doorkit/base/settings.h"
#include "doorkit/frame/startup.h"
#include "doorkit/base/utils.h"
#include "doorkit/io/input.h"
#include "doorkit/io/output.h"
#include "doorkit/io/sysop_keys.h"

namespace kit {

namespace {

struct TimeState {
    bool reduction_notice_pending = true;   // the event notice is shown once a run
    bool event_ran = false;                 // an event fell due at log-off
    bool checking_time = false;             // guards of the time check and adjustment
    bool adjusting_time = false;
};

TimeState st;

}  // namespace

bool reduction_notice_pending() { return st.reduction_notice_pending; }
bool event_ran() { return st.event_ran; }

namespace {

// Up to two characters of the event time: leading spaces allowed, anything
// else that is not a digit makes the part 0.
int time_part(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i == s.size()) return 0;
    int v = 0;
    // A space after a digit also gives 0: " 5" is 5, but "5 " is 0.
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return 0;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// Clears the flag on each return path. Test the flag before making one, because the destructor
// clears it whoever set it.
struct Guard {
    bool& busy;
    explicit Guard(bool& b) : busy(b) { busy = true; }
    ~Guard() { busy = false; }
};

}  // namespace

// Times before the logon minute belong to the next day. Logon 23:50 (1430), event 00:30 (30, so
// 1470), now 00:10 (10, so 1450) and a margin of 5 give 15 minutes.
std::int16_t minutes_to_event() {
    if (!pcb_dat().event_active) return 9999;
    std::string_view t = pcb_dat().event_time.view();
    int hours = time_part(t.substr(0, 2));
    int minutes = t.size() > 3 ? time_part(t.substr(3, 2)) : 0;
    int logon = pcb_sys().logon_minute();
    int event = hours * 60 + minutes;
    if (event < logon) event += 1440;
    int now = current_minute();
    if (now < logon) now += 1440;
    return static_cast<std::int16_t>(event - (now + pcb_dat().event_margin));
}

bool event_check(bool bounds) {
    if (!pcb_dat().event_active) return false;
    if (!pcb_dat().event_never_shortens) {
        std::int16_t left = time_left();
        std::int16_t to_event = minutes_to_event();
        if (left > to_event) {
            if (st.reduction_notice_pending) {
                display_newline();
                // An event already due is 0 minutes away, not 65531.
                set_macro_number_param(static_cast<std::uint16_t>(to_event < 0 ? 0 : to_event));
                display_macro_line("Time limit reduced because an event is scheduled in $5W$ minutes.");
                st.reduction_notice_pending = false;
            }
            // Moves the limit by the difference: a limit of 60 with 40 minutes left and the event
            // 25 away becomes 45.
            pcb_sys().set_time_limit(
                static_cast<std::int16_t>(pcb_sys().time_limit() + to_event - pcb_sys().minutes_left()));
        }
    }
    // Both values are read again because the limit may just have been changed.
    if (bounds) {
        std::int16_t left = time_left();
        return left >= minutes_to_event();
    }
    // Adding the margin back cancels it, so the event is due from its own minute on, not from the
    // margin before it.
    return minutes_to_event() + pcb_dat().event_margin < 1;
}

void check_time_exceeded() {
    if (st.checking_time) return;
    Guard g(st.checking_time);
    check_hangup();
    if (!mode_enforces_time() || chat_active() || must_end()) return;
    if (time_left() > 0) return;
    set_must_end(true);
    display_newline();
    log_message("Time Limit Exceeded!", true);
}

// Division drops part minutes toward zero: 119 seconds credit 1 minute, -59 none. Only added time
// can reach past the event, so a deduction skips the check.
void adjust_time(std::int32_t seconds) {
    if (st.adjusting_time) return;
    Guard g(st.adjusting_time);
    std::int32_t minutes = seconds / 60;
    pcb_sys().set_time_credit(static_cast<std::int16_t>(pcb_sys().time_credit() + minutes));
    if (minutes > 0) event_check(true);
}

void run_due_event() {
    if (!event_check(false)) return;
    log_message("Scheduled Event ran at @SYSTIME@", false);
    log_line(std::string(62, '*'));
    move_file(join_path(door().system_dir, "EVENT.SYS"), join_path(door().system_dir, "EVENT.BAT"));
    st.event_ran = true;
}

void reset_time_state() { st = TimeState{}; }

}  // namespace kit
