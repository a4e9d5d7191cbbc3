"""Whole games started from DOOR32.SYS and DOOR.SYS: a telnet caller on a
socket the door inherits, a local call at the console (tmux), a caller on
the door's standard I/O (a pty the test holds), a UTF-8 caller; and damaged
drop files refused before anything is written. Dates come from libfaketime."""
import os
import pty
import select
import shutil
import socket
import subprocess
import sys
import time
import tty
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbterm  # noqa: E402
import test_game_play as gp  # noqa: E402

TODAY = "2026-12-22 10:00:00"  # a Tuesday
IAC, SB, SE, WILL, WONT, DO, DONT = 255, 250, 240, 251, 252, 253, 254
TTYPE = 24


def door32(comm_type, handle, name="Ada Lovelace", alias="ada", minutes=45, emulation=1):
    return "\r\n".join([str(comm_type), str(handle), "38400", "Mystic BBS 1.12", "12", name, alias, "50",
                        str(minutes), str(emulation), "3"]).encode() + b"\r\n"


def door_sys(port="COM1:", name="ADA LOVELACE", seconds=2700, graphics="GR"):
    lines = ["0"] * 52
    lines[0], lines[1], lines[3], lines[9], lines[10] = port, "38400", "2", name, "LONDON"
    lines[14], lines[15], lines[16], lines[17], lines[18] = "50", "7", "12/01/26", str(seconds), str(seconds // 60)
    lines[19], lines[20], lines[24], lines[25], lines[35] = graphics, "23", "12/31/27", "12", "ada"
    return ("\r\n".join(lines) + "\r\n").encode()


def strip_telnet(data):
    """The caller's bytes without the door's telnet commands; IAC IAC is 255."""
    out, i = bytearray(), 0
    while i < len(data):
        b = data[i]
        if b != IAC:
            out.append(b)
            i += 1
        elif i + 1 < len(data) and data[i + 1] == IAC:
            out.append(IAC)
            i += 2
        elif i + 1 < len(data) and data[i + 1] == SB:
            end = data.find(bytes([IAC, SE]), i)
            i = len(data) if end < 0 else end + 2
        else:
            i += 3
    return bytes(out)


def ttype_answer(name):
    return bytes([IAC, WILL, TTYPE, IAC, SB, TTYPE, 0]) + name.encode() + bytes([IAC, SE])


class Line:
    """The caller's end of the door's line: a socket or a pty master."""

    def __init__(self, fd, telnet=False):
        self.fd, self.telnet, self.raw, self.pos = fd, telnet, b"", 0

    def text(self):
        return strip_telnet(self.raw) if self.telnet else self.raw

    def wait(self, what, timeout=20.0):
        """Reads until `what` comes after what earlier waits saw; returns
        the text since the last wait's match."""
        what = what.encode("cp437") if isinstance(what, str) else what
        end = time.time() + timeout
        while what not in self.text()[self.pos:]:
            left = end - time.time()
            if left <= 0:
                raise AssertionError(f"{what!r} never came; got:\n{self.text()[-2000:]!r}")
            r, _, _ = select.select([self.fd], [], [], min(left, 0.2))
            if r:
                try:
                    chunk = os.read(self.fd, 65536)
                except OSError:
                    chunk = b""
                if not chunk:
                    raise AssertionError(f"line closed before {what!r}; got:\n{self.text()[-2000:]!r}")
                self.raw += chunk
        text = self.text()
        start, self.pos = self.pos, text.index(what, self.pos) + len(what)
        return text[start:]

    def send(self, data):
        os.write(self.fd, data.encode("cp437") if isinstance(data, str) else data)


class DropGame(unittest.TestCase):
    def setUp(self):
        self.dir = bbterm.workdir("bbdrop-e2e-")
        self.home = os.path.join(self.dir, "home")
        self.node = os.path.join(self.dir, "node3")
        os.makedirs(self.home)
        os.makedirs(self.node)
        for name in gp.QUESTION_FILES:
            shutil.copy(os.path.join(bbterm.BUILD, "demo", "game", name), os.path.join(self.home, name))
        self.proc = None
        self.term = None

    def tearDown(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.proc:
            self.proc.stderr.close()
        if self.term:
            self.term.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def home_file(self, name):
        with open(os.path.join(self.home, name), "rb") as f:
            return f.read()

    def write_node(self, name, data):
        path = os.path.join(self.node, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def env(self, extra=None):
        e = bbterm.faketime_env(TODAY)
        e["TZ"] = "UTC"
        for k in ("LTLCONSOLE", "LTLTELNET", "LTLUTF8", "LTLCOM1", "TERM_PROGRAM"):
            e.pop(k, None)
        e.update(extra or {})
        return e

    def run_door(self, args, pass_fds=(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, env=None):
        self.proc = subprocess.Popen([bbterm.program("brainbrawl"), *args], cwd=self.home, env=self.env(env),
                                     pass_fds=pass_fds, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                                     start_new_session=True)
        return self.proc

    def exit_code(self, timeout=30):
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.fail("the door did not end")
        return self.proc.returncode

    def play_one_right_answer(self, line, answer_of=None, welcomed=False):
        """Welcome, no instructions, one right answer in T.V./Movies, no
        more, no scoreboard: back to the board."""
        if not welcomed:
            line.wait("Press any key")
        line.send("x")
        line.wait("Do you want instructions (Y/n)? ")
        line.send("n")
        line.wait("current score:")
        line.send("x")
        line.wait(" Category? ")
        line.send("1")
        line.wait("be sure to INCLUDE any special characters")
        questions = gp.questions_of(self.home_file("TV.DAT"))
        end = time.time() + 20
        while True:
            seen = [q for q in questions if q.encode("cp437") in line.text()]
            if seen or time.time() > end:
                break
            r, _, _ = select.select([line.fd], [], [], 0.2)
            if r:
                line.raw += os.read(line.fd, 65536)
        self.assertTrue(seen, "no known question arrived")
        answer = questions[seen[0]] if answer_of is None else answer_of(seen[0])
        line.send(answer.lower() if answer_of is None else answer)
        line.send("\r")
        text = line.wait("current score:")
        self.assertIn(b"Right on! You just got 10 points!", text)
        line.send("x")
        line.wait("Care to try for another (Y/n)? ")
        line.send("n")
        line.wait("Would you like to check the scoreboard (Y/n)? ")
        line.send("n")
        return line.wait("Returning to system.  Please wait...")

    def assert_played(self, name):
        self.assertEqual(self.home_file("BRNBPLYR.DAT"), gp.player(name.ljust(25), 10, 2026, 12, 22, 2, 0))
        self.assertEqual(self.home_file("BRNBRWL.LOG"),
                         gp.SEP + f"Tuesday December 22, 2026   {name} plays Brainbrawl!\r\n".encode() + gp.SEP)

    def assert_nothing_written_back(self, node_files):
        self.assertEqual(sorted(os.listdir(self.node)), sorted(node_files))
        self.assertEqual(sorted(os.listdir(self.home)),
                         sorted(gp.QUESTION_FILES + ["BRNBPLYR.DAT", "BRNBRWL.LOG"]))


class Door32Telnet(DropGame):
    def test_a_whole_game_on_an_inherited_telnet_socket(self):
        door_end, caller_end = socket.socketpair()
        self.addCleanup(caller_end.close)
        caller_end.sendall(ttype_answer("ANSI"))
        path = self.write_node("DOOR32.SYS", door32(2, door_end.fileno()))
        self.run_door(["--dropfile", path], pass_fds=(door_end.fileno(),))
        door_end.close()
        line = Line(caller_end.fileno(), telnet=True)
        self.play_one_right_answer(line)
        self.assertIn(b"\xb0\xdb\xdb", line.text(), "the welcome's blocks as CP437 for an ANSI terminal")
        self.assertEqual(self.exit_code(), 0)
        self.assertIn(bytes([IAC, WILL, 1]), line.raw, "the door speaks telnet on comm type 2")
        self.assert_played("ADA LOVELACE")
        self.assert_nothing_written_back(["DOOR32.SYS"])

    def test_a_utf8_caller_sees_unicode_and_types_an_accented_answer(self):
        with open(os.path.join(self.home, "TV.DAT"), "wb") as f:
            f.write(gp.question("WHO SANG LA VIE EN ROSE?", "\u00c9DITH PIAF"))
        door_end, caller_end = socket.socketpair()
        self.addCleanup(caller_end.close)
        caller_end.sendall(ttype_answer("xterm-256color"))
        path = self.write_node("door32.sys", door32(2, door_end.fileno()))
        self.run_door(["--dropfile", path], pass_fds=(door_end.fileno(),))
        door_end.close()
        line = Line(caller_end.fileno(), telnet=True)
        welcome = line.wait("Press any key").decode("utf-8")   # strict: valid UTF-8 throughout
        for row in gp_title_rows():
            self.assertIn(row, welcome)
        self.assertIn("\u2588", welcome)
        self.assertIn("\u2591", welcome)
        self.play_one_right_answer(line, answer_of=lambda q: "\u00c9dith Piaf".encode("utf-8"), welcomed=True)
        whole = line.text().decode("utf-8")
        self.assertIn("\u00c9dith Piaf", whole, "the echo of the typed answer")
        self.assertNotIn(b"\x90", line.text(), "no CP437 byte on a UTF-8 line")
        self.assertEqual(self.exit_code(), 0)
        self.assert_played("ADA LOVELACE")


    def test_a_caller_who_hangs_up_is_logged_off_in_the_caller_log_only(self):
        door_end, caller_end = socket.socketpair()
        caller_end.sendall(bytes([IAC, WONT, TTYPE]))
        path = self.write_node("DOOR32.SYS", door32(2, door_end.fileno()))
        log = os.path.join(self.node, "CALLER")
        settings = self.write_node("bb.ini", f"CALLER_LOG = {log}\n".encode())
        self.run_door(["--dropfile", path, "--settings", settings], pass_fds=(door_end.fileno(),))
        door_end.close()
        Line(caller_end.fileno(), telnet=True).wait("Press any key")
        caller_end.close()
        self.assertEqual(self.exit_code(), 0)
        with open(log, "rb") as f:
            data = f.read()
        lines = [data[i:i + 64] for i in range(0, len(data), 64)]
        self.assertEqual([l[62:] for l in lines], [b"\r\n"] * len(lines))
        self.assertEqual([l[:62].decode("cp437").rstrip() for l in lines],
                         ["      Carrier Lost ...", "      Minutes Used: 1",
                          "12-22-26 (10:00)  ADA LOVELACE Off Abnormally", "*" * 62])
        self.assertEqual(sorted(os.listdir(self.node)), ["CALLER", "DOOR32.SYS", "bb.ini"])
        self.assertNotIn("PCBOARD.SYS", os.listdir(self.home))


def gp_title_rows():
    """Two rows of the block-letter title as a UTF-8 caller must see them."""
    b, s = "\u2588", "\u2591"
    return [" " * 14 + f"{s}{b * 6}  {s}{b * 6}   {s}{b * 5}  {s}{b * 7} {s}{b * 2}  {s}{b * 2}\r\n",
            f"{s}{b * 7} v2.0\r\n"]


class Door32Local(DropGame):
    def test_a_whole_game_at_the_console(self):
        path = self.write_node("DOOR32.SYS", door32(0, 0, name="", alias="GRACE HOPPER"))
        env = self.env()
        env.pop("LD_PRELOAD", None)
        faked = bbterm.faketime_env(TODAY, env={})
        faked["TZ"] = "UTC"
        argv = ["env"] + [f"{k}={v}" for k, v in sorted(faked.items())]
        argv += [bbterm.program("brainbrawl"), "--dropfile", path]
        self.term = bbterm.Tmux(argv, cwd=self.home, env=env)
        t = self.term
        t.wait_for("Press any key")
        t.send("x")
        t.wait_for("Do you want instructions (Y/n)? ")
        t.send("n")
        t.wait_for("current score:")
        t.send("x")
        t.wait_for(" Category? ")
        t.send("1")
        screen = t.wait_for("be sure to INCLUDE any special characters")
        for q, a in gp.questions_of(self.home_file("TV.DAT")).items():
            if q in t.screen():
                break
        else:
            self.fail("no known question on the screen:\n" + screen)
        t.type(a.lower())
        t.send("Enter")
        self.assertIn("Right on! You just got 10 points!", t.wait_for("current score:"))
        t.send("x")
        t.wait_for("Care to try for another (Y/n)? ")
        t.send("n")
        t.wait_for("Would you like to check the scoreboard (Y/n)? ")
        t.send("n")
        t.wait_for("Thanks for using BRAINBRAWL!")
        self.assertEqual(t.exit_code(), 0)
        self.assert_played("GRACE HOPPER")
        self.assert_nothing_written_back(["DOOR32.SYS"])


class DoorSysStdio(DropGame):
    def test_a_whole_game_with_the_caller_on_standard_io(self):
        master, slave = pty.openpty()
        tty.setraw(master)
        self.addCleanup(os.close, master)
        path = self.write_node("DOOR.SYS", door_sys())
        settings = self.write_node("brainbrawl.ini", b"# node 3\nCALLER_LOG = " + os.path.join(self.node, "CALLER").encode()
                                   + b"\nSYSOP = Charles\n")
        self.run_door(["--dropfile", path, "--settings", settings], stdin=slave, stdout=slave)
        os.close(slave)
        line = Line(master)
        self.play_one_right_answer(line)
        self.assertEqual(self.exit_code(), 0)
        self.assert_played("ADA LOVELACE")
        # the caller log is the kit's own file; nothing of PCBoard's is written
        self.assert_nothing_written_back(["DOOR.SYS", "brainbrawl.ini"])

    def test_a_longer_file_with_numbers_of_many_digits_plays(self):
        """Lines after the 52nd are a newer board's and not read; a speed
        and a time of many digits are capped, the time at 30000 minutes."""
        master, slave = pty.openpty()
        tty.setraw(master)
        self.addCleanup(os.close, master)
        lines = door_sys().split(b"\r\n")[:52] + [b"extra"] * 8
        lines[1], lines[17], lines[18] = b"115200000000000000", b"9" * 20, b"9" * 18
        path = self.write_node("DOOR.SYS", b"\r\n".join(lines) + b"\r\n")
        self.run_door(["--dropfile", path], stdin=slave, stdout=slave)
        os.close(slave)
        line = Line(master)
        self.play_one_right_answer(line)
        self.assertEqual(self.exit_code(), 0)
        self.assertIn(b"30000 left", line.text())
        self.assert_played("ADA LOVELACE")


class Refused(DropGame):
    def refused(self, name, data, *more, pass_fds=()):
        path = self.write_node(name, data) if data is not None else os.path.join(self.node, name)
        self.run_door(["--dropfile", path, *more], pass_fds=pass_fds)
        code = self.exit_code()
        err = self.proc.stderr.read().decode()
        self.proc.stderr.close()
        self.proc = None
        self.assertEqual(code, 1, err)
        self.assertEqual(sorted(os.listdir(self.home)), sorted(gp.QUESTION_FILES))
        return err

    def test_damaged_drop_files_are_refused_with_the_fault_named(self):
        cases = [
            ("DOOR32.SYS", b"", "DOOR32.SYS is empty"),
            ("DOOR32.SYS", b"2\r\n5\r\n38400\r\n", "DOOR32.SYS has 3 lines, at least 11 expected"),
            ("DOOR32.SYS", bytes(range(256)) * 4, "DOOR32.SYS"),
            ("DOOR32.SYS", door32(2, 7).replace(b"38400", b"fast"), "DOOR32.SYS line 3 (the speed) is not a number"),
            ("DOOR.SYS", door_sys()[:200], "DOOR.SYS has"),
            ("DOOR.SYS", b"\r\n".join(door_sys().split(b"\r\n")[:40]) + b"\r\n",
             "DOOR.SYS has 40 lines, 20, 31 or at least 52 expected"),
            ("DOOR.SYS", door_sys().replace(b"12/01/26", b"02/30/26"),
             "DOOR.SYS line 17 (the last call date) is not a date MM/DD/YY"),
            ("DOOR.SYS", door_sys(graphics="XX"), "DOOR.SYS line 20 (the graphics) is not GR, NG or 7E"),
            ("gone/DOOR.SYS", None, "cannot read"),
        ]
        for name, data, want in cases:
            with self.subTest(want=want):
                err = self.refused(name, data)
                self.assertIn(want, err)
                self.assertIn("nothing was written", err)

    def test_a_comm_handle_that_is_not_open_is_refused(self):
        err = self.refused("DOOR32.SYS", door32(2, 77))
        self.assertIn("DOOR32.SYS line 2 (the comm handle) names descriptor 77, which is not open", err)

    def test_a_damaged_settings_file_is_refused(self):
        settings = self.write_node("bb.ini", b"CALLER_LOG = /tmp/x\nCOLOUR = red\n")
        err = self.refused("DOOR32.SYS", door32(0, 0), "--settings", settings)
        self.assertIn("line 2: unknown setting COLOUR", err)


if __name__ == "__main__":
    unittest.main()
