#include "maint/data_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos_path.h"

namespace maint {

namespace {

struct OpenFile {
    int fd = -1;
    std::string path;  // the name on disk
};

OpenFile player;
OpenFile temp;
OpenFile questions[category_count];
int lock_depth = 0;
bool replacing = false;  // between creating the replacement and its rename
IoErrorHandler error_handler = nullptr;
void (*before_stop)() = nullptr;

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

void read_exact(const OpenFile& f, std::uint8_t* buf, std::size_t n, long long offset) {
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = pread(f.fd, buf + got, n - got, static_cast<off_t>(offset + static_cast<long long>(got)));
        if (r < 0) {
            if (errno == EINTR) continue;
            io_error_stop("read", f.path, errno);
        }
        if (r == 0) io_error_stop("read", f.path, 0);  // past the end: the old library's error 100
        got += static_cast<std::size_t>(r);
    }
}

void write_exact(const OpenFile& f, const std::uint8_t* buf, std::size_t n, long long offset) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = pwrite(f.fd, buf + done, n - done, static_cast<off_t>(offset + static_cast<long long>(done)));
        if (r < 0) {
            if (errno == EINTR) continue;
            io_error_stop("write", f.path, errno, true);
        }
        if (r == 0) io_error_stop("write", f.path, ENOSPC, true);
        done += static_cast<std::size_t>(r);
    }
}

long long file_size(const OpenFile& f) {
    struct stat st {};
    if (fstat(f.fd, &st) != 0) io_error_stop("seek", f.path, errno);
    return static_cast<long long>(st.st_size);
}

void require_open(const OpenFile& f, const char* name) {
    if (f.fd < 0) io_error_stop("access", name, EBADF);
}

void flock_exclusive(const OpenFile& f) {
    while (flock(f.fd, LOCK_EX) != 0) {
        if (errno != EINTR) io_error_stop("lock", f.path, errno);
    }
}

void close_file(OpenFile& f) {
    if (f.fd < 0) return;
    int fd = f.fd;
    f.fd = -1;
    if (close(fd) != 0 && errno != EINTR) io_error_stop("close", f.path, errno);
}

int open_rw(const std::string& path, int extra_flags) {
    int fd;
    do {
        fd = open(path.c_str(), O_RDWR | O_CLOEXEC | extra_flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

std::string directory_of(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

int io_error_number(int err, bool writing) {
    switch (err) {
        case ENOENT: return 2;
        case ENOTDIR: return 3;
        case EMFILE: case ENFILE: return 4;
        case EACCES: case EPERM: case EROFS: case EISDIR: return 5;
        default: return writing ? 101 : 100;
    }
}

std::string io_error_report(std::string_view operation, std::string_view file, int err, bool writing) {
    int number = io_error_number(err, writing);
    std::string s = "brainmaint: run-time error " + std::to_string(number) + " (" + error_text(number) + ") during " +
                    std::string(operation) + " of " + std::string(file);
    if (err == 0)
        s += ": unexpected end of file";
    else
        s += std::string(": ") + std::strerror(err);
    return s;
}

void set_io_error_handler(IoErrorHandler h) { error_handler = h; }
void set_before_io_stop(void (*fn)()) { before_stop = fn; }

void io_error_stop(std::string_view operation, std::string_view file, int err, bool writing) {
    int number = io_error_number(err, writing);
    std::string report = io_error_report(operation, file, err, writing);
    if (replacing) report += std::string("\nbrainmaint: ") + player_file_name + " is unchanged";
    if (error_handler) error_handler(number, report);  // a test's handler throws
    if (before_stop) before_stop();
    std::fprintf(stderr, "%s\n", report.c_str());
    std::fflush(stderr);
    std::_Exit(number);
}

std::string resolve_data_file(std::string_view name) { return platform::resolve_dos_path(name); }

// --- the player file --------------------------------------------------------

int open_player_file() {
    close_file(player);
    replacing = false;
    player.path = resolve_data_file(player_file_name);
    player.fd = open_rw(player.path, 0);
    return player.fd >= 0 ? 0 : errno;
}

void create_player_file() {
    close_file(player);
    player.path = resolve_data_file(player_file_name);
    player.fd = open_rw(player.path, O_CREAT);
    if (player.fd < 0) io_error_stop("create", player.path, errno, true);
}

void close_player_file() { close_file(player); }

bool player_file_open() { return player.fd >= 0; }

PlayerFileLock::PlayerFileLock() {
    if (lock_depth++ > 0) return;
    require_open(player, player_file_name);
    for (;;) {
        flock_exclusive(player);
        struct stat mine {}, current {};
        if (fstat(player.fd, &mine) != 0) io_error_stop("lock", player.path, errno);
        std::string path = resolve_data_file(player_file_name);
        bool gone = stat(path.c_str(), &current) != 0;
        if (!gone && mine.st_dev == current.st_dev && mine.st_ino == current.st_ino) return;
        // Replaced or removed by another program while we waited: follow the
        // file that is there now, as the door does, so nothing is written
        // into a file nobody will read again.
        int fd = open_rw(path, gone ? O_CREAT : 0);
        if (fd < 0) io_error_stop("open", path, errno);
        close_file(player);
        player.fd = fd;
        player.path = path;
    }
}

PlayerFileLock::~PlayerFileLock() {
    if (--lock_depth > 0) return;
    if (player.fd >= 0) flock(player.fd, LOCK_UN);
}

long player_count() {
    require_open(player, player_file_name);
    return static_cast<long>(file_size(player) / static_cast<long long>(bb::PlayerRecord::size));
}

bb::PlayerRecord read_player(long index) {
    require_open(player, player_file_name);
    bb::PlayerRecord::Bytes b{};
    read_exact(player, b.data(), b.size(), static_cast<long long>(index) * bb::PlayerRecord::size);
    return bb::PlayerRecord::from_bytes(b);
}

void write_player(long index, const bb::PlayerRecord& r) {
    require_open(player, player_file_name);
    auto b = r.to_bytes();
    write_exact(player, b.data(), b.size(), static_cast<long long>(index) * bb::PlayerRecord::size);
}

void append_player(const bb::PlayerRecord& r) { write_player(player_count(), r); }

std::vector<bb::PlayerRecord> read_all_players() {
    long n = player_count();
    std::vector<bb::PlayerRecord> all;
    all.reserve(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i) all.push_back(read_player(i));
    return all;
}

void create_temp_player_file() {
    close_file(temp);
    replacing = true;
    temp.path = resolve_data_file(temp_player_file_name);
    temp.fd = open_rw(temp.path, O_CREAT | O_TRUNC);
    if (temp.fd < 0) io_error_stop("create", temp.path, errno, true);
}

void append_temp_player(const bb::PlayerRecord& r) {
    require_open(temp, temp_player_file_name);
    auto b = r.to_bytes();
    write_exact(temp, b.data(), b.size(), file_size(temp));
}

void commit_temp_player_file() {
    require_open(temp, temp_player_file_name);
    require_open(player, player_file_name);
    struct stat st {};
    if (fstat(player.fd, &st) == 0) (void)fchmod(temp.fd, st.st_mode & 07777);  // the sysop's permissions stay
    if (fsync(temp.fd) != 0) io_error_stop("flush", temp.path, errno, true);
    flock_exclusive(temp);
    std::string target = resolve_data_file(player_file_name);
    if (rename(temp.path.c_str(), target.c_str()) != 0) io_error_stop("rename", temp.path + " to " + target, errno, true);
    replacing = false;
    int dir = open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);  // makes the rename itself durable; not every file system can
        close(dir);
    }
    OpenFile old = player;
    player.fd = temp.fd;
    player.path = target;
    temp.fd = -1;
    temp.path.clear();
    if (lock_depth == 0) flock(player.fd, LOCK_UN);
    close_file(old);
}

// --- the question files -----------------------------------------------------

int open_question_file(int category) {
    OpenFile& f = questions[category - 1];
    close_file(f);
    f.path = resolve_data_file(question_file_names[category - 1]);
    f.fd = open_rw(f.path, 0);
    return f.fd >= 0 ? 0 : errno;
}

void close_question_files() {
    for (auto& f : questions) close_file(f);
}

long question_count(int category) {
    const OpenFile& f = questions[category - 1];
    require_open(f, question_file_names[category - 1]);
    return static_cast<long>(file_size(f) / static_cast<long long>(bb::QuestionRecord::size));
}

bb::QuestionRecord read_question(int category, long index) {
    const OpenFile& f = questions[category - 1];
    require_open(f, question_file_names[category - 1]);
    bb::QuestionRecord::Bytes b{};
    read_exact(f, b.data(), b.size(), static_cast<long long>(index) * bb::QuestionRecord::size);
    return bb::QuestionRecord::from_bytes(b);
}

void write_question(int category, long index, const bb::QuestionRecord& q) {
    const OpenFile& f = questions[category - 1];
    require_open(f, question_file_names[category - 1]);
    auto b = q.to_bytes();
    write_exact(f, b.data(), b.size(), static_cast<long long>(index) * bb::QuestionRecord::size);
}

}  // namespace maint
