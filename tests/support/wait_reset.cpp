/*
 * Zeroes the ids of the shared checks and hooks, then sets removed_some and calls drop_removed()
 * to sweep the lists.
 */
#include "tests/support/wait_reset.h"

#include "platform/wait_lists.h"

namespace bbtest {

void wait_reset() {
    platform::wait_lists::Lists& l = platform::wait_lists::lists();
    ++l.generation;
    l.fds.clear();
    l.ready_fds.clear();
    for (auto& c : l.checks) c.id = 0;
    for (auto& h : l.before_block) h.id = 0;
    l.removed_some = true;
    platform::wait_lists::drop_removed();
}

}  // namespace bbtest
