// Small helpers for the game's tests: a scratch working directory and
// records built by hand.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shared/records.h"
#include "tests/common/scratch_dir.h"

namespace gametest {

using ScratchDir = bbtest::ScratchDir;

// Each record gets the same date, Thursday 5 October 1989 (day_of_week 4), so a test can tell
// whether a later write changed it. The name is stored as given, without padding.
inline bb::PlayerRecord player(std::string_view name, double score, std::int16_t level = 0) {
    bb::PlayerRecord r;
    r.name = name;
    r.score = bb::Real6::from_double(score);
    r.year = 1989;
    r.month = 10;
    r.day = 5;
    r.day_of_week = 4;
    r.level = level;
    return r;
}

// Gives exactly 25 characters: a shorter name gains trailing spaces, a longer one loses its tail.
inline std::string padded(std::string_view name) {
    std::string s(name);
    s.resize(25, ' ');
    return s;
}

// Replaces the whole file, so a second call in one test can play another node's write.
inline void write_players(const std::string& file, const std::vector<bb::PlayerRecord>& rs) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (const auto& r : rs) {
        auto b = r.to_bytes();
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
}

// Stops at the first short read, so a torn tail is dropped without a sign and a missing file gives
// an empty list.
inline std::vector<bb::PlayerRecord> read_players(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<bb::PlayerRecord> rs;
    bb::PlayerRecord::Bytes b{};
    while (in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size())))
        rs.push_back(bb::PlayerRecord::from_bytes(b));
    return rs;
}

inline std::string file_bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace gametest
