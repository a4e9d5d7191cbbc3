// An idle get_key: no caller, no local key for 10 seconds of the real clock.
// The wait must block between its once-a-second passes; "cpu_pct" is the
// process CPU time over the wall time of the wait, in percent of one core.
#include <benchmark/benchmark.h>
#include <time.h>

#include "doorkit/base/pcboard.h"
#include "doorkit/base/settings.h"
#include "doorkit/io/input.h"
#include "doorkit/io/local_screen.h"
#include "doorkit/io/output.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "tests/support/devices.h"

namespace {

double seconds(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_GetKeyIdle(benchmark::State& state) {
    bbtest::use_real_clock();
    bbtest::keyboard_use_script();
    kit::local_screen_init();
    kit::door().no_caller = true;
    kit::door().mode_letter = 'K';
    kit::pcb_sys().set_display(true);
    const std::int64_t wait_ms = state.range(0);
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        bbtest::keyboard_clear();
        bbtest::keyboard_push_at(platform::monotonic_ms() + wait_ms, platform::key_for_char('k'));
        const double w0 = seconds(CLOCK_MONOTONIC), c0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
        std::uint8_t k = kit::get_key();
        wall += seconds(CLOCK_MONOTONIC) - w0;
        cpu += seconds(CLOCK_PROCESS_CPUTIME_ID) - c0;
        if (k != 'k') state.SkipWithError("get_key returned the wrong key");
    }
    state.counters["wall_s"] = benchmark::Counter(wall / static_cast<double>(state.iterations()));
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3 / static_cast<double>(state.iterations()));
    state.counters["cpu_pct"] = benchmark::Counter(100.0 * cpu / wall);
}

BENCHMARK(BM_GetKeyIdle)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
