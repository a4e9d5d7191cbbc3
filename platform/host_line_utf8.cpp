#include "platform/host_line_utf8.h"

#include <algorithm>
#include <array>

#include "platform/clock.h"
#include "platform/host_line_telnet.h"
#include "platform/wait.h"

namespace platform {

namespace {

constexpr std::size_t transmit_chunk = 4096;   // source bytes converted per call

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace

bool terminal_type_wants_utf8(std::string_view type) {
    const std::string t = upper(type);
    if (t.find("UTF-8") != std::string::npos || t.find("UTF8") != std::string::npos) return true;
    static constexpr std::array<std::string_view, 14> modern = {
        "XTERM", "RXVT-UNICODE", "ALACRITTY", "KITTY", "FOOT",  "WEZTERM", "TMUX",
        "SCREEN", "GNOME",       "KONSOLE",   "VTE",   "CONTOUR", "LINUX", "PUTTY",
    };
    return std::any_of(modern.begin(), modern.end(),
                       [&](std::string_view m) { return t.rfind(m, 0) == 0; });
}

Utf8Line::Utf8Line(std::unique_ptr<HostLine> inner, bool utf8) : LineWrapper(std::move(inner)), utf8_(utf8) {}

void Utf8Line::take_from_inner() {
    std::uint8_t data[512], errors[512];
    for (;;) {
        const std::size_t n = inner_->receive(data, errors, sizeof data);
        raw_.append(reinterpret_cast<const char*>(data), n);
        raw_errors_.append(reinterpret_cast<const char*>(errors), n);
        if (n < sizeof data) break;
    }
}

std::size_t Utf8Line::receive(std::uint8_t* data, std::uint8_t* errors, std::size_t max) {
    const std::size_t before = raw_.size();
    take_from_inner();
    const bool arrived = raw_.size() > before;
    if (!utf8_) {
        ready_ += raw_;
        ready_errors_ += raw_errors_;
    } else {
        for (std::size_t i = 0; i < raw_.size(); ++i) {
            const std::size_t at = ready_.size();
            // A byte with a line error goes up as it is; the driver drops it.
            if (raw_errors_[i] != 0)
                ready_.push_back(raw_[i]);
            else
                decoder_.feed(std::string_view(&raw_[i], 1), ready_);
            ready_errors_.append(ready_.size() - at, raw_errors_[i]);
        }
        // A character cut at the end of what came: its rest normally follows
        // at once; on an idle line it is given up as "?".
        if (!decoder_.pending()) {
            cut_since_ms_ = -1;
        } else if (arrived || cut_since_ms_ < 0) {
            cut_since_ms_ = monotonic_ms();
        } else if (monotonic_ms() - cut_since_ms_ >= utf8_cut_wait_ms) {
            decoder_.flush(ready_);
            ready_errors_.resize(ready_.size(), 0);
            cut_since_ms_ = -1;
        }
    }
    raw_.clear();
    raw_errors_.clear();

    const std::size_t n = std::min(max, ready_.size());
    std::copy_n(ready_.begin(), n, data);
    std::copy_n(ready_errors_.begin(), n, errors);
    ready_.erase(0, n);
    ready_errors_.erase(0, n);
    return n;
}

// A CP437 caller's two runs go down untranslated, in one call of the line.
std::size_t Utf8Line::transmit_two(const std::uint8_t* first, std::size_t n1, const std::uint8_t* second,
                                   std::size_t n2) {
    if (!utf8_ && pending_.empty()) return inner_->transmit_two(first, n1, second, n2);
    return HostLine::transmit_two(first, n1, second, n2);
}

std::size_t Utf8Line::transmit(const std::uint8_t* data, std::size_t n) {
    while (!pending_.empty()) {
        const std::size_t put =
            inner_->transmit(reinterpret_cast<const std::uint8_t*>(pending_.data()), pending_.size());
        if (put == 0) return 0;
        pending_.erase(0, put);
    }
    if (!utf8_) return inner_->transmit(data, n);
    if (n == 0) return 0;
    // The whole chunk counts as taken: what the inner line refuses waits in
    // pending_, so a character is never split between calls.
    const std::size_t chunk = std::min(n, transmit_chunk);
    // A terminal of the kind that wants UTF-8 clears the screen without
    // homing the cursor, where ANSI.SYS and the BBS terminals home it: the
    // next screen would start wherever the last one ended. The home is added
    // after every clear (also one cut between two sends).
    static constexpr std::string_view clear = "\x1b[2J";
    std::string_view src(reinterpret_cast<const char*>(data), chunk);
    if (clear_matched_ > 0) {
        const std::string_view rest = clear.substr(clear_matched_);
        const std::size_t k = std::min(rest.size(), src.size());
        if (src.substr(0, k) == rest.substr(0, k)) {
            bb::append_utf8_line(pending_, src.substr(0, k));
            src.remove_prefix(k);
            clear_matched_ += k;
            if (clear_matched_ == clear.size()) {
                pending_ += "\x1b[H";
                clear_matched_ = 0;
            }
        } else {
            clear_matched_ = 0;
        }
    }
    for (std::size_t at; clear_matched_ == 0 && (at = src.find(clear)) != std::string_view::npos;) {
        bb::append_utf8_line(pending_, src.substr(0, at + clear.size()));
        pending_ += "\x1b[H";
        src.remove_prefix(at + clear.size());
    }
    if (clear_matched_ == 0) {
        bb::append_utf8_line(pending_, src);
        for (std::size_t k = std::min(src.size(), clear.size() - 1); k > 0; --k)
            if (src.substr(src.size() - k) == clear.substr(0, k)) {
                clear_matched_ = k;
                break;
            }
    }
    const std::size_t put =
        inner_->transmit(reinterpret_cast<const std::uint8_t*>(pending_.data()), pending_.size());
    pending_.erase(0, put);
    return chunk;
}

void Utf8Line::choose_by_terminal_type(const TelnetLine& telnet, int timeout_ms) {
    const std::int64_t end = monotonic_ms() + timeout_ms;
    const int fd = inner_->in_fd();
    if (fd >= 0) wait_add_fd(fd);
    for (;;) {
        take_from_inner();
        if (!telnet.protocol().terminal_type_awaited() || inner_->in_fd() < 0) break;
        const std::int64_t left = end - monotonic_ms();
        if (left <= 0) break;
        wait_for_input(static_cast<int>(std::min<std::int64_t>(left, 100)));
    }
    if (fd >= 0) wait_remove_fd(fd);
    utf8_ = terminal_type_wants_utf8(telnet.terminal_type());
}

}  // namespace platform
