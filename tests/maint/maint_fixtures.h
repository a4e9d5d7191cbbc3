// Small fixtures for the maintenance program's tests: player records, data
// files in a scratch directory that becomes the current directory.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shared/records.h"
#include "tests/common/scratch_dir.h"

namespace maint_test {

// Builds player and question records in memory, turns lists of them into the exact bytes of a data
// file, and moves those bytes to and from disk. A test passes records through bytes_of and
// write_file before it runs the code under test, then compares read_file with another bytes_of, or
// decodes the file with players_in. Files are handled in binary, so comparisons hold byte for
// byte.
inline bb::PlayerRecord player(const std::string& name, double score, int year, int month, int day, int level = 0) {
    bb::PlayerRecord r;
    r.name = name;
    r.score = bb::Real6::from_double(score);
    r.year = static_cast<std::uint16_t>(year);
    r.month = static_cast<std::uint16_t>(month);
    r.day = static_cast<std::uint16_t>(day);
    r.level = static_cast<std::int16_t>(level);
    return r;
}

inline std::string bytes_of(const std::vector<bb::PlayerRecord>& rs) {
    std::string s;
    for (const auto& r : rs) {
        auto b = r.to_bytes();
        s.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    return s;
}

inline std::string bytes_of(const std::vector<bb::QuestionRecord>& qs) {
    std::string s;
    for (const auto& q : qs) {
        auto b = q.to_bytes();
        s.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    return s;
}

inline bb::QuestionRecord question(const std::string& q, const std::string& a) {
    bb::QuestionRecord r;
    r.question = q;
    r.answer = a;
    return r;
}

// Replaces whatever the file held; an empty string leaves a file of zero length. The stream closes
// on return, so the code under test can open the file straight away.
inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// A missing file reads as an empty string, so a test that must tell missing from empty also checks
// that the file exists.
inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline std::vector<bb::PlayerRecord> players_in(const std::string& path) {
    std::string s = read_file(path);
    std::vector<bb::PlayerRecord> rs;
    // Stops before a trailing piece shorter than one record, so from_bytes is given whole records
    // only.
    for (std::size_t i = 0; i + bb::PlayerRecord::size <= s.size(); i += bb::PlayerRecord::size)
        rs.push_back(bb::PlayerRecord::from_bytes(reinterpret_cast<const std::uint8_t*>(s.data() + i)));
    return rs;
}

using ScratchDir = bbtest::ScratchDir;

// What a run-time error stop left: its code and the report.
struct Stopped {
    int code;
    std::string report;
};

}  // namespace maint_test
