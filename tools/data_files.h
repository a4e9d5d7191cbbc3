// Whole-file reads and all-or-nothing writes for the data tool.
#pragma once
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_file.h"
#include "shared/records.h"

namespace tools {

// A refused input or command line: what the sysop gave is not fit.
struct ToolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A failed file operation throws the run-time error (platform::RuntimeError)
// and carries what failed (records::failure_of); this is brainq's message
// for it, naming the file.
std::string failure_message(const records::Failure& w);

// "-" is standard input.
std::string read_file(const std::string& path);

// A player or question file, read whole under the shared lock the game
// takes, so a write in progress is never seen half done.
std::string read_data_file(const std::string& path);

// Writes into a temporary file beside path, then renames it over path, so a
// reader sees either the old file or the whole new one. An existing file is
// replaced under the game's exclusive lock and keeps its permissions. "-" is
// standard output.
void write_file_atomic(const std::string& path, std::string_view bytes);

// True when both paths name one existing file.
bool same_file(const std::string& a, const std::string& b);

// Throws ToolError when the length leaves a partial record at the end.
template <class Record>
std::vector<Record> records_from_bytes(std::string_view bytes, const std::string& path) {
    if (bytes.size() % Record::size != 0)
        throw ToolError(path + ": " + std::to_string(bytes.size()) + " bytes is not a whole number of " +
                        std::to_string(Record::size) + "-byte records");
    std::vector<Record> out;
    out.reserve(bytes.size() / Record::size);
    for (std::size_t at = 0; at < bytes.size(); at += Record::size)
        out.push_back(Record::from_bytes(reinterpret_cast<const std::uint8_t*>(bytes.data() + at)));
    return out;
}

template <class Record>
std::string records_to_bytes(const std::vector<Record>& records) {
    std::string out(records.size() * Record::size, '\0');
    for (std::size_t i = 0; i < records.size(); ++i)
        records[i].to_bytes(reinterpret_cast<std::uint8_t*>(out.data() + i * Record::size));
    return out;
}

}  // namespace tools
