#include "doorkit/frame/door_exit.h"

#include <dlfcn.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "doorkit/base/kit_context.h"
#include "doorkit/base/pcboard.h"
#include "doorkit/base/settings.h"
#include "doorkit/frame/time_limits.h"
#include "doorkit/base/utils.h"
#include "doorkit/io/input.h"
#include "doorkit/io/local_screen.h"
#include "doorkit/io/output.h"
#include "doorkit/io/paging.h"
#include "doorkit/io/serial.h"
#include "doorkit/io/status_line.h"
#include "platform/renderer.h"
#include "platform/runtime_error.h"

namespace kit {

bool& logoff_done = kit_context.exit.logoff_done;
bool& quiet_logoff = kit_context.exit.quiet_logoff;

namespace {

// The exit handler stays armed until the first end of the program; a fault
// while the fatal path runs then gets the plain run-time report.
volatile sig_atomic_t handler_armed = 0;
bool in_fatal = false;

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
alignas(16) unsigned char alt_stack[64 * 1024];

int signal_error_number(int sig) {
    // Turbo Pascal numbers: 200 division by zero, 204 invalid pointer operation.
    return sig == SIGFPE ? 200 : 204;
}

// Code addresses are shown relative to the module they lie in, so that the
// same fault reads the same on every run.
unsigned long module_offset(std::uintptr_t address) {
    Dl_info info{};
    if (address != 0 && dladdr(reinterpret_cast<void*>(address), &info) != 0 && info.dli_fbase)
        return static_cast<unsigned long>(address - reinterpret_cast<std::uintptr_t>(info.dli_fbase));
    return static_cast<unsigned long>(address);
}

std::uintptr_t signal_pc(void* uc_void, siginfo_t* info) {
    auto* uc = static_cast<ucontext_t*>(uc_void);
#if defined(__x86_64__)
    if (uc) return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    if (uc) return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
#endif
    return reinterpret_cast<std::uintptr_t>(info ? info->si_addr : nullptr);
}

// What the run-time library prints when no handler is left.
[[noreturn]] void standard_runtime_report(int code, unsigned long address) {
    platform::console_close();
    char buf[80];
    int n = std::snprintf(buf, sizeof buf, "Runtime error %d at %s.\n", code,
                          platform::error_address_text(address).c_str());
    if (n > 0) [[maybe_unused]] auto w = ::write(2, buf, static_cast<std::size_t>(n));
    _exit(code & 0xFF);
}

void on_fatal_signal(int sig, siginfo_t* info, void* uc) {
    fatal_runtime_error(signal_error_number(sig), signal_pc(uc, info));
}

void on_terminate() {
    int code = 204;
    std::uintptr_t address = 0;
    if (auto ex = std::current_exception()) {
        try {
            std::rethrow_exception(ex);
        } catch (const platform::RuntimeError& e) {
            code = e.code;
            address = e.address;
        } catch (const std::bad_alloc&) {
            code = 203;   // heap overflow
        } catch (...) {
        }
    }
    fatal_runtime_error(code, address);
}

void restore_terminal_at_exit() { platform::console_close(); }

void local_console(std::string_view text) { local_message(text); }

std::string logoff_line() {
    std::string s = "@SYSDATE@ (@SYSTIME@) ";
    if (pcb_dat.networked) s += "($NODE$)";
    s += " $NAME$ Off ";
    s += door.mode_letter == 'G' ? "Automatically" : "Abnormally";
    return s;
}

}  // namespace

std::string runtime_error_text(int code, unsigned long address) {
    return "Runtime error: " + std::to_string(code) + " PC=" + platform::error_address_text(address);
}

void fatal_runtime_error(int code, std::uintptr_t code_address) {
    unsigned long address = module_offset(code_address);
    if (!handler_armed) standard_runtime_report(code, address);
    handler_armed = 0;
    door_fatal(runtime_error_text(code, address));
}

void install_exit_handler() {
    static bool once = false;
    if (!once) {
        once = true;
        std::atexit(restore_terminal_at_exit);
        stack_t ss{};
        ss.ss_sp = alt_stack;
        ss.ss_size = sizeof alt_stack;
        sigaltstack(&ss, nullptr);
    }
    struct sigaction sa{};
    sa.sa_sigaction = on_fatal_signal;
    // NODEFER: a second fault inside the fatal path re-enters and gets the
    // plain report instead of a silent kill with the terminal left raw.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (int sig : fatal_signals) sigaction(sig, &sa, nullptr);
    std::set_terminate(on_terminate);
    handler_armed = 1;
}

void end_program(int code) {
    handler_armed = 0;
    platform::console_close();
    std::exit(code);
}

void logoff_processing() {
    quiet_logoff = !command_line.empty() && command_line[0] == 'Q';

    std::string today = date_yymmdd();
    if (today != user_rec.date_last_on()) {
        user_rec.set_date_last_on(today);
        user_rec.set_minutes_today(0);
    }
    user_rec.set_time_last_on(pcb_sys.time_on());

    int now = current_minute();
    int logon = pcb_sys.logon_minute();
    int used = now - logon + 1;
    int today_part = used;
    if (now < logon) {
        used += 1440;
        today_part = now + 1;
    }
    user_rec.set_minutes_today(
        static_cast<std::int16_t>(user_rec.minutes_today() + today_part - pcb_sys.time_credit()));

    line_count = -10000;
    if (!quiet_logoff) {
        showing_logoff_screen = true;
        display_file(pcb_dat.logoff_screen.view(), 2);
        showing_logoff_screen = false;
    }

    display_newline();
    macro_number_param = static_cast<std::uint16_t>(used);
    log_message("Minutes Used: $5W$", true);
    display_newline();
    send_default_color();

    log_line(logoff_line());
    log_line(std::string(62, '*'));
    run_due_event();

    if (pcb_dat.blank_next_call_to_x && pcb_sys.next_call_flag() == ' ') pcb_sys.set_next_call_flag('X');
    logoff_done = true;
}

void door_exit() {
    display_line(color_default());
    display_line("<LINTEL " + std::string(kit_version) + ">");
    display_line(color_white());

    if (!door.local_mode) {
        if (must_end) {
            logoff_processing();
            hang_up();
            if (event_ran || pcb_dat.offhook_after_logoff) modem_off_hook();
        } else {
            display_line("Returning to system.  Please wait...");
        }
    }

    if (!env_is_on("EXTCONF")) {
        if (pcb_sys.conference() >= 40) pcb_sys.set_conference(0);
        if (user_rec.last_conference() >= 40) user_rec.set_last_conference(0);
    }
    save_user_record(pcb_sys.user_record());

    if (door.local_mode)
        remove_status_line();
    else
        write_pcboard_sys(must_end);

    serial_close();
    close_debug_log();
    end_program(0);
}

void door_fatal(std::string_view message) {
    if (in_fatal) end_program(exit_code_fatal);
    in_fatal = true;
    // The program is ending: a fault from here on gets the plain report.
    handler_armed = 0;
    std::string msg(message.substr(0, 255));

    display_newline();
    serial_close();

    std::string header = date_mmddyy() + " " + time_hhmm() + " " + door.program_name.str() + " " +
                         std::string(kit_version_date);
    append_text_file("$door.err", header + "\r\n " + msg + "\r\n");

    local_console(header + "\r\n");
    log_message(msg, true);
    local_console("\r\n");

    if (!door.no_caller) display_line("Fatal Error!  Returning to system...");
    close_debug_log();
    fifteen_second_pause();
    local_console("\r\n");
    end_program(exit_code_fatal);
}

void door_error(std::string_view message) {
    local_console("\a\a");
    door_fatal("Error: " + std::string(message));
}

}  // namespace kit
