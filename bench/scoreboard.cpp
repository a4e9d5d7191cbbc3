// The scoreboard's sort of the player file, for files that arrive in
// reverse order (every record must move), against the floor of reading and
// writing the same file once in the same run. "ratio" is sort / floor.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/player_file.h"
#include "shared/records.h"

namespace {

std::vector<std::uint8_t> reverse_order_file(std::int64_t n) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n) * bb::PlayerRecord::size);
    for (std::int64_t i = 0; i < n; ++i) {
        bb::PlayerRecord r;
        std::string name = "PLAYER " + std::to_string(i);
        name.resize(25, ' ');
        r.name = name;
        r.score = bb::Real6::from_double(static_cast<double>(i) * 10);  // lowest first
        r.year = 2026;
        r.month = 12;
        r.day = 22;
        r.day_of_week = 2;
        r.level = 0;
        r.to_bytes(bytes.data() + i * bb::PlayerRecord::size);
    }
    return bytes;
}

void put_file(const std::vector<std::uint8_t>& bytes) {
    const int fd = ::open("BRNBPLYR.DAT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::close(fd);
}

// The floor: the whole file read once and written back once, to disk, as
// the sort's replacement file is.
void read_and_write_once(std::size_t size) {
    std::vector<std::uint8_t> buf(size);
    const int fd = ::open("BRNBPLYR.DAT", O_RDWR);
    if (fd < 0 || ::pread(fd, buf.data(), size, 0) != static_cast<ssize_t>(size)) std::abort();
    if (::pwrite(fd, buf.data(), size, 0) != static_cast<ssize_t>(size)) std::abort();
    if (::fsync(fd) != 0) std::abort();
    ::close(fd);
    benchmark::DoNotOptimize(buf.data());
}

void BM_ScoreboardSort(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("bb-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);

    const auto bytes = reverse_order_file(state.range(0));
    using clock = std::chrono::steady_clock;
    double sort_s = 0, floor_s = 0;
    for (auto _ : state) {
        put_file(bytes);
        auto t0 = clock::now();
        read_and_write_once(bytes.size());
        auto t1 = clock::now();
        put_file(bytes);
        auto t2 = clock::now();
        auto top = game::sort_player_records(20);
        auto t3 = clock::now();
        benchmark::DoNotOptimize(top.data());
        floor_s += std::chrono::duration<double>(t1 - t0).count();
        const double s = std::chrono::duration<double>(t3 - t2).count();
        sort_s += s;
        state.SetIterationTime(s);
    }
    state.counters["floor_ms"] = benchmark::Counter(floor_s * 1e3 / static_cast<double>(state.iterations()));
    state.counters["ratio"] = benchmark::Counter(sort_s / floor_s);

    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_ScoreboardSort)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
