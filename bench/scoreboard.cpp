// The Top 20 (sort the player file, replace it, show the rows) against the
// floor of any replacement of the same file: read it whole, write a new
// file, flush it, rename it over the old one and flush the directory. Both
// run in turn in every round, on the same file freshly put down and flushed;
// "ratio" is the median of the rounds' Top 20 / floor, with its quartiles.
// Files arrive in reverse order (every record moves) or in random order
// with ties.
//
// BM_PeakMemory runs one Top 20 in a child process and reports its peak
// resident memory less that of a child that only opened the file, against
// the file's size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "game/player_file.h"
#include "shared/records.h"

namespace {

enum Order { reverse = 0, random_ties = 1 };

std::vector<std::uint8_t> player_file(std::int64_t n, Order order) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n) * bb::PlayerRecord::size);
    std::mt19937_64 rng(42);
    for (std::int64_t i = 0; i < n; ++i) {
        bb::PlayerRecord r;
        std::string name = "PLAYER " + std::to_string(i);
        name.resize(25, ' ');
        r.name = name;
        // Reverse: lowest first. Random: whole tens, about two players a score.
        const double score = order == reverse ? static_cast<double>(i) * 10
                                              : static_cast<double>(rng() % static_cast<std::uint64_t>(n / 2 + 1)) * 10;
        r.score = bb::Real6::from_double(score);
        r.year = 2026;
        r.month = 12;
        r.day = 22;
        r.day_of_week = 2;
        r.level = static_cast<std::int16_t>(i % 11);
        r.to_bytes(bytes.data() + i * bb::PlayerRecord::size);
    }
    return bytes;
}

// Down and flushed, so neither side pays for the other's dirty pages.
void put_file(const std::vector<std::uint8_t>& bytes) {
    const int fd = ::open("BRNBPLYR.DAT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    if (::fsync(fd) != 0) std::abort();
    ::close(fd);
}

void floor_replacement() {
    const int fd = ::open("BRNBPLYR.DAT", O_RDONLY);
    if (fd < 0) std::abort();
    const off_t size = ::lseek(fd, 0, SEEK_END);
    std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[static_cast<std::size_t>(size)]);
    if (::pread(fd, buf.get(), static_cast<std::size_t>(size), 0) != size) std::abort();
    const int out = ::open("TBRBPLYR.DAT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || ::write(out, buf.get(), static_cast<std::size_t>(size)) != size) std::abort();
    if (::fsync(out) != 0 || ::rename("TBRBPLYR.DAT", "BRNBPLYR.DAT") != 0) std::abort();
    const int dir = ::open(".", O_RDONLY | O_DIRECTORY);
    ::fsync(dir);
    ::close(dir);
    ::close(out);
    ::close(fd);
    benchmark::DoNotOptimize(buf.get());
}

std::size_t top20() {
    std::size_t shown = 0;
    for (const auto& r : game::sort_player_records(20)) shown += game::scoreboard_row(r).size();
    return shown;
}

struct InScratch {
    std::filesystem::path dir, old;
    InScratch() {
        dir = std::filesystem::temp_directory_path() / ("bb-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        old = std::filesystem::current_path();
        std::filesystem::current_path(dir);
    }
    ~InScratch() {
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
};

double quartile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

void BM_Top20(benchmark::State& state) {
    InScratch scratch;
    const auto bytes = player_file(state.range(0), static_cast<Order>(state.range(1)));
    using clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    double floor_s = 0, top_s = 0;
    bool top_first = false;
    for (auto _ : state) {
        double f = 0, t = 0;
        for (int side = 0; side < 2; ++side) {
            put_file(bytes);
            const auto t0 = clock::now();
            if ((side == 0) == top_first)
                benchmark::DoNotOptimize(top20());
            else
                floor_replacement();
            const double s = std::chrono::duration<double>(clock::now() - t0).count();
            ((side == 0) == top_first ? t : f) = s;
        }
        top_first = !top_first;  // neither side always goes first
        floor_s += f;
        top_s += t;
        ratios.push_back(t / f);
        state.SetIterationTime(t);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = benchmark::Counter(floor_s * 1e3 / n);
    state.counters["top20_ms"] = benchmark::Counter(top_s * 1e3 / n);
    state.counters["ratio"] = benchmark::Counter(quartile(ratios, 0.5));
    state.counters["ratio_q1"] = benchmark::Counter(quartile(ratios, 0.25));
    state.counters["ratio_q3"] = benchmark::Counter(quartile(ratios, 0.75));
}

long child_peak_kb(bool sort) {
    const pid_t pid = ::fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        if (sort) {
            top20();
        } else {
            const int fd = ::open("BRNBPLYR.DAT", O_RDONLY);
            ::close(fd);
        }
        ::_exit(0);
    }
    int status = 0;
    struct rusage ru {};
    if (::wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    return ru.ru_maxrss;
}

void BM_PeakMemory(benchmark::State& state) {
    InScratch scratch;
    const auto bytes = player_file(state.range(0), random_ties);
    long extra = 0, idle = 0;
    for (auto _ : state) {
        put_file(bytes);
        idle = child_peak_kb(false);
        extra = child_peak_kb(true) - idle;
    }
    state.counters["file_mb"] = benchmark::Counter(static_cast<double>(bytes.size()) / 1e6);
    state.counters["peak_mb"] = benchmark::Counter(static_cast<double>(extra) * 1024 / 1e6);
    state.counters["idle_mb"] = benchmark::Counter(static_cast<double>(idle) * 1024 / 1e6);
    state.counters["ratio"] = benchmark::Counter(static_cast<double>(extra) * 1024 / static_cast<double>(bytes.size()));
}

}  // namespace

// Players in the file, and the order they arrive in. Fewer rounds for the
// large files, whose every round writes and flushes 42 MB several times.
BENCHMARK(BM_Top20)
    ->ArgsProduct({{1000, 10000}, {reverse, random_ties}})
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Top20)
    ->ArgsProduct({{100000}, {reverse, random_ties}})
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Top20)
    ->ArgsProduct({{1000000}, {reverse, random_ties}})
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakMemory)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
