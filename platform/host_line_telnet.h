#pragma once
// Telnet as a property of a line: a wrapper over any host line that speaks
// the protocol on it, so that the kit sees only the caller's bytes.
//
// What the door does: it offers binary mode both ways and suppress-go-ahead,
// and echoes itself (WILL ECHO); it asks for the terminal type and remembers
// the first one the caller's client names. Every other option is refused.
// Negotiation follows the Q method of RFC 1143, so neither side loops.
// From the caller, IAC IAC is a data 0xFF, every other command and every
// subnegotiation is consumed, and CR NUL or CR LF is CR alone (in binary
// mode too: clients send Enter as either, and the kit wants one CR). To the
// caller, 0xFF goes out as IAC IAC, never split by a partial write.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_line.h"

namespace platform {

namespace telnet {
constexpr std::uint8_t se = 240, nop = 241, sb = 250, will = 251, wont = 252, do_ = 253, dont = 254,
                       iac = 255;
constexpr std::uint8_t opt_binary = 0, opt_echo = 1, opt_sga = 3, opt_ttype = 24;
constexpr std::uint8_t ttype_is = 0, ttype_send = 1;
}  // namespace telnet

// The protocol without I/O: bytes in, data and replies out.
class TelnetProtocol {
public:
    // What the door says first: its offers and requests.
    std::string start();

    // Decodes n received bytes into data (at most n of them), with their
    // line_error bits copied from errors (either may be null on input; out_errors
    // may be null). Replies for the peer are appended to replies. Returns the
    // data count.
    std::size_t decode(const std::uint8_t* in, const std::uint8_t* errors, std::size_t n, std::uint8_t* data,
                       std::uint8_t* out_errors, std::string& replies);

    // The first terminal type the peer named; empty until then.
    const std::string& terminal_type() const { return terminal_type_; }
    // Whether an option is on for our side (we do it) or the peer's.
    bool ours_on(std::uint8_t opt) const { return us_[opt] == Q::yes; }
    bool peers_on(std::uint8_t opt) const { return him_[opt] == Q::yes; }
    // The terminal type was asked for and neither named nor refused yet.
    bool terminal_type_awaited() const {
        return him_[telnet::opt_ttype] == Q::want_yes || (him_[telnet::opt_ttype] == Q::yes && terminal_type_.empty());
    }

private:
    enum class Q : std::uint8_t { no, yes, want_yes, want_no };
    enum class State : std::uint8_t { data, iac, verb, sb, sb_iac };

    void negotiate(std::uint8_t verb, std::uint8_t opt, std::string& replies);
    void ask(bool ours, std::uint8_t opt, std::string& out);
    void subnegotiation_done(std::string& replies);

    std::array<Q, 256> us_{};
    std::array<Q, 256> him_{};
    State state_ = State::data;
    std::uint8_t verb_ = 0;
    bool after_cr_ = false;
    bool sb_overflow_ = false;
    std::vector<std::uint8_t> sb_;
    std::string terminal_type_;
};

// Telnet over a line.
class TelnetLine final : public LineWrapper {
public:
    explicit TelnetLine(std::unique_ptr<HostLine> inner);

    std::size_t receive(std::uint8_t* data, std::uint8_t* errors, std::size_t max) override;
    std::size_t transmit(const std::uint8_t* data, std::size_t n) override;
    std::size_t transmit_two(const std::uint8_t* first, std::size_t n1, const std::uint8_t* second,
                             std::size_t n2) override;
    std::size_t transmit_pending() const override { return pending_.size() + inner_->transmit_pending(); }

    const std::string& terminal_type() const { return protocol_.terminal_type(); }
    const TelnetProtocol& protocol() const { return protocol_; }

private:
    // Sends what the protocol owes the peer first; true when nothing is left.
    bool flush_pending();

    TelnetProtocol protocol_;
    std::string pending_;  // replies, and the second half of a split IAC IAC
    std::vector<std::uint8_t> escaped_;
};

}  // namespace platform
