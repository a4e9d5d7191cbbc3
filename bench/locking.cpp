// What the player file's locking costs a node: one game's file work (find
// or add the caller, the log lines, an attack's search and drain, the save
// and the Top 20's sort) done alone, and again while 7 other processes do
// the same over the same files. Both are measured in the same run, in turn;
// "ratio" is busy / alone.
//
// BM_SixteenNodes: 16 processes play such games over one file for a few
// seconds; "games_s" is the games the board gets through a second, against
// the replacements a second of the floor (read, write, flush, rename, flush
// the directory) done alone on the same file in the same run.
//
// BM_LockSpan: how long one Top 20 holds the exclusive lock, seen from
// another process that tries the lock without waiting every few
// microseconds, against the floor's time on the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/activity_log.h"
#include "game/player_file.h"
#include "game/text_rules.h"
#include "platform/clock.h"
#include "shared/records.h"
#include "tests/support/devices.h"

namespace {

constexpr int kOthers = 7;

struct Shared {
    std::atomic<int> busy{0};     // 1: the others play, 0: they rest
    std::atomic<int> playing{0};  // others inside a game right now
    std::atomic<int> stop{0};
};

bb::PString<25> padded(const std::string& name) {
    std::string s = name;
    s.resize(25, ' ');
    return bb::PString<25>(s);
}

void seed_files(std::int64_t players) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(players) * bb::PlayerRecord::size);
    for (std::int64_t i = 0; i < players; ++i) {
        bb::PlayerRecord r;
        r.name = padded((i < 4 ? "VICTIM " : "PLAYER ") + std::to_string(i));
        r.score = bb::Real6::from_double(static_cast<double>((i * 7919) % 4000) + 1000);
        r.year = 2026;
        r.month = 12;
        r.day = 1;
        r.day_of_week = 2;
        r.level = 0;
        const auto b = r.to_bytes();
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    const int fd = ::open("BRNBPLYR.DAT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::fsync(fd);
    ::close(fd);
    std::filesystem::remove("BRNBRWL.LOG");
}

// The floor of one replacement of the player file as it is now.
double floor_seconds() {
    const auto t0 = std::chrono::steady_clock::now();
    const int fd = ::open("BRNBPLYR.DAT", O_RDONLY);
    if (fd < 0) std::abort();
    const off_t size = ::lseek(fd, 0, SEEK_END);
    std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[static_cast<std::size_t>(size)]);
    if (::pread(fd, buf.get(), static_cast<std::size_t>(size), 0) != size) std::abort();
    const int out = ::open("FLOOR.DAT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || ::write(out, buf.get(), static_cast<std::size_t>(size)) != size) std::abort();
    if (::fsync(out) != 0 || ::rename("FLOOR.DAT", "FLOOR2.DAT") != 0) std::abort();
    const int dir = ::open(".", O_RDONLY | O_DIRECTORY);
    ::fsync(dir);
    ::close(dir);
    ::close(out);
    ::close(fd);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::filesystem::remove("FLOOR2.DAT");
    return s;
}

double median_floor(int rounds) {
    std::vector<double> v;
    for (int i = 0; i < rounds; ++i) v.push_back(floor_seconds());
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct InScratch {
    std::filesystem::path dir, old;
    explicit InScratch(const char* what) {
        dir = std::filesystem::temp_directory_path() / (std::string(what) + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        old = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        bbtest::use_real_clock();
    }
    ~InScratch() {
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
};

// One game's file work, as the door does it between the caller's keys. Each
// game is a new caller whose save lifts it up the file, so the sort always
// has a record to move.
void one_game(int node, long game) {
    const auto me = padded("NODE " + std::to_string(node) + " GAME " + std::to_string(game));
    game::open_activity_log();
    game::open_player_file();
    auto found = game::find_player(me);
    if (!found) found = game::add_player(me);
    game::log_game_start(me.view());
    if (auto victim = game::find_player_by_prefix("VICTIM " + std::to_string(game % 4))) {
        game::log_attack(me.view(), victim->record.name.view());
        game::log_drained(me.view(), victim->record.name.view());
        game::drain_player(*victim);
    }
    const double score = 3000;
    game::save_player(me, score, static_cast<std::int16_t>(game::level_for_score(score)),
                      found->record.score.to_double());
    benchmark::DoNotOptimize(game::sort_player_records(20));
    game::log_separator();
    game::close_activity_log();
}

[[noreturn]] void other_node(Shared* sh, int node) {
    long game = 0;
    while (!sh->stop.load()) {
        if (!sh->busy.load()) {
            ::usleep(500);
            continue;
        }
        sh->playing.fetch_add(1);
        one_game(node, ++game);
        sh->playing.fetch_sub(1);
    }
    ::_exit(0);
}

double seconds_of(int node, long& game, int games) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < games; ++i) one_game(node, ++game);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_GameFileWork(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("bb-bench-lock-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    bbtest::use_real_clock();
    seed_files(state.range(0));

    auto* sh = static_cast<Shared*>(
        ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (sh == MAP_FAILED) std::abort();
    new (sh) Shared();
    std::vector<pid_t> others;
    for (int n = 1; n <= kOthers; ++n) {
        const pid_t pid = ::fork();
        if (pid == 0) other_node(sh, n);
        others.push_back(pid);
    }

    constexpr int kGames = 10;
    long game = 0;
    double alone = 0, busy = 0;
    for (auto _ : state) {
        sh->busy.store(0);
        while (sh->playing.load() != 0) std::this_thread::yield();
        alone += seconds_of(0, game, kGames);
        sh->busy.store(1);
        while (sh->playing.load() < kOthers) std::this_thread::yield();  // all of them at it
        const double b = seconds_of(0, game, kGames);
        busy += b;
        state.SetIterationTime(b);
    }
    sh->stop.store(1);
    for (pid_t p : others) ::waitpid(p, nullptr, 0);
    const double n = static_cast<double>(state.iterations()) * kGames;
    state.counters["alone_ms"] = benchmark::Counter(alone * 1e3 / n);
    state.counters["busy_ms"] = benchmark::Counter(busy * 1e3 / n);
    state.counters["ratio"] = benchmark::Counter(busy / alone);
    ::munmap(sh, sizeof(Shared));

    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
}

void BM_SixteenNodes(benchmark::State& state) {
    constexpr int kNodes = 16;
    constexpr double kSeconds = 4;
    InScratch scratch("bb-bench-nodes-");
    seed_files(state.range(0));
    const double floor = median_floor(5);
    auto* games = static_cast<std::atomic<long>*>(
        ::mmap(nullptr, sizeof(std::atomic<long>) * kNodes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (games == MAP_FAILED) std::abort();
    double rate = 0;
    for (auto _ : state) {
        for (int n = 0; n < kNodes; ++n) new (&games[n]) std::atomic<long>(0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kSeconds);
        std::vector<pid_t> nodes;
        for (int n = 0; n < kNodes; ++n) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                long g = 0;
                while (std::chrono::steady_clock::now() < until) {
                    one_game(100 + n, ++g);
                    if (std::chrono::steady_clock::now() <= until) games[n].fetch_add(1);
                }
                ::_exit(0);
            }
            nodes.push_back(pid);
        }
        for (pid_t p : nodes) ::waitpid(p, nullptr, 0);
        long total = 0;
        for (int n = 0; n < kNodes; ++n) total += games[n].load();
        rate = static_cast<double>(total) / kSeconds;
        state.SetIterationTime(kSeconds);
    }
    ::munmap(games, sizeof(std::atomic<long>) * kNodes);
    state.counters["games_s"] = benchmark::Counter(rate);
    state.counters["floor_ms"] = benchmark::Counter(floor * 1e3);
    state.counters["floor_s"] = benchmark::Counter(1 / floor);
    state.counters["ratio"] = benchmark::Counter(rate * floor);
}

// Whether someone holds a lock on the file the name gives now.
bool held_now() {
    const int fd = ::open("BRNBPLYR.DAT", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;  // between the sort's rename and its reopen: not here
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

void BM_LockSpan(benchmark::State& state) {
    InScratch scratch("bb-bench-span-");
    seed_files(state.range(0));
    const double floor = median_floor(5);
    std::vector<double> spans;
    for (auto _ : state) {
        // A file out of order, so that every sort moves records.
        seed_files(state.range(0));
        auto* go = static_cast<std::atomic<int>*>(
            ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        new (go) std::atomic<int>(0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            while (go->load() == 0) {
            }
            benchmark::DoNotOptimize(game::sort_player_records(20));
            ::_exit(0);
        }
        go->store(1);
        std::chrono::steady_clock::time_point from{}, to{};
        bool seen = false;
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            const bool held = held_now();
            const auto now = std::chrono::steady_clock::now();
            if (held && !seen) {
                seen = true;
                from = now;
            }
            if (held) to = now;
        }
        ::munmap(go, sizeof(std::atomic<int>));
        const double s = seen ? std::chrono::duration<double>(to - from).count() : 0;
        spans.push_back(s);
        state.SetIterationTime(s);
    }
    std::sort(spans.begin(), spans.end());
    state.counters["span_ms"] = benchmark::Counter(spans[spans.size() / 2] * 1e3);
    state.counters["floor_ms"] = benchmark::Counter(floor * 1e3);
    state.counters["ratio"] = benchmark::Counter(spans[spans.size() / 2] / floor);
}

}  // namespace

// Players in the file before the run.
BENCHMARK(BM_GameFileWork)->Arg(100)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixteenNodes)->Arg(100000)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LockSpan)->Arg(100000)->Arg(1000000)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
