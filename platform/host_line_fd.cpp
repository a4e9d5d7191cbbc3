#include "platform/host_line_fd.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/clock.h"
#include "platform/host_line_tty.h"
#include "platform/wait.h"

namespace platform {

namespace {

enum class Kind { tty, socket, fifo, other };

Kind kind_of(int fd) {
    struct stat st{};
    if (fstat(fd, &st) != 0) return Kind::other;
    if (S_ISSOCK(st.st_mode)) return Kind::socket;
    if (S_ISFIFO(st.st_mode)) return Kind::fifo;
    if (S_ISCHR(st.st_mode) && isatty(fd)) return Kind::tty;
    return Kind::other;
}

// Compares the files, not the descriptor numbers, so two separate opens of one terminal match. A
// failed fstat gives false.
bool same_file(int a, int b) {
    struct stat sa{}, sb{};
    if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && sa.st_rdev == sb.st_rdev;
}

// EINTR counts too: an interrupted call moves 0 bytes and must not be taken for a lost line.
bool would_block(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINTR; }

// How long a TCP line holds hand-overs back while the door goes on
// producing without a wait: as long as the driver holds its own queue.
constexpr std::int64_t hold_limit_ms = 20;

// The settings to give back when a signal ends the program: a fixed table,
// so that a handler reads it without taking a lock or touching the heap.
struct SignalRestore {
    volatile sig_atomic_t used;
    int fd;
    termios board;
};
SignalRestore signal_restore[8];

// Returns the slot taken, or -1 when all eight are in use; such a tty is restored when its line
// closes, but not by host_lines_restore_ttys(). used is set last, behind the fence, so a handler
// that sees it finds fd and board filled in.
int signal_restore_add(int fd, const termios& board) {
    for (int i = 0; i < static_cast<int>(std::size(signal_restore)); ++i) {
        SignalRestore& r = signal_restore[i];
        if (r.used) continue;
        r.fd = fd;
        r.board = board;
        std::atomic_signal_fence(std::memory_order_release);
        r.used = 1;
        return i;
    }
    return -1;
}

void signal_restore_remove(int slot) {
    if (slot >= 0) signal_restore[slot].used = 0;
}

class DescriptorLine final : public HostLine {
public:
    ~DescriptorLine() override { release(); }

    // The end descriptors are set up; false and *error when one is unusable.
    bool setup(int in_fd, int out_fd, bool owned, bool stdio, std::string name, std::string* error);

    int in_fd() const override { return gone_ ? -1 : in_; }
    int out_fd() const override { return gone_ ? -1 : out_; }
    std::size_t receive(std::uint8_t* data, std::uint8_t* errors, std::size_t max) override;
    std::size_t transmit(const std::uint8_t* data, std::size_t n) override;
    std::size_t transmit_two(const std::uint8_t* first, std::size_t n1, const std::uint8_t* second,
                             std::size_t n2) override;
    std::size_t transmit_pending() const override;
    void push() override;
    ModemStatus modem_status() override;
    bool has_modem_lines() const override { return modem_fd_ >= 0; }
    void set_dtr(bool on) override;
    void set_rts(bool on) override;
    bool hangs_up_by_signal() const override;
    std::string name() const override { return name_; }

private:
    struct SavedTty {
        int fd;
        termios board;
        int slot;  // in signal_restore
    };
    struct SavedFlags {
        int fd;
        int flags;
    };

    int reopen(int fd, int access);
    int private_end(int fd, Kind kind, int access);
    bool make_raw(int fd, std::string* error);
    void no_delay(int fd);
    void lose_carrier() { gone_ = true; }
    std::size_t put_out(const iovec* runs, int count);
    void note_held();
    void restore_ttys();
    void release();
    void hang_up();
    std::uint8_t overrun_seen();

    std::string name_;
    int in_ = -1, out_ = -1;
    Kind in_kind_ = Kind::other, out_kind_ = Kind::other;
    int inherited_in_ = -1, inherited_out_ = -1;  // what the program was given
    bool owned_ = false;                          // we opened it (a device path)
    bool stdio_ = false;
    std::vector<int> private_fds_;
    std::vector<SavedTty> ttys_;
    std::vector<SavedFlags> flags_;
    int modem_fd_ = -1;
    int no_delay_fd_ = -1;  // a TCP socket whose TCP_NODELAY we set, to clear again
    // A TCP line sends with MSG_MORE: the kernel holds the tail of what it
    // took until a segment is full or the line pushes (TCP_NODELAY set
    // again): right before every sleep of a wait (its hook runs after the
    // driver's hand-over and checks), at a hang-up, at close, and with the
    // first send once hold_limit_ms have passed.
    bool tcp_ = false;
    bool held_ = false;
    std::int64_t held_since_ms_ = 0;
    int push_hook_ = -1;
    unsigned push_hook_generation_ = 0;
    bool marked_ = false;  // input carries parity marks
    ParityMarkDecoder marks_;
    std::vector<std::uint8_t> raw_;
    bool icount_ok_ = false;
    long overruns_ = 0;
    bool gone_ = false;
};

// Opening through /proc gives a new open file description with flags of its own; dup() would share
// them with the original. Returns -1 on failure.
int DescriptorLine::reopen(int fd, int access) {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const int mine = ::open(proc.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (mine >= 0) private_fds_.push_back(mine);
    return mine;
}

// A descriptor of our own for an inherited tty or pipe, so that O_NONBLOCK
// does not leak to whoever shares the original; the original when it cannot
// be reopened, with the flag set there and put back at close.
int DescriptorLine::private_end(int fd, Kind kind, int access) {
    if (kind == Kind::socket) return fd;
    if (kind == Kind::tty || kind == Kind::fifo) {
        const int mine = reopen(fd, access);
        if (mine >= 0) return mine;
    }
    const int flags = fcntl(fd, F_GETFL);
    // A descriptor that is non-blocking already is not noted. When in and out share one file
    // description, the second call finds the flag set, so only the flags from before the change
    // are saved.
    if (flags >= 0 && !(flags & O_NONBLOCK)) {
        if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) flags_.push_back({fd, flags});
    }
    return fd;
}

// Saves a tty's settings, then makes it raw. With two descriptors on one terminal the second call
// must stop at the loop: tcgetattr would read the raw mode and save that as the board's settings.
bool DescriptorLine::make_raw(int fd, std::string* error) {
    for (const SavedTty& t : ttys_)
        if (same_file(t.fd, fd)) return true;
    termios board{};
    if (tcgetattr(fd, &board) != 0) {
        if (error) *error = name_ + ": cannot read the terminal settings: " + std::strerror(errno);
        return false;
    }
    const termios raw = host_line_raw_mode(board);
    if (tcsetattr(fd, TCSANOW, &raw) != 0) {
        if (error) *error = name_ + ": cannot set the terminal settings: " + std::strerror(errno);
        return false;
    }
    ttys_.push_back({fd, board, signal_restore_add(fd, board)});
    return true;
}

// A TCP caller gets what the line pushes at once: a small write (a key's
// echo, a prompt) waiting for the peer's acknowledgement of the one before
// would cost the caller a round trip or the peer's delayed acknowledgement.
// Between pushes the line holds its hand-overs back itself (tcp_). The
// board's own setting comes back at close. Other sockets say no, and
// nothing changes.
void DescriptorLine::no_delay(int fd) {
    int on = 0;
    socklen_t len = sizeof on;
    if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &len) != 0) return;
    if (!on) {
        on = 1;
        if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return;
        no_delay_fd_ = fd;
    }
    tcp_ = true;
}

bool DescriptorLine::setup(int in_fd, int out_fd, bool owned, bool stdio, std::string name, std::string* error) {
    name_ = std::move(name);
    owned_ = owned;
    stdio_ = stdio;
    inherited_in_ = in_fd;
    inherited_out_ = out_fd;
    in_kind_ = kind_of(in_fd);
    out_kind_ = kind_of(out_fd);

    const bool one_tty = in_kind_ == Kind::tty && out_kind_ == Kind::tty && same_file(in_fd, out_fd);
    if (owned) {
        in_ = out_ = in_fd;
    } else if (in_fd == out_fd) {
        in_ = out_ = private_end(in_fd, in_kind_, O_RDWR);
    } else if (one_tty && (in_ = reopen(in_fd, O_RDWR)) >= 0) {
        out_ = in_;  // standard input and output on one terminal
    } else {
        in_ = private_end(in_fd, in_kind_, in_kind_ == Kind::tty ? O_RDWR : O_RDONLY);
        out_ = private_end(out_fd, out_kind_, out_kind_ == Kind::tty ? O_RDWR : O_WRONLY);
    }

    if (in_kind_ == Kind::tty) {
        if (!make_raw(in_, error)) return false;
        marked_ = true;
        marks_ = ParityMarkDecoder((ttys_.back().board.c_cflag & PARENB) != 0);
        serial_icounter_struct ic{};
        if (ioctl(in_, TIOCGICOUNT, &ic) == 0) {
            icount_ok_ = true;
            overruns_ = static_cast<long>(ic.overrun) + ic.buf_overrun;
        }
    }
    if (out_kind_ == Kind::tty && !make_raw(out_, error)) return false;
    if (out_kind_ == Kind::socket) no_delay(out_);

    for (int fd : {in_, out_}) {
        int bits = 0;
        if (modem_fd_ < 0 && (fd == in_ ? in_kind_ : out_kind_) == Kind::tty && ioctl(fd, TIOCMGET, &bits) == 0)
            modem_fd_ = fd;
    }
    return true;
}

// The kernel counts overruns but does not mark the byte; a rise in the count
// marks the first byte of the read that saw it.
std::uint8_t DescriptorLine::overrun_seen() {
    if (!icount_ok_) return 0;
    serial_icounter_struct ic{};
    if (ioctl(in_, TIOCGICOUNT, &ic) != 0) return 0;
    const long now = static_cast<long>(ic.overrun) + ic.buf_overrun;
    // Each rise is reported once: with 5 stored and counters of 4 and 2, the sum 6 returns
    // overrun, and the next call, still at 6, returns 0.
    const bool rose = now != overruns_;
    overruns_ = now;
    return rose ? line_error::overrun : 0;
}

// Returns 0 both when nothing has arrived and when the line is lost; in_fd() tells the two apart.
std::size_t DescriptorLine::receive(std::uint8_t* data, std::uint8_t* errors, std::size_t max) {
    if (gone_ || max == 0) return 0;
    std::uint8_t* buf = data;
    std::size_t want = max;
    if (marked_) {
        // A lone 0xFF left from the last read may come out as two bytes.
        if (marks_.in_mark() && want > 1) --want;
        if (raw_.size() < want) raw_.resize(want);
        buf = raw_.data();
    }
    const ssize_t got = in_kind_ == Kind::socket ? recv(in_, buf, want, MSG_DONTWAIT) : read(in_, buf, want);
    if (got < 0) {
        if (!would_block(errno)) lose_carrier();
        return 0;
    }
    if (got == 0) {
        lose_carrier();
        return 0;
    }
    const std::size_t n = static_cast<std::size_t>(got);
    if (!marked_) {
        std::memset(errors, 0, n);
        return n;
    }
    const std::size_t out = marks_.decode(buf, n, data, errors, max);
    // Asked only when a byte came out to carry the flag; otherwise the rise stays in the counter
    // for a later read.
    if (out > 0) errors[0] |= overrun_seen();
    return out;
}

std::size_t DescriptorLine::transmit(const std::uint8_t* data, std::size_t n) {
    if (gone_ || n == 0) return 0;
    iovec run{const_cast<std::uint8_t*>(data), n};
    return put_out(&run, 1);
}

// The result counts across both runs: with n1 = 10 and n2 = 5, a return of 12 means all of first
// and 2 bytes of second.
std::size_t DescriptorLine::transmit_two(const std::uint8_t* first, std::size_t n1, const std::uint8_t* second,
                                         std::size_t n2) {
    if (gone_ || n1 + n2 == 0) return 0;
    iovec runs[2] = {{const_cast<std::uint8_t*>(first), n1}, {const_cast<std::uint8_t*>(second), n2}};
    return put_out(runs, n2 == 0 ? 1 : 2);
}

// A loopback send of 2400 bytes costs the kernel its whole path (the
// segment, its delivery, the reader woken) each time; held with MSG_MORE,
// a showing of 1 MB goes out in a few dozen segments (bench/NOTES.md).
std::size_t DescriptorLine::put_out(const iovec* runs, int count) {
    ssize_t put;
    if (out_kind_ == Kind::socket) {
        msghdr msg{};
        msg.msg_iov = const_cast<iovec*>(runs);
        msg.msg_iovlen = static_cast<std::size_t>(count);
        const bool hold = tcp_ && (!held_ || coarse_ms() - held_since_ms_ < hold_limit_ms);
        put = sendmsg(out_, &msg, MSG_DONTWAIT | MSG_NOSIGNAL | (hold ? MSG_MORE : 0));
        if (put > 0) {
            if (hold)
                note_held();
            else
                held_ = false;  // a send without MSG_MORE sent everything
        }
    } else if (out_kind_ == Kind::fifo) {
        // The reader may be gone: take the SIGPIPE that write raises then.
        sigset_t pipe_sig, old, pending;
        sigemptyset(&pipe_sig);
        sigaddset(&pipe_sig, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_sig, &old);
        sigpending(&pending);
        const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
        put = writev(out_, runs, count);
        const int e = errno;
        if (put < 0 && e == EPIPE && !was_pending) {
            const timespec zero{};
            while (sigtimedwait(&pipe_sig, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        errno = e;
    } else {
        put = writev(out_, runs, count);
    }
    if (put < 0) {
        if (!would_block(errno)) lose_carrier();
        return 0;
    }
    return static_cast<std::size_t>(put);
}

void DescriptorLine::note_held() {
    if (held_) return;
    held_ = true;
    held_since_ms_ = coarse_ms();
    // The wait's sources may have been reset since (tests): the hook again.
    if (push_hook_ < 0 || push_hook_generation_ != wait_generation()) {
        push_hook_generation_ = wait_generation();
        push_hook_ = wait_add_before_sleep_id([this] { push(); });
    }
}

// Setting TCP_NODELAY (on already) sends every segment the kernel holds.
void DescriptorLine::push() {
    if (!held_) return;
    held_ = false;
    if (gone_) return;
    const int on = 1;
    setsockopt(out_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A failed ioctl and a kind without a counter both give 0.
std::size_t DescriptorLine::transmit_pending() const {
    if (gone_) return 0;
    int queued = 0;
    switch (out_kind_) {
    case Kind::tty:
        if (ioctl(out_, TIOCOUTQ, &queued) != 0) queued = 0;
        break;
    case Kind::socket:
        if (ioctl(out_, SIOCOUTQ, &queued) != 0) queued = 0;
        break;
    case Kind::fifo:
        // Bytes the other end has not read yet.
        if (ioctl(out_, FIONREAD, &queued) != 0) queued = 0;
        break;
    case Kind::other:
        break;
    }
    return queued > 0 ? static_cast<std::size_t>(queued) : 0;
}

ModemStatus DescriptorLine::modem_status() {
    ModemStatus st;
    if (!gone_) {
        // poll reports POLLHUP, POLLERR and POLLNVAL unasked, so events can be 0. POLLRDHUP, a
        // socket peer that stopped sending, has to be requested.
        pollfd p[2] = {{in_, static_cast<short>(in_kind_ == Kind::socket ? POLLRDHUP : 0), 0}, {out_, 0, 0}};
        const nfds_t count = in_ == out_ ? 1 : 2;
        if (poll(p, count, 0) > 0) {
            for (nfds_t i = 0; i < count; ++i)
                if (p[i].revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) lose_carrier();
        }
    }
    int bits = 0;
    if (modem_fd_ >= 0 && !gone_) {
        if (ioctl(modem_fd_, TIOCMGET, &bits) != 0) {
            // A terminal that was hung up answers EIO. Any other error only clears the bits for
            // this call.
            if (errno == EIO) lose_carrier();
            bits = 0;
        }
        st.dcd = (bits & TIOCM_CAR) != 0;
        st.cts = (bits & TIOCM_CTS) != 0;
        return st;
    }
    // Without modem lines, carrier simply means that the line is not lost, and CTS is reported as
    // on.
    st.dcd = !gone_;
    st.cts = true;
    return st;
}

// With modem lines only the bit changes and the descriptors stay open. Without them DTR off ends
// the line for good, and DTR on does not bring it back.
void DescriptorLine::set_dtr(bool on) {
    if (modem_fd_ >= 0) {
        if (!gone_) {
            int bit = TIOCM_DTR;
            ioctl(modem_fd_, on ? TIOCMBIS : TIOCMBIC, &bit);
        }
        return;
    }
    if (!on) hang_up();
}

void DescriptorLine::set_rts(bool on) {
    if (modem_fd_ < 0 || gone_) return;
    int bit = TIOCM_RTS;
    ioctl(modem_fd_, on ? TIOCMBIS : TIOCMBIC, &bit);
}

// Looks for a terminal on the line that is the controlling terminal of our own session. Standard
// I/O counts without that check.
bool DescriptorLine::hangs_up_by_signal() const {
    if (stdio_) return true;
    const pid_t session = getsid(0);
    for (int fd : {inherited_in_, inherited_out_, in_, out_})
        if (fd >= 0 && isatty(fd) && tcgetsid(fd) == session) return true;
    return false;
}

// No modem lines to drop: the caller's side goes instead. A socket is shut
// down, which reaches the caller whoever else holds it; anything else is
// closed, and standard I/O is pointed at /dev/null so that nothing the
// program opens later lands on descriptor 0 or 1.
void DescriptorLine::hang_up() {
    if (in_ < 0) return;
    push();
    if (in_kind_ == Kind::socket) shutdown(in_, SHUT_RDWR);
    if (out_kind_ == Kind::socket && out_ != in_) shutdown(out_, SHUT_RDWR);
    release();
    if (owned_) {
        // release() closed it.
    } else if (stdio_) {
        const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null_fd >= 0) {
            dup2(null_fd, inherited_in_);
            dup2(null_fd, inherited_out_);
            close(null_fd);
        }
    } else {
        // The shutdown has hung a socket up already; its descriptor stays.
        if (in_kind_ != Kind::socket) close(inherited_in_);
        if (inherited_out_ != inherited_in_ && out_kind_ != Kind::socket) close(inherited_out_);
    }
    in_ = out_ = -1;
    modem_fd_ = -1;
    gone_ = true;
}

void DescriptorLine::restore_ttys() {
    // TCSANOW: a caller who stopped reading must not hold the close.
    for (const SavedTty& t : ttys_) {
        // The slot must be free before the descriptor is closed, or a handler could write these
        // settings to another terminal that got the same number.
        signal_restore_remove(t.slot);
        tcsetattr(t.fd, TCSANOW, &t.board);
    }
    ttys_.clear();
}

void DescriptorLine::release() {
    push();
    if (push_hook_ >= 0) wait_remove_before_block(push_hook_);
    push_hook_ = -1;
    restore_ttys();
    if (no_delay_fd_ >= 0) {
        const int off = 0;
        setsockopt(no_delay_fd_, IPPROTO_TCP, TCP_NODELAY, &off, sizeof off);
        no_delay_fd_ = -1;
    }
    for (const SavedFlags& f : flags_) fcntl(f.fd, F_SETFL, f.flags);
    flags_.clear();
    for (int fd : private_fds_) close(fd);
    private_fds_.clear();
    if (owned_ && in_ >= 0) {
        close(in_);
        in_ = out_ = -1;
    }
}

}  // namespace

// Entries stay marked as used, so a line's own close still restores its tty afterwards. The fence
// pairs with the one in signal_restore_add(): fd and board are read after the flag.
void host_lines_restore_ttys() {
    for (SignalRestore& r : signal_restore) {
        if (!r.used) continue;
        std::atomic_signal_fence(std::memory_order_acquire);
        tcsetattr(r.fd, TCSANOW, &r.board);
    }
}

std::unique_ptr<HostLine> open_tty_line(const std::string& path, std::string* error) {
    // O_NONBLOCK also keeps open from waiting for carrier on a serial port; O_NOCTTY keeps the tty
    // from becoming our controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    if (!isatty(fd)) {
        close(fd);
        if (error) *error = path + " is not a terminal";
        return nullptr;
    }
    auto line = std::make_unique<DescriptorLine>();
    // The line owns fd from here on: if setup() fails, the destructor closes it.
    if (!line->setup(fd, fd, true, false, path, error)) return nullptr;
    return line;
}

std::unique_ptr<HostLine> open_fd_line(int in_fd, int out_fd, bool stdio, const std::string& name,
                                       std::string* error) {
    for (int fd : {in_fd, out_fd}) {
        if (fd < 0 || fcntl(fd, F_GETFD) < 0) {
            if (error) *error = name + ": descriptor " + std::to_string(fd) + " is not open";
            return nullptr;
        }
    }
    const int in_access = fcntl(in_fd, F_GETFL) & O_ACCMODE;
    const int out_access = fcntl(out_fd, F_GETFL) & O_ACCMODE;
    if (in_access == O_WRONLY) {
        if (error) *error = name + ": descriptor " + std::to_string(in_fd) + " cannot be read";
        return nullptr;
    }
    if (out_access == O_RDONLY) {
        if (error) *error = name + ": descriptor " + std::to_string(out_fd) + " cannot be written";
        return nullptr;
    }
    auto line = std::make_unique<DescriptorLine>();
    // owned is false, so destroying the line leaves the inherited descriptors open; only a hang-up
    // closes or redirects them.
    if (!line->setup(in_fd, out_fd, false, stdio, name, error)) return nullptr;
    return line;
}

}  // namespace platform
