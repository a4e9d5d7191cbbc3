// display_text of 1 MB of typical game output (coloured prompts, question
// lines, line ends) into the headless local screen, against copying the
// same pieces into memory in the same run. "ratio" is display / copy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "doorkit/base/pcboard.h"
#include "doorkit/base/settings.h"
#include "doorkit/io/local_screen.h"
#include "doorkit/io/output.h"
#include "platform/keyboard.h"
#include "platform/text_screen.h"
#include "tests/support/devices.h"

namespace {

// Pieces as the game hands them over; "\n" stands for display_newline.
std::vector<std::string> typical_output(std::size_t total) {
    const std::vector<std::string> pattern = {
        "\x1b[1;33m", "Category? ", "\x1b[1;32m", "(1) T.V./Movies  (2) Sports  (3) Geography", "\n",
        "\x1b[1;36m", "Question: ", "\x1b[1;37m", "Which river flows through the city of Cairo?", "\n",
        "\x1b[1;31m", "Answer:   ", "\x1b[0m", "_ _ _ _ _", "\n",
        "\x1b[1;35m", "You now have 120 points and are at level 3.", "\n", "\n",
    };
    std::vector<std::string> out;
    std::size_t n = 0;
    // The size is tested only between whole patterns, so the result ends on a complete pattern and
    // may run past total. One pattern counts 224 bytes, so a total of 1048576 takes 4682 of them,
    // 1048768 bytes. A total of 0 gives no pieces.
    while (n < total) {
        for (const auto& p : pattern) {
            out.push_back(p);
            // A line end counts as two bytes because the copy side writes it as "\r\n".
            n += p == "\n" ? 2 : p.size();
        }
    }
    return out;
}

void BM_DisplayText(benchmark::State& state) {
    bbtest::keyboard_use_script();
    kit::local_screen_init();
    kit::door().no_caller = true;
    kit::door().kit_draws_local = true;
    kit::pcb_sys().set_display(true);
    kit::pcb_sys().set_caller_alarm(true);
    kit::set_window_limit(kit::window_bottom());
    kit::set_status_line_shown(true);

    const auto pieces = typical_output(static_cast<std::size_t>(state.range(0)));
    std::size_t bytes = 0;
    // Must count exactly as the copy loop below advances, since its memcpy calls into sink check
    // no bounds.
    for (const auto& p : pieces) bytes += p == "\n" ? 2 : p.size();
    std::vector<char> sink(bytes);

    using clock = std::chrono::steady_clock;
    double display_s = 0, copy_s = 0;
    // Both sides walk the same pieces with the same line-end test in every iteration, so the walk
    // itself costs each of them alike.
    for (auto _ : state) {
        auto t0 = clock::now();
        std::size_t at = 0;
        for (const auto& p : pieces) {
            if (p == "\n") {
                std::memcpy(sink.data() + at, "\r\n", 2);
                at += 2;
            } else {
                std::memcpy(sink.data() + at, p.data(), p.size());
                at += p.size();
            }
        }
        // Nothing reads sink, so without these two the compiler could drop the copies and leave
        // copy_s near zero. They stand before t1 to force the writes inside the timed span.
        benchmark::DoNotOptimize(sink.data());
        benchmark::ClobberMemory();
        auto t1 = clock::now();
        for (const auto& p : pieces) {
            if (p == "\n")
                kit::display_newline();
            else
                kit::display_text(p);
        }
        auto t2 = clock::now();
        // Taken after t2, so looking at the cells is not charged to the display.
        benchmark::DoNotOptimize(platform::screen().cells().data());
        copy_s += std::chrono::duration<double>(t1 - t0).count();
        display_s += std::chrono::duration<double>(t2 - t1).count();
    }
    const double it = static_cast<double>(state.iterations());
    // The rate comes from the benchmark's own timing of the whole loop body, copy and display
    // together; the counters below separate them.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["display_ms"] = benchmark::Counter(display_s * 1e3 / it);
    state.counters["copy_ms"] = benchmark::Counter(copy_s * 1e3 / it);
    // A ratio of sums, so the iteration count cancels out.
    state.counters["ratio"] = benchmark::Counter(display_s / copy_s);
}

BENCHMARK(BM_DisplayText)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
