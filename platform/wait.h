#pragma once
// The one place the program waits. A wait blocks in poll() on every
// registered descriptor up to a timeout; it never spins. How the time
// passes is the waiter's: the system's sleeps in poll(); a test's waiter
// moves its own clock instead.
#include <cstdint>
#include <functional>

namespace platform {

// Input sources: file descriptors polled with poll(); ready-checks for
// devices without a descriptor (a check that returns true ends the wait at once).
// A check may give the monotonic moment it next becomes ready (next_due;
// a negative value: not by time alone); a wait under a clock moved by waits
// stops there, and under the system clock wakes there.
int  wait_add_fd(int fd);            // polled for input (POLLIN); returns fd
void wait_remove_fd(int fd);         // forgotten for input and output
// No longer polled for input, still for room if that is watched: input
// that is left unread on purpose must not end every wait at once.
void wait_remove_input_fd(int fd);
// Polled for room to write (POLLOUT) until removed: a line's output that waits.
void wait_add_output_fd(int fd);
void wait_remove_output_fd(int fd);
int  wait_add_check(std::function<bool()> ready,
                    std::function<std::int64_t()> next_due = {});  // returns an id
void wait_remove_check(int id);
void wait_add_before_block(std::function<void()> fn);  // e.g. the renderer's refresh
int  wait_add_before_block_id(std::function<void()> fn);
// Run right before each sleep of a wait (every poll() that may block, and
// every delay), after the before-block hooks and the checks: a device that
// holds back what they handed it (a TCP line's output, joined into large
// segments) lets it go. Removed with wait_remove_before_block.
int  wait_add_before_sleep_id(std::function<void()> fn);
void wait_remove_before_block(int id);

// Blocks until a source is ready or timeout_ms passes. A negative timeout
// waits without limit. Returns true when a source is ready (or a signal
// broke the wait: callers look again). Never spins.
bool wait_for_input(int timeout_ms);
void sleep_ms(int ms);               // a plain delay through the same waiter

// How wait_for_input and sleep_ms pass the time over the registered
// sources (below). Every wait goes through the one installed.
class Waiter {
public:
    virtual ~Waiter() = default;
    virtual bool wait_for_input(int timeout_ms) = 0;
    virtual void sleep_ms(int ms) = 0;
};
// Installed with the other devices (platform/devices.h); the system's by default.

// The registered sources, as a waiter looks at them.
namespace wait_sources {
bool any_check_ready();
// The earliest moment a check gives for becoming ready; -1: none by time.
std::int64_t earliest_due();
void run_before_block();
void run_before_sleep();   // right before the waiter sleeps, each time
bool has_fds();
// Polls the descriptors: -1 when a signal broke it, else how many are ready.
int poll(int timeout_ms);
}  // namespace wait_sources

// Whether fd was ready at the end of the last wait_for_input.
bool wait_fd_was_ready(int fd);
// Counts the looks at the descriptors: a device that read its descriptor
// after look N need not read it again until a later look saw it ready.
// Inline: the line driver asks for every text.
extern std::uint64_t wait_pass_count;
inline std::uint64_t wait_passes() { return wait_pass_count; }

// Counts the times every source was forgotten at once: a device that
// registered its sources registers them again when this changed.
unsigned wait_generation();

}  // namespace platform
