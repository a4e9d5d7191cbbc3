"""Helpers for the many-node tests: a shared door directory with question
files of known answers, nodes with their own PCBoard files, doors called
by a remote caller the test plays on a pty or a socket (or as the sysop's
local call in tmux), brainmaint driven in tmux, and the player file and
activity log read back."""
import datetime
import os
import random
import re
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbterm  # noqa: E402

sys.path.insert(0, os.path.join(bbterm.SOURCE, "demo", "pcboard"))
import make_pcboard_sys  # noqa: E402

TODAY = "2026-12-22 10:00:00"  # a Tuesday
TODAY_DATE = (2026, 12, 22)
CATEGORIES = [("1", "TV.DAT", "TV"), ("2", "SPORTS.DAT", "SP"), ("3", "GEOG.DAT", "GE"),
              ("4", "HIST.DAT", "HI"), ("5", "MUSIC.DAT", "MU")]
QUESTION_RE = re.compile(r"STRESS QUESTION ([A-Z]{2}\d\d): TYPE (\1)")
RECORD = 42
SEPARATOR = "*" * 79
# Load makes the programs slow to answer; a prompt that never comes is still a failure.
WAIT = float(os.environ.get("BB_WAIT", "90"))


def env_int(name, default):
    try:
        return int(os.environ.get(name, ""))
    except ValueError:
        return default


# --- records ----------------------------------------------------------------

def real6_value(b):
    if b[0] == 0:
        return 0.0
    mantissa = int.from_bytes(b[1:6], "little") & ((1 << 39) - 1)
    v = (1 + mantissa / (1 << 39)) * 2.0 ** (b[0] - 129)
    return -v if b[5] & 0x80 else v


def player(name, score, date=(2026, 12, 21), dow=1, level=0, pad=True):
    text = name.ljust(25) if pad else name
    return (bbterm.pstring(text, 25) + bbterm.real6(score) +
            struct.pack("<HHHHh", date[0], date[1], date[2], dow, level))


class Player:
    __slots__ = ("name", "score", "date", "dow", "level", "raw")

    def __init__(self, raw):
        self.raw = raw
        self.name = raw[1:1 + min(raw[0], 25)].decode("cp437")
        self.score = real6_value(raw[26:32])
        y, m, d, self.dow, self.level = struct.unpack("<HHHHh", raw[32:42])
        self.date = (y, m, d)

    @property
    def key(self):
        return self.name.rstrip()

    def __repr__(self):
        return f"Player({self.name!r}, {self.score}, {self.date}, level {self.level})"


def read_players(path):
    """(records, whole): every whole record, and whether the file holds nothing else."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return [], True
    n = len(data) // RECORD
    return [Player(data[i * RECORD:(i + 1) * RECORD]) for i in range(n)], len(data) % RECORD == 0


def stale_temporaries(directory):
    """Replacement files a crash leaves behind: the door's and brainmaint's."""
    return sorted(n for n in os.listdir(directory)
                  if n.upper().startswith("BRNBPLYR.DAT.") or n.upper() == "TBRBPLYR.DAT")


# --- the door directory -----------------------------------------------------

def question_text(cat):
    """51 questions (the game asks records 0 to 50), each naming its answer."""
    lines = [f"# {cat}: the answer is in the question"]
    for i in range(51):
        code = f"{cat}{i:02d}"
        lines.append(f"STRESS QUESTION {code}: TYPE {code} | {code}")
    return "\n".join(lines) + "\n"


def make_question_files(directory):
    for _, dat, cat in CATEGORIES:
        src = os.path.join(directory, f"{cat}.txt")
        with open(src, "w", encoding="utf-8") as f:
            f.write(question_text(cat))
        subprocess.run([bbterm.program("brainq"), "--strict", "import-questions", src, os.path.join(directory, dat)],
                       check=True, stdout=subprocess.DEVNULL)
        os.remove(src)


def faked_env(extra=None):
    env = bbterm.faketime_env(TODAY)
    env["TZ"] = "UTC"
    env.pop("EXTCONF", None)
    env.update(extra or {})
    return env


def start_tmux(argv, cwd, env, pidfile, fsize=None, xfsz_ignored=True):
    """argv in its own tmux; the program's pid lands in pidfile. With fsize,
    no file can grow past that many bytes: a write beyond fails part-way, as
    on a full disk (SIGXFSZ ignored, so the write reports EFBIG, unless
    xfsz_ignored is false)."""
    shell = 'echo $$ > "$0"; exec "$@"'
    if fsize is not None:
        if xfsz_ignored:
            shell = 'echo $$ > "$0"; trap "" XFSZ; exec "$@"'
        argv = ["prlimit", f"--fsize={fsize}:{fsize}", *argv]
    line = ["sh", "-c", shell, pidfile, *argv]
    for attempt in range(5):
        try:
            return bbterm.Tmux(line, cwd=cwd, env=env)
        except subprocess.CalledProcessError:  # a tmux server that never came up
            if attempt == 4:
                raise
            time.sleep(0.2 + random.random() * 0.3)


def read_pid(pidfile, timeout=WAIT):
    end = time.time() + timeout
    while time.time() < end:
        try:
            with open(pidfile) as f:
                return int(f.read().strip())
        except (OSError, ValueError):
            time.sleep(0.02)
    raise AssertionError(f"no pid in {pidfile}")


class Session:
    """One program in tmux: the screen read back, keys typed."""

    def __init__(self, term, pidfile):
        self.term = term
        self.pidfile = pidfile
        self._pid = None

    @property
    def pid(self):
        if self._pid is None:
            self._pid = read_pid(self.pidfile)
        return self._pid

    def screen(self):
        return self.term.screen()

    def wait(self, *texts, timeout=WAIT):
        """The screen once one of the texts is on it."""
        end = time.time() + timeout
        while time.time() < end:
            s = self.term.screen()
            if any(t in s for t in texts):
                return s
            if self.ended():
                s = self.term.screen()
                if any(t in s for t in texts):
                    return s
                raise AssertionError(f"ended before {texts!r}; screen:\n{s}")
            time.sleep(0.04)
        raise AssertionError(f"timed out waiting for {texts!r}; screen:\n{self.term.screen()}")

    def wait_re(self, pattern, timeout=WAIT):
        end = time.time() + timeout
        while time.time() < end:
            s = self.term.screen()
            m = re.search(pattern, s)
            if m:
                return m, s
            if self.ended():
                raise AssertionError(f"ended before {pattern!r}; screen:\n{s}")
            time.sleep(0.04)
        raise AssertionError(f"timed out waiting for {pattern!r}; screen:\n{self.term.screen()}")

    def key(self, k):
        self.term.send(k)

    def key_soon(self, k):
        """Sends the key without waiting for tmux: the caller watches what
        the key starts meanwhile, then waits on the returned process."""
        return subprocess.Popen(["tmux", "-L", self.term.sock, "send-keys", k],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def line(self, text):
        if text:
            self.term.type(text)
        self.term.send("Enter")

    def ended(self):
        return self.term.ended()

    def exit_code(self, timeout=WAIT):
        return self.term.exit_code(timeout=timeout)

    def kill(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def close(self):
        self.term.close()


# The nodes' lines, in turn: the caller on a pty or on a socket handed over
# as fd:N, with the kit's BIOS-mode or interrupt-mode driver.
LINES = [("pty", "NONE"), ("socket", "INTERRUPT"), ("pty", "INTERRUPT"), ("socket", "NONE")]
SPEEDS = ["2400", "9600", "14400", "28800", "38400"]


class Node:
    """One BBS node: its own PCBoard system directory (PCBOARD.DAT, USERS,
    caller log) and PCBOARD.SYS, the shared door directory as its current
    directory. Node n has COM port (n - 1) % 3 + 1, a connect speed and a
    kind of line of its own (LINES); `remote_call` puts a caller on that
    line, `call` makes the sysop's console call (speed "Local") in tmux."""

    def __init__(self, number, root, door_dir):
        self.number = number
        self.board = bbterm.make_board(os.path.join(root, f"n{number:02d}"))
        self.door_dir = door_dir
        self.pidfile = os.path.join(self.board, "door.pid")
        self.port = (number - 1) % 3 + 1
        self.line, self.mode = LINES[(number - 1) % len(LINES)]
        self.speed = SPEEDS[(number - 1) % len(SPEEDS)]
        dat = os.path.join(self.board, "PCBOARD.DAT")
        with open(dat, "rb") as f:
            lines = f.read().split(b"\r\n")
        lines[51] = b"COM%d" % self.port
        with open(dat, "wb") as f:
            f.write(b"\r\n".join(lines))
        self.config = "NONE"
        if self.mode != "NONE":
            self.config = f"NODE{number:02d}.CNF"
            with open(os.path.join(door_dir, self.config), "w") as f:
                f.write(self.mode + "\r\n")

    def write_pcboard_sys(self, caller, speed, opening):
        sysfile = make_pcboard_sys.build(caller, 2, speed, opening, 60, datetime.datetime(2026, 12, 22, 10, 0), "Y")
        with open(os.path.join(self.board, "PCBOARD.SYS"), "wb") as f:
            f.write(sysfile)

    def call(self, caller, fsize=None, env=None, xfsz_ignored=True):
        self.write_pcboard_sys(caller, "Local", "9600")
        if os.path.exists(self.pidfile):
            os.remove(self.pidfile)
        term = start_tmux([bbterm.program("brainbrawl"), "NONE", self.board], self.door_dir, faked_env(env),
                          self.pidfile, fsize, xfsz_ignored)
        return Door(term, self.pidfile)

    def remote_call(self, caller, env=None):
        """The caller on the node's line, the door with no local screen."""
        self.write_pcboard_sys(caller, self.speed, "38400")
        # No grace for a lost carrier and no modem's guard time at the
        # hang-up, unless the test gives its own: the nodes' tests are about
        # the files, and would wait them out at every call's end.
        env = faked_env({"LTLGRACE": "0", "LTLHANGUP": "0", **(env or {})})
        for k in ("LTLCOM1", "LTLCOM2", "LTLCOM3", "LTLCONSOLE", "LTLTELNET"):
            env.pop(k, None)
        keep = []  # the door's ends, closed here once it has them
        kw = {}
        if self.line == "pty":
            ours, slave = os.openpty()
            # The slave stays open on our side too: a pty master whose slave
            # nobody holds reads nothing but EIO.
            env[f"LTLCOM{self.port}"] = os.ttyname(slave)
            closers = [ours, slave]
        else:
            mine, theirs = socket.socketpair()
            env[f"LTLCOM{self.port}"] = f"fd:{theirs.fileno()}"
            kw["pass_fds"] = (theirs.fileno(),)
            keep.append(theirs)
            ours = os.dup(mine.fileno())
            mine.close()
            closers = [ours]
        err = open(os.path.join(self.board, "stderr.txt"), "ab")
        try:
            proc = subprocess.Popen([bbterm.program("brainbrawl"), self.config, self.board], cwd=self.door_dir,
                                    env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
                                    start_new_session=True, **kw)
        finally:
            err.close()
            for k in keep:
                k.close()
        return RemoteDoor(proc, CallerLine(ours), closers)

    def caller_log_lines(self):
        """The node's caller log: lines of exactly 62 characters and CR LF, or None when it has none."""
        path = os.path.join(self.board, "CALLER")
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()


class Door(Session):
    """A call of the door, driven as the caller would at the local keyboard."""

    def __init__(self, term, pidfile):
        super().__init__(term, pidfile)
        self.rights = 0
        self.attacks = []  # (typed name, outcome): "drained" or "failed"

    def answer_wanted(self):
        """Once the question is shown: until the line input has begun, as a
        key typed ahead of it is swallowed."""
        time.sleep(0.03)  # the masked answer is drawn just before the line input starts

    def welcome(self):
        self.wait("Press any key")
        self.key("x")

    def to_menu(self, new_player):
        if new_player:
            self.wait("Do you want instructions (Y/n)? ")
            self.key("n")
        self.wait("current score:")
        self.key("x")
        self.wait(" Category? ")

    def question(self, right, category=None, give_up=True):
        """At the menu: one question of a category, answered right or wrong.
        A right answer goes on to the menu; a wrong one ends the game, or
        with give_up false stays at the offer of another guess."""
        category = category or random.choice("123456")
        self.key(category)
        m, _ = self.wait_re(QUESTION_RE.pattern + r"\s*\n\s*\n\s*\*\*NN")
        self.answer_wanted()
        if right:
            self.line(m.group(2).lower())
            self.wait("Right on! You just got 10 points!")
            self.rights += 1
            self.wait("Press any key")
            self.key("x")
            self.wait("Care to try for another (Y/n)? ")
            self.key("y")
            self.wait(" Category? ")
        else:
            self.line("WRONG")
            self.wait("Want to guess again (Y/n)?")
            if give_up:
                self.key("n")

    def attack(self, target):
        self.key("7")
        self.wait("Enter partial or full name of player to attack (?=list): ")
        self.line(target.lower())
        self.wait("Let's see if your attack is successful... Press a key")
        self.key("x")
        s = self.wait("Victory! You have just drained", "You beat the odds!", "Nope, you couldn't cut it...")
        outcome = "failed" if "Nope, you couldn't cut it..." in s else "drained"
        self.wait("Press any key")
        self.key("x")
        self.wait(" Category? ")
        self.attacks.append((target, outcome))
        return outcome

    def read_log(self):
        """Menu item 8: every page of the activity log, back to the menu.
        Another node may append a line that looks like the page just shown
        (a separator), so a page that stays the same gets another key; a
        key too many is refused harmlessly at the menu."""
        self.key("8")
        s = self.wait(" Press a key ")  # the log holds this game's start line at least
        while True:
            if " Press a key " not in s:
                return
            self.key("x")
            end = time.time() + 1.0
            while self.screen() == s and time.time() < end:
                time.sleep(0.02)
            s = self.wait(" Press a key ", " Category? ")

    def finish(self, scoreboard):
        """From the end of the game to the door's exit; the Top 20 rows when shown."""
        self.wait("Would you like to check the scoreboard (Y/n)? ")
        self.key("y" if scoreboard else "n")
        rows = None
        if scoreboard:
            # The title may have scrolled away above the status rows: the
            # list's own prompt says it is all there.
            s = self.wait("                                 Press any key")
            rows = [ln for ln in s.split("\n") if ln.startswith(" " * 21) and ln.strip() and
                    "Top 20" not in ln and "Press any key" not in ln]
            self.key("x")
        self.wait("Thanks for using BRAINBRAWL!")
        code = self.exit_code()
        return code, rows


ESCAPE = re.compile(rb"\x1b(?:\[[0-?]*[ -/]*[@-~]|[@-Z\\-_])")


class CallerLine:
    """The caller's end of a line: every byte the door sent (`got`), and the
    same as text (`text`: CP437, the ANSI sequences and CRs left out) for
    finding what the caller reads. Waits read on from the last match."""

    def __init__(self, fd):
        self.fd = fd
        self.got = bytearray()
        self.text = []        # characters
        self.ends = []        # for each character, the offset in `got` just after it
        self.pending = 0      # offset in `got` of what is not text yet (a sequence cut off)
        self.mark = 0         # in `text`
        self.closed = False

    def _convert(self):
        data = bytes(self.got[self.pending:])
        at = 0
        while at < len(data):
            if data[at] == 0x1B:
                m = ESCAPE.match(data, at)
                if not m:
                    if len(data) - at < 32 and not re.search(rb"[@-~]", data[at + 2:]):
                        break  # the rest of it is still on its way
                    at += 1
                    continue
                at = m.end()
                continue
            if data[at] != 0x0D:
                self.text.append(bytes([data[at]]).decode("cp437"))
                self.ends.append(self.pending + at + 1)
            at += 1
        self.pending += at

    def read_some(self, timeout):
        """False when nothing came within the time."""
        if self.closed:
            time.sleep(timeout)
            return False
        data = bbterm.read_ready(self.fd, timeout)
        if data is None:
            return False
        if not data:
            self.closed = True
            return False
        self.got += data
        self._convert()
        return True

    def unread(self):
        return "".join(self.text[self.mark:])

    def take(self, length):
        """The next `length` characters of text, read."""
        piece = "".join(self.text[self.mark:self.mark + length])
        self.mark += length
        return piece

    def raw_mark(self):
        return self.ends[self.mark - 1] if self.mark else 0

    def send(self, data):
        os.write(self.fd, data)


class RemoteDoor(Door):
    """A door with the test as its remote caller: what the caller receives is
    read from the line, keys go down the line."""

    KEYS = {"Enter": b"\r", "Escape": b"\x1b", "BSpace": b"\x08"}

    def __init__(self, proc, line, fds):
        Door.__init__(self, None, None)
        self.proc = proc
        self.caller = line
        self._pid = proc.pid
        self.fds = fds

    def screen(self):
        return self.caller.unread()

    def ended(self):
        return self.proc.poll() is not None

    def _wait(self, find, what, timeout):
        end = time.time() + timeout
        quiet_after_end = 0
        while True:
            found = find(self.caller.unread())
            if found is not None:
                return found
            left = end - time.time()
            if left <= 0:
                raise AssertionError(f"timed out waiting for {what!r}; the caller got:\n{self._tail()}")
            if not self.caller.read_some(min(left, 0.2)) and (self.ended() or self.caller.closed):
                quiet_after_end += 1
                if quiet_after_end >= 3:
                    raise AssertionError(f"ended before {what!r}; the caller got:\n{self._tail()}")

    def _tail(self):
        return "".join(self.caller.text[-1500:])

    def wait(self, *texts, timeout=WAIT):
        """What the caller read from the last match up to and including the
        first of the texts to come."""
        def find(unread):
            hits = [(unread.find(t), t) for t in texts if t in unread]
            if not hits:
                return None
            at, t = min(hits)
            return self.caller.take(at + len(t))
        return self._wait(find, texts, timeout)

    def wait_re(self, pattern, timeout=WAIT):
        rx = re.compile(pattern)

        def find(unread):
            m = rx.search(unread)
            if not m:
                return None
            return m, self.caller.take(m.end())
        return self._wait(find, pattern, timeout)

    def wait_bytes(self, data, timeout=WAIT):
        """Until the caller has received `data` after the last match, as sent."""
        def find(_):
            at = self.caller.got.find(data, self.caller.raw_mark())
            return True if at >= 0 else None
        return self._wait(find, data, timeout)

    def answer_wanted(self):
        # The line input begins in the default colour.
        self.wait_bytes(b"\x1b[0;37;40m")

    def key(self, k):
        self.caller.send(self.KEYS.get(k, k.encode("cp437")))

    def key_soon(self, k):
        self.key(k)

        class Sent:
            def wait(self):
                return 0
        return Sent()

    def line(self, text):
        self.caller.send(text.encode("cp437") + b"\r")

    def read_log(self):
        """Menu item 8: every page of the activity log, back to the menu."""
        self.key("8")
        while self.wait(" Press a key ", " Category? ").endswith(" Press a key "):
            self.key("x")

    def exit_code(self, timeout=WAIT):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the door did not end; the caller got:\n{self._tail()}")

    def kill(self):
        try:
            self.proc.kill()
        except ProcessLookupError:
            pass

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        for fd in self.fds:
            try:
                os.close(fd)
            except OSError:
                pass
        self.fds = []


class Maint(Session):
    """brainmaint in the door directory."""

    @classmethod
    def start(cls, door_dir, pidfile, fsize=None):
        term = start_tmux([bbterm.program("brainmaint")], door_dir, faked_env(), pidfile, fsize)
        return cls(term, pidfile)

    def menu(self):
        m, _ = self.wait_re(r" (\d+) User Records on File ")
        self.wait(" 5 - Exit")
        return int(m.group(1))

    def add(self, name, score, level):
        self.key("1")
        self.wait(" Player name: ")
        self.line(name)
        self.wait("       score: ")
        self.line(str(score))
        self.wait("       level: ")
        self.line(str(level))

    def delete_record(self, number):
        """The name brainmaint says it deletes."""
        self.key("3")
        self.wait("Delete by?")
        self.key("2")
        self.wait("Record # to delete? ")
        self.line(str(number))
        s = self.wait(" Press a key ")
        m = re.search(r"Deleting (.*)", s)
        self.key("x")
        return m.group(1).rstrip() if m else None

    def delete_before(self, mmddyy):
        self.key("3")
        self.wait("Delete by?")
        self.key("1")
        self.wait("Enter date (MMDDYY): ")
        self.line(mmddyy)
        self.wait(" Press a key ")
        self.key("x")

    def quit(self):
        self.key("5")
        return self.exit_code()


# --- the activity log -------------------------------------------------------

LOG_KINDS = [
    ("separator", re.compile(r"^\*{79}$")),
    ("start", re.compile(r"^Tuesday December 22, 2026   (.+) plays Brainbrawl!$")),
    ("drained", re.compile(r"^(.+) drained 25 points from (.+)!$")),
    ("failed", re.compile(r"^(.+)'S attack failed!$")),
    ("attack", re.compile(r"^(.+) attacked (.+)!$")),
]


def read_log(path):
    """[(kind, groups)] for every line; a line of no known kind, or a last
    line without CR LF, is ("torn", text)."""
    with open(path, "rb") as f:
        data = f.read()
    parts = data.split(b"\r\n")
    out = []
    for i, raw in enumerate(parts):
        if i == len(parts) - 1:
            if raw:
                out.append(("torn", raw))
            break
        text = raw.decode("cp437")
        for kind, rx in LOG_KINDS:
            m = rx.match(text)
            if m and "\n" not in text and "\r" not in text:
                out.append((kind, m.groups()))
                break
        else:
            out.append(("torn", raw))
    return out


def run_threads(jobs):
    """Runs each callable in its own thread; the errors of all of them."""
    errors = []
    lock = threading.Lock()

    def guard(fn, name):
        try:
            fn()
        except BaseException as e:  # noqa: BLE001 - every failure is reported
            import traceback
            with lock:
                errors.append(f"{name}: {e}\n{traceback.format_exc()}")

    threads = [threading.Thread(target=guard, args=(fn, name), daemon=True) for name, fn in jobs]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return errors
