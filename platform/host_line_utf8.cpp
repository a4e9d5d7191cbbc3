#include "platform/host_line_utf8.h"

#include <algorithm>
#include <array>

#include "platform/clock.h"
#include "platform/host_line_telnet.h"
#include "platform/wait.h"

namespace platform {

namespace {

constexpr std::size_t transmit_chunk = 4096;   // source bytes converted per call
constexpr std::size_t read_chunk = 512;        // bytes read from the line below at once
constexpr std::size_t early_limit = 4096;      // typed while the terminal type is awaited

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

// Before the choice: what the caller types while the client names its
// terminal, kept undecoded up to early_limit; the rest waits at the host.
void Utf8Line::take_from_inner() {
    while (raw_.size() < early_limit) {
        std::uint8_t data[read_chunk], errors[read_chunk];
        const std::size_t n = inner_->receive(data, errors, std::min(read_chunk, early_limit - raw_.size()));
        if (n == 0) break;
        raw_.append(reinterpret_cast<const char*>(data), n);
        raw_errors_.append(reinterpret_cast<const char*>(errors), n);
    }
}

void Utf8Line::decode(const char* in, const char* in_errors, std::size_t n) {
    if (!utf8_) {
        ready_.append(in, n);
        ready_errors_.append(in_errors, n);
        return;
    }
    for (std::size_t i = 0; i < n;) {
        // A byte with a line error goes up as it is; the driver drops it.
        if (in_errors[i] != 0) {
            ready_.push_back(in[i]);
            ready_errors_.push_back(in_errors[i]);
            ++i;
            continue;
        }
        std::size_t run = i;
        while (run < n && in_errors[run] == 0) ++run;
        decoder_.feed(std::string_view(in + i, run - i), ready_);
        ready_errors_.resize(ready_.size(), 0);
        i = run;
    }
}

// One read of the line below at a time, and only once what it gave is
// handed out: the caller's bytes wait at the host, never here.
std::size_t Utf8Line::receive(std::uint8_t* data, std::uint8_t* errors, std::size_t max) {
    if (max == 0) return 0;
    if (ready_at_ == ready_.size()) {
        ready_.clear();
        ready_errors_.clear();
        ready_at_ = 0;
        bool arrived;
        if (!raw_.empty()) {
            decode(raw_.data(), raw_errors_.data(), raw_.size());
            raw_.clear();
            raw_errors_.clear();
            arrived = true;
        } else {
            std::uint8_t in[read_chunk], in_errors[read_chunk];
            const std::size_t n = inner_->receive(in, in_errors, std::min(max, read_chunk));
            decode(reinterpret_cast<const char*>(in), reinterpret_cast<const char*>(in_errors), n);
            arrived = n > 0;
        }
        // A character cut at the end of what came: its rest normally follows
        // at once; on an idle line it is given up as "?".
        if (!utf8_ || !decoder_.pending()) {
            cut_since_ms_ = -1;
        } else if (arrived || cut_since_ms_ < 0) {
            cut_since_ms_ = monotonic_ms();
        } else if (monotonic_ms() - cut_since_ms_ >= utf8_cut_wait_ms) {
            decoder_.flush(ready_);
            ready_errors_.resize(ready_.size(), 0);
            cut_since_ms_ = -1;
        }
    }
    const std::size_t n = std::min(max, ready_.size() - ready_at_);
    std::copy_n(ready_.begin() + static_cast<std::ptrdiff_t>(ready_at_), n, data);
    std::copy_n(ready_errors_.begin() + static_cast<std::ptrdiff_t>(ready_at_), n, errors);
    ready_at_ += n;
    return n;
}

bool Utf8Line::input_held() const {
    return ready_at_ < ready_.size() || !raw_.empty() || inner_->input_held() ||
           (cut_since_ms_ >= 0 && monotonic_ms() - cut_since_ms_ >= utf8_cut_wait_ms);
}

std::int64_t Utf8Line::input_due_ms() const {
    return earlier_due(cut_since_ms_ >= 0 ? cut_since_ms_ + utf8_cut_wait_ms : -1, inner_->input_due_ms());
}

// A CP437 caller's two runs go down untranslated, in one call of the line;
// a UTF-8 caller's are converted together and handed over at once.
std::size_t Utf8Line::transmit_two(const std::uint8_t* first, std::size_t n1, const std::uint8_t* second,
                                   std::size_t n2) {
    if (!utf8_ && !next_sent_) return inner_->transmit_two(first, n1, second, n2);
    if (!utf8_ || n1 == 0 || n2 == 0 || next_sent_) return HostLine::transmit_two(first, n1, second, n2);
    pending_.clear();
    const std::size_t matched0 = clear_matched_;
    const std::size_t taken1 = convert(first, n1);
    const std::size_t size1 = pending_.size();
    const std::size_t matched1 = clear_matched_;
    const std::size_t taken2 = taken1 == n1 ? convert(second, n2) : 0;
    const std::size_t put = hand_down();
    if (put == pending_.size()) return taken1 + taken2;
    if (put < size1 || taken2 == 0) return taken_whole(first, taken1, matched0, 0, put);
    return taken1 + taken_whole(second, taken2, matched1, size1, put - size1);
}

std::size_t Utf8Line::transmit(const std::uint8_t* data, std::size_t n) {
    if (next_sent_) {
        // The rest of data[0]'s form, cut by the line below last time.
        const std::size_t put =
            tail_.empty() ? 0 : inner_->transmit(reinterpret_cast<const std::uint8_t*>(tail_.data()), tail_.size());
        tail_.erase(0, put);
        if (!tail_.empty() || n == 0) return 0;
        next_sent_ = false;
        // The byte the tail is for is taken with it. Another one means the
        // driver dropped its queue since (Ctrl-K, a stall): it is new and
        // converted in full. (After a drop the same byte again is shown by
        // the tail, as it would be.)
        if (data[0] == tail_for_) return 1;
    }
    if (!utf8_) return inner_->transmit(data, n);
    if (n == 0) return 0;
    pending_.clear();
    const std::size_t matched = clear_matched_;
    const std::size_t taken = convert(data, n);
    const std::size_t put = hand_down();
    if (put == pending_.size()) return taken;
    return taken_whole(data, taken, matched, 0, put);
}

std::size_t Utf8Line::hand_down() {
    std::size_t put = 0;
    while (put < pending_.size()) {
        const std::size_t n = inner_->transmit(reinterpret_cast<const std::uint8_t*>(pending_.data()) + put,
                                               pending_.size() - put);
        if (n == 0) break;
        put += n;
    }
    return put;
}

namespace {
constexpr std::string_view clear = "\x1b[2J";
constexpr std::string_view home = "\x1b[H";
}  // namespace

// The line below took only `put` bytes of pending_ from `at` on, the
// conversion of n source bytes begun with `matched` bytes of a clear behind
// it: how many source bytes went whole. A form cut in two (a character, or
// a clear's J with its home) waits in tail_ and counts as taken with the
// next call, which the driver makes with that byte first, as it still holds
// it; so nothing waits here that the driver thinks sent. The same steps as
// convert, a byte at a time: this runs only when the line below is full.
std::size_t Utf8Line::taken_whole(const std::uint8_t* data, std::size_t n, std::size_t matched, std::size_t at,
                                  std::size_t put) {
    std::string form;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t before = matched;
        const char c = static_cast<char>(data[i]);
        matched = c == clear[matched] ? matched + 1 : c == clear[0] ? 1 : 0;
        form.clear();
        bb::append_utf8_line(form, std::string_view(&c, 1));
        if (matched == clear.size()) {
            matched = 0;
            if (!std::string_view(reinterpret_cast<const char*>(data) + i + 1, n - i - 1).starts_with(home))
                form += home;
        }
        if (put < form.size()) {
            // Not begun: offered again and converted then. Begun: its rest
            // goes first next time, for the same byte.
            if (put > 0) {
                tail_ = pending_.substr(at + put, form.size() - put);
                tail_for_ = data[i];
                next_sent_ = true;
            }
            clear_matched_ = put > 0 ? matched : before;
            return i;
        }
        put -= form.size();
        at += form.size();
    }
    clear_matched_ = matched;
    return n;
}

// Up to a chunk of the kit's bytes as UTF-8 behind pending_; how many.
std::size_t Utf8Line::convert(const std::uint8_t* data, std::size_t n) {
    const std::size_t chunk = std::min(n, transmit_chunk);
    // A terminal of the kind that wants UTF-8 clears the screen without
    // homing the cursor, where ANSI.SYS and the BBS terminals home it: the
    // next screen would start wherever the last one ended. The home is added
    // after every clear (also one cut between two sends) that the same
    // send does not follow with one (the kit's own clear does).
    std::string_view src(reinterpret_cast<const char*>(data), chunk);
    const auto home_unless_next = [&] {
        if (!src.starts_with(home)) pending_ += home;
    };
    if (clear_matched_ > 0) {
        const std::string_view rest = clear.substr(clear_matched_);
        const std::size_t k = std::min(rest.size(), src.size());
        if (src.substr(0, k) == rest.substr(0, k)) {
            bb::append_utf8_line(pending_, src.substr(0, k));
            src.remove_prefix(k);
            clear_matched_ += k;
            if (clear_matched_ == clear.size()) {
                home_unless_next();
                clear_matched_ = 0;
            }
        } else {
            clear_matched_ = 0;
        }
    }
    for (std::size_t at; clear_matched_ == 0 && (at = src.find(clear)) != std::string_view::npos;) {
        bb::append_utf8_line(pending_, src.substr(0, at + clear.size()));
        src.remove_prefix(at + clear.size());
        home_unless_next();
    }
    if (clear_matched_ == 0) {
        bb::append_utf8_line(pending_, src);
        for (std::size_t k = std::min(src.size(), clear.size() - 1); k > 0; --k)
            if (src.substr(src.size() - k) == clear.substr(0, k)) {
                clear_matched_ = k;
                break;
            }
    }
    return chunk;
}

void Utf8Line::choose_by_terminal_type(const TelnetLine& telnet, int timeout_ms) {
    const std::int64_t end = monotonic_ms() + timeout_ms;
    const int fd = inner_->in_fd();
    if (fd >= 0) wait_add_fd(fd);
    for (;;) {
        take_from_inner();
        // A caller who floods the line before naming a terminal is not waited for.
        if (!telnet.protocol().terminal_type_awaited() || inner_->in_fd() < 0 || raw_.size() >= early_limit)
            break;
        const std::int64_t left = end - monotonic_ms();
        if (left <= 0) break;
        wait_for_input(static_cast<int>(std::min<std::int64_t>(left, 100)));
    }
    if (fd >= 0) wait_remove_fd(fd);
    utf8_ = terminal_type_wants_utf8(telnet.terminal_type());
}

}  // namespace platform
