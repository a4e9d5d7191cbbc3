#include "platform/host_line_keys.h"

#include <algorithm>

#include "platform/clock.h"

namespace platform {

namespace {

constexpr std::uint8_t esc = 27, bs = 8, cr = 13;
constexpr std::size_t read_chunk = 512;

bool is_param(std::uint8_t c) { return c >= 0x30 && c <= 0x3F; }
bool is_intermediate(std::uint8_t c) { return c >= 0x20 && c <= 0x2F; }
bool is_final(std::uint8_t c) { return c >= 0x40 && c <= 0x7E; }

}  // namespace

void KeySequenceDecoder::begin(State s, std::uint8_t c) {
    state_ = s;
    keep(c);
}

void KeySequenceDecoder::keep(std::uint8_t c) {
    if (seq_len_ < seq_limit)
        seq_[seq_len_++] = c;
    else
        overlong_ = true;
}

// The bytes that came so far go up as typed (unless too many to be a key),
// and c is read afresh.
void KeySequenceDecoder::give_up(std::uint8_t c, std::string& out) {
    flush(out);
    feed(c, out);
}

void KeySequenceDecoder::flush(std::string& out) {
    if (state_ != State::ground && !overlong_) out.append(reinterpret_cast<const char*>(seq_), seq_len_);
    drop();
}

void KeySequenceDecoder::drop() {
    state_ = State::ground;
    seq_len_ = 0;
    overlong_ = false;
    mouse_left_ = 0;
}

void KeySequenceDecoder::feed(std::uint8_t c, std::string& out) {
    switch (state_) {
    case State::ground:
        if (c == esc)
            begin(State::esc, c);
        else
            out.push_back(static_cast<char>(c));
        return;
    case State::esc:
        if (c == '[') {
            state_ = State::csi;
            keep(c);
        } else if (c == 'O') {
            state_ = State::ss3;
            keep(c);
        } else {
            // ESC ESC: the first was a key of its own; ESC and a letter
            // (a meta key) are the two keys.
            give_up(c, out);
        }
        return;
    case State::csi:
        if (seq_len_ == 2 && c == '[') {
            state_ = State::csi_bracket;  // the Linux console's F1-F5: ESC [ [ A .. E
            keep(c);
        } else if (seq_len_ == 2 && c == 'M') {
            state_ = State::mouse;        // an X10 mouse report: three raw bytes follow
            keep(c);
            mouse_left_ = 3;
        } else if (c == '$') {
            finish_csi(c, out);           // rxvt's shifted keys end so: ESC [ 3 $
        } else if (is_param(c) || is_intermediate(c)) {
            keep(c);
        } else if (is_final(c)) {
            finish_csi(c, out);
        } else {
            give_up(c, out);
        }
        return;
    case State::csi_bracket:
        if (is_final(c))
            drop();
        else
            give_up(c, out);
        return;
    case State::mouse:
        keep(c);
        if (--mouse_left_ == 0) drop();
        return;
    case State::ss3:
        if (is_param(c)) {
            keep(c);  // modifiers, as old xterms sent them: ESC O 5 D
        } else if (is_final(c)) {
            finish_ss3(c, out);
        } else {
            give_up(c, out);
        }
        return;
    }
}

void KeySequenceDecoder::finish_csi(std::uint8_t final_byte, std::string& out) {
    const bool whole = !overlong_;
    // The first parameter: digits right after "ESC [" (a private marker
    // such as "<" or "?" starts a report, not a key).
    int first = 0;
    bool digits = false, private_marker = seq_len_ > 2 && seq_[2] >= 0x3C;
    for (std::size_t i = 2; i < seq_len_ && seq_[i] >= '0' && seq_[i] <= '9'; ++i) {
        first = first * 10 + (seq_[i] - '0');
        digits = true;
        if (first > 999) break;
    }
    drop();
    if (!whole || private_marker) return;
    const bool left = final_byte == 'D' || final_byte == 'd';
    const bool del = digits && first == 3 &&
                     (final_byte == '~' || final_byte == '$' || final_byte == '^' || final_byte == '@');
    if (left || del) out.push_back(static_cast<char>(bs));
}

void KeySequenceDecoder::finish_ss3(std::uint8_t final_byte, std::string& out) {
    const bool plain = seq_len_ == 2;
    drop();
    if (final_byte == 'D' || final_byte == 'd') {
        out.push_back(static_cast<char>(bs));
        return;
    }
    // The keypad's Enter in application mode; its other keys share their
    // codes with function keys of BBS terminals (ESC O t is F5), so they go.
    if (plain && final_byte == 'M') out.push_back(static_cast<char>(cr));
}

std::size_t KeyLine::receive(std::uint8_t* data, std::uint8_t* errors, std::size_t max) {
    if (max == 0) return 0;
    if (ready_at_ == ready_.size()) {
        ready_.clear();
        ready_errors_.clear();
        ready_at_ = 0;
        std::uint8_t in[read_chunk], in_errors[read_chunk];
        const std::size_t n = inner_->receive(in, in_errors, std::min(max, read_chunk));
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = ready_.size();
            // A byte with a line error goes up as it is; the driver drops it.
            if (in_errors[i] != 0)
                ready_.push_back(static_cast<char>(in[i]));
            else
                decoder_.feed(in[i], ready_);
            ready_errors_.append(ready_.size() - at, static_cast<char>(in_errors[i]));
        }
        if (!decoder_.pending()) {
            due_ms_ = -1;
        } else if (n > 0) {
            due_ms_ = monotonic_ms() + key_sequence_wait_ms;
        } else if (monotonic_ms() >= due_ms_) {
            decoder_.flush(ready_);
            ready_errors_.resize(ready_.size(), 0);
            due_ms_ = -1;
        }
    }
    const std::size_t n = std::min(max, ready_.size() - ready_at_);
    std::copy_n(ready_.begin() + static_cast<std::ptrdiff_t>(ready_at_), n, data);
    std::copy_n(ready_errors_.begin() + static_cast<std::ptrdiff_t>(ready_at_), n, errors);
    ready_at_ += n;
    return n;
}

bool KeyLine::input_held() const {
    return ready_at_ < ready_.size() || inner_->input_held() || (due_ms_ >= 0 && monotonic_ms() >= due_ms_);
}

std::int64_t KeyLine::input_due_ms() const { return earlier_due(due_ms_, inner_->input_due_ms()); }

}  // namespace platform
