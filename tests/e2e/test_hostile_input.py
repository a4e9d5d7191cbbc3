"""Names a hostile caller chose, end to end. Callers whose names hold control
bytes, CR LF, Ctrl-Z, macro tokens and telnet's IAC come from PCBOARD.SYS
(with hostile towns in their USERS records), DOOR32.SYS on a telnet socket
and DOOR.SYS on standard I/O, and play on the nodes of one board; the node
status file holds more of them. Then a watcher on a pty (the sysop's console
in tmux beside it) lists the nodes, gets a chat request, lists the players
to attack, reads the activity log and the Top 20. Nothing but the door's own
colour sequences reaches the watcher, every log line is whole and of a kind
the door writes, and no token inside a name is expanded.
BB_HOSTILE_CALLERS sets how many hostile callers play (more in make stress);
BB_STRESS_SEED repeats a run. A second test plays "Ada Lovelace", "ada
lovelace" and "Ada  Lovelace" from three kinds of drop file: one player; a
third a UTF-8 name."""
import os
import random
import re
import shutil
import socket
import subprocess
import sys
import threading
import tty
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbnodes  # noqa: E402
import bbterm  # noqa: E402

CALLERS = max(9, bbnodes.env_int("BB_HOSTILE_CALLERS", 9))
AT_ONCE = 3
SEED = bbnodes.env_int("BB_STRESS_SEED", random.randrange(1 << 30))
IAC, SB, SE, WILL, WONT = 255, 250, 240, 251, 252
TTYPE = 24
WATCHER_NODE = 9
PHONE = b"555-0199"
CALLER_PHONE = b"555-0100"
HOSTILE_TOWN = b"\x1b]0;TOWN\x07@HOMEPHONE@\r\n\x1a"
# Each kind of hostile name: terminal commands (clear, title and bell, a
# cursor report the terminal would answer), forged log lines, the end of a
# text file, macro tokens, telnet commands, and every control byte.
KINDS = [
    b"Mal\x1b[2J\x1b]0;PWN\x07\x1b[6nory",
    b"Eve\r\nMALLORY drained 25",
    b"Zed\x1aZED\x1a trail",
    b"@HOMEPHONE@ $NAME$ @USER@",
    b"Iac\xff\xfb\x01\xff\xfd\x18Man",
] + [b"Ctl%02X" % lo + bytes(range(lo, lo + 8)) + b"Ctl" for lo in (0, 8, 16, 24)] + [b"Del\x7f\x7fIac\xff\xffEnd"]
SOURCES = ["PCBOARD.SYS", "DOOR32.SYS", "DOOR.SYS"]
# The door's own sequences: colours, the screen clear and the line erase.
DOOR_SEQUENCE = re.compile(rb"\x1b\[(?:[0-9]{1,2}(?:;[0-9]{1,2})*)?m|\x1b\[2J|\x1b\[H|\x1b\[K")


def name_form(b):
    """PCBoard's form of a name, as the door makes it."""
    spaced = bytes(32 if c < 32 or c in (127, 255) else c - 32 if 97 <= c <= 122 else c for c in b)
    return b" ".join(w for w in spaced.split(b" ") if w)


def controls_in(data):
    return sorted({c for c in data if c < 32 or c in (127, 255)})


def hostile_names(count, rng):
    names = list(KINDS)
    pieces = [b"\x1b[2J", b"\x1b]0;X\x07", b"\r\n", b"\x1a", b"\xff\xfb\x01", b"@CITY@", b"$SYSOP$", b"@HOMEPHONE@"]
    while len(names) < count:
        n = bytearray(rng.choice(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ") for _ in range(2))
        while len(n) < 20:
            r = rng.random()
            if r < 0.3:
                n += rng.choice(pieces)
            elif r < 0.5:
                n.append(rng.choice(list(range(32)) + [127, 255]))
            else:
                n.append(rng.choice(b"abcdefghijklmnopqrstuvwxyz  "))
        names.append(bytes(n[:20]) + b"%03d" % len(names))
    return names[:count]


def door32_sys(handle, name):
    lines = [b"2", str(handle).encode(), b"38400", b"Hostile BBS", b"12", name, b"alias", b"50", b"45", b"1", b"3"]
    return b"\r\n".join(lines) + b"\r\n"


def door_sys(name):
    lines = [b"0"] * 52
    lines[0], lines[1], lines[3], lines[9], lines[10] = b"COM1:", b"38400", b"2", name, HOSTILE_TOWN[:-3]
    lines[11], lines[12] = CALLER_PHONE, CALLER_PHONE
    lines[14], lines[15], lines[16], lines[17], lines[18] = b"50", b"7", b"12/01/26", b"2700", b"45"
    lines[19], lines[20], lines[24], lines[25], lines[35] = b"GR", b"23", b"12/31/27", b"12", b"alias"
    return b"\r\n".join(lines) + b"\r\n"


def node_record(status2, node2, name, town):
    return status2.ljust(2) + node2.ljust(2) + name[:25].ljust(25) + town[:24].ljust(24)


def set_users(board, record, town=None, phone=None):
    path = os.path.join(board, "USERS")
    with open(path, "r+b") as f:
        if town is not None:
            f.seek((record - 1) * 400 + 25)
            f.write(town[:24].ljust(24))
        if phone is not None:
            f.seek((record - 1) * 400 + 74)
            f.write(phone[:13].ljust(13))


def set_dat(board, lines):
    path = os.path.join(board, "PCBOARD.DAT")
    with open(path, "rb") as f:
        rows = f.read().split(b"\r\n")
    for n, text in lines.items():
        rows[n - 1] = text
    with open(path, "wb") as f:
        f.write(b"\r\n".join(rows))


class TmuxProc:
    """The door in tmux, as RemoteDoor looks at a process."""

    def __init__(self, term):
        self.term = term
        self.pid = None

    def poll(self):
        if not self.term.ended():
            return None
        try:
            return self.term.exit_code(timeout=1)
        except AssertionError:
            return None

    def wait(self, timeout=None):
        return self.term.exit_code(timeout=timeout or bbnodes.WAIT)

    def kill(self):
        self.term.close()


class Board(unittest.TestCase):
    """One door directory; callers from each kind of board start."""

    def setUp(self):
        self.root = bbterm.workdir("bbhostile-")
        self.door_dir = os.path.join(self.root, "door")
        os.makedirs(self.door_dir)
        bbnodes.make_question_files(self.door_dir)
        self.doors = []
        self.terms = []
        self.lock = threading.Lock()

    def tearDown(self):
        for d in self.doors:
            d.close()
        for t in self.terms:
            t.close()
        shutil.rmtree(self.root, ignore_errors=True)

    # --- the hostile callers ----------------------------------------------------

    def expected(self, source, name):
        if source == "PCBOARD.SYS":
            return name_form(name[:25])
        return name_form(name)[:25].rstrip(b" ")

    def drop_name(self, name):
        # A line of a drop file ends at LF: the nearest a board can write.
        return name.replace(b"\n", b"\x0b")

    def start(self, i, source, name):
        """Caller i's door, from its source; its caller log's path."""
        if source == "PCBOARD.SYS":
            node = bbnodes.Node(100 + i, self.root, self.door_dir)
            set_users(node.board, 2, town=HOSTILE_TOWN, phone=CALLER_PHONE)
            door = node.remote_call(name.decode("cp437"))
            with self.lock:
                self.doors.append(door)
            return door, os.path.join(node.board, "CALLER")
        here = os.path.join(self.root, f"drop{i:03d}")
        os.makedirs(here)
        log = os.path.join(here, "CALLER")
        settings = os.path.join(here, "bb.ini")
        with open(settings, "wb") as f:
            f.write(b"CALLER_LOG = " + log.encode() + b"\n")
        env = bbnodes.faked_env()
        for k in ("LTLCOM1", "LTLCONSOLE", "LTLTELNET", "LTLUTF8"):
            env.pop(k, None)
        kw = dict(cwd=self.door_dir, env=env, stderr=subprocess.DEVNULL, start_new_session=True)
        if source == "DOOR32.SYS":
            ours, theirs = socket.socketpair()
            ours.sendall(bytes([IAC, WILL, TTYPE, IAC, SB, TTYPE, 0]) + b"ANSI" + bytes([IAC, SE]))
            path = os.path.join(here, "DOOR32.SYS")
            with open(path, "wb") as f:
                f.write(door32_sys(theirs.fileno(), self.drop_name(name)))
            proc = subprocess.Popen([bbterm.program("brainbrawl"), "--dropfile", path, "--settings", settings],
                                    pass_fds=(theirs.fileno(),), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, **kw)
            theirs.close()
            fd = os.dup(ours.fileno())
            ours.close()
            closers = [fd]
        else:
            master, slave = os.openpty()
            tty.setraw(master)
            path = os.path.join(here, "DOOR.SYS")
            with open(path, "wb") as f:
                f.write(door_sys(self.drop_name(name)))
            proc = subprocess.Popen([bbterm.program("brainbrawl"), "--dropfile", path, "--settings", settings],
                                    stdin=slave, stdout=slave, **kw)
            os.close(slave)
            fd = master
            closers = [fd]
        door = bbnodes.RemoteDoor(proc, bbnodes.CallerLine(fd), closers)
        with self.lock:
            self.doors.append(door)
        return door, log

    def play(self, i, source, name):
        """One right answer, then a hang-up at the menu: the caller logged
        off, with the log-off line in the caller log."""
        door, log = self.start(i, source, name)
        door.welcome()
        door.to_menu(new_player=True)
        door.question(right=True, category="1")
        for fd in door.fds:
            os.close(fd)
        door.fds = []
        self.assertEqual(door.exit_code(), 0, f"{source} {name!r}")
        return log



class Hostile(Board):
    # --- the watcher --------------------------------------------------------------

    def watcher(self, node_names):
        node = bbnodes.Node(WATCHER_NODE, self.root, self.door_dir)
        set_dat(node.board, {90: b"-1", 91: str(WATCHER_NODE).encode(), 93: b"0"})
        set_users(node.board, 2, town=HOSTILE_TOWN, phone=PHONE)
        records = b"".join(node_record(b"A", str(n + 1).encode(), nm, HOSTILE_TOWN) for n, nm in enumerate(node_names))
        records += node_record(b"R%d" % WATCHER_NODE, b"7", KINDS[3] + b"\r\n\x1a", b"")
        with open(os.path.join(node.board, "USERNET.DAT"), "wb") as f:
            f.write(records)
        with open(os.path.join(self.door_dir, "LTLREQ"), "wb") as f:
            f.write(b"Your town: @CITY@ / you: @USER@\r\n")
        node.write_pcboard_sys("WATCHER", "2400", "9600")
        master, slave = os.openpty()
        tty.setraw(master)
        env = bbnodes.faked_env({f"LTLCOM{node.port}": os.ttyname(slave)})
        env.pop("LTLCONSOLE", None)
        term = bbterm.Tmux([bbterm.program("brainbrawl"), "NONE", node.board], cwd=self.door_dir, env=env)
        self.terms.append(term)
        door = bbnodes.RemoteDoor(TmuxProc(term), bbnodes.CallerLine(master), [master, slave])
        self.doors.append(door)
        return door, term

    def watch(self, node_names):
        w, term = self.watcher(node_names)
        w.welcome()
        w.to_menu(new_player=False)
        # The node listing, the sysop's Alt-M: shown to the caller too.
        term.wait_for("Category?")
        term.send("M-m")
        w.wait("Node          Status                     Caller")
        w.wait(" Category? ")
        # The attack's list of players; the chat request comes at this first line input.
        w.key("7")
        w.wait("Enter partial or full name of player to attack (?=list): ")
        w.line("?")
        # A long list stops for the caller's page length: on through every page.
        while not w.wait("Press any key ", "(NS)non-stop? ").endswith("Press any key "):
            w.line("")
        w.key("x")
        w.wait("Enter partial or full name of player to attack (?=list): ")
        w.line("zzz")
        w.wait("There is no player by that name!")
        w.wait("Press any key ")
        w.key("x")
        w.wait(" Category? ")
        w.read_log()
        w.key("1")
        w.answer_wanted()
        w.line("ZZZZ")
        w.wait("Want to guess again (Y/n)?")
        w.key("n")
        code, rows = w.finish(scoreboard=True)
        self.assertEqual(code, 0)
        return bytes(w.caller.got), rows

    # --- the files afterwards ------------------------------------------------------

    def check_caller_log(self, path, name):
        with open(path, "rb") as f:
            data = f.read()
        self.assertEqual(len(data) % 64, 0, data)
        lines = [data[i:i + 64] for i in range(0, len(data), 64)]
        for line in lines:
            self.assertEqual(line[62:], b"\r\n", data)
            self.assertEqual(controls_in(line[:62]), [], line)
        self.assertEqual(lines[0][:62].rstrip(), b"      Carrier Lost ...", data)
        off = re.compile(rb"^12-22-26 \(10:0\d\)  (.*) Off Abnormally$")
        m = off.match(lines[2][:62].rstrip())
        self.assertTrue(m, data)
        self.assertEqual(m.group(1), name[:62 - 29])
        self.assertEqual(lines[3][:62], b"*" * 62)
        self.assertNotIn(CALLER_PHONE, data, "a token in the name was expanded")

    def check_activity_log(self, names):
        path = os.path.join(self.door_dir, "BRNBRWL.LOG")
        with open(path, "rb") as f:
            data = f.read()
        self.assertEqual(controls_in(data.replace(b"\r\n", b"")), [])
        entries = bbnodes.read_log(path)
        kinds = {k for k, _ in entries}
        self.assertLessEqual(kinds, {"separator", "start"}, [e for e in entries if e[0] not in ("separator", "start")])
        started = sorted(g[0] for k, g in entries if k == "start")
        self.assertEqual(started, sorted([n.decode("cp437") for n in names] + ["WATCHER"]))

    def test_hostile_names_reach_nobody_and_forge_nothing(self):
        rng = random.Random(SEED)
        print(f"BB_STRESS_SEED={SEED} BB_HOSTILE_CALLERS={CALLERS}", file=sys.stderr)
        names = hostile_names(CALLERS, rng)
        plan = [(i, SOURCES[i % len(SOURCES)], n) for i, n in enumerate(names)]
        with open(os.path.join(self.door_dir, "BRNBPLYR.DAT"), "wb") as f:
            f.write(bbnodes.player("WATCHER", 120, level=1))
        logs = {}
        for first in range(0, len(plan), AT_ONCE):
            batch = plan[first:first + AT_ONCE]

            def run(i, source, name):
                logs[i] = self.play(i, source, name)
            errors = bbnodes.run_threads([(f"{s} {n!r}", lambda i=i, s=s, n=n: run(i, s, n)) for i, s, n in batch])
            self.assertEqual(errors, [], f"seed {SEED}")
        shown = {i: self.expected(s, n) for i, s, n in plan}
        for i, s, n in plan:
            self.assertTrue(shown[i], f"{n!r} from {s} left no name")
            self.check_caller_log(logs[i], shown[i])

        node_names = [n for n in KINDS][:12]
        got, rows = self.watch(node_names)

        # No control byte reaches the watcher but CR LF, the door's own
        # sequences and the chat request's bell.
        # (The menu shows the key it got, and a sysop key it got is 255.)
        rest = DOOR_SEQUENCE.sub(b"", got.replace(b"\x1b[1;37m\xff\r\n", b"", 1))
        self.assertEqual(controls_in(rest.replace(b"\r", b"").replace(b"\n", b"").replace(b"\x07", b"", 1)), [],
                         f"seed {SEED}: {rest[-3000:]!r}")
        self.assertNotIn(b"\nMALLORY", got, "a forged line")
        self.assertNotIn(PHONE, got, "a token in a name or town showed the watcher's phone")
        for i, s, n in plan:
            self.assertIn(shown[i], got, f"{n!r} from {s}")
        # The node listing and the chat request show the node file's names in PCBoard's form.
        for n in node_names:
            self.assertIn(name_form(n[:25]), got)
        self.assertEqual(got.count(b"(" + name_form(KINDS[3]) + b") on node (%d) wants to CHAT with you!\x07"
                                   % (len(node_names) + 1)), 1, got[-3000:])
        self.assertIn(b"Your town:  ]0;TOWN @HOMEPHONE@", got)
        # The Top 20: the watcher first, then names in their form, padded.
        self.assertTrue(rows and rows[0].startswith(" " * 21 + "WATCHER"), rows)
        forms = {v.decode("cp437") for v in shown.values()} | {"WATCHER"}
        for row in rows:
            self.assertIn(row[21:46].rstrip(), forms, row)

        with open(os.path.join(self.door_dir, "BRNBPLYR.DAT"), "rb") as f:
            players, whole = bbnodes.read_players(f.name)
        self.assertTrue(whole)
        self.assertEqual(sorted(p.key for p in players), sorted(forms))
        for p in players:
            self.assertEqual(controls_in(p.raw[1:26]), [], p)
        self.check_activity_log(list(shown.values()))


class OneCallerOnePlayer(Board):
    """The same caller from three boards' drop files in three spellings is
    one player: the once-a-day rule holds. A UTF-8 name is CP437."""

    def call(self, source, name, utf8=False):
        i = len(self.doors)
        door, _ = self.start(i, source, name) if not utf8 else self.start_utf8(i, name)
        return door

    def start_utf8(self, i, name):
        here = os.path.join(self.root, f"utf8{i:03d}")
        os.makedirs(here)
        master, slave = os.openpty()
        tty.setraw(master)
        path = os.path.join(here, "DOOR.SYS")
        with open(path, "wb") as f:
            f.write(door_sys(name))
        env = bbnodes.faked_env()
        for k in ("LTLCOM1", "LTLCONSOLE", "LTLTELNET", "LTLUTF8"):
            env.pop(k, None)
        proc = subprocess.Popen([bbterm.program("brainbrawl"), "--dropfile", path, "--utf8"], cwd=self.door_dir,
                                env=env, stdin=slave, stdout=slave, stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(slave)
        door = bbnodes.RemoteDoor(proc, bbnodes.CallerLine(master), [master])
        self.doors.append(door)
        return door, None

    def test_three_spellings_are_one_player_and_play_once_a_day(self):
        first = self.call("DOOR32.SYS", b"Ada Lovelace")
        first.welcome()
        first.wait("You are a new player ADA LOVELACE")
        first.to_menu(new_player=True)
        first.question(right=True, category="1")
        first.question(right=False, category="1")
        first.finish(scoreboard=False)
        for source, spelling in (("DOOR.SYS", b"ada lovelace"), ("PCBOARD.SYS", b"Ada  Lovelace ")):
            again = self.call(source, spelling)
            again.welcome()
            again.wait("Welcome back ADA LOVELACE")
            again.wait("Only one play per day! Give somebody else a chance!")
            code, _ = again.finish(scoreboard=False)
            self.assertEqual(code, 0)
        players, whole = bbnodes.read_players(os.path.join(self.door_dir, "BRNBPLYR.DAT"))
        self.assertTrue(whole)
        self.assertEqual([(p.name, p.score) for p in players], [("ADA LOVELACE".ljust(25), 10.0)])

    def test_a_utf8_name_is_stored_in_cp437(self):
        door = self.call("DOOR.SYS", "Ren\u00e9e  M\u00fcller \u0141uk".encode("utf-8"), utf8=True)
        door.welcome()
        door.wait("Do you want instructions (Y/n)? ")
        self.assertIn("You are a new player \x1b[1;33mREN\u00e9E M\u00fcLLER LUK",
                      bytes(door.caller.got).decode("utf-8"))
        door.key("n")
        door.wait("current score:")
        door.key("x")
        door.wait(" Category? ")
        door.question(right=False, category="1")
        code, _ = door.finish(scoreboard=False)
        self.assertEqual(code, 0)
        players, _ = bbnodes.read_players(os.path.join(self.door_dir, "BRNBPLYR.DAT"))
        self.assertEqual([p.raw[1:26] for p in players], [b"REN\x82E M\x81LLER LUK".ljust(25)])


if __name__ == "__main__":
    unittest.main()
