#pragma once
// The caller's line as Linux hands it over: a tty (serial port, USB serial,
// the slave side of a pty), an inherited socket or pipe pair, or standard
// I/O. It looks like a UART to the kit's driver: received bytes with their
// line errors, bytes out without blocking, DCD and CTS in, DTR and RTS out.
// The kit's own queues, XOFF and special characters live above it; telnet
// and the caller's character set are translated at this edge, so the kit
// only ever sees CP437 bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace platform {

// Line errors, with the bits of the UART's line status register.
namespace line_error {
constexpr std::uint8_t overrun = 0x02;
constexpr std::uint8_t parity = 0x04;
constexpr std::uint8_t framing = 0x08;
constexpr std::uint8_t brk = 0x10;
}  // namespace line_error

struct ModemStatus {
    bool dcd = false;   // carrier; without modem lines: the other end is still open
    bool cts = true;    // clear to send; always true without modem lines
};

class HostLine {
public:
    virtual ~HostLine() = default;

    // What the wait primitive polls: in_fd for input (POLLIN), out_fd for
    // room to send (POLLOUT) while output waits. -1 when there is none.
    virtual int in_fd() const = 0;
    virtual int out_fd() const = 0;

    // Takes up to max received bytes without blocking. errors[i] holds the
    // line_error bits of data[i], 0 for a clean byte. Returns the count, 0
    // when nothing waits. The end of input (EOF, EIO, a reset) drops carrier.
    virtual std::size_t receive(std::uint8_t* data, std::uint8_t* errors, std::size_t max) = 0;

    // Input a wrapper holds above the descriptor, which no poll() shows:
    // receive() hands bytes out now without the descriptor being read
    // (input_held), or a piece waiting for its rest (a key's escape
    // sequence, a cut UTF-8 character) is given up at this moment of the
    // monotonic clock (input_due_ms; -1 for none), when receive() hands it
    // out as it is. The driver's wait ends for the one and wakes for the other.
    virtual bool input_held() const { return false; }
    virtual std::int64_t input_due_ms() const { return -1; }

    // Hands up to n bytes to the host without blocking; returns how many it
    // took (0 when the host has no room, or the line is gone).
    virtual std::size_t transmit(const std::uint8_t* data, std::size_t n) = 0;

    // The same for two runs in order (a ring queue's end and start): a line
    // on a descriptor takes both with one system call. The second run is
    // offered only once the first is taken whole.
    virtual std::size_t transmit_two(const std::uint8_t* first, std::size_t n1, const std::uint8_t* second,
                                     std::size_t n2) {
        const std::size_t took = transmit(first, n1);
        if (took < n1 || n2 == 0) return took;
        return took + transmit(second, n2);
    }

    // Bytes the host took but has not sent yet, where the host tells (a tty's
    // output queue); 0 otherwise.
    virtual std::size_t transmit_pending() const = 0;

    // Sends at once what the line holds back to join into larger pieces (a
    // TCP line's hand-overs, sent as the kernel's segments). A line that
    // holds any does this itself before every wait that blocks, at a hang-up
    // and at close; a caller who must have everything now may ask.
    virtual void push() {}

    virtual ModemStatus modem_status() = 0;
    virtual bool has_modem_lines() const = 0;

    // DTR off on a line without modem lines hangs it up: the caller's side is
    // shut down or closed, and carrier is gone from then on.
    virtual void set_dtr(bool on) = 0;
    virtual void set_rts(bool on) = 0;

    // Whether the system signals this line's hang-up (SIGHUP): it is the
    // program's controlling terminal or its standard I/O.
    virtual bool hangs_up_by_signal() const { return false; }

    // For messages and the debug log: "/dev/ttyS0", "fd:3", "stdio".
    virtual std::string name() const = 0;
};

// A line over another line (telnet, the caller's character set): what it
// does not translate goes to the line below, so an operation added to the
// interface reaches every wrapper at once.
class LineWrapper : public HostLine {
public:
    explicit LineWrapper(std::unique_ptr<HostLine> inner) : inner_(std::move(inner)) {}

    int in_fd() const override { return inner_->in_fd(); }
    int out_fd() const override { return inner_->out_fd(); }
    std::size_t receive(std::uint8_t* data, std::uint8_t* errors, std::size_t max) override {
        return inner_->receive(data, errors, max);
    }
    bool input_held() const override { return inner_->input_held(); }
    std::int64_t input_due_ms() const override { return inner_->input_due_ms(); }
    std::size_t transmit(const std::uint8_t* data, std::size_t n) override { return inner_->transmit(data, n); }
    // A wrapper that translates its output translates both.
    std::size_t transmit_two(const std::uint8_t* first, std::size_t n1, const std::uint8_t* second,
                             std::size_t n2) override {
        return inner_->transmit_two(first, n1, second, n2);
    }
    std::size_t transmit_pending() const override { return inner_->transmit_pending(); }
    void push() override { inner_->push(); }
    ModemStatus modem_status() override { return inner_->modem_status(); }
    bool has_modem_lines() const override { return inner_->has_modem_lines(); }
    void set_dtr(bool on) override { inner_->set_dtr(on); }
    void set_rts(bool on) override { inner_->set_rts(on); }
    bool hangs_up_by_signal() const override { return inner_->hangs_up_by_signal(); }
    std::string name() const override { return inner_->name(); }

    // The line below, for a look at what it chose (a telnet client's terminal type).
    HostLine& inner() const { return *inner_; }

protected:
    // The earlier of two due moments, -1 counting as none.
    static std::int64_t earlier_due(std::int64_t a, std::int64_t b) { return a < 0 ? b : b < 0 ? a : a < b ? a : b; }

    std::unique_ptr<HostLine> inner_;
};

}  // namespace platform
