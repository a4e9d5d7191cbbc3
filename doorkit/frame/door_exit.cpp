#include "doorkit/frame/door_exit.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "doorkit/base/allowances.h"
#include "doorkit/base/caller_log.h"
#include "doorkit/base/macros.h"
#include "doorkit/base/pcboard.h"
#include "doorkit/base/settings.h"
#include "doorkit/frame/drop_startup.h"
#include "doorkit/frame/time_limits.h"
#include "doorkit/base/utils.h"
#include "doorkit/io/input.h"
#include "doorkit/io/local_screen.h"
#include "doorkit/io/output.h"
#include "doorkit/io/paging.h"
#include "doorkit/io/modem.h"
#include "doorkit/io/serial.h"
#include "doorkit/io/status_line.h"
#include "platform/dos_path.h"
#include "platform/fatal_signal.h"
#include "platform/renderer.h"
#include "platform/runtime_error.h"
#include "platform/wait.h"

namespace kit {

namespace {

struct ExitState {
    bool quiet_logoff = false;   // command_line began with "Q" at log-off
};

ExitState exit_state;

}  // namespace

bool quiet_logoff() { return exit_state.quiet_logoff; }
void reset_exit_state() { exit_state = ExitState{}; }

namespace {

// The exit handler stays armed until the first end of the program; a fault
// while the fatal path runs then gets the plain run-time report.
volatile sig_atomic_t handler_armed = 0;
bool in_fatal = false;

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
alignas(16) unsigned char alt_stack[64 * 1024];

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

// --- what a fault's handler may use: all of it made outside signal context --

// The loaded modules' address ranges, for module_offset in a handler.
struct Module {
    std::uintptr_t base, start, end;
};
Module modules[128];
int module_count = 0;

int note_module(dl_phdr_info* info, std::size_t, void*) {
    std::uintptr_t lowest = UINTPTR_MAX;
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_vaddr < lowest) lowest = info->dlpi_phdr[i].p_vaddr;
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t base = info->dlpi_addr + (lowest == UINTPTR_MAX ? 0 : lowest & ~(page - 1));
    for (int i = 0; i < info->dlpi_phnum && module_count < 128; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        const std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        modules[module_count++] = Module{base, start, start + ph.p_memsz};
    }
    return 0;
}

unsigned long module_offset_in_signal(std::uintptr_t address) {
    for (int i = 0; i < module_count; ++i)
        if (address >= modules[i].start && address < modules[i].end)
            return static_cast<unsigned long>(address - modules[i].base);
    return static_cast<unsigned long>(address);
}

// The date and time of the error file's header, remade at every wait so that
// a fault finds them ready: two buffers, the handler reads the one not being
// written. The rest of the header is read as it stands.
char fault_stamp[2][32];
volatile sig_atomic_t fault_stamp_len[2] = {0, 0};
volatile sig_atomic_t fault_stamp_current = 0;
char fault_error_file[4096];

std::string fatal_header() {
    return date_mmddyy() + " " + time_hhmm() + " " + door().program_name.str() + " " + std::string(kit_version_date);
}

void prepare_fault_report() {
    const std::string stamp = date_mmddyy() + " " + time_hhmm();
    const int next = 1 - fault_stamp_current;
    const std::size_t n = std::min(stamp.size(), sizeof fault_stamp[0]);
    std::memcpy(fault_stamp[next], stamp.data(), n);
    fault_stamp_len[next] = static_cast<sig_atomic_t>(n);
    fault_stamp_current = next;
}

// Signal-safe text building, into a fixed buffer.
struct Text {
    char buf[512];
    std::size_t len = 0;
    void add(const char* p, std::size_t n) {
        for (std::size_t i = 0; i < n && len < sizeof buf; ++i) buf[len++] = p[i];
    }
    void add(const char* z) { add(z, std::strlen(z)); }
    void add_decimal(unsigned v) {
        char d[12];
        int n = 0;
        do d[n++] = static_cast<char>('0' + v % 10); while ((v /= 10) != 0);
        while (n > 0) add(&d[--n], 1);
    }
    void add_hex4(unsigned v) {
        for (int shift = 12; shift >= 0; shift -= 4) add(&"0123456789ABCDEF"[(v >> shift) & 0xF], 1);
    }
    void add_address(unsigned long a) {   // SSSS:OOOO, as error_address_text
        add_hex4(static_cast<unsigned>((a >> 16) & 0xFFFF));
        add(":");
        add_hex4(static_cast<unsigned>(a & 0xFFFF));
    }
};

void write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

// A fault of the door itself (or a signal it raised, as abort does): going on
// from here is not safe. Only write(2) of what was made beforehand, the
// terminal restored, and the exit.
[[noreturn]] void fault_ending(int sig, std::uintptr_t pc) {
    const int code = platform::fatal_signal_error_number(sig);
    const unsigned long address = module_offset_in_signal(pc);
    Text msg;
    if (!handler_armed) {
        msg.add("Runtime error ");
        msg.add_decimal(static_cast<unsigned>(code));
        msg.add(" at ");
        msg.add_address(address);
        msg.add(".\n");
        platform::console_close_in_signal();
        write_all(2, msg.buf, msg.len);
        _exit(code & 0xFF);
    }
    handler_armed = 0;
    msg.add("Runtime error: ");
    msg.add_decimal(static_cast<unsigned>(code));
    msg.add(" PC=");
    msg.add_address(address);
    const int current = fault_stamp_current;
    Text entry;
    entry.add(fault_stamp[current], static_cast<std::size_t>(fault_stamp_len[current]));
    entry.add(" ");
    entry.add(door().program_name.view().data(), door().program_name.size());
    entry.add(" ");
    entry.add(kit_version_date.data(), kit_version_date.size());
    entry.add("\r\n ");
    entry.add(msg.buf, msg.len);
    entry.add("\r\n");
    const int fd = ::open(fault_error_file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) {
        write_all(fd, entry.buf, entry.len);
        ::close(fd);
    }
    entry.add("\r\n");
    platform::console_close_in_signal(std::string_view(entry.buf + 0, entry.len));
    _exit(exit_code_fatal);
}

bool sent_by_another_process(const siginfo_t* info) {
    return info && info->si_code <= 0 && info->si_pid != ::getpid();
}

// Only what is safe in a handler: a signal from outside is recorded for the
// next poll point, which ends in the fatal path; anything else is a fault
// (a second one from outside too: the door may be stuck away from the poll
// points).
void on_fatal_signal(int sig, siginfo_t* info, void* uc) {
    const int saved_errno = errno;
    const std::uintptr_t pc = signal_pc(uc, info);
    if (handler_armed && sent_by_another_process(info) && platform::defer_fatal_signal(sig, pc)) {
        errno = saved_errno;
        return;
    }
    fault_ending(sig, pc);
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
    if (pcb_dat().networked) s += "($NODE$)";
    s += " $NAME$ Off ";
    s += door().mode_letter == 'G' ? "Automatically" : "Abnormally";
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
    module_count = 0;
    dl_iterate_phdr(note_module, nullptr);
    const std::string err_file = platform::resolve_dos_path("$door.err");
    const std::size_t n = std::min(err_file.size(), sizeof fault_error_file - 1);
    std::memcpy(fault_error_file, err_file.data(), n);
    fault_error_file[n] = 0;
    prepare_fault_report();
    static int report_check = -1;
    if (report_check >= 0) platform::wait_remove_check(report_check);
    report_check = platform::wait_add_check([] {
        if (handler_armed) prepare_fault_report();
        return false;
    });
    platform::watch_deferred_fatal_signals();

    struct sigaction sa{};
    sa.sa_sigaction = on_fatal_signal;
    // NODEFER: a second fault inside the handler re-enters and gets the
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
    exit_state.quiet_logoff = !command_line().empty() && command_line()[0] == 'Q';

    std::string today = date_yymmdd();
    if (today != user_rec().date_last_on()) {
        user_rec().set_date_last_on(today);
        user_rec().set_minutes_today(0);
    }
    user_rec().set_time_last_on(pcb_sys().time_on());

    int now = current_minute();
    int logon = pcb_sys().logon_minute();
    int used = now - logon + 1;
    int today_part = used;
    if (now < logon) {
        used += 1440;
        today_part = now + 1;
    }
    user_rec().set_minutes_today(
        static_cast<std::int16_t>(user_rec().minutes_today() + today_part - pcb_sys().time_credit()));

    set_line_count(-10000);
    if (!exit_state.quiet_logoff) {
        set_showing_logoff_screen(true);
        display_file(pcb_dat().logoff_screen.view(), 2);
        set_showing_logoff_screen(false);
    }

    display_newline();
    set_macro_number_param(static_cast<std::uint16_t>(used));
    log_message("Minutes Used: $5W$", true);
    display_newline();
    send_default_color();

    log_line(logoff_line());
    log_line(std::string(62, '*'));
    run_due_event();

    if (pcb_dat().blank_next_call_to_x && pcb_sys().next_call_flag() == ' ') pcb_sys().set_next_call_flag('X');
    set_logoff_done();
}

void door_exit() {
    display_line(color_default());
    display_line("<LINTEL " + std::string(kit_version) + ">");
    display_line(color_white());

    if (!door().local_mode) {
        if (must_end()) {
            logoff_processing();
            reset_caller_attributes();
            hang_up();
            if (event_ran() || pcb_dat().offhook_after_logoff) modem_off_hook();
        } else {
            display_line("Returning to system.  Please wait...");
            // The board's next screen starts from the terminal's own colours.
            reset_caller_attributes();
        }
    }

    if (!env_is_on("EXTCONF")) {
        if (pcb_sys().conference() >= 40) pcb_sys().set_conference(0);
        if (user_rec().last_conference() >= 40) user_rec().set_last_conference(0);
    }
    // A board that wrote DOOR32.SYS or DOOR.SYS reads nothing back: there is
    // no USERS file or PCBOARD.SYS of its to write.
    const bool pcboard_reads_back = !drop_run_active();
    if (pcboard_reads_back) save_user_record(pcb_sys().user_record());

    if (door().local_mode)
        remove_status_line();
    else if (pcboard_reads_back)
        write_pcboard_sys(must_end());

    serial_close();
    close_debug_log();
    end_program(0);
}

void door_fatal(std::string_view message) {
    if (in_fatal) end_program(exit_code_fatal);
    in_fatal = true;
    // The program is ending: a fault from here on gets the plain report.
    handler_armed = 0;
    platform::forget_deferred_fatal_signal();
    std::string msg(message.substr(0, 255));

    display_newline();
    serial_close();

    std::string header = fatal_header();
    append_text_file("$door.err", header + "\r\n " + msg + "\r\n");

    local_console(header + "\r\n");
    log_message(msg, true);
    local_console("\r\n");

    if (!door().no_caller) {
        display_line("Fatal Error!  Returning to system...");
        reset_caller_attributes();
    }
    // All of it, the line's end too, is the caller's before the pause.
    wait_all_sent();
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
