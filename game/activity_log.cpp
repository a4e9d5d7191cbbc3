#include "game/activity_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "game/game_flow.h"
#include "game/league_view.h"
#include "game/record_file.h"
#include "game/screen.h"
#include "game/text_rules.h"
#include "shared/bytes.h"

namespace game {

namespace {

int g_log = -1;

constexpr std::string_view kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
                                          "Saturday"};
constexpr std::string_view kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};

void write_line_to(int fd, std::string_view text) {
    std::string line(text);
    line += "\r\n";
    // One write per line: with O_APPEND, lines from other nodes never mix.
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) file_failure(101);
        done += static_cast<std::size_t>(n);
    }
}

// Opens for appending; a log that cannot be opened is made afresh and
// begins with a separator. The new log gets its name only once the separator
// is in it, so another node appending at that moment never writes ahead of
// it; only the node whose name took writes it.
int open_for_append() {
    const std::string path = resolve_data_name(kLogFileName);
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) return fd;
    const std::string fresh = path + "." + std::to_string(::getpid());
    int made = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (made < 0) file_failure(dos_error_from_errno(errno));
    {
        write_line_to(made, separator_line());
        ::close(made);
        const bool named = ::link(fresh.c_str(), path.c_str()) == 0;
        const int link_error = errno;
        ::unlink(fresh.c_str());
        if (!named && link_error != EEXIST) {
            // A file system without hard links: made in place, as before.
            made = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (made >= 0) {
                write_line_to(made, separator_line());
                return made;
            }
            if (errno != EEXIST) file_failure(dos_error_from_errno(errno));
        }
    }
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) file_failure(dos_error_from_errno(errno));
    return fd;
}

// Text-file reading: lines end at CR LF, LF or CR; Ctrl-Z is the end.
class LogReader {
public:
    explicit LogReader(int fd) : fd_(fd) {}
    bool at_end() {
        fill();
        return pos_ == len_ || buf_[pos_] == 26;
    }
    // The line, at most 255 characters, valid until the next call. A line
    // that lies whole in the buffer is shown from there; one that runs over
    // the buffer's end is gathered in a string kept for the purpose.
    std::string_view read_line() {
        line_.clear();
        bool gathered = false;
        for (;;) {
            fill();
            if (pos_ == len_) return line_;
            const std::size_t end = line_end(pos_);
            std::string_view piece(buf_ + pos_, end - pos_);
            pos_ = end;
            if (pos_ == len_) {
                keep(piece);
                gathered = true;
                continue;
            }
            const char c = buf_[pos_];
            if (c != 26) ++pos_;
            if (c == '\r') {
                if (pos_ == len_) {  // its LF may come with a refill, which reuses the buffer
                    keep(piece);
                    gathered = true;
                    piece = {};
                    fill();
                }
                if (pos_ < len_ && buf_[pos_] == '\n') ++pos_;
            }
            if (!gathered) return piece.substr(0, 255);
            keep(piece);
            return line_;
        }
    }

private:
    // Where the text from `from` stops: at the first LF, CR or Ctrl-Z, or the
    // buffer's end. The shared scan for control characters finds the
    // candidates many bytes at a time; a character at a time was most of
    // the reader's cost.
    std::size_t line_end(std::size_t from) const {
        const char* p = buf_ + from;
        const char* const end = buf_ + len_;
        while ((p = bb::find_control(p, end)) < end && *p != '\n' && *p != '\r' && *p != '\x1a') ++p;
        return static_cast<std::size_t>(p - buf_);
    }
    void keep(std::string_view piece) { line_.append(piece.substr(0, 255 - std::min<std::size_t>(line_.size(), 255))); }
    void fill() {
        if (pos_ < len_) return;
        ssize_t n;
        do n = ::read(fd_, buf_, sizeof buf_);
        while (n < 0 && errno == EINTR);
        if (n < 0) file_failure(100);
        pos_ = 0;
        len_ = static_cast<std::size_t>(n);
    }
    int fd_;
    char buf_[65536];
    std::size_t pos_ = 0, len_ = 0;
    std::string line_;
};

}  // namespace

std::string date_text(const platform::DateTime& d) {
    std::string s(kWeekdays[(d.day_of_week % 7 + 7) % 7]);
    s += ' ';
    s += kMonths[(d.month >= 1 && d.month <= 12) ? d.month - 1 : 0];
    s += ' ';
    s += std::to_string(d.day);
    s += ", ";
    s += std::to_string(d.year);
    return s;
}

std::string date_text() { return date_text(platform::now()); }

std::string separator_line() { return std::string(79, '*'); }

std::string game_start_line(std::string_view date, std::string_view player) {
    return std::string(date) + "   " + std::string(trim_trailing_spaces(player)) + " plays Brainbrawl!";
}

std::string attack_line(std::string_view player, std::string_view opponent) {
    return std::string(trim_trailing_spaces(player)) + " attacked " + std::string(trim_trailing_spaces(opponent)) +
           "!";
}

std::string drained_line(std::string_view player, std::string_view opponent) {
    return std::string(trim_trailing_spaces(player)) + " drained 25 points from " +
           std::string(trim_trailing_spaces(opponent)) + "!";
}

std::string attack_failed_line(std::string_view player) {
    return std::string(trim_trailing_spaces(player)) + "'S attack failed!";
}

void open_activity_log() {
    close_activity_log();
    g_log = open_for_append();
}

void close_activity_log() {
    if (g_log >= 0) ::close(g_log);
    g_log = -1;
}

void log_line(std::string_view text) {
    if (g_log < 0) g_log = open_for_append();
    write_line_to(g_log, text);
}

void log_separator() { log_line(separator_line()); }
void log_game_start(std::string_view player) { log_line(game_start_line(date_text(), player)); }
void log_attack(std::string_view player, std::string_view opponent) { log_line(attack_line(player, opponent)); }
void log_drained(std::string_view player, std::string_view opponent) { log_line(drained_line(player, opponent)); }
void log_attack_failed(std::string_view player) { log_line(attack_failed_line(player)); }

void read_activity_log() {
    close_activity_log();
    const std::string path = resolve_data_name(kLogFileName);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {  // a log removed meanwhile shows nothing and is made again below
        LogReader in(fd);
        clear_or_newline();
        show_color(Color::cyan);
        int count = 0;
        // With a league, its first line says when the standings came.
        std::string league = league_received_line();
        while (!league.empty() || !in.at_end()) {
            show_line(Color::none, league.empty() ? in.read_line() : league);
            league.clear();
            ++count;
            if (count == 23 || in.at_end()) {
                show_text(Color::white, " Press a key ");
                show_color(Color::cyan);
                prompt_key();
                clear_or_newline();
                count = 0;
            }
        }
        ::close(fd);
    }
    g_log = open_for_append();
}

}  // namespace game
