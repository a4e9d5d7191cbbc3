/*
 * Keeps one set of descriptors, ready-checks and hooks, and passes the program's waiting time over
 * them through a replaceable waiter. The system waiter first looks for something ready without
 * blocking, then runs the hooks, works out how long it may sleep and blocks in poll(), repeating
 * until a source is ready or the deadline passes. Checks and hooks may register or remove sources
 * while they run, so removal marks an entry and the end of the outermost walk erases it.
 */
#include "platform/wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include "platform/clock.h"
#include "platform/device_slots.h"
#include "platform/wait_lists.h"

namespace platform {

namespace {

void forget_fd(int fd);

using wait_lists::Check;
using wait_lists::Fd;
using wait_lists::Hook;

wait_lists::Lists the_lists;
std::vector<Fd>& fds = the_lists.fds;
std::vector<int>& ready_fds = the_lists.ready_fds;
std::vector<Check>& checks = the_lists.checks;
std::vector<Hook>& before_block = the_lists.before_block;
int& next_id = the_lists.next_id;
unsigned& generation = the_lists.generation;
int& walking = the_lists.walking;
bool& removed_some = the_lists.removed_some;

// Devices held by other static objects may leave the wait as the program
// ends, after the lists above are gone: from then on removals are no-ops.
bool lists_gone = false;
// Declared after the_lists, so it is destroyed first: the flag is already set when the vectors go.
// The flag is a plain bool without a destructor and stays readable until the process ends.
struct ListsGuard {
    ~ListsGuard() { lists_gone = true; }
};
ListsGuard lists_guard;

}  // namespace

// Walks can nest, as when a check itself waits: the inner walk ends with walking still 1, so
// nothing is erased under the outer walk's index.
void wait_lists::drop_removed() {
    if (walking > 0 || !removed_some) return;
    removed_some = false;
    checks.erase(std::remove_if(checks.begin(), checks.end(), [](const Check& c) { return c.id == 0; }),
                 checks.end());
    before_block.erase(
        std::remove_if(before_block.begin(), before_block.end(), [](const Hook& h) { return h.id == 0; }),
        before_block.end());
}

wait_lists::Lists& wait_lists::lists() { return the_lists; }

namespace {

using wait_lists::drop_removed;

// Counts in the destructor too, so a check or hook that throws still ends its walk.
struct Walk {
    Walk() { ++walking; }
    ~Walk() {
        --walking;
        drop_removed();
    }
};

bool any_check_ready() {
    Walk w;
    // By index, with the size read anew each step: a source added by a check may reallocate the
    // vector, and is itself visited in this same walk.
    for (std::size_t i = 0; i < checks.size(); ++i) {
        if (checks[i].id == 0 || !checks[i].ready) continue;
        auto f = checks[i].ready;
        if (f()) return true;
    }
    return false;
}

std::int64_t earliest_due() {
    Walk w;
    std::int64_t best = -1;
    for (std::size_t i = 0; i < checks.size(); ++i) {
        if (checks[i].id == 0 || !checks[i].next_due) continue;
        auto f = checks[i].next_due;
        std::int64_t d = f();
        // Negative answers are passed over: from -1, 500 and 300 the result is 300, and -1 remains
        // only when no check gives a time.
        if (d >= 0 && (best < 0 || d < best)) best = d;
    }
    return best;
}

void run_hooks(bool before_sleep) {
    Walk w;
    for (std::size_t i = 0; i < before_block.size(); ++i) {
        if (before_block[i].id == 0 || !before_block[i].fn || before_block[i].before_sleep != before_sleep) continue;
        auto f = before_block[i].fn;
        f();
    }
}

void run_before_block() { run_hooks(false); }
void run_before_sleep() { run_hooks(true); }

// Polls the registered descriptors; -1 on a signal, else the number ready.
int poll_fds(int timeout_ms) {
    // Cleared before polling, so after a signal or a failed poll no descriptor counts as ready.
    ready_fds.clear();
    ++wait_pass_count;
    pollfd p[16];
    std::vector<pollfd> more;
    pollfd* set = p;
    if (fds.size() > 16) {
        more.resize(fds.size());
        set = more.data();
    }
    for (std::size_t i = 0; i < fds.size(); ++i) set[i] = pollfd{fds[i].fd, fds[i].events, 0};
    const std::size_t count = fds.size();
    int n = ::poll(set, count, timeout_ms);
    if (n < 0) {
        if (errno == EINTR) return -1;
        // poll itself failed (no memory for the set): still wait out the
        // time, so that no caller's loop turns into a spin.
        if (timeout_ms != 0) ::poll(nullptr, 0, timeout_ms < 0 ? 1000 : timeout_ms);
        return 0;
    }
    int ready = 0;
    // Walks the polled copy, since forget_fd erases from fds during the loop.
    for (std::size_t i = 0; i < count; ++i) {
        const pollfd& e = set[i];
        if (e.revents & POLLNVAL) {
            // Closed behind our back: forget it rather than wake on it for ever.
            forget_fd(e.fd);
        } else if (e.revents) {
            // Hang-ups and errors count as ready too, although poll() reports them unasked.
            ready_fds.push_back(e.fd);
            ++ready;
        }
    }
    return ready;
}

// poll() takes an int. A longer wait is slept in pieces, as the callers' loops compare with the
// clock again after each one.
int clamp_ms(std::int64_t ms) {
    return static_cast<int>(std::min<std::int64_t>(ms, std::numeric_limits<int>::max()));
}

// The system's waiter: poll() on the descriptors, woken at the time-out or
// at the moment a check gives.
class SystemWaiter final : public Waiter {
public:
    bool wait_for_input(int timeout_ms) override {
        const std::int64_t start = monotonic_ms();
        const std::int64_t end = timeout_ms < 0 ? -1 : start + timeout_ms;
        if (any_check_ready()) return true;
        // Input already there ends the wait before any hook runs. With a time-out of 0 this is the
        // only look at the descriptors: the deadline test below then returns false.
        if (!fds.empty() && poll_fds(0) > 0) return true;
        bool blocked_once = false;
        for (;;) {
            std::int64_t t = monotonic_ms();
            if (end >= 0 && t >= end) return false;
            if (!blocked_once) {
                run_before_block();
                blocked_once = true;
            }
            if (any_check_ready()) return true;
            std::int64_t due = earliest_due();
            std::int64_t until = end;
            // A moment not after t is ignored, as it would give a zero or negative time-out. With
            // t 1000, end 5000 and due 1200 the sleep is 200 ms; with due 900 it is 4000.
            if (due > t && (until < 0 || due < until)) until = due;
            int ms = until < 0 ? -1 : clamp_ms(until - t);
            run_before_sleep();
            int n = poll_fds(ms);
            // On 0 the loop goes round: the sleep may have ended for a check's moment rather than
            // the deadline.
            if (n != 0) return true;  // ready, or a signal: callers look again
        }
    }
    void sleep_ms(int ms) override {
        run_before_block();
        run_before_sleep();
        // Taken after the hooks, so their running time does not shorten the delay. The loop below
        // resumes after a signal.
        const std::int64_t end = monotonic_ms() + ms;
        for (std::int64_t t = monotonic_ms(); t < end; t = monotonic_ms())
            ::poll(nullptr, 0, clamp_ms(end - t));
    }
};

SystemWaiter system_waiter;
Waiter* waiter = &system_waiter;

void forget_fd(int fd) {
    fds.erase(std::remove_if(fds.begin(), fds.end(), [fd](const Fd& f) { return f.fd == fd; }), fds.end());
}

// Keeps one entry per descriptor, merging input and output interest into its event bits.
void watch_fd(int fd, short events) {
    for (Fd& f : fds)
        if (f.fd == fd) {
            f.events = static_cast<short>(f.events | events);
            return;
        }
    fds.push_back(Fd{fd, events});
}

void unwatch_fd(int fd, short events) {
    for (Fd& f : fds)
        if (f.fd == fd) f.events = static_cast<short>(f.events & ~events);
    // An entry goes only when no interest is left: dropping POLLIN from POLLIN | POLLOUT keeps it
    // polled for output.
    fds.erase(std::remove_if(fds.begin(), fds.end(), [](const Fd& f) { return f.events == 0; }), fds.end());
}

}  // namespace

int wait_add_fd(int fd) {
    watch_fd(fd, POLLIN);
    return fd;
}

void wait_remove_fd(int fd) {
    if (lists_gone) return;
    forget_fd(fd);
    // The system may give the same number to the next file opened, which must not inherit this
    // readiness.
    ready_fds.erase(std::remove(ready_fds.begin(), ready_fds.end(), fd), ready_fds.end());
}

void wait_remove_input_fd(int fd) {
    if (!lists_gone) unwatch_fd(fd, POLLIN);
}

void wait_add_output_fd(int fd) { watch_fd(fd, POLLOUT); }

void wait_remove_output_fd(int fd) {
    if (!lists_gone) unwatch_fd(fd, POLLOUT);
}

int wait_add_check(std::function<bool()> ready, std::function<std::int64_t()> next_due) {
    // Checks and hooks draw on one counter starting at 1, so a fresh id differs from the 0 that
    // marks a removed entry.
    int id = next_id++;
    checks.push_back(Check{id, std::move(ready), std::move(next_due)});
    return id;
}

void wait_remove_check(int id) {
    if (lists_gone) return;
    for (Check& c : checks)
        if (c.id == id) {
            c.id = 0;
            removed_some = true;
        }
    drop_removed();
}

void wait_add_before_block(std::function<void()> fn) { wait_add_before_block_id(std::move(fn)); }

int wait_add_before_block_id(std::function<void()> fn) {
    int id = next_id++;
    before_block.push_back(Hook{id, std::move(fn)});
    return id;
}

int wait_add_before_sleep_id(std::function<void()> fn) {
    int id = next_id++;
    before_block.push_back(Hook{id, std::move(fn), true});
    return id;
}

void wait_remove_before_block(int id) {
    if (lists_gone) return;
    for (Hook& h : before_block)
        if (h.id == id) {
            h.id = 0;
            removed_some = true;
        }
    drop_removed();
}

unsigned wait_generation() { return generation; }

bool wait_for_input(int timeout_ms) { return waiter->wait_for_input(timeout_ms); }

void sleep_ms(int ms) {
    // Zero or less returns at once, without running the hooks.
    if (ms > 0) waiter->sleep_ms(ms);
}

namespace slots {
void plug_waiter(Waiter* w) { waiter = w ? w : &system_waiter; }
}  // namespace slots

namespace wait_sources {
// The qualified name is needed: unqualified, the call would find this function itself and recurse.
bool any_check_ready() { return platform::any_check_ready(); }
std::int64_t earliest_due() { return platform::earliest_due(); }
void run_before_block() { platform::run_before_block(); }
void run_before_sleep() { platform::run_before_sleep(); }
bool has_fds() { return !fds.empty(); }
int poll(int timeout_ms) { return poll_fds(timeout_ms); }
}  // namespace wait_sources

bool wait_fd_was_ready(int fd) {
    return std::find(ready_fds.begin(), ready_fds.end(), fd) != ready_fds.end();
}

std::uint64_t wait_pass_count = 0;

}  // namespace platform
