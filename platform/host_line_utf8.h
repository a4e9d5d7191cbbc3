#pragma once
// A UTF-8 caller as a property of a line: a wrapper over any host line that
// sends the kit's CP437 bytes as UTF-8 (block letters, boxes and accented
// letters as their Unicode characters; controls and ANSI escapes as they
// are) and reads the caller's UTF-8 keys back into CP437. Above it the kit
// sees CP437 only, so the local screen and every file stay CP437.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host_line.h"
#include "shared/cp437.h"

namespace platform {

class TelnetLine;

// What a caller's terminal is sent.
enum class Charset { cp437, utf8, automatic };

// The terminal types that draw UTF-8: any type naming UTF-8 ("VT100-UTF8"),
// the modern X terminals and multiplexers (xterm, xterm-256color,
// rxvt-unicode, alacritty, kitty, foot, wezterm, tmux, screen, gnome,
// konsole, vte, contour), the Linux console (linux) and PuTTY's own type
// (putty). Everything else (ANSI, ANSI-BBS, PCANSI, SYNCTERM, VT100, VT220,
// none at all) is a BBS terminal or a PC terminal program drawing CP437.
// Letter case does not count.
bool terminal_type_wants_utf8(std::string_view type);

class Utf8Line final : public LineWrapper {
public:
    // utf8 false: the bytes pass as they are (a caller found to want CP437
    // after all).
    Utf8Line(std::unique_ptr<HostLine> inner, bool utf8);

    std::size_t receive(std::uint8_t* data, std::uint8_t* errors, std::size_t max) override;
    std::size_t transmit(const std::uint8_t* data, std::size_t n) override;
    std::size_t transmit_two(const std::uint8_t* first, std::size_t n1, const std::uint8_t* second,
                             std::size_t n2) override;
    std::size_t transmit_pending() const override { return tail_.size() + inner_->transmit_pending(); }
    bool input_held() const override;
    std::int64_t input_due_ms() const override;

    bool utf8() const { return utf8_; }

    // Automatic choice on a telnet line: waits (at most timeout_ms) for the
    // caller's client to name its terminal or refuse to, then sends UTF-8
    // when that type wants it. What the caller types meanwhile is kept.
    void choose_by_terminal_type(const TelnetLine& telnet, int timeout_ms);

private:
    void take_from_inner();
    void decode(const char* in, const char* in_errors, std::size_t n);
    // Up to a chunk of the kit's bytes, as UTF-8 behind pending_; how many.
    std::size_t convert(const std::uint8_t* data, std::size_t n);
    // pending_ to the line below, as much as it takes; how much.
    std::size_t hand_down();
    // What went whole when the line below took only part (see the .cpp).
    std::size_t taken_whole(const std::uint8_t* data, std::size_t n, std::size_t matched, std::size_t at,
                            std::size_t put);

    bool utf8_;
    bb::Utf8KeyDecoder decoder_;
    std::int64_t cut_since_ms_ = -1;   // when a cut character started waiting
    std::string raw_;                  // received before the choice, not decoded yet
    std::string raw_errors_;
    std::string ready_;                // decoded, not handed out yet (one read's worth)
    std::string ready_errors_;
    std::size_t ready_at_ = 0;
    // The UTF-8 of one call. Only what the driver still holds waits here:
    // the rest of one form the line below cut (tail_), sent before the
    // byte it is for is taken.
    std::string pending_;
    std::string tail_;
    bool next_sent_ = false;           // the next byte offered went out as tail_
    std::uint8_t tail_for_ = 0;        // the byte tail_ is the rest of
    std::size_t clear_matched_ = 0;    // bytes of a cut "ESC [ 2 J" at the end of the last chunk
};

// How long a cut UTF-8 character may wait for its rest while the line is
// idle before it counts as one "?".
inline constexpr int utf8_cut_wait_ms = 300;

}  // namespace platform
