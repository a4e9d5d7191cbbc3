"""Every way a board starts the door, as the sysop guide gives it: each
"Which board" section's command line run as it stands (with a board of the
test's own for /srv/bbs), the caller on the socket, pty or port that board
would use, through a whole game. Then what such boards get wrong: options
in any order, a comm handle of -1 or 0, a socket of plain bytes, a port to
connect to, a local call with no terminal. Dates come from libfaketime."""
import os
import pty
import re
import shutil
import socket
import subprocess
import sys
import tty
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbterm  # noqa: E402
import test_drop_files as td  # noqa: E402
import test_game_play as gp  # noqa: E402

GUIDE = os.path.join(bbterm.SOURCE, "docs", "sysop.md")
NAME = "ADA LOVELACE"


def guide_command_lines():
    """{section title: its first code block, continuation lines joined}
    for the sections under "Which board"."""
    with open(GUIDE, encoding="utf-8") as f:
        text = f.read()
    part = text[text.index("## Which board"):]
    part = part[:part.index("\n## ", 1)]
    found = {}
    for section in part.split("\n### ")[1:]:
        title, body = section.split("\n", 1)
        block, started = [], False
        for line in body.split("\n"):
            if line.startswith("    "):
                block.append(line[4:])
                started = True
            elif started and line.strip():
                break
        found[title.strip()] = "\n".join(block).replace("\\\n", " ")
    return found


def door32(comm_type, handle, **kw):
    return td.door32(comm_type, handle, name=NAME, **kw)


def ttype_answer():
    return td.ttype_answer("ANSI")


class Board(td.DropGame):
    """A door directory and a node directory as a board has them; the
    caller's end of whatever line the board gives the door."""

    def setUp(self):
        super().setUp()
        self.procs = []

    def tearDown(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
                p.wait()
        super().tearDown()

    def pty_pair(self):
        master, slave = pty.openpty()
        tty.setraw(master)
        self.addCleanup(os.close, master)
        return master, slave

    def game(self, line, name=NAME):
        self.play_one_right_answer(line)
        self.assertEqual(self.exit_code(), 0, self.proc.stderr.read().decode())
        self.assert_played(name)

    def refused(self, args, want, code=1, **kw):
        self.run_door(args, **kw)
        self.assertEqual(self.exit_code(), code)
        err = self.proc.stderr.read().decode()
        self.proc.stderr.close()
        self.proc = None
        self.assertIn(want, err)
        self.assertEqual(sorted(os.listdir(self.home)), sorted(gp.QUESTION_FILES), "nothing written")
        return err


class GuideCommandLines(Board):
    """The guide's command lines, word for word, with /srv/bbs a board of
    the test's own and the door found on PATH."""

    SECTIONS = {
        "PCBoard, or a PCBoard-style board writing PCBOARD.SYS": "pcboard",
        "A board writing DOOR32.SYS with a socket": "door32_socket",
        "A board writing DOOR32.SYS with the caller on standard I/O": "door32_stdio",
        "A board writing DOOR.SYS with standard I/O": "door_sys_stdio",
        "A board that opens a port for the door": "port",
    }

    def setUp(self):
        super().setUp()
        # /srv/bbs: the door directory in doors/brainbrawl, nodes, PCBoard's tree in PCB
        self.root = self.dir
        self.home = os.path.join(self.root, "doors", "brainbrawl")
        os.makedirs(self.home)
        for name in gp.QUESTION_FILES:
            shutil.copy(os.path.join(bbterm.BUILD, "demo", "game", name), self.home)
        os.makedirs(os.path.join(self.root, "node1"))
        self.node = os.path.join(self.root, "node1")

    def command(self, title, port=None):
        line = guide_command_lines()[title]
        line = line.replace("/srv/bbs", self.root)
        if port is not None:
            line = line.replace("%P", str(port))
        return line

    def run_guide(self, title, port=None, **kw):
        env = self.env()
        env["PATH"] = os.path.dirname(bbterm.program("brainbrawl")) + os.pathsep + env.get("PATH", "")
        self.proc = subprocess.Popen(["sh", "-c", self.command(title, port)], cwd=self.dir, env=env,
                                     stderr=subprocess.PIPE, start_new_session=True,
                                     **{"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, **kw})
        return self.proc

    def test_the_guide_has_a_section_for_each_way(self):
        found = guide_command_lines()
        for title in self.SECTIONS:
            with self.subTest(title):
                line = found.get(title, "")
                self.assertRegex(line, r"^cd \S+ \|\| exit 1\n.*exec brainbrawl ", line)

    def test_pcboard(self):
        sys.path.insert(0, os.path.join(bbterm.SOURCE, "demo", "pcboard"))
        import make_pcboard_sys
        import datetime
        board = bbterm.make_board(os.path.join(self.root, "PCB"))
        with open(os.path.join(board, "PCBOARD.SYS"), "wb") as f:
            f.write(make_pcboard_sys.build(NAME, 2, "38400", "38400", 60, datetime.datetime(2026, 12, 22, 10, 0),
                                           "Y"))
        master, slave = self.pty_pair()
        self.run_guide("PCBoard, or a PCBoard-style board writing PCBOARD.SYS", stdin=slave, stdout=slave)
        os.close(slave)
        self.game(td.Line(master))
        with open(os.path.join(board, "PCBOARD.SYS"), "rb") as f:
            self.assertEqual(f.read()[84:109].rstrip(), NAME.encode(), "handed back with the caller on line")

    def test_door32_socket(self):
        door_end, caller_end = socket.socketpair()
        self.addCleanup(caller_end.close)
        caller_end.sendall(ttype_answer())
        self.write_node("door32.sys", door32(2, door_end.fileno()))
        self.run_guide("A board writing DOOR32.SYS with a socket", pass_fds=(door_end.fileno(),))
        door_end.close()
        line = td.Line(caller_end.fileno(), telnet=True)
        self.game(line)
        self.assertIn(bytes([td.IAC, td.WILL, 1]), line.raw, "telnet on comm type 2")

    def test_door32_stdio(self):
        master, slave = self.pty_pair()
        self.write_node("door32.sys", door32(2, -1))
        self.run_guide("A board writing DOOR32.SYS with the caller on standard I/O", stdin=slave, stdout=slave)
        os.close(slave)
        line = td.Line(master)
        self.game(line)
        self.assertNotIn(b"\xff", line.raw, "no telnet on the board's pty")

    def test_door_sys_stdio(self):
        master, slave = self.pty_pair()
        self.write_node("DOOR.SYS", td.door_sys(name=NAME))
        log = os.path.join(self.node, "CALLER")
        with open(os.path.join(self.home, "node1.ini"), "w") as f:
            f.write(f"CALLER_LOG = {log}\nSYSOP = Charles\n")
        self.run_guide("A board writing DOOR.SYS with standard I/O", stdin=slave, stdout=slave)
        os.close(slave)
        self.play_one_right_answer(td.Line(master))
        self.assertEqual(self.exit_code(), 0, self.proc.stderr.read().decode())
        self.assert_played(NAME)
        self.assertFalse(os.path.exists(log), "a hand-back writes nothing to the caller log")

    def test_port(self):
        board = socket.socket()
        self.addCleanup(board.close)
        board.bind(("127.0.0.1", 0))
        board.listen(1)
        board.settimeout(20)
        self.write_node("door32.sys", door32(2, 0))
        self.run_guide("A board that opens a port for the door", port=board.getsockname()[1])
        caller_end, _ = board.accept()
        self.addCleanup(caller_end.close)
        caller_end.sendall(ttype_answer())
        line = td.Line(caller_end.fileno(), telnet=True)
        self.game(line)
        self.assertIn(bytes([td.IAC, td.WILL, 1]), line.raw, "telnet on comm type 2")


class CommHandle(Board):
    def test_a_handle_that_reaches_no_caller_is_refused(self):
        """Standard input /dev/null: no caller could be there. Handle 0 is
        the descriptor itself, -1 standard I/O; another descriptor that is a
        file is no line either."""
        with open(os.path.join(self.node, "notes.txt"), "w") as f:
            f.write("x")
        notes = os.open(os.path.join(self.node, "notes.txt"), os.O_RDWR)
        self.addCleanup(os.close, notes)
        cases = [
            (1, 0, (), "names descriptor 0 (standard input), which is not a terminal or socket"),
            (2, -1, (), "is -1, the caller on standard I/O, but standard input is not a terminal, socket or pipe"),
            (1, notes, (notes,), f"names descriptor {notes}, which is not a terminal or socket"),
        ]
        for comm_type, handle, fds, want in cases:
            with self.subTest(handle=handle):
                path = self.write_node("DOOR32.SYS", door32(comm_type, handle))
                self.refused(["--dropfile", path], "DOOR32.SYS line 2 (the comm handle) " + want, pass_fds=fds)

    def test_handle_zero_is_a_socket_on_standard_input(self):
        door_end, caller_end = socket.socketpair()
        self.addCleanup(caller_end.close)
        caller_end.sendall(ttype_answer())
        path = self.write_node("DOOR32.SYS", door32(2, 0))
        self.run_door(["--dropfile", path], stdin=door_end.fileno())
        door_end.close()
        self.game(td.Line(caller_end.fileno(), telnet=True))


class PlainBytes(Board):
    def test_raw_turns_the_telnet_of_comm_type_2_off(self):
        door_end, caller_end = socket.socketpair()
        self.addCleanup(caller_end.close)
        path = self.write_node("DOOR32.SYS", door32(2, door_end.fileno()))
        self.run_door(["--raw", "--dropfile", path], pass_fds=(door_end.fileno(),))
        door_end.close()
        line = td.Line(caller_end.fileno())
        self.game(line)
        self.assertNotIn(b"\xff", line.raw, "not one telnet command")


class BoardPort(Board):
    def listen(self):
        board = socket.socket()
        self.addCleanup(board.close)
        board.bind(("127.0.0.1", 0))
        board.listen(1)
        board.settimeout(20)
        return board

    def test_a_pcboard_style_line_connects_to_the_port(self):
        sys.path.insert(0, os.path.join(bbterm.SOURCE, "demo", "pcboard"))
        import make_pcboard_sys
        import datetime
        board_dir = bbterm.make_board(os.path.join(self.dir, "pcb"))
        with open(os.path.join(board_dir, "PCBOARD.SYS"), "wb") as f:
            f.write(make_pcboard_sys.build(NAME, 2, "38400", "38400", 60, datetime.datetime(2026, 12, 22, 10, 0),
                                           "Y"))
        board = self.listen()
        self.run_door(["NONE", board_dir], env={"LTLCOM1": f"tcp:127.0.0.1:{board.getsockname()[1]}"})
        caller_end, _ = board.accept()
        self.addCleanup(caller_end.close)
        line = td.Line(caller_end.fileno())
        self.game(line)
        self.assertNotIn(b"\xff", line.raw)

    def test_a_port_that_cannot_be_used_is_refused(self):
        closed = self.listen()
        port = closed.getsockname()[1]
        closed.close()
        path = self.write_node("DOOR.SYS", td.door_sys(name=NAME))
        for where, want in ((f"127.0.0.1:{port}", "Connection refused"),
                            ("127.0.0.1:70000", "give tcp:HOST:PORT with a port from 1 to 65535"),
                            ("127.0.0.1", "give tcp:HOST:PORT"),
                            ("127.0.0.1:23;ls", "give tcp:HOST:PORT")):
            with self.subTest(where=where):
                err = self.refused(["--dropfile", path, "--connect", where], want)
                self.assertIn("The call is refused; nothing was written.", err)


class Options(Board):
    def test_options_in_any_order(self):
        door_end, caller_end = socket.socketpair()
        self.addCleanup(caller_end.close)
        caller_end.sendall(ttype_answer())
        path = self.write_node("DOOR32.SYS", door32(2, door_end.fileno(), alias="COUNTESS"))
        log = os.path.join(self.node, "CALLER")
        settings = self.write_node("bb.ini", f"CALLER_LOG = {log}\n".encode())
        self.run_door(["--handle", "--settings", settings, "--telnet", "--dropfile", path],
                      pass_fds=(door_end.fileno(),))
        door_end.close()
        line = td.Line(caller_end.fileno(), telnet=True)
        line.wait("Press any key")
        caller_end.close()
        self.assertEqual(self.exit_code(), 0)
        with open(log, "rb") as f:
            self.assertIn(b"COUNTESS Off Abnormally", f.read(), "the settings and the handle were taken")

    def test_unknown_or_misplaced_options_show_the_usage(self):
        path = self.write_node("DOOR32.SYS", door32(0, 0))
        board = os.path.join(self.dir, "pcb")
        cases = [
            (["--dropfile", path, "--colour"], "unknown option --colour"),
            (["--dropfile"], "--dropfile needs a file name"),
            (["--dropfile", "--telnet"], "--dropfile needs a file name"),
            (["--connect", "--dropfile", path], "--connect needs the board's HOST:PORT"),
            (["--telnet", "--raw", "--dropfile", path], "--telnet and --raw exclude each other"),
            (["--dropfile", path, "NONE"], "unexpected argument NONE"),
            (["NONE", board, "--telnet"], "unexpected argument NONE"),
            (["--settings", path], "--dropfile is missing"),
            (["--help", "--dropfile", path], "--help goes alone"),
        ]
        for args, want in cases:
            with self.subTest(args=args):
                err = self.refused(args, "brainbrawl: " + want)
                self.assertIn("Usage: brainbrawl CONFIG_FILE SYSTEM_DIR", err)


class LocalWithoutTerminal(Board):
    """A local call is the sysop's, at a terminal: with none it would run
    headless until the keyboard time-out and record a play."""

    def test_a_local_drop_file_call_without_a_terminal_is_refused(self):
        for name, data in (("DOOR32.SYS", door32(0, 0)), ("DOOR.SYS", td.door_sys(port="COM0:", name=NAME))):
            with self.subTest(name):
                path = self.write_node(name, data)
                err = self.refused(["--dropfile", path], "a local run needs a terminal to show its screen",
                                   env={"TERM": "xterm"})
                self.assertIn("The call is refused; nothing was written.", err)

    def test_a_pcboard_style_local_run_without_a_terminal_stops(self):
        board = bbterm.make_board(os.path.join(self.dir, "pcb"))
        with open(os.path.join(board, "USERS"), "rb") as f:
            users = f.read()
        self.refused(["NONE", board, "LOCAL"], "a local run needs a terminal to show its screen", code=99,
                     env={"TERM": "xterm"})
        with open(os.path.join(board, "USERS"), "rb") as f:
            self.assertEqual(f.read(), users)


if __name__ == "__main__":
    unittest.main()
