"""Whole games through the telnet clients callers use today, each in a real
VT-style terminal (a tmux pane), against the door as `make serve` runs it:
Debian's telnet as a vt100 behind luit (CP437) and as an xterm (UTF-8),
libtelnet's telnet-client as the Linux console (UTF-8), and PuTTY's plink,
which refuses some of the door's options. On each: every screen starts top
left, Ctrl-U at an answer leaves screen and answer alike, the attack list
stops at the More: prompt, the screen is black, and the call's last bytes
turn the attributes off. What the terminal got is read with tmux's
pipe-pane, what it shows with capture-pane. One server for the file; the
calls take node 1 in turn."""
import os
import pty
import re
import shutil
import signal
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbterm  # noqa: E402
from test_serve_telnet import free_port, listening, questions_of  # noqa: E402

ME = "ADA LOVELACE"   # node 1's demo caller
OTHERS = 30           # 31 players: the attack list is two pages of 23 lines
# Left, Delete, Home, End and Up at the answer, as each client sends them.
EDITING_KEYS = True


def player(name, score, level):
    """A player record last played on a day long gone."""
    return bbterm.pstring(name.ljust(25), 25) + bbterm.real6(score) + struct.pack("<HHHHh", 2001, 2, 3, 6, level)


def luit_for_cp437():
    """luit's arguments that show a CP437 program on a UTF-8 terminal, or
    None: the luit of old x11-utils has no CP437."""
    if not shutil.which("luit"):
        return None
    for args in (["-encoding", "CP437"], ["-encoding", "IBM437"]):
        pid, fd = pty.fork()
        if pid == 0:
            os.environ["LANG"] = "C.UTF-8"
            os.execvp("luit", ["luit", *args, "--", "printf", "\\260\\333"])
        got = b""
        end = time.time() + 5
        while time.time() < end:
            data = bbterm.read_ready(fd, 0.2)
            if data == b"":
                break
            got += data or b""
        os.close(fd)
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(pid, 0)
        if "\u2591\u2588".encode() in got:
            return args
    return None


def sgr_background(params, bg):
    """The background after an SGR with these parameters; None = the terminal's own."""
    ps = [int(p) if p.isdigit() else 0 for p in params.split(b";")] if params else [0]
    i = 0
    while i < len(ps):
        p = ps[i]
        if p == 0 or p == 49:
            bg = None
        elif 40 <= p <= 47 or 100 <= p <= 107:
            bg = p
        elif p in (38, 48):
            if p == 48:
                bg = ("extended",)
            i += 2 if i + 1 < len(ps) and ps[i + 1] == 5 else 4
        i += 1
    return bg


def not_on_black(stream):
    """Where the door cleared or drew on anything but black: (offset, what)."""
    start = stream.find(b"\x1b[")   # the client's own lines come before
    end = stream.rfind(b"\x1b[0m")  # the call's end: the terminal's own colours again
    bad, bg, i = [], None, start
    while 0 <= i < end:
        if stream[i] == 0x1B:
            m = re.match(rb"\x1b\[([0-9;]*)([@-~])", stream[i:])
            if m:
                if m.group(2) == b"m":
                    bg = sgr_background(m.group(1), bg)
                elif m.group(2) in b"JK" and bg != 40:
                    bad.append((i, m.group(0)))
                i += m.end()
            else:
                m = re.match(rb"\x1b[ -/]*.", stream[i:], re.S)
                i += m.end()
        else:
            if stream[i] >= 0x20 and bg != 40:
                bad.append((i, stream[i:i + 1]))
            i += 1
    return bad


class Clients(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = bbterm.workdir("bbclients-e2e-")
        cls.state = os.path.join(cls.work, "serve")
        env = dict(os.environ)
        env.update(TZ="UTC", NODES="1", SERVE_DIR=cls.state, TERM="screen")
        env.pop("LTLCONSOLE", None)
        env.pop("LTLUTF8", None)
        cls.errors = open(os.path.join(cls.work, "serve.err"), "w+")
        for _ in range(5):
            cls.port = free_port()
            env["PORT"] = str(cls.port)
            cls.server = subprocess.Popen(["bash", os.path.join(bbterm.SOURCE, "scripts", "serve"), bbterm.BUILD],
                                          env=env, stdin=subprocess.DEVNULL, stdout=cls.errors, stderr=cls.errors)
            end = time.time() + 10
            while time.time() < end and cls.server.poll() is None:
                if listening(cls.port):
                    cls.calls = 0
                    return
                time.sleep(0.05)
            cls.server.kill()
            cls.server.wait()
        raise AssertionError("scripts/serve never listened")

    @classmethod
    def tearDownClass(cls):
        if cls.server.poll() is None:
            cls.server.send_signal(signal.SIGTERM)
            try:
                cls.server.wait(timeout=45)
            except subprocess.TimeoutExpired:
                cls.server.kill()
                cls.server.wait()
        cls.errors.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        self.pane = None

    def tearDown(self):
        if self.pane:
            self.pane.close()

    def server_log(self):
        self.errors.flush()
        with open(self.errors.name) as f:
            return f.read()

    def wait_door_ended(self, count, code=""):
        end = time.time() + 30
        while time.time() < end:
            if self.server_log().count(" the door ended with " + code) >= count:
                return
            time.sleep(0.05)
        self.fail(f"the door did not end ({code}):\n" + self.server_log())

    def lines(self):
        return [line.rstrip() for line in self.pane.lines()]

    def screen_of(self, text, timeout=20.0):
        """The pane's rows once text shows on it."""
        self.pane.wait_for(text, timeout)
        return self.lines()

    def at_top_left(self, text, first_row, gone=None):
        """The screen that shows text (and no longer gone, a text of the
        screen before) starts with first_row on row 1, column 1."""
        end = time.time() + 20
        rows = self.screen_of(text)
        while gone and gone in "\n".join(rows) and time.time() < end:
            time.sleep(0.05)
            rows = self.lines()
        self.assertTrue(rows[0].startswith(first_row), f"row 1 is {rows[0]!r}; screen:\n" + "\n".join(rows))
        return rows

    def key(self, *keys):
        self.pane.send(*keys)

    def call(self, argv, term):
        """The client in a fresh 80 x 25 pane, what it writes to the
        terminal copied to a file from its first byte on."""
        # node 1 free again: the call before has ended, whichever way
        self.wait_door_ended(Clients.calls)
        with open(os.path.join(self.state, "game", "BRNBPLYR.DAT"), "wb") as f:
            f.write(player(ME, 100, 1) + b"".join(player(f"PLAYER {n:02}", 10 * n, 0) for n in range(OTHERS)))
        go = os.path.join(self.work, "go")
        if os.path.exists(go):
            os.unlink(go)
        self.stream_file = os.path.join(self.work, f"stream{Clients.calls}")
        env = dict(os.environ, TERM=term, LANG="C.UTF-8", FAKETIME="")
        env.pop("LD_PRELOAD", None)
        self.pane = bbterm.Tmux(["sh", "-c", 'while [ ! -e "$0" ]; do sleep 0.02; done; exec "$@"', go, *argv],
                                env=env)
        self.pane._tmux("pipe-pane", "-O", f"cat > '{self.stream_file}'")
        open(go, "w").close()
        Clients.calls += 1

    def stream(self):
        with open(self.stream_file, "rb") as f:
            return f.read()

    def question(self):
        """The question screen, once its masked answer is shown: the
        question and its stored answer."""
        with open(os.path.join(self.state, "game", "TV.DAT"), "rb") as f:
            asked = {q.decode("cp437"): a.decode("cp437") for q, a in questions_of(f.read()).items()}
        rows = self.at_top_left("be sure to INCLUDE", "Letters will appear as *")
        end = time.time() + 20
        while time.time() < end:
            if len(rows) > 9 and rows[6] in asked and rows[8]:
                return rows[6], asked[rows[6]]
            time.sleep(0.05)
            rows = self.lines()
        self.fail("no question with its answer shown:\n" + "\n".join(rows))

    def answer_with_ctrl_u(self):
        """Half the answer, Ctrl-U, the rest: the screen shows all of it and
        all of it is judged."""
        _, answer = self.question()
        typed = answer.lower()
        half = len(typed) // 2
        if half:
            self.pane.type(typed[:half])
        self.key("C-u")
        if EDITING_KEYS:
            # A cursor or editing key costs no guess: Left and Delete erase
            # one character, the others are dropped.
            self.pane.type("q")
            self.key("Left")
            self.key("Up", "Home", "End")
            self.pane.type("r")
            self.key("DC")
        self.pane.type(typed[half:])
        # the row under the masked answer shows all that was typed
        end = time.time() + 20
        rows = self.lines()
        while rows[9] != typed and time.time() < end:
            time.sleep(0.05)
            rows = self.lines()
        self.assertEqual(rows[9], typed, "\n".join(rows))
        self.key("Enter")
        self.screen_of("Right on! You just got 10 points!")

    def attack_list_pages(self):
        self.key("7")
        self.at_top_left("Enter partial or full name", "ATTACK MODE")
        self.pane.type("?")
        self.key("Enter")
        rows = self.screen_of("More:")
        # a full page: the top rows are still there, the prompt at the bottom
        self.assertTrue(rows[0].startswith("ATTACK MODE"), rows)
        self.assertIn("More: (Enter) or (Y)es, (N)o, (NS)non-stop?", rows[24])
        names = [r for r in rows if r.startswith((ME, "PLAYER "))]
        self.assertEqual(len(names), 22, rows)
        self.key("Enter")
        rows = self.screen_of("Press any key")
        self.assertIn(f"PLAYER {OTHERS - 1:02}", "\n".join(rows))
        self.key("x")
        self.at_top_left("Enter partial or full name", "ATTACK MODE", gone="PLAYER ")
        self.pane.type("nobody")
        self.key("Enter")
        self.screen_of("There is no player by that name!")
        self.key("x")
        self.at_top_left(" Category? ", "Choose from a category:", gone="There is no player")

    def whole_game(self, argv, term):
        self.call(argv, term)
        rows = self.at_top_left("Press any key", " " * 35 + "Welcome to")
        self.assertTrue(any("\u2591\u2588\u2588" in r for r in rows), "the block letters drawn as blocks")
        self.assertIn("\x1b[40m", self.pane.screen(colors=True).split("\n")[0], "the welcome stands on black")
        self.key("x")
        self.at_top_left("current score:", "Welcome back " + ME)
        self.key("x")
        self.at_top_left(" Category? ", "Choose from a category:")
        self.key("1")
        self.answer_with_ctrl_u()
        self.key("x")
        self.at_top_left("Care to try for another (Y/n)? ", "Care to try for another")
        self.key("y")
        self.at_top_left(" Category? ", "Choose from a category:")
        self.attack_list_pages()
        self.key("1")
        self.question()
        self.pane.type("zzzz")
        self.key("Enter")
        self.screen_of("Want to guess again (Y/n)?")
        self.key("n")
        self.screen_of("Would you like to check the scoreboard (Y/n)? ")
        self.key("y")
        self.at_top_left("Top 20 Brainbrawl Mongers", " " * 26 + "Top 20 Brainbrawl Mongers")
        self.key("x")
        self.pane.exit_code(timeout=30)
        self.wait_door_ended(Clients.calls, "0")

        data = self.stream()
        end = data.rfind(b"Returning to system.  Please wait...\r\n")
        self.assertGreater(end, 0, data[-400:])
        tail = data[end + len(b"Returning to system.  Please wait...\r\n"):]
        # the door's last bytes turn the attributes off; only the client's own words follow
        self.assertTrue(tail.startswith(b"\x1b[0m"), tail)
        self.assertNotIn(b"\x1b", tail[4:], tail)
        self.assertEqual(not_on_black(data)[:5], [])
        clears = [m.start() for m in re.finditer(rb"\x1b\[2J", data)]
        self.assertGreater(len(clears), 10)
        for at in clears:
            self.assertEqual(data[at + 4:at + 7], b"\x1b[H", data[at - 20:at + 20])
        return data

    def test_debian_telnet_as_a_vt100_with_cp437_through_luit(self):
        luit = luit_for_cp437()
        if luit is None:
            self.skipTest("no luit that knows CP437 (Debian's luit package has it)")
        data = self.whole_game(["luit", *luit, "--", "telnet", "localhost", str(self.port)], "vt100")
        self.assertIn("\u2591".encode(), data, "luit turned the door's CP437 into UTF-8")

    def test_debian_telnet_as_an_xterm_with_utf8(self):
        data = self.whole_game(["telnet", "localhost", str(self.port)], "xterm")
        self.assertIn(b"Connection closed by foreign host.", data)

    def test_libtelnet_client_as_the_linux_console_with_utf8(self):
        if not shutil.which("telnet-client"):
            self.skipTest("libtelnet's telnet-client is not installed (libtelnet-utils)")
        self.whole_game(["telnet-client", "localhost", str(self.port)], "linux")

    def test_plink_which_refuses_some_options(self):
        if not shutil.which("plink"):
            self.skipTest("PuTTY's plink is not installed (putty-tools)")
        self.whole_game(["plink", "-telnet", "-P", str(self.port), "localhost"], "xterm")


if __name__ == "__main__":
    unittest.main()
