#include "platform/wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <vector>

#include "platform/clock.h"

namespace platform {

namespace {

void forget_fd(int fd);

struct Check {
    std::function<bool()> ready;
    std::function<std::int64_t()> next_due;
};

std::vector<int> fds;
std::vector<int> ready_fds;
std::map<int, Check> checks;
std::map<int, std::function<void()>> before_block;
int next_id = 1;

bool any_check_ready() {
    // Copy first: a check may register or remove sources.
    std::vector<std::function<bool()>> list;
    for (auto& [id, c] : checks) list.push_back(c.ready);
    for (auto& f : list)
        if (f && f()) return true;
    return false;
}

std::int64_t earliest_due() {
    std::int64_t best = -1;
    std::vector<std::function<std::int64_t()>> list;
    for (auto& [id, c] : checks)
        if (c.next_due) list.push_back(c.next_due);
    for (auto& f : list) {
        std::int64_t d = f();
        if (d >= 0 && (best < 0 || d < best)) best = d;
    }
    return best;
}

void run_before_block() {
    std::vector<std::function<void()>> list;
    for (auto& [id, f] : before_block) list.push_back(f);
    for (auto& f : list)
        if (f) f();
}

// Polls the registered descriptors; -1 on a signal, else the number ready.
int poll_fds(int timeout_ms) {
    ready_fds.clear();
    std::vector<pollfd> p;
    for (int fd : fds) p.push_back(pollfd{fd, POLLIN, 0});
    int n = ::poll(p.data(), p.size(), timeout_ms);
    if (n < 0) {
        if (errno == EINTR) return -1;
        // poll itself failed (no memory for the set): still wait out the
        // time, so that no caller's loop turns into a spin.
        if (timeout_ms != 0) ::poll(nullptr, 0, timeout_ms < 0 ? 1000 : timeout_ms);
        return 0;
    }
    int ready = 0;
    for (auto& e : p) {
        if (e.revents & POLLNVAL) {
            // Closed behind our back: forget it rather than wake on it for ever.
            forget_fd(e.fd);
        } else if (e.revents) {
            ready_fds.push_back(e.fd);
            ++ready;
        }
    }
    return ready;
}

// Under the fake clock a wait for input that never comes would run for ever
// at full speed; a test doing that stops with a clear message instead.
constexpr std::int64_t idle_fake_limit_ms = 3LL * 24 * 3600 * 1000;
std::int64_t idle_fake_ms = 0;
int idle_generation = -1;

void fake_idle(std::int64_t ms) {
    if (idle_generation != fake_clock_generation()) {
        idle_generation = fake_clock_generation();
        idle_fake_ms = 0;
    }
    idle_fake_ms += ms;
    if (idle_fake_ms > idle_fake_limit_ms) {
        std::fputs("platform wait: three days of fake time went by in waits with no input ready;"
                   " the test waits for input that never comes\n",
                   stderr);
        std::abort();
    }
}

int clamp_ms(std::int64_t ms) {
    return static_cast<int>(std::min<std::int64_t>(ms, std::numeric_limits<int>::max()));
}

bool wait_fake_once(int timeout_ms);

bool wait_fake(int timeout_ms) {
    const std::int64_t start = monotonic_ms();
    bool ready = wait_fake_once(timeout_ms);
    if (ready) idle_fake_ms = 0;
    else fake_idle(monotonic_ms() - start);
    return ready;
}

bool wait_fake_once(int timeout_ms) {
    const std::int64_t start = monotonic_ms();
    const std::int64_t end = timeout_ms < 0 ? -1 : start + timeout_ms;
    bool blocked_once = false;
    for (;;) {
        if (any_check_ready()) return true;
        if (!fds.empty() && poll_fds(0) != 0) return true;
        std::int64_t t = monotonic_ms();
        if (end >= 0 && t >= end) return false;
        if (!blocked_once) {
            run_before_block();
            blocked_once = true;
            if (any_check_ready()) return true;
        }
        std::int64_t due = earliest_due();
        std::int64_t target = end;
        if (due > t && (target < 0 || due < target)) target = due;
        if (target < 0) {
            // Nothing scripted will ever become ready: only a real descriptor can end this.
            if (fds.empty()) {
                std::fputs("platform wait: waiting forever with nothing to wait for\n", stderr);
                std::abort();
            }
            return poll_fds(-1) != 0;
        }
        advance_fake_clock(std::max<std::int64_t>(target - t, 1));
    }
}

bool wait_real(int timeout_ms) {
    const std::int64_t start = monotonic_ms();
    const std::int64_t end = timeout_ms < 0 ? -1 : start + timeout_ms;
    if (any_check_ready()) return true;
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
        if (due > t && (until < 0 || due < until)) until = due;
        int ms = until < 0 ? -1 : clamp_ms(until - t);
        int n = poll_fds(ms);
        if (n != 0) return true;  // ready, or a signal: callers look again
    }
}

void forget_fd(int fd) {
    fds.erase(std::remove(fds.begin(), fds.end(), fd), fds.end());
}

}  // namespace

int wait_add_fd(int fd) {
    if (std::find(fds.begin(), fds.end(), fd) == fds.end()) fds.push_back(fd);
    return fd;
}

void wait_remove_fd(int fd) {
    fds.erase(std::remove(fds.begin(), fds.end(), fd), fds.end());
    ready_fds.erase(std::remove(ready_fds.begin(), ready_fds.end(), fd), ready_fds.end());
}

int wait_add_check(std::function<bool()> ready, std::function<std::int64_t()> next_due) {
    int id = next_id++;
    checks[id] = Check{std::move(ready), std::move(next_due)};
    return id;
}

void wait_remove_check(int id) { checks.erase(id); }

void wait_add_before_block(std::function<void()> fn) { wait_add_before_block_id(std::move(fn)); }

int wait_add_before_block_id(std::function<void()> fn) {
    int id = next_id++;
    before_block[id] = std::move(fn);
    return id;
}

void wait_remove_before_block(int id) { before_block.erase(id); }

bool wait_for_input(int timeout_ms) {
    return fake_clock_in_use() ? wait_fake(timeout_ms) : wait_real(timeout_ms);
}

void sleep_ms(int ms) {
    if (ms <= 0) return;
    run_before_block();
    if (fake_clock_in_use()) {
        advance_fake_clock(ms);
        fake_idle(ms);
        return;
    }
    const std::int64_t end = monotonic_ms() + ms;
    for (std::int64_t t = monotonic_ms(); t < end; t = monotonic_ms())
        ::poll(nullptr, 0, clamp_ms(end - t));
}

bool wait_fd_was_ready(int fd) {
    return std::find(ready_fds.begin(), ready_fds.end(), fd) != ready_fds.end();
}

void wait_reset() {
    idle_fake_ms = 0;
    fds.clear();
    ready_fds.clear();
    checks.clear();
    before_block.clear();
}

}  // namespace platform
