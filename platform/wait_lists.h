#pragma once
// The wait's registered sources as platform/wait.cpp keeps them: for the
// wait itself, and for a reset that forgets them all at once.
#include <cstdint>
#include <functional>
#include <vector>

namespace platform::wait_lists {

struct Check {
    int id;   // 0 once removed
    std::function<bool()> ready;
    std::function<std::int64_t()> next_due;
};

struct Hook {
    int id;   // 0 once removed
    std::function<void()> fn;
    bool before_sleep = false;  // run before each sleep, not once a wait
};

struct Fd {
    int fd;
    short events;
};

struct Lists {
    std::vector<Fd> fds;
    std::vector<int> ready_fds;
    std::vector<Check> checks;
    std::vector<Hook> before_block;
    int next_id = 1;
    unsigned generation = 0;   // wait_generation()
    // A source may add or remove sources while the lists are walked:
    // removals only mark the entry until the walk is over, and each call
    // works on a copy of its function, so the entries may move meanwhile.
    int walking = 0;
    bool removed_some = false;
};

Lists& lists();
// Takes out the entries marked removed, unless a walk runs.
void drop_removed();

}  // namespace platform::wait_lists
