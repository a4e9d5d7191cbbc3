// A UTF-8 caller's line: 1 MB of game output (boxes, block letters,
// accented answers, colours) and 1 MB of the activity log turned into UTF-8, and the UTF-8 of it decoded
// back as keys, each against appending the same bytes unchanged in the same
// run. "ratio" is conversion / copy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "shared/cp437.h"

namespace {

std::string typical_output(std::size_t total) {
    // The high bytes are CP437 codes. The literal is split after \x82 near the end because a hex
    // escape takes every hex digit that follows, and the "e" would become part of it.
    const std::string pattern =
        "\x1b[1;33m\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB\r\n"
        "\xBA \xDB\xDB\xDF\xDF\xDB\xDC \xB0\xB1\xB2 \xBA\r\n"
        "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC\r\n"
        "\x1b[1;36mQuestion: \x1b[1;37mWhich caf\x82 in M\x81nchen serves cr\x88me br\x96l\x82" "e?\r\n"
        "\x1b[1;31mAnswer:   \x1b[0m_ _ _ _ _\r\n";
    std::string out;
    while (out.size() < total) out += pattern;
    return out;
}

// Both callables do a full pass over the same input and must clear their output themselves. The
// copy runs first in each iteration, and t1 ends it and starts the conversion.
template <typename Convert, typename Copy>
void measure(benchmark::State& state, std::size_t bytes, Convert convert, Copy copy) {
    using clock = std::chrono::steady_clock;
    double convert_s = 0, copy_s = 0;
    for (auto _ : state) {
        auto t0 = clock::now();
        copy();
        auto t1 = clock::now();
        convert();
        auto t2 = clock::now();
        copy_s += std::chrono::duration<double>(t1 - t0).count();
        convert_s += std::chrono::duration<double>(t2 - t1).count();
    }
    const double it = static_cast<double>(state.iterations());
    // bytes is the input size of one pass, but the library's rate covers the whole iteration, copy
    // included; convert_ms is the conversion alone.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["convert_ms"] = benchmark::Counter(convert_s * 1e3 / it);
    state.counters["copy_ms"] = benchmark::Counter(copy_s * 1e3 / it);
    state.counters["ratio"] = benchmark::Counter(convert_s / copy_s);
}

// Output goes out in pieces the size of a screen line or so.
constexpr std::size_t piece = 64;

void BM_Cp437ToUtf8(benchmark::State& state) {
    const std::string text = typical_output(static_cast<std::size_t>(state.range(0)));
    std::string out;
    measure(
        state, text.size(),
        [&] {
            out.clear();
            // substr clips the last piece: with 1000 bytes of text the piece at 960 holds 40.
            for (std::size_t at = 0; at < text.size(); at += piece)
                bb::append_utf8_line(out, std::string_view(text).substr(at, piece));
            benchmark::DoNotOptimize(out.data());
        },
        [&] {
            out.clear();
            for (std::size_t at = 0; at < text.size(); at += piece)
                out.append(std::string_view(text).substr(at, piece));
            benchmark::DoNotOptimize(out.data());
        });
}

// The activity log as the door shows it: plain ASCII lines, handed to the
// line in the driver's pieces of 2400 bytes.
std::string activity_log(std::size_t total) {
    const std::string pattern =
        "*******************************************************************************\r\n"
        "Monday December 21, 2026   ADA LOVELACE plays Brainbrawl!\r\n"
        "ADA LOVELACE attacked GRACE HOPPER!\r\n"
        "ADA LOVELACE drained 25 points from GRACE HOPPER!\r\n";
    std::string out;
    while (out.size() < total) out += pattern;
    return out;
}

void BM_Cp437ToUtf8Log(benchmark::State& state) {
    const std::string text = activity_log(static_cast<std::size_t>(state.range(0)));
    constexpr std::size_t hand_over = 2400;
    std::string out;
    measure(
        state, text.size(),
        [&] {
            out.clear();
            for (std::size_t at = 0; at < text.size(); at += hand_over)
                bb::append_utf8_line(out, std::string_view(text).substr(at, hand_over));
            benchmark::DoNotOptimize(out.data());
        },
        [&] {
            out.clear();
            for (std::size_t at = 0; at < text.size(); at += hand_over)
                out.append(std::string_view(text).substr(at, hand_over));
            benchmark::DoNotOptimize(out.data());
        });
}

// Keys arrive a few bytes per read.
constexpr std::size_t read_size = 4;

void BM_Utf8KeysToCp437(benchmark::State& state) {
    // The input is converted before timing starts. It is longer than the argument, since a box
    // character takes three bytes in UTF-8.
    const std::string utf8 = bb::cp437_to_utf8_line(typical_output(static_cast<std::size_t>(state.range(0))));
    std::string out;
    measure(
        state, utf8.size(),
        [&] {
            out.clear();
            // One decoder serves a whole pass because a read can end inside a character. The text
            // opens with a 7-byte colour code, so the first box corner has one byte in the read at
            // 4 and two in the read at 8.
            bb::Utf8KeyDecoder d;
            for (std::size_t at = 0; at < utf8.size(); at += read_size)
                d.feed(std::string_view(utf8).substr(at, read_size), out);
            benchmark::DoNotOptimize(out.data());
        },
        [&] {
            out.clear();
            for (std::size_t at = 0; at < utf8.size(); at += read_size)
                out.append(std::string_view(utf8).substr(at, read_size));
            benchmark::DoNotOptimize(out.data());
        });
}

BENCHMARK(BM_Cp437ToUtf8)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cp437ToUtf8Log)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8KeysToCp437)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
