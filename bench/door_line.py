#!/usr/bin/env python3
"""The door with a caller on a pty, against plain programs on the same kind
of line in the same run. The door is the built brainbrawl on a fresh copy
of the demo board; this script is the caller on the pty's master side.

  log_output  the activity log (about 1 MB) read from the menu, the page
              keys typed ahead, against cat of the very bytes the door sent
              into the same pty. Both timed from the first byte to the last
              as a small C++ reader (tools/pty_reader.cpp) takes them off the
              master, so that neither start-up nor this script is measured.
              ratio: cat's time / the door's (goal >= 0.8), of the best
              rounds, of the medians, and within each round (cat right
              after the door) as quartiles over the rounds
  key_echo    a key typed at the answer prompt until its echo is back,
              against cat echoing on a raw pty. The door's median and ratio
              (goal: median under 1 ms)
  idle_cpu    the door's CPU time while it waits 10 s for the caller's key at
              the menu, in percent of one core (goal under 0.1 %)

Each runs twice: with the BIOS-style services (no configuration file, the
default) and with the kit's own driver (a configuration file saying "I").

With --pipe the caller's line is a pipe pair (fd:N,M) instead of the pty and
only log_output runs: the door's own work for the showing, nearly without
the pty's kernel cost that cat pays too (cat's figure is then a pipe's).

With --tcp the caller is a telnet client on a loopback TCP connection (the
door speaks telnet on it, LTLTELNET=ON), once with CP437 and once with
UTF-8 (LTLUTF8), and only log_output runs; cat writes the very bytes the
door sent into the door's end of the same connection (goal >= 0.8).

Usage: door_line.py BUILD_DIR [--rounds N] [--idle SECONDS] [--perf FILE] [--pipe | --tcp]
"""
import argparse
import datetime
import fcntl
import os
import pty
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "demo", "pcboard"))
import make_pcboard_sys  # noqa: E402

QUESTION_FILES = ["TV.DAT", "SPORTS.DAT", "GEOG.DAT", "HIST.DAT", "MUSIC.DAT"]
SEP = "*" * 79
PAGE = 23  # the log reader's page: 23 lines, then " Press a key "


def activity_log(size):
    """A log of about size bytes, as games and attacks write it."""
    names = ["ADA LOVELACE", "GRACE HOPPER", "ALAN TURING", "SYSOP"]
    lines, n, i = [], 0, 0
    while n < size:
        a, b = names[i % 4], names[(i + 1) % 4]
        day = datetime.date(2026, 1, 1) + datetime.timedelta(days=i % 365)
        for line in (SEP, f"{day:%A %B} {day.day}, {day.year}   {a} plays Brainbrawl!",
                     f"{a} attacked {b}!", f"{a} drained 25 points from {b}!", SEP):
            lines.append(line)
            n += len(line) + 2
        i += 1
    return ("\r\n".join(lines) + "\r\n").encode("cp437"), len(lines)


class Line:
    """The caller's end of a pty: bytes in, keys out."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        tty.setraw(self.master)
        self.path = os.ttyname(self.slave)
        self.got = bytearray()

    def read_until(self, text, timeout=60.0):
        end = time.monotonic() + timeout
        start = len(self.got)
        # Only the bytes that came since the last look are searched: a scan
        # of the whole pile at every read would time this script, not the door.
        seen_to = max(0, start - len(text))
        while (i := self.got.find(text, seen_to)) < 0:
            seen_to = max(0, len(self.got) - len(text) + 1)
            left = end - time.monotonic()
            if left <= 0:
                raise SystemExit(f"door_line: {text!r} never came; last bytes: {bytes(self.got[-300:])!r}")
            r, _, _ = select.select([self.master], [], [], left)
            if r:
                self.got += os.read(self.master, 1 << 16)
        i += len(text)
        seen = bytes(self.got[:i])
        del self.got[:i]
        return seen

    def send(self, data):
        os.write(self.master, data)

    def inherited(self):
        return []

    def close(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


class PipeLine(Line):
    """The caller on a pipe pair: keys into one, the door's bytes out of the
    other (1 MB of room, so that the door seldom waits for the reader)."""

    def __init__(self):
        self.keys_in, self.keys = os.pipe()
        self.master, self.slave = os.pipe()
        fcntl.fcntl(self.slave, getattr(fcntl, "F_SETPIPE_SZ", 1031), 1 << 20)
        self.path = f"fd:{self.keys_in},{self.slave}"
        self.got = bytearray()

    def send(self, data):
        os.write(self.keys, data)

    def inherited(self):
        return [self.keys_in, self.slave]

    def close(self):
        for fd in (self.keys_in, self.keys, self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


class TcpLine(Line):
    """The caller on a loopback TCP connection: the script holds both ends,
    the door gets the accepted one as fd:N (and cat writes into it)."""

    def __init__(self):
        with socket.socket() as listener:
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            self.caller = socket.create_connection(listener.getsockname())
            self.door_end, _ = listener.accept()
        self.master, self.slave = self.caller.fileno(), self.door_end.fileno()
        self.path = f"fd:{self.slave}"
        self.got = bytearray()

    def inherited(self):
        return [self.slave]

    def close(self):
        for s in (self.caller, self.door_end):
            s.close()


# The writer (the door, or cat) and the reader each on a core of its own, the
# same two for both: where the scheduler puts them otherwise moves the
# times of either by half.
CORES = sorted(os.sched_getaffinity(0))
WRITER_CORE = {CORES[-1]}
READER_CORE = {CORES[-2]} if len(CORES) > 1 else WRITER_CORE


def on_core(cores):
    return lambda: os.sched_setaffinity(0, cores)


def build_reader(work):
    """The caller's reader (bench/tools/pty_reader.cpp), built for this run."""
    exe = os.path.join(work, "pty_reader")
    cxx = os.environ.get("CXX") or shutil.which("c++") or shutil.which("g++") or "clang++"
    subprocess.run([cxx, "-O2", "-o", exe, os.path.join(HERE, "tools", "pty_reader.cpp")], check=True)
    return exe


def read_timed(reader, line, capture, start, end=b" Category? "):
    """Starts what writes (start()), reads the line with the C++ reader until
    end; the seconds from the first byte to the last, and the bytes."""
    r = subprocess.Popen([reader, str(line.master), end.decode("cp437"), capture], pass_fds=[line.master],
                         preexec_fn=on_core(READER_CORE),
                         stdout=subprocess.PIPE)
    time.sleep(0.05)  # the reader is waiting on the line before anything is sent
    start()
    out, _ = r.communicate(timeout=60)
    if r.returncode != 0:
        raise SystemExit("door_line: the reader failed")
    ns, _size = out.split()
    with open(capture, "rb") as f:
        return int(ns) / 1e9, f.read()


def echo_latency(line, keys):
    """Seconds from each key written to its echo read back."""
    out = []
    for k, echo in keys:
        t0 = time.perf_counter()
        line.send(k)
        got = b""
        while len(got) < len(echo):
            got += os.read(line.master, 64)
        out.append(time.perf_counter() - t0)
        if got != echo:
            raise SystemExit(f"door_line: echo of {k!r} was {got!r}")
    return out


def quartiles(xs):
    return statistics.quantiles(xs, n=4) if len(xs) > 1 else [xs[0]] * 3


def fmt_ms(qs):
    return " / ".join(f"{q * 1e3:.1f}" for q in qs)


def cpu_ns(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/schedstat") as f:
            total += int(f.read().split()[0])
    return total


def user_system_s(pid):
    """The door's user and system CPU seconds so far (clock ticks)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    tick = os.sysconf("SC_CLK_TCK")
    return int(fields[11]) / tick, int(fields[12]) / tick


def wakeups(pid, kind="voluntary"):
    with open(f"/proc/{pid}/status") as f:
        for row in f:
            if row.startswith(f"{kind}_ctxt_switches:"):
                return int(row.split()[1])
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--idle", type=float, default=10.0, help="seconds of the idle wait (default 10)")
    ap.add_argument("--pipe", action="store_true", help="the log over a pipe pair instead of the pty")
    ap.add_argument("--tcp", action="store_true", help="the log to a telnet caller on a TCP connection, "
                    "CP437 and UTF-8")
    ap.add_argument("--perf", metavar="FILE", help="record the door with perf while it shows the log, "
                    "into FILE.bios and FILE.own")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    door = os.path.join(build, "bin", "brainbrawl")
    if not os.access(door, os.X_OK):
        raise SystemExit("door_line: brainbrawl is not built")

    charsets = [("cp437", "OFF"), ("utf8", "ON")] if a.tcp else [("", None)]
    for label, config in (("bios", None), ("own", "I")):
        for name, utf8 in charsets:
            session(build, door, f"{label} {name}".strip(), config, a, utf8)


def session(build, door, label, config, a, utf8=None):
    work = tempfile.mkdtemp(prefix="bbbench-")
    line = echo_line = proc = None
    try:
        board = os.path.join(work, "pcb")
        src = os.path.join(SOURCE, "demo", "pcboard")
        subprocess.run([sys.executable, os.path.join(src, "build_demo.py"), "--src", src, "--out", board,
                        "--dir", board], check=True, stdout=subprocess.DEVNULL)
        now = datetime.datetime.now()
        with open(os.path.join(board, "PCBOARD.SYS"), "wb") as f:
            f.write(make_pcboard_sys.build("ADA LOVELACE", 2, "38400", "38400", 60, now, "Y"))
        game = os.path.join(work, "game")
        os.makedirs(game)
        for name in QUESTION_FILES:
            shutil.copy(os.path.join(build, "demo", "game", name), os.path.join(game, name))
        log, log_lines = activity_log(1 << 20)
        with open(os.path.join(game, "BRNBRWL.LOG"), "wb") as f:
            f.write(log)

        reader = build_reader(work)
        line = PipeLine() if a.pipe else TcpLine() if a.tcp else Line()
        env = dict(os.environ, LTLCOM1=line.path, TZ="UTC")
        env.pop("LTLCONSOLE", None)
        env.pop("LTLTELNET", None)
        if a.tcp:
            env.update(LTLTELNET="ON", LTLUTF8=utf8)
        cnf = "NONE"
        if config:
            cnf = os.path.join(work, "door.cnf")
            with open(cnf, "w") as f:
                f.write(config + "\r\n")
        proc = subprocess.Popen([door, cnf, board], cwd=game, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
                                pass_fds=line.inherited(),
                                preexec_fn=on_core(WRITER_CORE))
        line.read_until(b"Press any key")
        line.send(b"x")
        line.read_until(b"Do you want instructions (Y/n)? ")
        line.send(b"n")
        line.read_until(b"current score:")
        line.send(b"x")
        line.read_until(b" Category? ")

        # The log: every page's key typed ahead with the 8 that asks for it.
        pages = -(-log_lines // PAGE)
        door_s, door_cpu, cat_s, sent = [], [], [], b""
        capture = os.path.join(work, "sent")
        again = os.path.join(work, "again")
        perf = None
        if a.perf:
            perf = subprocess.Popen(["perf", "record", "-q", "-e", "cpu-clock", "-F", "10000", "--call-graph", "fp",
                                     "-o", f"{a.perf}.{label.replace(' ', '.')}",
                                     "-p", str(proc.pid)], stdout=subprocess.DEVNULL)
            time.sleep(1)
        us0 = user_system_s(proc.pid)
        sw0 = wakeups(proc.pid), wakeups(proc.pid, "nonvoluntary")
        for _ in range(a.rounds):
            c0 = cpu_ns(proc.pid)
            dt, sent = read_timed(reader, line, capture, lambda: line.send(b"8" + b"x" * pages))
            door_s.append(dt)
            door_cpu.append((cpu_ns(proc.pid) - c0) / 1e9)
            cat = []
            dt, copy = read_timed(reader, line, again,
                                  lambda: cat.append(subprocess.Popen(["cat", capture], stdout=line.slave,
                                                                     preexec_fn=on_core(WRITER_CORE))))
            cat[0].wait()
            if copy != sent:
                raise SystemExit("door_line: cat's bytes differ from the door's")
            cat_s.append(dt)
        if perf:
            perf.send_signal(signal.SIGINT)
            perf.wait()
        us1 = user_system_s(proc.pid)
        sw1 = wakeups(proc.pid), wakeups(proc.pid, "nonvoluntary")
        print(f"{label:10} log_output  switches per round: {(sw1[0] - sw0[0]) / a.rounds:.0f} voluntary, "
              f"{(sw1[1] - sw0[1]) / a.rounds:.0f} forced")
        user_ms, system_ms = ((b - a_) * 1e3 / a.rounds for a_, b in zip(us0, us1))
        d, c = min(door_s), min(cat_s)
        print(f"{label:10} log_output  {len(sent) / 1e6:.2f} MB, {pages} pages: door {d * 1e3:.1f} ms "
              f"({len(sent) / d / 1e6:.0f} MB/s), cat {c * 1e3:.1f} ms ({len(sent) / c / 1e6:.0f} MB/s), "
              f"ratio {c / d:.2f} ({'on a pipe pair, no goal' if a.pipe else 'goal >= 0.8'}); the door's own CPU {min(door_cpu) * 1e3:.1f} ms "
              f"(mean of the rounds: {user_ms:.1f} user, {system_ms:.1f} system)")
        # The best round alone hides rounds that wait: the spread shows them.
        dq, cq = quartiles(door_s), quartiles(cat_s)
        print(f"{label:10} log_output  quartiles (ms): door {fmt_ms(dq)} (slowest {max(door_s) * 1e3:.1f}), "
              f"cat {fmt_ms(cq)} (slowest {max(cat_s) * 1e3:.1f}); ratio of the medians {cq[1] / dq[1]:.2f}")
        # Each round's cat runs right after its door: the ratio within a
        # round sees the same minute of a noisy machine, which the best and
        # the medians of the two columns may not.
        rq = quartiles([c_ / d_ for c_, d_ in zip(cat_s, door_s)])
        print(f"{label:10} log_output  ratio within a round: quartiles {rq[0]:.2f} / {rq[1]:.2f} / {rq[2]:.2f}")

        if a.pipe or a.tcp:
            return
        # Idle at the menu: the door waits in its key wait for the caller.
        time.sleep(0.5)
        c0, w0, t0 = cpu_ns(proc.pid), wakeups(proc.pid), time.monotonic()
        time.sleep(a.idle)
        c1, w1, t1 = cpu_ns(proc.pid), wakeups(proc.pid), time.monotonic()
        pct = 100.0 * (c1 - c0) / 1e9 / (t1 - t0)
        print(f"{label:10} idle_cpu    {t1 - t0:.1f} s waiting: {(c1 - c0) / 1e6:.2f} ms of CPU, {pct:.4f} % of a core, "
              f"{(w1 - w0) / (t1 - t0):.1f} wake-ups/s (goal < 0.1 %)")

        # Keys at the answer prompt, and cat echoing on a raw pty of its own.
        line.send(b"1")
        line.read_until(b"be sure to INCLUDE any special characters that are displayed.\r\n")
        line.read_until(b"\x1b[0;37;40m")
        keys = [(b"a", b"a"), (b"\b", b"\b \b")] * (50 * a.rounds)
        door_keys = echo_latency(line, keys)
        echo_line = Line()
        cat = subprocess.Popen(["cat"], stdin=echo_line.slave, stdout=echo_line.slave)
        tty.setraw(echo_line.slave)
        cat_keys = echo_latency(echo_line, [(k, k) for k, _ in keys])
        cat.kill()
        cat.wait()
        dm, cm = statistics.median(door_keys), statistics.median(cat_keys)
        p90 = sorted(door_keys)[int(len(door_keys) * 0.9)]
        print(f"{label:10} key_echo    {len(keys)} keys: door median {dm * 1e3:.3f} ms (90th {p90 * 1e3:.3f} ms), "
              f"cat median {cm * 1e3:.3f} ms, ratio {cm / dm:.2f} (goal: median < 1 ms)")
    finally:
        # The caller hangs up first: a door told to stop would wait for a
        # reader of its log-off screen that never comes.
        for l in (line, echo_line):
            if l:
                l.close()
        if proc and proc.poll() is None:
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(timeout=40)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
