// The maintenance program's data files: the player file, its temporary
// replacement and the five question files, all in the current directory and
// open for the whole run. Every failure other than a missing file at start-up
// throws the run-time error (platform::RuntimeError, numbered as below),
// which main turns into the report and the exit code.
#pragma once
#include "platform/runtime_error.h"
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "shared/records.h"

namespace maint {

inline constexpr const char* player_file_name = "BRNBPLYR.DAT";
inline constexpr const char* temp_player_file_name = "TBRBPLYR.DAT";
inline constexpr int category_count = 5;
// In category order: T.V./Movies, Sports, Geography, History, Music.
inline constexpr const char* question_file_names[category_count] = {
    "TV.DAT", "SPORTS.DAT", "GEOG.DAT", "HIST.DAT", "MUSIC.DAT"};

// The run-time I/O error number for an errno, in the old run-time library's
// numbering: 2 file not found, 3 path not found, 4 too many open files,
// 5 access denied (a directory in the file's place too), 100 disk read
// error, 101 disk write error.
int io_error_number(int err, bool writing);

// Ends the failed operation with its run-time error.
[[noreturn]] void io_error_stop(std::string_view operation, std::string_view file, int err, bool writing = false);
std::string io_error_report(std::string_view operation, std::string_view file, int err, bool writing);
// The report of the failure e that ended an operation; while a replacement
// had not yet taken the player file's name, it says so.
std::string io_error_report(const platform::RuntimeError& e);

// The name on disk for a data file name: the name itself when it exists,
// otherwise an entry that matches it ignoring case, otherwise the name as
// given (so new files get the upper-case name).
std::string resolve_data_file(std::string_view name);

// --- the player file --------------------------------------------------------

// 0 when open, else the errno of the failed open.
int open_player_file();
// Creates the missing file empty under the upper-case name and leaves it open.
// A file that a door created meanwhile is opened as it is, never emptied.
void create_player_file();
void close_player_file();
bool player_file_open();

// Holds flock(LOCK_EX) on the open player file for one operation. When the
// file was replaced by another process while we waited, the handle is
// reopened on the current file first, so the operation sees today's players.
class PlayerFileLock {
public:
    PlayerFileLock();
    ~PlayerFileLock();
    PlayerFileLock(const PlayerFileLock&) = delete;
    PlayerFileLock& operator=(const PlayerFileLock&) = delete;
};

long player_count();
bb::PlayerRecord read_player(long index);
void write_player(long index, const bb::PlayerRecord& r);
void append_player(const bb::PlayerRecord& r);
std::vector<bb::PlayerRecord> read_all_players();

// The replacement: created empty (an existing one is emptied), filled in
// order, then made the player file in one atomic rename.
void create_temp_player_file();
void append_temp_player(const bb::PlayerRecord& r);
// fsync, lock, rename over the player file, fsync the directory; the temporary
// file's handle becomes the player file's handle, already locked, so no other
// process sees the new file before the running operation ends.
void commit_temp_player_file();

// --- the question files -----------------------------------------------------

int open_question_file(int category);  // 1..5; 0 when open, else the errno
void close_question_files();
// A file replaced by rename meanwhile (as brainq's import does) is opened
// again, so what follows reads and edits the file on disk.
void follow_question_file(int category);
long question_count(int category);
bb::QuestionRecord read_question(int category, long index);
void write_question(int category, long index, const bb::QuestionRecord& q);

}  // namespace maint
