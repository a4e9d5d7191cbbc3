#pragma once
// The tty side of a host line: raw mode that keeps the board's speed and
// data format, and the reading of the kernel's parity marks, which carry a
// UART's line errors per byte.
#include <termios.h>

#include <cstddef>
#include <cstdint>

namespace platform {

// The settings a line runs with, made from the board's: no echo, no line
// editing, no signals, no flow control or character translation in the
// kernel (Ctrl-S, Ctrl-C and CR must reach the kit as they are), line errors
// marked. Speed, character size, parity, stop bits and hardware flow
// control stay as they were. CLOCAL is set: the kit reads DCD itself, and a
// dropped carrier must not hang the port up under it, or the modem could
// not be talked to afterwards.
termios host_line_raw_mode(const termios& board);

// Turns the marked stream of a tty with PARMRK (and INPCK, no IGNPAR, no
// ISTRIP) back into bytes with line_error bits: "\377\377" is a real 0xFF,
// "\377\0\0" a break, "\377\0c" c received with a parity or framing error.
// A mark may be split over reads; the decoder keeps its place.
class ParityMarkDecoder {
public:
    // Which error a "\377\0c" mark stands for: the kernel marks parity and
    // framing errors alike, so with parity on it could be either.
    explicit ParityMarkDecoder(bool parity_on = false) : parity_on_(parity_on) {}

    // Decodes n marked bytes into at most cap data bytes and their errors;
    // returns the count. Without a mark in progress the count is at most n;
    // in the middle of one it may be n + 1 (a lone 0xFF that was no mark).
    std::size_t decode(const std::uint8_t* in, std::size_t n, std::uint8_t* data,
                       std::uint8_t* errors, std::size_t cap);

    bool in_mark() const { return state_ != State::plain; }

private:
    enum class State { plain, ff, ff_nul };
    State state_ = State::plain;
    bool parity_on_;
};

}  // namespace platform
