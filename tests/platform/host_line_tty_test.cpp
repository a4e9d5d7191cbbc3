// A tty line on a real pty: raw mode over the board's settings, every byte
// both ways, the settings given back, carrier as the other end, parity marks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>

#include <cstring>

#include "platform/host_line_fd.h"
#include "platform/host_line_tty.h"
#include "tests/platform/host_line_support.h"

namespace {

using hltest::Pty;

// Callers still check the result with ASSERT_TRUE before using it: ASSERT macros can't stand in a
// function that returns a value, so a failed open is only reported here, with its reason.
std::unique_ptr<platform::HostLine> open_slave(const Pty& pty) {
    std::string error;
    auto line = platform::open_tty_line(pty.slave, &error);
    EXPECT_TRUE(line) << error;
    return line;
}

// Compares field by field, since a memcmp of whole structs could also trip over padding. The
// speeds go through their accessors because POSIX leaves open where a termios stores them.
bool same_termios(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

TEST(TtyLine, RawOverTheBoardsSpeedAndFormatAndGivenBackAtClose) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    // A second descriptor on the same terminal. Settings belong to the terminal, not to a
    // descriptor, so this one shows what the line changes and is still open to read them once the
    // line is gone.
    const int slave = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios board{};
    ASSERT_EQ(tcgetattr(slave, &board), 0);
    // The board's port: 2400 baud, 7 data bits, even parity, two stop bits, cooked.
    cfsetispeed(&board, B2400);
    cfsetospeed(&board, B2400);
    // CSIZE is a field of several bits, so it has to be cleared before CS7 is set. PARENB without
    // PARODD means even parity. CLOCAL is cleared so that finding it set later shows that opening
    // the line set it.
    board.c_cflag = (board.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARODD | CLOCAL)) | CS7 | PARENB | CSTOPB;
    board.c_iflag |= ICRNL | IXON | ISTRIP;
    board.c_lflag |= ICANON | ECHO | ISIG;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &board), 0);
    // Read back because tcsetattr succeeds even if only part of the request was carried out. From
    // here on `board` holds what the terminal really took, which is what both later comparisons
    // need.
    ASSERT_EQ(tcgetattr(slave, &board), 0);

    auto line = open_slave(pty);
    ASSERT_TRUE(line);
    termios now{};
    ASSERT_EQ(tcgetattr(slave, &now), 0);
    EXPECT_EQ(cfgetospeed(&now), B2400);
    EXPECT_EQ(cfgetispeed(&now), B2400);
    // (A pty keeps the speed but forces 8 bits without parity.)
    const tcflag_t format = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS;
    EXPECT_EQ(now.c_cflag & format, board.c_cflag & format);
    EXPECT_TRUE(now.c_cflag & CLOCAL);
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(now.c_iflag & (ICRNL | IXON | ISTRIP | IGNPAR | BRKINT), 0u);
    // With both flags on and IGNPAR and ISTRIP off, the kernel puts 0xFF 0x00 before a bad byte
    // and sends a real 0xFF twice, so errors stay distinguishable from data.
    EXPECT_EQ(now.c_iflag & (PARMRK | INPCK), static_cast<tcflag_t>(PARMRK | INPCK));
    EXPECT_FALSE(now.c_oflag & OPOST);

    line.reset();
    ASSERT_EQ(tcgetattr(slave, &now), 0);
    EXPECT_TRUE(same_termios(now, board));
    close(slave);
}

// A fresh pty slave is cooked: CR to LF, Ctrl-C a signal, Ctrl-S a pause,
// LF out as CR LF. None of that may touch a caller's bytes.
TEST(TtyLine, EveryByteValueCrossesUnchangedBothWays) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    auto line = open_slave(pty);
    ASSERT_TRUE(line);
    const std::string all = hltest::all_byte_values();

    ASSERT_EQ(write(pty.master, all.data(), all.size()), 256);
    std::string errors;
    EXPECT_EQ(hltest::receive_exactly(*line, 256, &errors), all);
    // One error entry per byte, all zero. The count constructor is needed because a literal of
    // NULs would end at the first one.
    EXPECT_EQ(errors, std::string(256, '\0'));

    EXPECT_EQ(line->transmit(reinterpret_cast<const std::uint8_t*>(all.data()), all.size()), 256u);
    EXPECT_EQ(hltest::read_exactly(pty.master, 256), all);
}

TEST(TtyLine, BulkBothWaysInFewCalls) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    auto line = open_slave(pty);
    ASSERT_TRUE(line);
    // Random bytes carry many 0xFF, each doubled by the kernel's marking.
    const std::string out = hltest::random_bytes(1 << 20, 1), in = hltest::random_bytes(1 << 20, 2);
    const auto r = hltest::pump(*line, pty.master, pty.master, out, in);
    EXPECT_EQ(r.at_peer.size(), out.size());
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print a megabyte of binary; the sizes
    // are checked apart to give a readable hint.
    EXPECT_TRUE(r.at_peer == out);
    EXPECT_EQ(r.at_line.size(), in.size());
    EXPECT_TRUE(r.at_line == in);
    EXPECT_FALSE(r.line_errors);
    // Many bytes per system call, not one.
    EXPECT_LT(r.transmits, static_cast<int>(out.size() / 256));
    // 1 MiB / 256 is 4096 calls, so each call has to move more than 256 bytes on average.
    EXPECT_LT(r.receives, static_cast<int>(in.size() / 256));
}

TEST(TtyLine, APtyHasNoModemLinesAndLosesCarrierWhenTheMasterCloses) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    auto line = open_slave(pty);
    ASSERT_TRUE(line);
    EXPECT_FALSE(line->has_modem_lines());
    EXPECT_EQ(line->name(), pty.slave);
    platform::ModemStatus st = line->modem_status();
    EXPECT_TRUE(st.dcd);
    EXPECT_TRUE(st.cts);
    EXPECT_GE(line->in_fd(), 0);

    pty.close_master();
    // The loss shows in the status query itself, before any read or write has failed.
    EXPECT_FALSE(line->modem_status().dcd);
    std::uint8_t buf[16], err[16];
    EXPECT_EQ(line->receive(buf, err, sizeof buf), 0u);
    EXPECT_EQ(line->transmit(buf, 1), 0u);
    // poll() ignores negative descriptors, so a caller can go on passing these to it after the
    // carrier is lost.
    EXPECT_EQ(line->in_fd(), -1);
    EXPECT_EQ(line->out_fd(), -1);
    EXPECT_FALSE(line->modem_status().dcd);  // from then on
}

TEST(TtyLine, ReadingTheEndOfAClosedMasterLosesCarrier) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    auto line = open_slave(pty);
    ASSERT_TRUE(line);
    ASSERT_EQ(write(pty.master, "bye", 3), 3);
    ASSERT_TRUE(hltest::readable(line->in_fd()));
    pty.close_master();
    std::uint8_t buf[16], err[16];
    // The first receive may still return data and only a later one meet the end, so up to three
    // are allowed; the loop stops as soon as the descriptor is gone.
    for (int i = 0; i < 3 && line->in_fd() >= 0; ++i) line->receive(buf, err, sizeof buf);
    EXPECT_EQ(line->in_fd(), -1);
    EXPECT_FALSE(line->modem_status().dcd);
}

TEST(TtyLine, DtrOffWithoutModemLinesHangsThePtyUp) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    auto line = open_slave(pty);
    ASSERT_TRUE(line);
    line->set_rts(false);  // nothing to lower on a pty
    line->set_dtr(true);
    EXPECT_TRUE(line->modem_status().dcd);
    line->set_dtr(false);
    EXPECT_FALSE(line->modem_status().dcd);
    EXPECT_EQ(line->in_fd(), -1);
    // The test's end sees the hang-up: no one holds the slave any more.
    pollfd p{pty.master, POLLIN, 0};
    // POLLHUP is reported without being asked for, and the timeout keeps a missing hang-up from
    // blocking the test.
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    EXPECT_TRUE(p.revents & POLLHUP);
    line->set_dtr(true);  // does not bring a hung-up line back
    EXPECT_FALSE(line->modem_status().dcd);
}

TEST(TtyLine, OpeningSomethingThatIsNoTtyFailsWithAReason) {
    std::string error;
    // This path opens without trouble and fails only the terminal check, while the next one fails
    // in the open itself and carries the system's error text.
    EXPECT_FALSE(platform::open_tty_line("/dev/null", &error));
    EXPECT_EQ(error, "/dev/null is not a terminal");
    EXPECT_FALSE(platform::open_tty_line("/dev/ttyNOSUCH", &error));
    EXPECT_EQ(error, "cannot open /dev/ttyNOSUCH: No such file or directory");
}

// What the kernel hands a marking tty, and what reaches the driver.
TEST(ParityMarks, DecodeToBytesWithTheirLineErrors) {
    namespace le = platform::line_error;
    struct Case {
        const char* what;
        std::string in;
        bool parity_on;
        std::string data;
        std::vector<std::uint8_t> errors;
    };
    // Inputs holding a NUL give their length, or the string would end there. A mark doesn't tell
    // parity from framing errors: with parity off it counts as framing, with parity on as both.
    // "\xff" "b" is split because b would be read as another hex digit.
    const Case cases[] = {
        {"clean", "ab", false, "ab", {0, 0}},
        {"a real 0xFF", std::string("a\xff\xff" "b", 4), false, "a\xff" "b", {0, 0, 0}},
        {"framing error", std::string("a\xff\0X", 4), false, "aX", {0, le::framing}},
        {"parity on: either", std::string("\xff\0X", 3), true, "X", {le::parity | le::framing}},
        {"break", std::string("\xff\0\0z", 4), false, std::string("\0z", 2), {le::brk, 0}},
        {"two marks in a row", std::string("\xff\0A\xff\0B", 6), false, "AB", {le::framing, le::framing}},
        {"no mark after all", std::string("\xffq", 2), false, "\xffq", {0, 0}},
    };
    for (const Case& c : cases) {
        // Feeding single bytes proves that a mark cut between two calls is remembered by the
        // decoder.
        for (bool bytewise : {false, true}) {
            platform::ParityMarkDecoder dec(c.parity_on);
            // One input byte can release two: for "\xffq" the first call yields nothing and the
            // second yields both, so each call is given all the room that is left.
            std::vector<std::uint8_t> data(c.in.size() + 1), err(c.in.size() + 1);
            std::size_t n = 0;
            const auto* in = reinterpret_cast<const std::uint8_t*>(c.in.data());
            if (bytewise) {
                for (std::size_t i = 0; i < c.in.size(); ++i)
                    n += dec.decode(in + i, 1, data.data() + n, err.data() + n, data.size() - n);
            } else {
                n = dec.decode(in, c.in.size(), data.data(), err.data(), data.size());
            }
            EXPECT_EQ(std::string(data.begin(), data.begin() + static_cast<long>(n)), c.data)
                << c.what << (bytewise ? " (byte by byte)" : "");
            EXPECT_EQ(std::vector<std::uint8_t>(err.begin(), err.begin() + static_cast<long>(n)), c.errors)
                << c.what << (bytewise ? " (byte by byte)" : "");
            EXPECT_FALSE(dec.in_mark()) << c.what;
        }
    }
}

}  // namespace

namespace {

// _exit runs no destructors or atexit handlers, so the restore call alone has to give the settings
// back.
void restore_and_end(int) {
    platform::host_lines_restore_ttys();
    _exit(0);
}

// A program ended by a signal still gives the terminal back.
TEST(TtyLine, AFatalSignalHandlerGivesTheSettingsBack) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    const int slave = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios board{};
    ASSERT_EQ(tcgetattr(slave, &board), 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        // Installed before the line is opened, so there is no moment when the terminal is raw and
        // SIGTERM would end the child without restoring it.
        signal(SIGTERM, restore_and_end);
        std::string error;
        auto line = platform::open_tty_line(pty.slave, &error);
        (void)!write(ready[1], line ? "y" : "n", 1);
        for (;;) pause();
    }
    char c = 0;
    // Blocks until the child has tried to open the line, so the settings read next aren't taken
    // too early.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    termios now{};
    ASSERT_EQ(tcgetattr(slave, &now), 0);
    EXPECT_FALSE(now.c_lflag & ICANON);  // raw while the line is open
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // True only if the handler reached _exit; a child killed by the signal itself would fail here.
    EXPECT_TRUE(WIFEXITED(status));
    ASSERT_EQ(tcgetattr(slave, &now), 0);
    EXPECT_TRUE(same_termios(now, board));
    close(ready[0]);
    close(ready[1]);
    close(slave);
}

}  // namespace
