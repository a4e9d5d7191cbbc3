/*
 * Keeps the program's handles on the player file, its replacement and the question files, and
 * turns failures into run-time errors. Player records go through one shared handle, which callers
 * guard with PlayerFileLock. A rewrite runs in a fixed order: create_temp_player_file,
 * append_temp_player for each record, commit_temp_player_file. Question files are picked by
 * category, and write_question takes its own lock. The handles, the lock count and the replacing
 * flag are plain variables with no guard between threads.
 */
#include "maint/data_files.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "records/record_file.h"

namespace maint {

namespace {

records::RecordFile player;
// Holds a value only from the creation of a replacement to its commit or a reopen of the player
// file; without one, append and commit stop with EBADF.
std::optional<records::Replacement> temp;
records::RecordFile questions[category_count];
// Counts nested PlayerFileLock objects, so an operation that holds the lock may call another that
// takes it too.
int lock_depth = 0;
bool replacing = false;  // between creating the replacement and its rename

const char* error_text(int number) {
    switch (number) {
        case 2: return "file not found";
        case 3: return "path not found";
        case 4: return "too many open files";
        case 5: return "file access denied";
        case 100: return "disk read error";
        case 101: return "disk write error";
        default: return "I/O error";
    }
}

void require_open(const records::RecordFile& f, const char* name) {
    if (!f.is_open()) io_error_stop("access", name, EBADF);
}

void close_file(records::RecordFile& f) {
    // Copied before the close, so the report can name the file whatever close does to the handle.
    // The open functions also come here with a handle that was never opened, which must count as
    // success.
    const std::string path = f.path();
    if (int err = f.close()) io_error_stop("close", path, err);
}

}  // namespace

int io_error_number(int err, bool writing) { return records::runtime_error_number(err, writing); }

std::string io_error_report(std::string_view operation, std::string_view file, int err, bool writing) {
    int number = io_error_number(err, writing);
    std::string s = "brainmaint: run-time error " + std::to_string(number) + " (" + error_text(number) + ") during " +
                    std::string(operation) + " of " + std::string(file);
    // An err of 0 marks a read that met the end of the file, for which there is no errno text.
    if (err == 0)
        s += ": unexpected end of file";
    else
        s += std::string(": ") + std::strerror(err);
    return s;
}

void io_error_stop(std::string_view operation, std::string_view file, int err, bool writing) {
    records::fail(operation, file, err, writing);
}

std::string io_error_report(const platform::RuntimeError& e) {
    const records::Failure& w = records::failure_of(e);
    std::string report = io_error_report(w.operation, w.file, w.err, w.writing);
    // The flag is still set when the failure came before commit_temp_player_file was through, and
    // the sysop then learns that the old file still stands.
    if (replacing) report += std::string("\nbrainmaint: ") + player_file_name + " is unchanged";
    return report;
}

std::string resolve_data_file(std::string_view name) { return records::resolve_name(name); }

// --- the player file --------------------------------------------------------

int open_player_file() {
    // A reopen also drops a half-filled replacement and its flag, so a later failure is not
    // reported as part of that rewrite.
    close_file(player);
    temp.reset();
    replacing = false;
    return player.open_path(resolve_data_file(player_file_name), records::Access::read_write);
}

void create_player_file() {
    close_file(player);
    temp.reset();
    const std::string path = resolve_data_file(player_file_name);
    if (int err = player.open_path(path, records::Access::create)) io_error_stop("create", path, err, true);
}

void close_player_file() { close_file(player); }

bool player_file_open() { return player.is_open(); }

PlayerFileLock::PlayerFileLock() {
    // Only the outermost object locks the file. An inner one finds the count at 1 or more, raises
    // it and returns.
    if (lock_depth++ > 0) return;
    require_open(player, player_file_name);
    // A file replaced or removed by another program while we waited is
    // followed, as the door does, so nothing is written into a file nobody
    // will read again.
    player.lock_exclusive();
}

PlayerFileLock::~PlayerFileLock() {
    // Inner objects only count down; the file is unlocked when the count is back at 0.
    if (--lock_depth > 0) return;
    player.unlock();
}

long player_count() {
    require_open(player, player_file_name);
    return static_cast<long>(player.record_count(bb::PlayerRecord::size));
}

// Records are numbered from 0, so the last one is player_count() - 1.
bb::PlayerRecord read_player(long index) {
    require_open(player, player_file_name);
    bb::PlayerRecord::Bytes b{};
    player.read_record(index, b.size(), b.data());
    return bb::PlayerRecord::from_bytes(b);
}

void write_player(long index, const bb::PlayerRecord& r) {
    require_open(player, player_file_name);
    const auto b = r.to_bytes();
    player.write_record(index, b.size(), b.data());
}

void append_player(const bb::PlayerRecord& r) {
    require_open(player, player_file_name);
    const auto b = r.to_bytes();
    player.append_record(b.size(), b.data());
}

std::vector<bb::PlayerRecord> read_all_players() {
    // The count is taken once and nothing is locked here. The caller holds PlayerFileLock if other
    // programs must not change the file between the reads.
    long n = player_count();
    std::vector<bb::PlayerRecord> all;
    all.reserve(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i) all.push_back(read_player(i));
    return all;
}

void create_temp_player_file() {
    require_open(player, player_file_name);
    temp.reset();
    // Set before the file is created, so a failure to create it also gets the note that the player
    // file is unchanged.
    replacing = true;
    temp.emplace(player, temp_player_file_name);
}

void append_temp_player(const bb::PlayerRecord& r) {
    if (!temp) io_error_stop("access", temp_player_file_name, EBADF);
    const auto b = r.to_bytes();
    temp->append(b.data(), b.size());
}

void commit_temp_player_file() {
    if (!temp) io_error_stop("access", temp_player_file_name, EBADF);
    require_open(player, player_file_name);
    // The replacement is locked before its name appears and its handle
    // becomes the player file's, so no other process sees the new file
    // before the running operation ends.
    temp->commit();
    // Reached only when commit did not throw; otherwise the flag stays set for io_error_report.
    replacing = false;
    temp.reset();
    // The new handle arrives locked. If a PlayerFileLock is alive, its destructor will release it;
    // if none is, nothing else would, so it is released here.
    if (lock_depth == 0) player.unlock();
}

// --- the question files -----------------------------------------------------

int open_question_file(int category) {
    // Categories run from 1 and the arrays from 0: category 3 is questions[2], GEOG.DAT.
    records::RecordFile& f = questions[category - 1];
    close_file(f);
    return f.open_path(resolve_data_file(question_file_names[category - 1]), records::Access::read_write,
                       records::Removed::keep);
}

void close_question_files() {
    for (auto& f : questions) close_file(f);
}

void follow_question_file(int category) {
    records::RecordFile& f = questions[category - 1];
    require_open(f, question_file_names[category - 1]);
    f.follow_replaced();
}

long question_count(int category) {
    const records::RecordFile& f = questions[category - 1];
    require_open(f, question_file_names[category - 1]);
    return static_cast<long>(f.record_count(bb::QuestionRecord::size));
}

// Reads without a lock and from the handle as it stands; follow_question_file has to be called
// first to catch a file replaced in the meantime.
bb::QuestionRecord read_question(int category, long index) {
    const records::RecordFile& f = questions[category - 1];
    require_open(f, question_file_names[category - 1]);
    bb::QuestionRecord::Bytes b{};
    f.read_record(index, b.size(), b.data());
    return bb::QuestionRecord::from_bytes(b);
}

void write_question(int category, long index, const bb::QuestionRecord& q) {
    records::RecordFile& f = questions[category - 1];
    require_open(f, question_file_names[category - 1]);
    const auto b = q.to_bytes();
    // The sysop may have typed for minutes: the lock follows a file
    // replaced meanwhile, so the edit lands in the file on disk.
    f.lock_exclusive();
    // The lock spans this write alone and not the time the sysop spends typing.
    f.write_record(index, b.size(), b.data());
    f.unlock();
}

}  // namespace maint
