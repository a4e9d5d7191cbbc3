/*
 * Carries out what the sysop's special keys ask for while a caller is on. sysop_key picks the
 * action by scan code and then redraws the status rows; chat, the shell and the file question run
 * to their end inside that call, reading keys and writing output themselves. They share the kit's
 * state with the interrupted code, such as line count, command line and window, so each sets back
 * what it borrowed. install_io_hooks ties these functions to the line driver, input and output,
 * which call them through handlers.
 */
#include "doorkit/io/sysop_keys.h"

#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <string>

#include "doorkit/base/file_services.h"
#include "doorkit/base/pcboard.h"
#include "doorkit/base/printer.h"
#include "doorkit/base/settings.h"
#include "doorkit/base/utils.h"
#include "doorkit/io/input.h"
#include "doorkit/io/local_screen.h"
#include "doorkit/io/node_status.h"
#include "doorkit/io/output.h"
#include "doorkit/io/paging.h"
#include "doorkit/io/serial.h"
#include "doorkit/io/status_line.h"
#include "platform/runtime_error.h"
#include "platform/shell.h"

namespace kit {

namespace {

TimeAdjust time_adjust = nullptr;

// PCBOARD.SYS flags: one that begins with "-" becomes " 0", anything else "-1".
void toggle_flag(std::size_t offset) {
    pcb_sys().set_text(offset, 2, pcb_sys().bytes[offset] == '-' ? flag_off_text : flag_on_text);
}

// The same key pressed again clears the flag to a space; the other letter replaces the one that is
// set.
void next_call_letter(char letter) {
    pcb_sys().set_next_call_flag(pcb_sys().next_call_flag() == letter ? ' ' : letter);
}

void toggle_printer_echo() {
    set_printer_echo(!printer_echo());
    if (printer_echo()) {
        // The printer gets no colour codes, and neither does the caller from now on.
        set_graphics_mode(false);
        pcb_sys().set_graphics('N');
    }
}

void sysop_macro(int index) {
    std::string keys = pcb_dat().sysop_macros[static_cast<std::size_t>(index)].str();
    // The carriage return enters the macro as if the sysop had typed it and pressed Enter.
    keys.push_back('\r');
    set_typeahead(keys);
}

void disconnect_caller() {
    log_message("Automatic Disconnect Completed!", false);
    display_file_plain("LTLDUMP");
    // Nothing ends here: the flag is left for other code to act on, and sysop_key still redraws
    // the rows.
    set_must_end(true);
}

void adjust(std::int32_t seconds) {
    if (time_adjust) time_adjust(seconds);
}

// Free bytes below the current frame of the main stack.
std::size_t stack_room() {
    // The stack grows downwards, so the room left is the distance from this frame to the lowest
    // address: a frame at 0x5000 over a stack starting at 0x1000 has 0x4000 bytes. If the limits
    // can't be read the answer is 0.
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void* low = nullptr;
    std::size_t size = 0;
    pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    auto bottom = reinterpret_cast<std::uintptr_t>(low);
    return here > bottom ? here - bottom : 0;
}

}  // namespace

void set_time_adjust(TimeAdjust adjust) { time_adjust = adjust; }

namespace {
// The refresh hook passes no layout, so this fixes it at 0.
void draw_caller_rows() { draw_status_line(0); }
}  // namespace

void install_io_hooks() {
    caller_line().set_event_handler(on_line_event);
    set_sysop_key_handler(sysop_key);
    set_carrier_check(end_call_if_carrier_lost);
    set_status_refresh(draw_caller_rows);
    set_chat_request_check(check_chat_request);
}

std::string memory_report() {
    // No overlay manager here: its buffer, retry area, traps and loads are 0.
    // The heap's figure is the free memory malloc holds.
    const struct mallinfo2 heap = mallinfo2();
    return "[A" + std::to_string(largest_dos_block()) + "/B0/R0/T0/L0]" + std::to_string(stack_room()) +
           "/" + std::to_string(heap.fordblks);
}

void sysop_key(std::uint8_t key) {
    switch (key) {
        case scan::f3: toggle_flag(PcboardSys::o_printer); break;
        case scan::f4: toggle_flag(PcboardSys::o_page_bell); break;
        case scan::f5: sysop_shell(); break;
        case scan::f7: toggle_flag(PcboardSys::o_caller_alarm); break;
        case scan::f8: disconnect_caller(); break;
        case scan::f9: toggle_flag(PcboardSys::o_display); break;
        case scan::f10:
            sysop_chat();
            force_redisplay();
            break;
        case scan::up: adjust(300); break;
        case scan::down: adjust(-300); break;
        case scan::alt_b: local_message(memory_report() + "\r\n"); break;
        case scan::alt_f:
            if (debug_log_open())
                close_debug_log();
            else
                open_debug_log();
            break;
        case scan::alt_i: input_from_file(); break;
        case scan::alt_m:
            node_status_list();
            force_redisplay();
            break;
        case scan::alt_n: next_call_letter('N'); break;
        case scan::alt_p: toggle_printer_echo(); break;
        case scan::alt_x: next_call_letter('X'); break;
        default:
            // Shift-F1 to Shift-F10 are ten codes in a row: 0x56 less 0x54 gives index 2, the
            // third macro.
            if (key >= scan::shift_f1 && key <= scan::shift_f10) sysop_macro(key - scan::shift_f1);
            break;
    }
    // Home, PgUp and PgDn did nothing in the switch and just choose a layout here. Another key
    // brings back layout 0, so the help stays up until the next key handled.
    int layout = 0;
    if (key == scan::home) layout = 1;
    if (key == scan::pgup) layout = 2;
    if (key == scan::pgdn) layout = 3;
    draw_status_line(layout);
}

void sysop_chat() {
    // The get_key below can see F10 again and come back here; without this check a second chat
    // would start inside the first.
    if (chat_active()) return;
    set_chat_active(true);
    // With the display off, a status redraw would blank the screen during the chat. It stays on
    // afterwards.
    pcb_sys().set_display(true);
    display_newline();
    display_newline();
    local_message("Press (ESC) to exit chat mode.  ");
    log_message("Sysop CHAT active at " + time_hhmm(), true);
    display_file_plain("LTLCHAT");

    // Any character but a space will do, so that the first key is not taken for the start of a
    // word after a space.
    std::uint8_t previous = '?';
    std::uint8_t key = 0;
    // The loop ends on ESC from the sysop's keyboard or when there is no more input from either
    // side. An ESC from the caller is swallowed.
    do {
        // Set back for each key, so that a long chat does not count up to a page stop.
        set_line_count(1);
        set_activity('7');
        key = get_key();
        display_text(last_key_remote() ? color_white() : color_green());
        // Taken before the key is shown. After a space a letter at column 69 goes to a new line,
        // while one inside a word stays until column 79.
        const int column = cursor_column();
        switch (key) {
            case 10:
            case 26:
            case key_nothing:
            case 27:
                break;
            case ' ':
                if (column > 78)
                    display_newline();
                else
                    display_space();
                break;
            case 8:
            case 127:
                // Steps back, blanks the character and steps back again. At column 1 nothing is
                // sent, so erasing stops at the start of the row.
                if (column > 1) display_text("\b \b");
                break;
            case 13:
                display_newline();
                break;
            case key_no_more_input:
                break;
            default:
                // Word wrap: a word that starts past column 68 begins a new line.
                if ((previous == ' ' && column > 68) || column > 78) display_newline();
                display_char(key);
                break;
        }
        previous = key;
    } while (!(key == 27 && !last_key_remote()) && key != key_no_more_input);

    display_newline();
    log_message("Sysop CHAT ended at " + time_hhmm(), true);
    display_newline();
    set_chat_active(false);
}

void sysop_shell() {
    // The shell gets the whole screen. The window limit returns with the status redraw at the end
    // of sysop_key.
    set_full_window();
    clear_window();
    display_newline();
    display_newline();
    log_message("Sysop exited to DOS at @SYSTIME@", true);
    // The shell is no wait of the kit's: nothing would hand the caller
    // what is still held back.
    wait_all_sent();
    local_message("\r\nType EXIT to return to " + door().program_name.str() + "\r\n");

    // The caller's keys queue up meanwhile; carrier and time wait for the return.
    platform::run_command_processor(platform::command_processor(door().comspec.str()),
                                    [] { (void)poll_char_ready(); });

    // Relative file names depend on the current directory, so a failed change raises an error
    // instead of going on elsewhere. An empty home_dir skips the step.
    if (!door().home_dir.empty() && ::chdir(door().home_dir.str().c_str()) != 0)
        platform::raise_runtime_error(3);

    clear_window();
    set_line_count(1);
    display_newline();
    display_newline();
    log_message("Sysop back from DOS at @SYSTIME@", true);
    display_newline();
    force_redisplay();
}

void input_from_file() {
    // The key works as a switch: pressed while a file is feeding keys, it closes that file and
    // asks nothing.
    if (input_file_open()) {
        close_input_file();
        return;
    }
    display_newline();
    // The caller sees the question, but only the sysop's keyboard answers it:
    // a caller must never choose a file for the door to read and echo.
    struct LocalOnly {
        // Tied to a scope, so the caller's keys count again even if the question is left by an
        // exception.
        LocalOnly() { set_local_keys_only(true); }
        ~LocalOnly() { set_local_keys_only(false); }
    };
    {
        LocalOnly only;
        ask("Input from what file:", "(Enter)=none? ");
    }
    const std::string name = command_line().str();
    // An empty answer or a name that does not exist opens nothing and gives no message.
    if (!name.empty() && file_exists(name)) open_input_file(name);
    // The command line is shared with the interrupted code, which must not find the file name
    // there as an answer. The name was copied out above.
    set_command_line("");
}

}  // namespace kit
