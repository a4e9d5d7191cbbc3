/*
 * The settings made here have the kernel weave line errors into the received bytes, and the
 * decoder takes them out again into a parallel error array. Its state outlives each call, so one
 * decoder must see one line's reads in order.
 */
#include "platform/host_line_tty.h"

#include "platform/host_line.h"

namespace platform {

termios host_line_raw_mode(const termios& board) {
    termios t = board;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY | IMAXBEL | IUCLC);
    // Without INPCK the input parity check is off and PARMRK gets no parity errors to mark.
    t.c_iflag |= PARMRK | INPCK;
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CREAD | CLOCAL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

std::size_t ParityMarkDecoder::decode(const std::uint8_t* in, std::size_t n, std::uint8_t* data,
                                      std::uint8_t* errors, std::size_t cap) {
    std::size_t out = 0;
    auto put = [&](std::uint8_t c, std::uint8_t err) {
        // Bytes beyond cap are lost, but the state still advances, so later marks decode
        // correctly.
        if (out == cap) return;
        data[out] = c;
        errors[out] = err;
        ++out;
    };
    const std::uint8_t marked = parity_on_ ? (line_error::parity | line_error::framing) : line_error::framing;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t c = in[i];
        switch (state_) {
        case State::plain:
            if (c == 0xFF)
                state_ = State::ff;
            else
                put(c, 0);
            break;
        case State::ff:
            if (c == 0xFF) {
                put(0xFF, 0);
                state_ = State::plain;
            } else if (c == 0x00) {
                state_ = State::ff_nul;
            } else {
                // Not a mark: someone turned the marking off under us.
                put(0xFF, 0);
                // FF held from the last read, then 41, gives two bytes for one read.
                put(c, 0);
                state_ = State::plain;
            }
            break;
        case State::ff_nul:
            // FF 00 41 yields 41 with the marked bits; FF 00 00 yields 0 with brk.
            put(c, c == 0 ? line_error::brk : marked);
            state_ = State::plain;
            break;
        }
    }
    return out;
}

}  // namespace platform
