#pragma once
// The caller's cursor and editing keys as a property of a line. Terminals
// send them as escape sequences (CSI "ESC [ params final", SS3 "ESC O
// final"), which the kit would take for an ESC, that erases the line, and
// letters typed in. This wrapper decodes every complete one at the edge, also
// when it comes split over reads:
//   Left (and rxvt's Shift/Ctrl-Left) and Delete (the VT220 Remove key,
//   "ESC [ 3 ~", with or without modifiers)   one BS: the line editor's erase
//   the application keypad's Enter ("ESC O M")  CR
//   every other key (Up, Down, Right, Home, End, Insert, PgUp, PgDn, the
//   F-keys in the VT, xterm, SCO-less PC and Linux-console forms, with
//   modifiers) and any other complete CSI (focus, mouse, paste marks)
//                                             nothing
// An ESC that nothing follows within key_sequence_wait_ms stays ESC, as it
// was typed. A sequence cut off by that wait, or broken by a byte that
// belongs to none, goes up as the bytes that came: nothing typed is lost.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/host_line.h"

namespace platform {

// How long an ESC, or a sequence begun, waits for its next byte. A client
// that writes a key's bytes one by one under Nagle sends the rest a round
// trip later.
inline constexpr int key_sequence_wait_ms = 250;

// The decoding without I/O or clock.
class KeySequenceDecoder {
public:
    // One received byte; what it completes or gives up is appended to out.
    void feed(std::uint8_t c, std::string& out);
    // No more input for now: a sequence in progress goes out as it came.
    void flush(std::string& out);
    bool pending() const { return state_ != State::ground; }

private:
    enum class State : std::uint8_t { ground, esc, csi, csi_bracket, ss3, mouse };

    void begin(State s, std::uint8_t c);
    void keep(std::uint8_t c);
    void give_up(std::uint8_t c, std::string& out);
    void drop();  // back to plain bytes, the sequence forgotten
    void finish_csi(std::uint8_t final_byte, std::string& out);
    void finish_ss3(std::uint8_t final_byte, std::string& out);

    State state_ = State::ground;
    // The sequence so far, ESC included; a longer one is no key, and is
    // dropped whole when it ends.
    static constexpr std::size_t seq_limit = 32;
    std::uint8_t seq_[seq_limit] = {};
    std::size_t seq_len_ = 0;
    bool overlong_ = false;
    int mouse_left_ = 0;   // bytes of an X10 mouse report still to come
};

class KeyLine final : public LineWrapper {
public:
    explicit KeyLine(std::unique_ptr<HostLine> inner) : LineWrapper(std::move(inner)) {}

    std::size_t receive(std::uint8_t* data, std::uint8_t* errors, std::size_t max) override;
    bool input_held() const override;
    std::int64_t input_due_ms() const override;

private:
    KeySequenceDecoder decoder_;
    std::int64_t due_ms_ = -1;   // when a sequence begun is given up
    // Decoded, not handed out yet: at most one read of the line below and
    // one sequence given up.
    std::string ready_;
    std::string ready_errors_;
    std::size_t ready_at_ = 0;
};

}  // namespace platform
