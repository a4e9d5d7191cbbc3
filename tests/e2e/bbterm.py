"""Helpers for end-to-end tests: the built programs in a real terminal
(tmux) or on a pty the test holds as the caller's line."""
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import uuid

BIN = os.environ.get("BB_BIN", "")
BUILD = os.environ.get("BB_BUILD", "")
SOURCE = os.environ.get("BB_SOURCE", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
SANITIZED = os.environ.get("BB_SANITIZE", "0") in ("1", "ON", "TRUE", "true")
# The day the suite stands on ("2031-07-01 23:59:30"): every program a test
# starts without a date of its own runs under libfaketime from that moment,
# so a run can show that nothing depends on today. Unset: the real clock.
CLOCK = os.environ.get("BB_CLOCK", "")

FAKETIME_LIB = next((p for p in (
    "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
    "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
) if os.path.exists(p)), None)


def _sweep_faketime_leftovers():
    """libfaketime leaves a shared-memory clock and a semaphore in /dev/shm
    for every faked program and never removes them; a later program that
    gets a leftover's process id then fails to start. Those of processes
    that are gone are removed."""
    try:
        names = os.listdir("/dev/shm")
    except OSError:
        return
    for name in names:
        for prefix in ("faketime_shm_", "sem.faketime_sem_"):
            if not name.startswith(prefix):
                continue
            pid = name[len(prefix):]
            if pid.isdigit() and not os.path.exists(f"/proc/{pid}"):
                try:
                    os.unlink(os.path.join("/dev/shm", name))
                except OSError:
                    pass


_sweep_faketime_leftovers()


def read_ready(fd, timeout):
    """What the other end of a line sent within the time: the bytes, b""
    when it is closed (EOF or EIO), None when nothing came."""
    r, _, _ = select.select([fd], [], [], timeout)
    if not r:
        return None
    try:
        return os.read(fd, 65536)
    except OSError:
        return b""


def program(name):
    return os.path.join(BIN, name)


def faketime_env(when, env=None):
    """Environment that makes the program's clock start at `when`
    ("2026-12-22 10:00:00") and run on from there."""
    env = dict(os.environ if env is None else env)
    if FAKETIME_LIB is None:
        raise RuntimeError("libfaketime is not installed")
    env["LD_PRELOAD"] = FAKETIME_LIB
    env["FAKETIME"] = "@" + when
    env["FAKETIME_DONT_RESET"] = "1"
    env["FAKETIME_DONT_FAKE_MONOTONIC"] = "1"
    # no shared-memory clock between processes where the library knows the
    # setting (0.9.10 does not, hence the sweep above)
    env["FAKETIME_DISABLE_SHM"] = "1"
    # the sanitizer runtime wants to be first; faketime only wraps libc calls
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0:detect_leaks=0"
    return env


def clocked_env(env=None):
    """env (default: ours) for a program the test starts; under BB_CLOCK
    unless the test fakes the program's clock itself."""
    env = dict(os.environ if env is None else env)
    if CLOCK and "FAKETIME" not in env:
        env = faketime_env(CLOCK, env)
    return env


def real6(v):
    """The player file's 6-byte real, for whole numbers."""
    if v == 0:
        return bytes(6)
    sign, v = (0x80, -v) if v < 0 else (0, v)
    e = v.bit_length() - 1
    mantissa = ((v - (1 << e)) << 39) >> e
    b = bytearray([e + 129]) + mantissa.to_bytes(5, "little")
    b[5] |= sign
    return bytes(b)


def pstring(text, capacity):
    raw = text.encode("cp437")[:capacity]
    return bytes([len(raw)]) + raw + bytes(capacity - len(raw))


def make_board(out_dir):
    """A fresh demo board (PCBOARD.DAT, USERS, log-off screens) in out_dir,
    built from its sources: the build's own copy is shared by every test.
    Its PCBOARD.DAT names out_dir itself, so no drive needs mapping.
    Keep out_dir short: the door cuts its system directory's file names to
    50 characters."""
    src = os.path.join(SOURCE, "demo", "pcboard")
    subprocess.run([sys.executable, os.path.join(src, "build_demo.py"), "--src", src, "--out", out_dir,
                    "--dir", os.path.abspath(out_dir)], check=True, stdout=subprocess.DEVNULL)
    return out_dir


def workdir(prefix="bb-"):
    return tempfile.mkdtemp(prefix=prefix)


class Tmux:
    """One program in its own tmux server and window of the given size."""

    def __init__(self, argv, cwd=None, env=None, width=80, height=25):
        self.sock = "bb-" + uuid.uuid4().hex[:10]
        self.done_file = os.path.join(tempfile.mkdtemp(prefix="bbtmux-"), "rc")
        if CLOCK and "FAKETIME" not in (os.environ if env is None else env):
            # The first image under libfaketime owns its clock segment, and
            # so does every fork of it: a script's subshell that exits
            # removes the segment under the program. A shell that only execs
            # is that first image, and is gone without removing anything.
            argv = ["sh", "-c", 'exec "$@"', "sh", *argv]
        env = clocked_env(env)
        # Only the program gets the given environment: tmux itself must not
        # run under libfaketime or the sanitizers' settings.
        base = dict(os.environ)
        base.pop("LD_PRELOAD", None)
        unset = [k for k in base if k not in env]
        assigns = [f"{k}={v}" for k, v in env.items() if base.get(k) != v]
        prefix = ["env"] + [f"-u{k}" for k in unset] + assigns
        cmd = " ".join(_quote(a) for a in prefix + list(argv))
        # the pane runs a shell line that records the exit status
        line = f"{cmd}; echo $? > {_quote(self.done_file)}; sleep 600"
        self._tmux("-f", "/dev/null", "new-session", "-d", "-x", str(width), "-y", str(height),
                   "-c", cwd or os.getcwd(), "sh", "-c", line, env=base)
        self._tmux("set-option", "-g", "status", "off")
        self._tmux("set-option", "-g", "remain-on-exit", "on")

    def _tmux(self, *args, env=None, check=True):
        return subprocess.run(["tmux", "-L", self.sock, *args], env=env, check=check,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def send(self, *keys):
        """tmux key names: "Enter", "F10", "C-c", "Escape", or literal text with literal=True."""
        self._tmux("send-keys", *keys)

    def type(self, text):
        self._tmux("send-keys", "-l", text)

    def send_raw(self, data: bytes):
        """Bytes straight to the pane's input (mouse reports, escapes)."""
        self._tmux("send-keys", "-H", *[f"{b:02x}" for b in data])

    def resize(self, width, height):
        """The window changes size, as when the sysop drags its corner."""
        self._tmux("resize-window", "-x", str(width), "-y", str(height))

    def screen(self, colors=False):
        args = ["capture-pane", "-p", "-N"]
        if colors:
            args.append("-e")
        return self._tmux(*args).stdout

    def lines(self):
        return self.screen().split("\n")

    def wait_for(self, text, timeout=20.0):
        end = time.time() + timeout
        while time.time() < end:
            s = self.screen()
            if text in s:
                return s
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for {text!r}; screen:\n{self.screen()}")

    def cursor(self):
        """(column, row) of the cursor, from 0."""
        out = self._tmux("display-message", "-p", "#{cursor_x},#{cursor_y}").stdout
        x, y = out.strip().split(",")
        return int(x), int(y)

    def wait_for_cursor(self, col, row, timeout=20.0):
        end = time.time() + timeout
        while time.time() < end:
            if self.cursor() == (col, row):
                return
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for the cursor at {(col, row)}, it is at {self.cursor()}")

    def ended(self):
        """Whether the program has ended (its exit code is written)."""
        try:
            with open(self.done_file) as f:
                return bool(f.read().strip())
        except OSError:
            return False

    def exit_code(self, timeout=20.0):
        end = time.time() + timeout
        while time.time() < end:
            if os.path.exists(self.done_file):
                with open(self.done_file) as f:
                    s = f.read().strip()
                if s:
                    return int(s)
            time.sleep(0.05)
        raise AssertionError(f"program did not end; screen:\n{self.screen()}")

    def close(self):
        self._tmux("kill-server", check=False)
        shutil.rmtree(os.path.dirname(self.done_file), ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def _quote(s):
    return "'" + str(s).replace("'", "'\\''") + "'"
