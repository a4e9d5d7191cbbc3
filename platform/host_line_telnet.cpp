/*
 * Speaks telnet over another line, so that the layers above see plain data. TelnetProtocol does no
 * I/O: decode strips commands from received bytes, keeps its state between calls and appends the
 * answers to a string. TelnetLine sends those answers, and doubles each IAC in outgoing data.
 * Whatever the line below has not taken waits in pending_, which must be empty before more data
 * goes out, or a command would be split by data. receive and transmit both try to empty it first.
 */
#include "platform/host_line_telnet.h"

#include <cstring>

namespace platform {

using namespace telnet;

namespace {

constexpr std::uint8_t cr = 13, lf = 10;
// Longer subnegotiations are still read to their end, but then ignored whole.
constexpr std::size_t sb_limit = 256;        // a terminal type is at most 40 characters
constexpr std::size_t ttype_limit = 40;
constexpr std::size_t transmit_chunk = 8192;  // source bytes escaped per call
constexpr std::size_t reply_limit = 4096;     // answers the peer has not taken yet

// The options we agree to on each side. Echo is ours alone, so a peer offering to echo gets DONT;
// the terminal type is the peer's alone.
bool we_do(std::uint8_t opt) { return opt == opt_binary || opt == opt_echo || opt == opt_sga; }
bool peer_may(std::uint8_t opt) { return opt == opt_binary || opt == opt_sga || opt == opt_ttype; }

void command(std::string& out, std::uint8_t verb, std::uint8_t opt) {
    out.push_back(static_cast<char>(iac));
    out.push_back(static_cast<char>(verb));
    out.push_back(static_cast<char>(opt));
}

void ask_terminal_type(std::string& out) {
    const std::uint8_t msg[] = {iac, sb, opt_ttype, ttype_send, iac, se};
    out.append(reinterpret_cast<const char*>(msg), sizeof msg);
}

}  // namespace

// Marking the question as open lets negotiate take the peer's agreement as an answer and not as a
// new request, which would need a reply.
void TelnetProtocol::ask(bool ours, std::uint8_t opt, std::string& out) {
    (ours ? us_ : him_)[opt] = Q::want_yes;
    command(out, ours ? will : do_, opt);
}

std::string TelnetProtocol::start() {
    std::string out;
    // Echo and SGA on our side make common clients send each key at once and leave the echo to us;
    // binary both ways asks for eight-bit data. The six commands make 18 bytes.
    for (std::uint8_t opt : {opt_binary, opt_sga, opt_echo}) ask(true, opt, out);
    for (std::uint8_t opt : {opt_binary, opt_sga, opt_ttype}) ask(false, opt, out);
    return out;
}

// RFC 1143 without the queue bits: we never change our mind mid-question.
void TelnetProtocol::negotiate(std::uint8_t verb, std::uint8_t opt, std::string& replies) {
    const bool enable = verb == will || verb == do_;
    const bool ours = verb == do_ || verb == dont;  // DO/DONT are about our side
    // The reference writes through to the table, so the assignments to q below are the new state.
    Q& q = (ours ? us_ : him_)[opt];
    const bool supported = ours ? we_do(opt) : peer_may(opt);
    const std::uint8_t yes_verb = ours ? will : do_;
    const std::uint8_t no_verb = ours ? wont : dont;
    const bool was_on = q == Q::yes;
    if (enable) {
        switch (q) {
        case Q::no:
            if (supported) {
                q = Q::yes;
                command(replies, yes_verb, opt);
            } else {
                command(replies, no_verb, opt);
            }
            break;
        // Already on: no reply, or two ends confirming each other would never stop.
        case Q::yes:
            break;
        case Q::want_yes:
            q = Q::yes;
            break;
        case Q::want_no:
            q = Q::no;
            break;
        }
    } else {
        // Only a side that was on is confirmed as off. A refusal of our own question just settles
        // it at no, unanswered.
        if (q == Q::yes) command(replies, no_verb, opt);
        q = Q::no;
    }
    // Asked only when the option turns on: a repeated WILL finds was_on true and sends no second
    // request.
    if (!ours && opt == opt_ttype && !was_on && q == Q::yes) ask_terminal_type(replies);
}

void TelnetProtocol::subnegotiation_done(std::string&) {
    if (sb_overflow_ || sb_.size() < 2 || sb_[0] != opt_ttype || sb_[1] != ttype_is) return;
    // The first usable name stands; later ones do not replace it.
    if (!terminal_type_.empty()) return;
    for (std::size_t i = 2; i < sb_.size() && terminal_type_.size() < ttype_limit; ++i)
        if (sb_[i] > 32 && sb_[i] < 127) terminal_type_.push_back(static_cast<char>(sb_[i]));
}

// Each input byte yields at most one output byte, so out never passes i. That is what allows data
// and in to be the same buffer, as TelnetLine::receive has it.
std::size_t TelnetProtocol::decode(const std::uint8_t* in, const std::uint8_t* errors, std::size_t n,
                                   std::uint8_t* data, std::uint8_t* out_errors, std::string& replies) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t c = in[i];
        const std::uint8_t err = errors ? errors[i] : 0;
        auto put = [&](std::uint8_t b) {
            data[out] = b;
            if (out_errors) out_errors[out] = err;
            ++out;
        };
        switch (state_) {
        case State::data:
            if (c == iac) {
                state_ = State::iac;
            } else if (after_cr_ && (c == 0 || c == lf)) {
                after_cr_ = false;
            } else {
                put(c);
                after_cr_ = c == cr;
            }
            break;
        case State::iac:
            if (c == iac) {
                put(iac);
                after_cr_ = false;
                state_ = State::data;
            } else if (c >= will) {
                verb_ = c;
                state_ = State::verb;
            } else if (c == sb) {
                sb_.clear();
                sb_overflow_ = false;
                state_ = State::sb;
            } else {
                state_ = State::data;  // NOP, GA, AYT, BRK, ... : nothing for the kit
            }
            break;
        case State::verb:
            negotiate(verb_, c, replies);
            state_ = State::data;
            break;
        case State::sb:
            if (c == iac) {
                state_ = State::sb_iac;
            } else if (sb_.size() < sb_limit) {
                sb_.push_back(c);
            } else {
                sb_overflow_ = true;
            }
            break;
        case State::sb_iac:
            if (c == iac) {
                if (sb_.size() < sb_limit)
                    sb_.push_back(iac);
                else
                    sb_overflow_ = true;
                state_ = State::sb;
            } else if (c == se) {
                subnegotiation_done(replies);
                state_ = State::data;
            } else {
                // An IAC command inside a subnegotiation: the peer forgot SE.
                state_ = State::iac;
                // The same byte is read again as a command. At i 0 the index wraps round and the
                // loop's ++i brings it back to 0.
                --i;
            }
            break;
        }
    }
    return out;
}

TelnetLine::TelnetLine(std::unique_ptr<HostLine> inner) : LineWrapper(std::move(inner)) {
    pending_ = protocol_.start();
    flush_pending();
}

// True only when nothing waits any more; a partial write keeps the rest in order for the next
// call.
bool TelnetLine::flush_pending() {
    while (!pending_.empty()) {
        const std::size_t put =
            inner_->transmit(reinterpret_cast<const std::uint8_t*>(pending_.data()), pending_.size());
        if (put == 0) return false;
        pending_.erase(0, put);
    }
    return true;
}

std::size_t TelnetLine::receive(std::uint8_t* data, std::uint8_t* errors, std::size_t max) {
    flush_pending();
    const std::size_t got = inner_->receive(data, errors, max);
    if (got == 0) return 0;
    std::string replies;
    // In place: a byte is read before its slot, or an earlier one, is written.
    const std::size_t out = protocol_.decode(data, errors, got, data, errors, replies);
    // A peer that floods negotiation and reads none of the answers gets no
    // more of them once reply_limit wait: they would only pile up here.
    if (!replies.empty()) {
        // A batch is kept or dropped whole, so no command is cut in the middle.
        if (pending_.size() + replies.size() <= reply_limit) pending_ += replies;
        flush_pending();
    }
    // May be 0 although bytes came, when all of them were telnet commands.
    return out;
}

// Two runs without an IAC go down as they are, in one call of the line.
std::size_t TelnetLine::transmit_two(const std::uint8_t* first, std::size_t n1, const std::uint8_t* second,
                                     std::size_t n2) {
    // The direct call skips both the doubling and the queue, so it needs runs without an IAC and
    // an empty pending_.
    if (n2 > 0 && pending_.empty() && std::memchr(first, iac, n1) == nullptr &&
        std::memchr(second, iac, n2) == nullptr)
        return inner_->transmit_two(first, n1, second, n2);
    return HostLine::transmit_two(first, n1, second, n2);
}

std::size_t TelnetLine::transmit(const std::uint8_t* data, std::size_t n) {
    // What waits may be the second half of an IAC pair, so no data may overtake it.
    if (!flush_pending() || n == 0) return 0;
    if (std::memchr(data, iac, n) == nullptr) return inner_->transmit(data, n);

    const std::size_t chunk = n < transmit_chunk ? n : transmit_chunk;
    // Room for the worst case, a chunk of nothing but IACs.
    if (escaped_.size() < 2 * transmit_chunk) escaped_.resize(2 * transmit_chunk);
    std::uint8_t* to = escaped_.data();
    for (std::size_t i = 0; i < chunk;) {
        const void* hit = std::memchr(data + i, iac, chunk - i);
        // A run includes the IAC it ends with, and the second one is added after it: 65 255 66
        // becomes 65 255 255 66.
        const std::size_t run = hit ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data) - i + 1
                                    : chunk - i;
        std::memcpy(to, data + i, run);
        to += run;
        i += run;
        if (hit) *to++ = iac;
    }
    const std::size_t length = static_cast<std::size_t>(to - escaped_.data());
    const std::size_t put = inner_->transmit(escaped_.data(), length);
    if (put == length) return chunk;
    // Count the source bytes that went out whole; an IAC IAC cut in two
    // counts as taken, its second half waits in pending_.
    std::size_t taken = 0, pos = 0;
    // With 65 255 66 sent as four bytes: put 1 returns 1; put 2 cuts the pair, queues one IAC and
    // returns 2; put 3 returns 2 with nothing queued.
    while (pos < put) {
        const void* hit = std::memchr(data + taken, iac, chunk - taken);
        const std::size_t plain = hit ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data) - taken
                                      : chunk - taken;
        if (pos + plain >= put) return taken + (put - pos);
        taken += plain;
        pos += plain;
        // data[taken] is an IAC, sent as two bytes.
        if (pos + 1 == put) pending_.push_back(static_cast<char>(iac));
        pos += 2;
        ++taken;
    }
    return taken;
}

}  // namespace platform
