"""Every way a board starts the door, as the sysop guide gives it: each
"Which board" section's command line run as it stands (with a board of the
test's own for /srv/bbs), the caller on the socket, pty or port that board
would use, through a whole game. Then what such boards get wrong: options
in any order, a comm handle of -1 or 0, a socket of plain bytes, a port to
connect to, a local call with no terminal. Dates come from libfaketime."""
import os
import pty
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

NAME = "ADA LOVELACE"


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


if __name__ == "__main__":
    unittest.main()
