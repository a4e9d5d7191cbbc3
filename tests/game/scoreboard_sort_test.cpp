// The scoreboard's sort against the one it replaced (indices stable-sorted
// by the scores as doubles, the records copied in that order): the same
// file, byte for byte, and the same Top 20, for files of every kind of
// score the 6-byte real holds, ties above all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "game/player_file.h"
#include "game/score_order.h"
#include "game_test_util.h"
#include "shared/records.h"

using namespace game;

namespace {

constexpr std::size_t kSize = bb::PlayerRecord::size;

std::string reference_sort(const std::string& file) {
    const std::size_t n = file.size() / kSize;
    std::vector<double> scores(n);
    for (std::size_t i = 0; i < n; ++i) {
        bb::Real6 r;
        std::copy_n(file.data() + i * kSize + 26, 6, r.bytes.begin());
        scores[i] = r.to_double();
    }
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return scores[a] > scores[b]; });
    std::string out;
    for (auto i : order) out.append(file, i * kSize, kSize);
    return out;
}

// Scores of one kind, by their bytes.
enum class Kind {
    tens_with_ties, all_equal, few_values, ascending, descending, any_real, zeros_and_signs, mixed,
    whole_then_fractions,  // whole up to the last records (past the first 65536 in a large file)
    whole_far_apart,       // whole, but too far apart to leave room for the record number
    whole_spread,          // whole, more steps apart than there are records
    whole_step_late,       // whole tens, in thirties but for a few past the first hundred
};

std::array<std::uint8_t, 6> score_bytes(Kind kind, std::mt19937_64& rng, std::size_t i, std::size_t n) {
    const auto real = [](double v) { return bb::Real6::from_double(v).bytes; };
    switch (kind) {
        case Kind::tens_with_ties: return real(static_cast<double>(rng() % (n / 3 + 1)) * 10);
        case Kind::all_equal: return real(120);
        case Kind::few_values: return real(static_cast<double>(rng() % 3) * 25 - 25);
        case Kind::ascending: return real(static_cast<double>(i));
        case Kind::descending: return real(static_cast<double>(n - i));
        case Kind::any_real: {
            std::array<std::uint8_t, 6> b;
            for (auto& x : b) x = static_cast<std::uint8_t>(rng());
            if (rng() % 4 == 0) b[0] = static_cast<std::uint8_t>(129 + rng() % 4);  // near one, ties likely
            if (rng() % 4 == 0) b[1] = b[2] = b[3] = b[4] = 0;
            return b;
        }
        case Kind::zeros_and_signs: {
            // Exponent 0 is zero whatever else the bytes hold, sign bit too.
            std::array<std::uint8_t, 6> b{};
            if (rng() % 2) {
                for (auto& x : b) x = static_cast<std::uint8_t>(rng());
                b[0] = 0;
            } else {
                b = real(rng() % 2 ? 1.0 : -1.0);
            }
            return b;
        }
        case Kind::mixed: {
            const double pick[] = {0, -0.0, 0.5, -0.5, 1, -1, 1e-30, -1e-30, 1e30, -1e30, 1e12, 3.25, 10, 10, 20};
            if (rng() % 5 == 0) return real(static_cast<double>(rng() % 1000));
            return real(pick[rng() % std::size(pick)]);
        }
        case Kind::whole_then_fractions:
            return real(i + 10 < n ? static_cast<double>(rng() % 50) * 10 : static_cast<double>(rng() % 50) * 10 + 2.5);
        case Kind::whole_far_apart:
            return real(rng() % 3 == 0 ? static_cast<double>(rng() % 100) : std::ldexp(static_cast<double>(1 + rng() % 100), 55));
        case Kind::whole_spread: return real(static_cast<double>(rng() % (n * 40 + 1)) * 5 - 1000);
        case Kind::whole_step_late:
            return real(static_cast<double>(rng() % (n / 3 + 1)) * 30 + (i > 100 && i % 97 == 0 ? 10 : 0));
    }
    return {};
}

std::string random_file(Kind kind, std::size_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::string file(n * kSize, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        auto* p = reinterpret_cast<std::uint8_t*>(file.data() + i * kSize);
        for (std::size_t j = 0; j < kSize; ++j) p[j] = static_cast<std::uint8_t>(rng());  // any name, any date
        const auto s = score_bytes(kind, rng, i, n);
        std::copy(s.begin(), s.end(), p + 26);
    }
    return file;
}

void put(const std::string& file) { std::ofstream("BRNBPLYR.DAT", std::ios::binary | std::ios::trunc) << file; }

void expect_like_the_reference(const std::string& file, const std::string& what) {
    put(file);
    const auto expected = reference_sort(file);
    const auto top = sort_player_records(20);
    const auto got = gametest::file_bytes("BRNBPLYR.DAT");
    ASSERT_EQ(got.size(), expected.size()) << what;
    ASSERT_TRUE(got == expected) << what;
    ASSERT_EQ(top.size(), std::min<std::size_t>(20, file.size() / kSize)) << what;
    for (std::size_t i = 0; i < top.size(); ++i) {
        const auto b = top[i].to_bytes();
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(b.data()), kSize).substr(26, 6), expected.substr(i * kSize + 26, 6))
            << what << " row " << i;
    }
}

const Kind kKinds[] = {Kind::tens_with_ties, Kind::all_equal,  Kind::few_values,      Kind::ascending,
                       Kind::descending,     Kind::any_real,   Kind::zeros_and_signs, Kind::mixed,
                       Kind::whole_then_fractions, Kind::whole_far_apart, Kind::whole_spread,
                       Kind::whole_step_late};

}  // namespace

TEST(ScoreKey, OrdersAsTheValue) {
    std::mt19937_64 rng(3);
    for (int i = 0; i < 20000; ++i) {
        bb::Real6 a, b;
        for (auto& x : a.bytes) x = static_cast<std::uint8_t>(rng());
        for (auto& x : b.bytes) x = static_cast<std::uint8_t>(rng());
        if (i % 3 == 0) b.bytes[0] = a.bytes[0];
        if (i % 7 == 0) a.bytes[0] = 0;
        const auto ka = score_key(a.bytes.data()), kb = score_key(b.bytes.data());
        ASSERT_EQ(ka < kb, a.to_double() < b.to_double()) << i;
        ASSERT_EQ(ka == kb, a.to_double() == b.to_double()) << i;
    }
}

class ScoreboardSort : public ::testing::Test {
protected:
    gametest::ScratchDir dir;
};

TEST_F(ScoreboardSort, SameFileAsBeforeForSmallFilesOfEveryKind) {
    for (const Kind kind : kKinds)
        for (std::size_t n : {0, 1, 2, 3, 19, 20, 21, 33, 64, 257, 1000})
            for (std::uint64_t seed = 0; seed < 3; ++seed)
                expect_like_the_reference(random_file(kind, n, seed * 131 + n),
                                          "kind " + std::to_string(static_cast<int>(kind)) + " n " + std::to_string(n));
}

// Past 65536 records the record number leaves less room for the key:
// scores far apart take the whole-number key or the wide one; the radix
// sort takes the top bits first, and the keys are taken a window of 65536
// records at a time.
TEST_F(ScoreboardSort, SameFileAsBeforeForLargeFiles) {
    for (const Kind kind : kKinds)
        expect_like_the_reference(random_file(kind, 70000, static_cast<std::uint64_t>(kind)),
                                  "kind " + std::to_string(static_cast<int>(kind)));
}

// Records added past the room reserved (a file grown between the look at
// its size and the lock) keep the words of those added before.
TEST_F(ScoreboardSort, MoreRecordsThanReservedAreSortedWhole) {
    for (const Kind kind : {Kind::tens_with_ties, Kind::any_real}) {
        const auto file = random_file(kind, 70000, 5);
        const auto* p = reinterpret_cast<const std::uint8_t*>(file.data());
        ScoreOrder order;
        order.reserve(100);
        order.add(p, 65536);
        order.add(p + 65536 * kSize, 70000 - 65536);
        order.sort();
        std::string sorted;
        for (std::size_t i = 0; i < order.size(); ++i) sorted.append(file, order[i] * kSize, kSize);
        EXPECT_TRUE(sorted == reference_sort(file)) << static_cast<int>(kind);
    }
}

TEST_F(ScoreboardSort, AFileInOrderIsLeftAlone) {
    const auto file = reference_sort(random_file(Kind::tens_with_ties, 500, 9));
    put(file);
    ScoreOrder order;
    order.compute(reinterpret_cast<const std::uint8_t*>(file.data()), 500);
    EXPECT_FALSE(order.moved());
    std::filesystem::create_hard_link("BRNBPLYR.DAT", "SAME.DAT");
    sort_player_records(20);
    EXPECT_TRUE(std::filesystem::equivalent("BRNBPLYR.DAT", "SAME.DAT"));  // not replaced
}
