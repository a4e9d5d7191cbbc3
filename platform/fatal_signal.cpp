#include "platform/fatal_signal.h"

#include <signal.h>

#include "platform/runtime_error.h"
#include "platform/wait.h"

namespace platform {

namespace {

volatile sig_atomic_t pending_signal = 0;
volatile std::uintptr_t pending_pc = 0;
int watch_id = -1;

}  // namespace

int fatal_signal_error_number(int sig) { return sig == SIGFPE ? 200 : 204; }

// No wake-up descriptor: the signal itself breaks a poll() with EINTR, and
// one that lands just before a poll() waits out that poll's timeout, at most
// a second in the kit's waits. A descriptor in every wait would also keep a
// fake-clock test that waits for nothing from being stopped.
bool defer_fatal_signal(int sig, std::uintptr_t pc) {
    if (pending_signal) return false;
    pending_pc = pc;
    pending_signal = sig;
    return true;
}

void take_deferred_fatal_signal() {
    const int sig = pending_signal;
    if (!sig) return;
    pending_signal = 0;
    raise_runtime_error_at(fatal_signal_error_number(sig), pending_pc);
}

void watch_deferred_fatal_signals() {
    if (watch_id >= 0) wait_remove_check(watch_id);
    watch_id = wait_add_check([] {
        take_deferred_fatal_signal();
        return false;
    });
}

void forget_deferred_fatal_signal() { pending_signal = 0; }

}  // namespace platform
