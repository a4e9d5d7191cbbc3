"""A remote caller end to end: the real door on the demo board with the test
as the caller, on a pty (the door on the slave, the test on the master), on
standard I/O under a pty, on standard I/O over pipes and on a socketpair
handed over as fd:N. The bytes the caller receives are checked, colours
included; the local screen, where there is one, in tmux; the caller log,
PCBOARD.SYS and the player file afterwards. Dates come from libfaketime."""
import datetime
import fcntl
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbterm  # noqa: E402

sys.path.insert(0, os.path.join(bbterm.SOURCE, "demo", "pcboard"))
import make_pcboard_sys  # noqa: E402

TODAY = "2026-12-22 10:00:00"  # a Tuesday
QUESTION_FILES = ["TV.DAT", "SPORTS.DAT", "GEOG.DAT", "HIST.DAT", "MUSIC.DAT"]
NAME = "ADA LOVELACE"
BLANKED = b"-1 0 0-1 " + b" " * 119
LOGGED_OFF = [
    "      Carrier Lost ...".ljust(62),
    "      Minutes Used: 6".ljust(62),
    "12-22-26 (10:00)  ADA LOVELACE Off Abnormally".ljust(62),
    "*" * 62,
]


def player(name, score, year, month, day, dow, level=0):
    return bbterm.pstring(name, 25) + bbterm.real6(score) + struct.pack("<HHHHh", year, month, day, dow, level)


def questions_of(data):
    out = {}
    for i in range(0, len(data) - 91, 92):
        r = data[i:i + 92]
        out[r[1:1 + r[0]]] = r[62:62 + r[61]]
    return out


def masked(answer):
    return bytes(ord("*") if 65 <= c <= 90 else ord("N") if 48 <= c <= 57 else c for c in answer)


class Caller:
    """The caller's end of the line: what the door sends, and the keys."""

    def __init__(self, fd, closer=None):
        self.fd = fd
        self.got = b""
        self.mark = 0
        self.closer = closer

    def _read_some(self, timeout):
        data = bbterm.read_ready(self.fd, timeout)
        if data is None:
            return False
        if not data:
            raise EOFError
        self.got += data
        return True

    def read_until(self, text, timeout=30.0):
        """Everything from the last match on, up to and including text."""
        end = time.time() + timeout
        while text not in self.got[self.mark:]:
            left = end - time.time()
            if left <= 0:
                raise AssertionError(f"timed out waiting for {text!r}; last bytes:\n{self.got[-600:]!r}")
            try:
                self._read_some(min(left, 0.2))
            except EOFError:
                raise AssertionError(f"line closed waiting for {text!r}; last bytes:\n{self.got[-600:]!r}")
        at = self.got.index(text, self.mark) + len(text)
        piece = self.got[self.mark:at]
        self.mark = at
        return piece

    def read_for(self, seconds):
        """What arrives within the time, from the last match on."""
        end = time.time() + seconds
        try:
            while time.time() < end:
                self._read_some(max(0.0, min(0.2, end - time.time())))
        except EOFError:
            pass
        piece = self.got[self.mark:]
        self.mark = len(self.got)
        return piece

    def send(self, data):
        os.write(self.fd, data)

    def hang_up(self):
        if self.closer:
            self.closer()
        else:
            os.close(self.fd)
        self.fd = None


class Remote(unittest.TestCase):
    def setUp(self):
        self.work = bbterm.workdir("bbremote-")
        self.board = bbterm.make_board(os.path.join(self.work, "pcb"))
        self.home = os.path.join(self.work, "home")
        os.makedirs(self.home)
        for name in QUESTION_FILES:
            shutil.copy(os.path.join(bbterm.BUILD, "demo", "game", name), os.path.join(self.home, name))
        logon = datetime.datetime(2026, 12, 22, 9, 55)
        self.write("pcb/PCBOARD.SYS", make_pcboard_sys.build(NAME, 2, "2400", "9600", 60, logon, "Y"))
        self.door = None
        self.tmux = None
        self.fds = []

    def tearDown(self):
        if self.door and self.door.poll() is None:
            self.door.kill()
            self.door.wait()
        if self.tmux:
            self.tmux.close()
        for fd in self.fds:
            try:
                os.close(fd)
            except OSError:
                pass
        shutil.rmtree(self.work, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.work, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def caller_log(self):
        data = self.read("pcb/CALLER")
        return [data[i:i + 62].decode("cp437") for i in range(0, len(data), 64)]

    def local_screen(self):
        """A tmux pane whose terminal the door is given as LTLCONSOLE."""
        self.tmux = bbterm.Tmux(["sleep", "600"])
        return self.tmux._tmux("display-message", "-p", "#{pane_tty}").stdout.strip()

    def start(self, how, config="NONE", console=False, sndbuf=None, settings=None):
        """The door with the caller on the given kind of line (and the LTL
        settings given); the caller's end."""
        env = bbterm.faketime_env(TODAY)
        env["TZ"] = "UTC"
        for k in ("LTLCOM1", "LTLCONSOLE", "LTLTELNET", "LTLSTALL", "LTLGRACE", "LTLHANGUP"):
            env.pop(k, None)
        env.update(settings or {})
        if console:
            env["LTLCONSOLE"] = self.local_screen()
            env["TERM"] = "screen"
        if config != "NONE":
            with open(os.path.join(self.home, "door.cnf"), "w") as f:
                f.write(config + "\r\n")
            config = "door.cnf"
        self.stderr = open(self.path("stderr"), "wb")
        self.addCleanup(self.stderr.close)
        kw = dict(cwd=self.home, env=env, stderr=self.stderr,
                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, start_new_session=True)
        closer = None
        if how == "pty":
            master, slave = os.openpty()
            self.fds += [master, slave]
            env["LTLCOM1"] = os.ttyname(slave)
            fd = master
        elif how == "stdio-pty":
            master, slave = os.openpty()
            self.fds += [master]
            env["LTLCOM1"] = "stdio"

            def controlling_terminal():
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)

            kw.update(stdin=slave, stdout=slave, preexec_fn=controlling_terminal)
            fd = master
        elif how == "stdio-pipes":
            keys_r, keys_w = os.pipe()
            screen_r, screen_w = os.pipe()
            self.fds += [keys_w, screen_r]
            env["LTLCOM1"] = "stdio"
            kw.update(stdin=keys_r, stdout=screen_w)
            fd = screen_r
            write_fd = keys_w
        elif how == "socket":
            ours, theirs = socket.socketpair()
            self.addCleanup(ours.close)
            if sndbuf:
                theirs.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, sndbuf)
            env["LTLCOM1"] = f"fd:{theirs.fileno()}"
            kw.update(pass_fds=(theirs.fileno(),))
            fd = ours.fileno()
            closer = ours.close
        else:
            raise ValueError(how)
        self.door = subprocess.Popen([bbterm.program("brainbrawl"), config, self.board], **kw)
        if how == "stdio-pty":
            os.close(slave)
        elif how == "stdio-pipes":
            os.close(keys_r)
            os.close(screen_w)
        elif how == "socket":
            theirs.close()
        caller = Caller(fd, closer)
        if how == "stdio-pipes":
            caller.send = lambda data: os.write(write_fd, data)
            caller.closer = lambda: os.close(write_fd)
            self.fds.remove(keys_w)
        return caller

    def settle(self):
        """Until the door sleeps in its wait: a Ctrl-S that arrives while the
        prompt is still going out is an XOFF, only one typed while the door
        waits for the key is a key."""
        asleep = 0
        end = time.time() + 10
        while asleep < 4 and time.time() < end:
            with open(f"/proc/{self.door.pid}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            asleep = asleep + 1 if state == "S" else 0
            time.sleep(0.05)

    def exit_code(self, timeout=60):
        return self.door.wait(timeout=timeout)

    def no_process_left(self):
        """Nothing of the door's session runs on."""
        sid = self.door.pid
        left = []
        for p in os.listdir("/proc"):
            if not p.isdigit():
                continue
            try:
                with open(f"/proc/{p}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[3]) == sid:
                left.append(p)
        self.assertEqual(left, [], "processes of the door's session")

    def to_menu(self, c):
        c.read_until(b"Press any key")
        c.send(b"x")
        c.read_until(b"Do you want instructions (Y/n)? ")
        c.send(b"n")
        c.read_until(b"current score:")
        c.read_until(b"Press any key ")
        c.send(b"x")
        return c.read_until(b" Category? ")

    def to_question(self, c):
        """From the menu to the first T.V. question; its answer."""
        c.send(b"\xe3")                 # the kit's own "no more input" code: never a key
        c.send(b"1")
        c.read_until(b"be sure to INCLUDE any special characters that are displayed.\r\n")
        block = c.read_until(b"\r\n\r\n\x1b[1;35m")
        for q, a in questions_of(self.read("home/TV.DAT")).items():
            if b"\x1b[1;33m" + q + b"\r\n\r\n\x1b[1;35m" in block:
                c.read_until(masked(a) + b"\r\n")
                # The game swallows a key typed ahead of the answer: type once
                # the line input has begun, in the default colour.
                c.read_until(b"\x1b[1;37m\x1b[0;37;40m")
                return a
        self.fail("no known question:\n" + repr(block))

    def play_a_game(self, c):
        menu = self.to_menu(c)
        self.assertIn(b"\x1b[40m\x1b[2J\x1b[HChoose from a category:\r\n\x1b[1;32m 1 - T.V./Movies\r\n", menu)
        self.assertRegex(menu, rb"\x1b\[1;33m\(\x1b\[1;32m\d+ used, \x1b\[1;31m\d+ left\x1b\[1;33m\)  Category\? $")
        self.play_from_the_menu(c)
        self.assertEqual(self.exit_code(), 0)
        self.assertEqual(self.read("pcb/PCBOARD.SYS")[:9], b"-1 0 0-1 ")

    def play_from_the_menu(self, c):
        """A right answer, no more, the scoreboard; the caller back to the board."""
        answer = self.to_question(c)
        c.send(answer.lower() + b"\r")
        echo = c.read_until(b"current score:")
        self.assertTrue(echo.startswith(answer.lower() + b"\r\n"), echo)
        self.assertIn(b"\x1b[1;36mRight on! You just got 10 points!\r\n", echo)
        c.read_until(b"Press any key ")
        c.send(b"x")
        c.read_until(b"Care to try for another (Y/n)? ")
        c.send(b"n")
        c.read_until(b"Would you like to check the scoreboard (Y/n)? ")
        c.send(b"y")
        board = c.read_until(b"Press any key")
        self.assertIn(b"\x1b[1;33m" + b" " * 26 + b"Top 20 Brainbrawl Mongers\r\n", board)
        self.assertIn(b"\x1b[1;37m" + b" " * 21 + NAME.ljust(25).encode() + b" " * 8 + b"10\r\n", board)
        c.send(b"x")
        c.read_until(b"\x1b[1;36mThanks for using \x1b[1;33mBRAINBRAWL!\r\n")
        # the call ends with every attribute off: the last bytes the caller gets
        end = c.read_until(b"Returning to system.  Please wait...\r\n\x1b[0m")
        self.assertIn(b"<LINTEL 3.1\xe1>", end)

    def ended_back_at_the_board(self):
        self.assertEqual(self.read("home/BRNBPLYR.DAT"), player(NAME.ljust(25), 10, 2026, 12, 22, 2, 0))
        self.assertEqual(self.read("pcb/PCBOARD.SYS")[25:37], b"ADA         ", "the caller goes back on line")
        self.assertFalse(os.path.exists(self.path("pcb/CALLER")), "nobody was logged off")


class WholeGame(Remote):
    def test_on_a_pty_with_the_local_screen_mirroring_it(self):
        c = self.start("pty", config="INTERRUPT", console=True)
        welcome = c.read_until(b"Press any key")
        self.assertTrue(welcome.startswith(b"\x1b[40m\x1b[2J\x1b[H\x1b[1;35m" + b" " * 35 + b"Welcome to\r\n"), welcome[:40])
        self.assertIn(b"\x1b[1;32m                    A Lintel based DOOR for PCBoard 14.x\r\n", welcome)
        self.tmux.wait_for("A Lintel based DOOR for PCBoard 14.x")
        c.mark = 0
        self.play_a_game(c)
        self.ended_back_at_the_board()
        self.assertIn("Thanks for using BRAINBRAWL!", self.tmux.screen())

    def test_on_standard_io_under_a_pty(self):
        c = self.start("stdio-pty", console=True)
        self.play_a_game(c)
        self.ended_back_at_the_board()

    def test_on_a_socketpair_handed_over_as_a_descriptor(self):
        c = self.start("socket", config="INTERRUPT")
        self.play_a_game(c)
        self.ended_back_at_the_board()


class TerminalLibrary(Remote):
    """The terminal library is mapped only where a local screen is drawn."""

    def curses_mapped(self):
        with open(f"/proc/{self.door.pid}/maps") as f:
            return "libncursesw" in f.read()

    def test_a_door_with_no_local_screen_does_not_load_it(self):
        c = self.start("pty")
        c.read_until(b"Press any key")
        self.assertFalse(self.curses_mapped())

    def test_the_local_screen_loads_it(self):
        c = self.start("pty", console=True)
        c.read_until(b"Press any key")
        self.tmux.wait_for("A Lintel based DOOR for PCBoard 14.x")
        self.assertTrue(self.curses_mapped())


class SysopTerminal(Remote):
    def test_its_hang_up_leaves_the_call_going_on_headless(self):
        # The door in a tmux pane, its controlling terminal; the caller on a
        # pty of its own. The pane goes away in the middle of the call.
        master, slave = os.openpty()
        self.fds += [master, slave]
        env = bbterm.faketime_env(TODAY)
        env["TZ"] = "UTC"
        env["LTLCOM1"] = os.ttyname(slave)
        env.pop("LTLCONSOLE", None)
        pidfile = self.path("pid")
        argv = ["sh", "-c", 'echo $$ > "$0"; exec "$@"', pidfile, bbterm.program("brainbrawl"), "NONE", self.board]
        self.tmux = bbterm.Tmux(argv, cwd=self.home, env=env)
        c = Caller(master)
        self.to_menu(c)
        self.tmux.wait_for("Choose from a category:")
        with open(pidfile) as f:
            pid = int(f.read())
        self.tmux.close()
        self.tmux = None
        self.play_from_the_menu(c)
        end = time.time() + 30
        while time.time() < end:
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                break
            time.sleep(0.1)
        else:
            self.fail("the door did not end")
        self.ended_back_at_the_board()


class CallerHangsUp(Remote):
    def test_during_a_question_is_carrier_lost(self):
        # The pty's master closed, the socket closed, standard input at its
        # end, nobody left to read standard output (SIGPIPE must not kill the
        # door); in both of the kit's serial modes.
        for how, config, drop in (("pty", "INTERRUPT", "line"), ("socket", "NONE", "line"),
                                  ("stdio-pty", "INTERRUPT", "line"), ("stdio-pipes", "NONE", "line"),
                                  ("stdio-pipes", "INTERRUPT", "reader")):
            with self.subTest(line=how, config=config, drop=drop):
                self.tearDown()
                self.setUp()
                # No grace and no modem's guard time: nothing here waits for them.
                c = self.start(how, config=config, settings={"LTLGRACE": "0", "LTLHANGUP": "0"})
                self.to_menu(c)
                self.to_question(c)
                c.send(b"HARR")
                c.read_until(b"HARR")
                if drop == "reader":
                    os.close(c.fd)
                else:
                    c.hang_up()
                self.assertEqual(self.exit_code(), 0)
                self.assertEqual(self.caller_log(), LOGGED_OFF)
                self.assertEqual(self.read("pcb/PCBOARD.SYS"), BLANKED)
                self.assertEqual(self.read("home/BRNBPLYR.DAT"), player(NAME.ljust(25), 0, 2026, 12, 22, 2, 0))
                self.no_process_left()


def activity_log(lines):
    sep = b"*" * 79 + b"\r\n"
    body = b"".join(b"Monday December 21, 2026   PLAYER%03d plays Brainbrawl!\r\n" % i for i in range(lines))
    return sep + body + sep


class FlowControl(Remote):
    """The caller's Ctrl-S and Ctrl-K on the kit's own driver. The caller
    types every page key of a long activity log ahead and reads nothing for
    a while: the door's end of the socket (a small send buffer) fills, and
    the rest of the log waits in the driver's queue while the door waits for
    the line."""

    LINES = 400
    PAGES = -(-(LINES + 2) // 23)   # the log reader's pages of 23 lines

    def start_reading_the_log(self):
        self.write("home/BRNBRWL.LOG", activity_log(self.LINES))
        c = self.start("socket", config="INTERRUPT", sndbuf=4096)
        self.to_menu(c)
        c.send(b"8" + b"x" * self.PAGES)
        time.sleep(1)                   # the door fills the line and waits with the log queued
        return c

    def test_ctrl_s_pauses_output_and_the_next_key_resumes_it_and_is_lost(self):
        c = self.start_reading_the_log()
        c.send(b"\x13")
        held = c.read_for(1.5)
        self.assertIn(b"PLAYER000", held)
        self.assertNotIn(b"PLAYER%03d" % (self.LINES - 1), held)
        self.assertEqual(c.read_for(1.5), b"", "the rest of the log waits for the XOFF's end")
        c.send(b"z")
        rest = c.read_until(b" Category? ")
        self.assertIn(b"PLAYER%03d" % (self.LINES - 1), rest)
        self.assertEqual(c.read_for(1.5), b"", "the resuming z reached nothing, every page key a page")

    def test_ctrl_k_drops_the_queued_output(self):
        c = self.start_reading_the_log()
        c.send(b"\x0b")
        before = c.read_until(b"^K\r\n")
        after = c.read_until(b" Press a key ")
        shown = [int(n) for n in re.findall(rb"PLAYER(\d{3})", before)]
        self.assertTrue(shown)
        self.assertEqual(shown, list(range(shown[-1] + 1)), "what the line held came whole")
        following = [int(n) for n in re.findall(rb"PLAYER(\d{3})", after)]
        self.assertTrue(following, "the next page follows the ^K")
        self.assertGreater(following[0], shown[-1] + 1, "the queued lines in between never come")

    def test_ctrl_s_is_an_ordinary_key_while_the_door_waits(self):
        c = self.start("socket", config="INTERRUPT")
        self.to_menu(c)
        self.settle()
        c.send(b"\x13")
        again = c.read_until(b" Category? ")
        # a key like any other, not a pause: the prompt comes again, the
        # control key itself is not echoed
        self.assertTrue(again.startswith(b"\x1b[1;37m\r\n"), again)
        c.send(b"1")
        c.read_until(b"be sure to INCLUDE any special characters")


if __name__ == "__main__":
    unittest.main()
