"""A caller on a TCP socket in telnet mode with UTF-8, as `make serve` runs
the door, in both modes of the driver. Keys typed ahead by the hundred are
taken at once: while the log is shown against them no wait of the door runs
out its time (counted with strace). What a caller floods the line with
(letters, NUL, IAC WILL, a subnegotiation never ended) costs the door no
memory: it reads what it can use and the socket pushes back. The flood is
BB_FLOOD_MIB MiB of each kind (8 in the suite, 100 under make stress)."""
import os
import re
import shutil
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbterm  # noqa: E402
from test_remote_caller import TODAY, Caller, Remote, activity_log  # noqa: E402

FLOOD = int(os.environ.get("BB_FLOOD_MIB", "8")) << 20
IAC, WILL, SB = 255, 251, 250


class TcpCaller(Remote):
    def start_tcp(self, config="NONE", trace=None, utf8="ON", trace_calls="poll,ppoll,openat", board_end=False,
                  stall_s=None):
        """The door on the accepted end of a loopback TCP connection, speaking
        telnet and UTF-8 (or CP437); the caller's end. Small socket buffers
        both ways, so that what the caller got into the socket is about what
        the door read. board_end: the test keeps a copy of the door's end,
        as the board does (self.board_end). stall_s: the door's LTLSTALL."""
        env = bbterm.faketime_env(TODAY)
        env["TZ"] = "UTC"
        # The sanitizer keeps freed blocks back from reuse: a small quarantine,
        # so that the peak memory measures the door, not the sanitizer.
        env["ASAN_OPTIONS"] += ":quarantine_size_mb=1:thread_local_quarantine_size_kb=64"
        env.pop("LTLCONSOLE", None)
        # No grace for the lost carrier and no guard time at the hang-up:
        # every call here ends by the caller hanging up, which no test is about.
        env.update(LTLTELNET="ON", LTLUTF8=utf8, LTLGRACE="0", LTLHANGUP="0")
        if stall_s is not None:
            env["LTLSTALL"] = str(stall_s)
        if config != "NONE":
            with open(os.path.join(self.home, "door.cnf"), "w") as f:
                f.write(config + "\r\n")
            config = "door.cnf"
        with socket.socket() as listener:
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            ours = socket.socket()
            ours.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 16384)
            ours.connect(listener.getsockname())
            theirs, _ = listener.accept()
        self.addCleanup(ours.close)
        env["LTLCOM1"] = f"fd:{theirs.fileno()}"
        cmd = [bbterm.program("brainbrawl"), config, self.board]
        if trace:
            cmd = ["strace", "-qq", "-e", "trace=" + trace_calls, "-o", trace] + cmd
        self.stderr = open(self.path("stderr"), "wb")
        self.addCleanup(self.stderr.close)
        self.door = subprocess.Popen(cmd, cwd=self.home, env=env, stderr=self.stderr, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, start_new_session=True,
                                     pass_fds=(theirs.fileno(),))
        if board_end:
            self.board_end = theirs
            self.addCleanup(theirs.close)
        else:
            theirs.close()
        self.sock = ours
        return Caller(ours.fileno(), ours.close)

    def door_pid(self):
        return self.door.pid

    def memory_kb(self, field):
        with open(f"/proc/{self.door_pid()}/status") as f:
            for row in f:
                if row.startswith(field + ":"):
                    return int(row.split()[1])
        raise AssertionError(f"no {field}")


# A wait's poll with a time-out of 100 ms or more that ran it out.
TIMED_OUT = re.compile(rb"^p?poll\(.*?(?:\], \d+, (\d+)|\{tv_sec=(\d+), tv_nsec=(\d+)\}).*= 0 \(Timeout\)$")


def timed_out_waits(trace):
    """The polls that ran out a time-out of 100 ms or more while the log was
    shown: from its opening for the reader to its opening for appends."""
    with open(trace, "rb") as f:
        rows = f.read().splitlines()
    start = next(i for i, r in enumerate(rows) if b"BRNBRWL.LOG" in r and b"O_RDONLY" in r)
    end = next(i for i in range(start, len(rows)) if b"BRNBRWL.LOG" in rows[i] and b"O_APPEND" in rows[i])
    out = []
    for r in rows[start:end]:
        m = TIMED_OUT.match(r)
        if not m:
            continue
        ms = int(m.group(1)) if m.group(1) else int(m.group(2)) * 1000 + int(m.group(3)) // 1000000
        if ms >= 100:
            out.append(r)
    return out


def strace_works():
    """strace is there and may trace (a container may forbid ptrace)."""
    if not shutil.which("strace"):
        return False
    return subprocess.run(["strace", "-qq", "-o", os.devnull, "true"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


@unittest.skipUnless(strace_works(), "strace is missing or may not trace here")
class KeysTypedAhead(TcpCaller):
    LINES = 400 * 23   # 400 pages: more keys than BIOS mode's "UART" holds

    def shows_the_log_against_keys_typed_ahead(self, config):
        self.write("home/BRNBRWL.LOG", activity_log(self.LINES))
        pages = -(-(self.LINES + 2) // 23)
        trace = self.path("trace")
        c = self.start_tcp(config, trace=trace)
        self.to_menu(c)
        c.send(b"8" + b"x" * pages)
        shown = c.read_until(b" Category? ", timeout=120)
        self.assertIn(b"PLAYER%03d plays Brainbrawl!" % ((self.LINES - 1) % 1000), shown)
        c.send(b"\xe3")
        c.hang_up()
        self.door.wait(timeout=60)
        self.assertEqual(timed_out_waits(trace), [], "waits that slept while the keys waited")

    def test_bios_mode(self):
        self.shows_the_log_against_keys_typed_ahead("NONE")

    def test_own_driver(self):
        self.shows_the_log_against_keys_typed_ahead("INTERRUPT")


# What a hostile caller sends over and over: (what goes first, the unit).
FLOODS = {
    "letters": (b"", b"abcdefghijklmnopqrstuvwxyz" * 40),
    "nul": (b"", b"\0" * 1024),
    "iac will": (b"", b"".join(bytes([IAC, WILL, opt]) for opt in range(256)) * 2),
    "unterminated sb": (bytes([IAC, SB, 24]), b"x" * 1024),
}


def cpu_s(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Floods(TcpCaller):
    def send_without_reading(self, prefix, unit, size, stall=1.0):
        """prefix, then unit over and over up to size bytes, never reading;
        stops once the door has taken nothing for `stall` seconds. What the
        socket took."""
        self.sock.setblocking(False)
        twice = memoryview(unit * 2)
        sent, idle_since = -len(prefix), None
        while sent < size:
            if sent < 0:
                piece = memoryview(prefix)[len(prefix) + sent:]
            else:
                at = sent % len(unit)
                piece = twice[at:at + min(len(unit), size - sent)]
            try:
                n = self.sock.send(piece)
            except BlockingIOError:
                n = 0
            if n:
                sent += n
                idle_since = None
                continue
            idle_since = idle_since or time.monotonic()
            if time.monotonic() - idle_since > stall:
                break
            time.sleep(0.01)
        return max(sent, 0)

    def floods(self, config, kinds):
        """One call flooded with each kind in turn, the caller reading
        nothing: the door's peak memory stays where it was at the menu, its
        CPU within a generous bound for what it took."""
        # The caller reads none of the door's output, so the stall time runs
        # from the first flood on; at stress sizes the floods take longer
        # than its 60 s, and the call would end as it should, mid-test.
        c = self.start_tcp(config, stall_s=3600)
        self.to_menu(c)
        base = self.memory_kb("VmHWM")
        for kind in kinds:
            prefix, unit = FLOODS[kind]
            cpu0 = cpu_s(self.door.pid)
            sent = self.send_without_reading(prefix, unit, FLOOD)
            cpu = cpu_s(self.door.pid) - cpu0
            grown = self.memory_kb("VmHWM") - base
            print(f"{config}, {kind}: {sent >> 10} KiB into the socket, the door's peak memory +{grown} KiB, "
                  f"{cpu:.2f} s of CPU", file=sys.stderr)
            self.assertIsNone(self.door.poll(), f"the door ended during the {kind} flood")
            self.assertLess(grown, 8 << 10, f"{kind}: the door grew by {grown} KiB after {sent} bytes")
            # A second of CPU a MiB is far above what the door needs (tens of
            # ms in the plain build); reading the flood at a cost that grows
            # with what was read before would pass it.
            slack = 20 if bbterm.SANITIZED else 1
            self.assertLess(cpu, (2 + sent / (1 << 20)) * slack, f"{kind}: {cpu:.1f} s of CPU for {sent} bytes")
        c.hang_up()
        self.door.wait(timeout=120)

    # Telnet's own: consumed whole in either mode, as nothing reaches the game.
    def test_negotiation_bios_mode(self):
        self.floods("NONE", ["iac will", "unterminated sb"])

    def test_negotiation_own_driver(self):
        self.floods("INTERRUPT", ["iac will", "unterminated sb"])

    # Keys: BIOS mode leaves them at the host once the game reads no more,
    # and the socket pushes back; the own driver reads on and drops what its
    # full queue has no room for.
    def test_keys_bios_mode(self):
        self.floods("NONE", ["letters", "nul"])

    def test_keys_own_driver(self):
        self.floods("INTERRUPT", ["letters", "nul"])


if __name__ == "__main__":
    unittest.main()
