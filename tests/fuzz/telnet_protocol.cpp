// The telnet decoder on whatever a caller's client sends, cut at a split the
// input's first byte chooses: no command byte sequence reaches the data, the
// data is never longer than the input, every reply is a whole command or
// the terminal type request, and data escaped as the line sends it decodes
// back to itself.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/host_line_telnet.h"

namespace {

using namespace platform::telnet;

// A host that takes everything and keeps it.
class Sink final : public platform::HostLine {
public:
    explicit Sink(std::string* out) : out_(out) {}
    int in_fd() const override { return -1; }
    int out_fd() const override { return -1; }
    std::size_t receive(std::uint8_t*, std::uint8_t*, std::size_t) override { return 0; }
    std::size_t transmit(const std::uint8_t* data, std::size_t n) override {
        out_->append(reinterpret_cast<const char*>(data), n);
        return n;
    }
    std::size_t transmit_pending() const override { return 0; }
    platform::ModemStatus modem_status() override { return {true, true}; }
    bool has_modem_lines() const override { return false; }
    void set_dtr(bool) override {}
    void set_rts(bool) override {}
    std::string name() const override { return "sink"; }

private:
    std::string* out_;
};

void check_replies(const std::string& r) {
    static const std::string ask_ttype = {char(iac), char(sb), char(opt_ttype), char(ttype_send), char(iac),
                                           char(se)};
    for (std::size_t i = 0; i < r.size();) {
        FUZZ_CHECK(static_cast<std::uint8_t>(r[i]) == iac && i + 2 < r.size());
        const auto verb = static_cast<std::uint8_t>(r[i + 1]);
        if (verb == sb) {
            FUZZ_CHECK(r.compare(i, ask_ttype.size(), ask_ttype) == 0);
            i += ask_ttype.size();
        } else {
            FUZZ_CHECK(verb >= will && verb <= dont);
            i += 3;
        }
    }
}

// CR LF and CR NUL arrive as CR alone.
std::string without_cr_pairs(const std::uint8_t* in, std::size_t n) {
    std::string out;
    bool after_cr = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (after_cr && (in[i] == 0 || in[i] == 10)) {
            after_cr = false;
            continue;
        }
        out.push_back(static_cast<char>(in[i]));
        after_cr = in[i] == 13;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 8192) return 0;
    const std::size_t split = 1 + data[0] % 64;
    const std::uint8_t* in = data + 1;
    const std::size_t n = size - 1;

    platform::TelnetProtocol p;
    (void)p.start();
    std::vector<std::uint8_t> errors(n), out(n), out_errors(n);
    for (std::size_t i = 0; i < n; ++i) errors[i] = static_cast<std::uint8_t>(i & 0x1E);
    std::string decoded;
    std::vector<std::uint8_t> decoded_errors;
    for (std::size_t at = 0; at < n; at += split) {
        const std::size_t len = at + split < n ? split : n - at;
        std::string replies;
        const std::size_t got = p.decode(in + at, errors.data() + at, len, out.data(), out_errors.data(), replies);
        FUZZ_CHECK(got <= len);
        check_replies(replies);
        decoded.append(reinterpret_cast<const char*>(out.data()), got);
        decoded_errors.insert(decoded_errors.end(), out_errors.begin(), out_errors.begin() + got);
    }
    FUZZ_CHECK(decoded.size() <= n);
    FUZZ_CHECK(p.terminal_type().size() <= 40);
    for (char c : p.terminal_type()) FUZZ_CHECK(c > 32 && c < 127);
    // Each data 0xFF came from an IAC IAC, so there are at most half as many
    // as the input's 0xFF bytes.
    std::size_t ff_in = 0, ff_out = 0;
    for (std::size_t i = 0; i < n; ++i) ff_in += in[i] == iac;
    for (char c : decoded) ff_out += static_cast<std::uint8_t>(c) == iac;
    FUZZ_CHECK(2 * ff_out <= ff_in);
    // An error bit comes only from the input's error bits.
    for (std::uint8_t e : decoded_errors) FUZZ_CHECK((e & ~0x1E) == 0);

    // The input as data: escaped by the line, decoded by a fresh peer.
    std::string wire;
    {
        platform::TelnetLine line(std::make_unique<Sink>(&wire));
        wire.clear();  // the door's own offers
        std::size_t sent = 0;
        while (sent < n) {
            const std::size_t put = line.transmit(in + sent, n - sent);
            FUZZ_CHECK(put > 0);
            sent += put;
        }
    }
    FUZZ_CHECK(wire.size() >= n);
    platform::TelnetProtocol peer;
    std::vector<std::uint8_t> back(wire.size());
    std::string replies;
    std::size_t got = 0;
    for (std::size_t at = 0; at < wire.size(); at += split) {
        const std::size_t len = at + split < wire.size() ? split : wire.size() - at;
        got += peer.decode(reinterpret_cast<const std::uint8_t*>(wire.data()) + at, nullptr, len, back.data() + got,
                           nullptr, replies);
    }
    FUZZ_CHECK(replies.empty());
    FUZZ_CHECK(std::string(reinterpret_cast<const char*>(back.data()), got) == without_cr_pairs(in, n));
    // Without an IAC the input is all data.
    if (ff_in == 0) FUZZ_CHECK(decoded == without_cr_pairs(in, n));
    return 0;
}
