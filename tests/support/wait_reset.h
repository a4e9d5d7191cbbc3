#pragma once
// Between tests: the wait forgets every source and hook a test left, and
// the devices that registered some register them again (wait_generation).

namespace bbtest {

void wait_reset();

}  // namespace bbtest
