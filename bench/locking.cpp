// What the player file's locking costs a node: one game's file work (find
// or add the caller, the log lines, an attack's search and drain, the save
// and the Top 20's sort) done alone, and again while 7 other processes do
// the same over the same files. Both are measured in the same run, in turn;
// "ratio" is busy / alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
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
    ::close(fd);
    std::filesystem::remove("BRNBRWL.LOG");
}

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

}  // namespace

// Players in the file before the run.
BENCHMARK(BM_GameFileWork)->Arg(100)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
