"""Remote calls over TCP in telnet mode: scripts/serve (socat) listening on
a local port, the door started for each connection with the socket as its
line. The caller is Debian's telnet client on a pty the test holds, or a
scripted client that negotiates options itself; node 1's local screen is a
tmux pane named by LTLCONSOLE. The clock is the real one, under BB_CLOCK
too: libfaketime would run under socat and the script as well, whose
subshells take its clock away. The dates expected are the real clock's."""
import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbterm  # noqa: E402

SEP = b"*" * 79 + b"\r\n"
IAC, SB, SE, WILL, WONT, DO, DONT, NOP = 255, 250, 240, 251, 252, 253, 254, 241
BINARY, ECHO, SGA, TTYPE = 0, 1, 3, 24
NEW_PLAYER = (b"\x1b[40m\x1b[2J\x1b[H\x1b[1;31mBRNBPLYR.DAT not found. New player file has been created.\r\n"
              b"\x1b[1;37mYou are a new player \x1b[1;33mADA LOVELACE             \r\n"
              b"Do you want instructions (Y/n)? ")
GOODBYE = (b"\r\n\x1b[1;36mThanks for using \x1b[1;33mBRAINBRAWL!\r\n\x1b[0;37;40m\r\n<LINTEL 3.1\xe1>\r\n"
           b"\x1b[1;37m\r\nReturning to system.  Please wait...\r\n\x1b[0m")


def questions_of(data):
    """question text -> answer, for every record of a question file."""
    out = {}
    for i in range(0, len(data) - 91, 92):
        r = data[i:i + 92]
        out[r[1:1 + r[0]]] = r[62:62 + r[61]]
    return out


def today():
    t = time.gmtime()
    return t.tm_year, t.tm_mon, t.tm_mday, (t.tm_wday + 1) % 7


def player(name, score, day, level=0):
    return bbterm.pstring(name.ljust(25), 25) + bbterm.real6(score) + struct.pack("<HHHHh", *day, level)


def game_start(name, day):
    """The activity log's line for a game begun on day."""
    y, m, d, dow = day
    when = time.strftime("%A %B ", time.struct_time((y, m, d, 0, 0, 0, (dow + 6) % 7, 0, 0)))
    return f"{when}{d}, {y}   {name} plays Brainbrawl!\r\n".encode()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    """Whether a socket listens on 127.0.0.1:port; a probe connection
    would be a call of its own."""
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            local, state = line.split()[1], line.split()[3]
            if local == f"0100007F:{port:04X}" and state == "0A":
                return True
    return False


class Caller:
    """What a caller's end has in common: bytes in, waiting for a text."""

    def __init__(self):
        self.got = b""

    def receive(self, timeout):
        raise NotImplementedError

    def wait_for(self, text, timeout=20.0):
        """Everything received up to and including text; the rest stays."""
        end = time.time() + timeout
        while text not in self.got:
            left = end - time.time()
            if left <= 0 or not self.receive(min(left, 0.2)) and self.closed:
                raise AssertionError(f"{text!r} never came; received:\n{self.got[-2000:]!r}")
        i = self.got.index(text) + len(text)
        seen, self.got = self.got[:i], self.got[i:]
        return seen

    def wait_closed(self, timeout=20.0):
        end = time.time() + timeout
        while not self.closed and time.time() < end:
            self.receive(0.2)
        return self.closed


class TelnetOnPty(Caller):
    """Debian's telnet client on a pty: the test is the caller's keyboard
    and reads the caller's terminal."""

    def __init__(self, port):
        super().__init__()
        import pty
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            # A CP437 ANSI terminal: its type chooses the door's character set.
            os.environ["TERM"] = "ansi"
            os.execvp("telnet", ["telnet", "localhost", str(port)])
        self.closed = False

    def receive(self, timeout):
        data = bbterm.read_ready(self.fd, timeout)
        if data is None:
            return False
        if not data:
            self.closed = True
            return False
        self.got += data
        return True

    def send(self, data):
        os.write(self.fd, data)

    def wait_character_mode(self, timeout=10.0):
        """Until telnet has its terminal back in character mode, as it does
        on leaving its command prompt: keys typed before that would be
        flushed with the prompt's line."""
        import termios
        end = time.time() + timeout
        while termios.tcgetattr(self.fd)[3] & termios.ICANON:
            if time.time() > end:
                raise AssertionError("telnet stayed at its command prompt")
            self.receive(0.02)

    def close(self):
        try:
            os.close(self.fd)
        except OSError:
            pass
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)


class ScriptedTelnet(Caller):
    """A client on a plain socket that speaks the protocol itself: it agrees
    to what the door offers, names its terminal type when asked, and keeps
    every command it received for the test to look at."""

    def __init__(self, port, terminal=b"ANSI"):
        super().__init__()
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.terminal = terminal
        self.commands = []
        self.pending = b""
        self.closed = False

    def receive(self, timeout):
        r, _, _ = select.select([self.sock], [], [], timeout)
        if not r:
            return False
        try:
            data = self.sock.recv(65536)
        except ConnectionResetError:
            data = b""
        if not data:
            self.closed = True
            return False
        self.pending += data
        self._decode()
        return True

    def _decode(self):
        buf, out, i = self.pending, bytearray(), 0
        while i < len(buf):
            b = buf[i]
            if b != IAC:
                out.append(b)
                i += 1
                continue
            if i + 1 >= len(buf):
                break
            verb = buf[i + 1]
            if verb == IAC:
                out.append(IAC)
                i += 2
            elif verb in (WILL, WONT, DO, DONT):
                if i + 2 >= len(buf):
                    break
                self.commands.append((verb, buf[i + 2]))
                self._answer(verb, buf[i + 2])
                i += 3
            elif verb == SB:
                end = buf.find(bytes([IAC, SE]), i)
                if end < 0:
                    break
                self.commands.append((SB, buf[i + 2:end]))
                if buf[i + 2:end] == bytes([TTYPE, 1]):
                    self.sock.sendall(bytes([IAC, SB, TTYPE, 0]) + self.terminal + bytes([IAC, SE]))
                i = end + 2
            else:
                self.commands.append((verb, None))
                i += 2
        self.pending = buf[i:]
        self.got += bytes(out)

    def _answer(self, verb, opt):
        wanted = {BINARY, SGA, ECHO} if verb == WILL else {BINARY, SGA, TTYPE} if verb == DO else set()
        if verb == WILL:
            self.sock.sendall(bytes([IAC, DO if opt in wanted else DONT, opt]))
        elif verb == DO:
            self.sock.sendall(bytes([IAC, WILL if opt in wanted else WONT, opt]))

    def send(self, data):
        self.sock.sendall(data)

    def close(self):
        self.sock.close()


class Serve(unittest.TestCase):
    NODES = 2

    def setUp(self):
        self.work = bbterm.workdir("bbserve-e2e-")
        self.state = os.path.join(self.work, "serve")
        self.callers = []
        self.pane = None
        self.server = None
        self.logs = []

    def tearDown(self):
        for c in self.callers:
            c.close()
        self.stop_server()
        for f in self.logs:
            f.close()
        if self.pane:
            self.pane.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def start_server(self, console=None):
        env = dict(os.environ)
        env.update(TZ="UTC", NODES=str(self.NODES), SERVE_DIR=self.state, TERM="screen")
        env.pop("LTLCONSOLE", None)
        if console:
            env["LTLCONSOLE"] = console
        for attempt in range(5):
            self.port = free_port()
            env["PORT"] = str(self.port)
            self.errors = open(os.path.join(self.work, f"serve{attempt}.err"), "w+")
            self.logs.append(self.errors)
            self.server = subprocess.Popen(["bash", os.path.join(bbterm.SOURCE, "scripts", "serve"), bbterm.BUILD],
                                           env=env, stdin=subprocess.DEVNULL, stdout=self.errors,
                                           stderr=self.errors)
            end = time.time() + 10
            while time.time() < end and self.server.poll() is None:
                if listening(self.port):
                    return
                time.sleep(0.05)
            self.server.kill()
            self.server.wait()
        self.fail("scripts/serve never listened:\n" + self.log())

    def stop_server(self):
        if not self.server:
            return
        if self.server.poll() is None:
            self.server.send_signal(signal.SIGTERM)
            try:
                self.server.wait(timeout=45)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()
        self.server = None

    def log(self):
        self.errors.flush()
        with open(self.errors.name) as f:
            return f.read()

    def wait_log(self, text, count=1, timeout=20.0):
        end = time.time() + timeout
        while time.time() < end:
            if self.log().count(text) >= count:
                return self.log()
            time.sleep(0.05)
        self.fail(f"{text!r} not {count} times in the server's log:\n{self.log()}")

    def game_file(self, name):
        with open(os.path.join(self.state, "game", name), "rb") as f:
            return f.read()

    def node_file(self, n, name):
        with open(os.path.join(self.state, f"node{n}", "pcb", name), "rb") as f:
            return f.read()

    def same_day(self, day):
        """The dates the door wrote are the real clock's: a game that ran
        over midnight has no one date to hold them to."""
        if today() != day:
            self.skipTest("the day changed during the game")

    def caller_log(self, n):
        data = self.node_file(n, "CALLER")
        return [data[i:i + 62].decode("cp437").rstrip() for i in range(0, len(data), 64)]

    def asked(self, caller, category=b"T.V./Movies", file="TV.DAT"):
        """The question the caller is shown, in its colours, and its stored answer."""
        caller.wait_for(b"be sure to INCLUDE any special characters that are displayed.\r\n")
        screen = caller.wait_for(b"\x1b[0;37;40m")
        for q, a in questions_of(self.game_file(file)).items():
            masked = bytes(b"*"[0] if 65 <= c <= 90 else b"N"[0] if 48 <= c <= 57 else c for c in a)
            shown = (b"\r\n\x1b[1;36m" + category + b"\r\n\r\n\x1b[1;33m" + q + b"\r\n\r\n\x1b[1;35m" +
                     masked + b"\r\n\x1b[1;37m\x1b[0;37;40m")
            if q in screen:
                self.assertEqual(screen, shown)
                return q, a
        self.fail(f"no known question in:\n{screen!r}")


class WholeGame(Serve):
    def test_a_telnet_caller_plays_a_game_mirrored_on_the_local_screen(self):
        self.pane = bbterm.Tmux(["sleep", "600"])
        tty = self.pane._tmux("display-message", "-p", "#{pane_tty}").stdout.strip()
        self.start_server(console=tty)
        caller = TelnetOnPty(self.port)
        self.callers.append(caller)

        banner = caller.wait_for(b"Press any key")
        self.assertIn(b"Escape character is '^]'.", banner)
        self.assertIn(b"\x1b[40m\x1b[2J\x1b[H\x1b[1;35m" + b" " * 35 + b"Welcome to\r\n", banner)
        self.assertIn(b"\x1b[1;37m" + b" " * 34 + b"Press any key", banner)
        # the door's block letters are CP437 bytes, sent as they are in binary mode
        self.assertIn(b"\xb0\xdb\xdb\xdb\xdb\xdb\xdb", banner)
        day = today()
        caller.send(b"x")
        self.assertTrue(caller.wait_for(b"Do you want instructions (Y/n)? ").endswith(NEW_PLAYER))
        self.pane.wait_for("You are a new player ADA LOVELACE")
        caller.send(b"n")
        caller.wait_for(b"current score:")
        caller.send(b"x")
        menu = caller.wait_for(b" Category? ")
        self.assertIn(b"6 - Random Category", menu)
        self.pane.wait_for(" Category? ")
        caller.send(b"1")
        q, a = self.asked(caller)
        self.pane.wait_for(q.decode("cp437"))
        self.assertIn("\x1b[33m" + q.decode("cp437"), self.pane.screen(colors=True))

        # Half the answer, then telnet's own Are-You-There from its command
        # prompt (IAC AYT on the wire), then the rest: the game sees one answer.
        typed = a.lower()
        half = len(typed) // 2
        caller.send(typed[:half])
        caller.wait_for(typed[:half])
        caller.send(b"\x1d")
        caller.wait_for(b"telnet> ")
        caller.send(b"send ayt\r")
        caller.wait_for(b"send ayt")
        caller.wait_character_mode()
        caller.send(typed[half:] + b"\r")
        right = caller.wait_for(b"current score:")
        self.assertIn(b"Right on! You just got 10 points!", right)
        self.assertIn(b"current score:", right)
        self.pane.wait_for("Right on! You just got 10 points!")

        caller.send(b"x")
        caller.wait_for(b"Care to try for another (Y/n)? ")
        caller.send(b"n")
        caller.wait_for(b"Would you like to check the scoreboard (Y/n)? ")
        caller.send(b"y")
        board = caller.wait_for(b"Top 20 Brainbrawl Mongers")
        board += caller.wait_for(b"ADA LOVELACE")
        caller.send(b"x")
        end = caller.wait_for(b"Returning to system.  Please wait...\r\n\x1b[0m")
        self.assertTrue(end.endswith(GOODBYE), end[-300:])
        self.assertTrue(caller.wait_closed())
        self.assertIn(b"Connection closed by foreign host.", caller.got)
        self.wait_log(" the door ended with 0")

        # what the door kept: the call on node 1, the game in the shared files
        self.assertEqual(self.node_file(1, "PCBOARD.SYS")[84:109], b"ADA LOVELACE".ljust(25))
        self.same_day(day)
        self.assertEqual(self.game_file("BRNBPLYR.DAT"), player("ADA LOVELACE", 10, day))
        self.assertEqual(self.game_file("BRNBRWL.LOG"), SEP + game_start("ADA LOVELACE", day) + SEP)


class TwoNodes(Serve):
    def to_menu(self, caller, name):
        caller.send(b"x")
        self.assertIn(b"You are a new player \x1b[1;33m" + name.ljust(25).encode(),
                      caller.wait_for(b"Do you want instructions (Y/n)? "))
        caller.send(b"n")
        caller.wait_for(b"current score:")
        caller.send(b"x")
        caller.wait_for(b" Category? ")

    def test_two_calls_at_once_play_as_two_nodes_over_the_same_game_files(self):
        self.start_server()
        ada = ScriptedTelnet(self.port)
        self.callers.append(ada)
        ada.wait_for(b"Press any key")
        grace = ScriptedTelnet(self.port, terminal=b"VT100")
        self.callers.append(grace)
        grace.wait_for(b"Press any key")
        # the door's offers first; its question for the terminal type follows our WILL
        self.assertEqual(ada.commands[:6], [(WILL, BINARY), (WILL, SGA), (WILL, ECHO), (DO, BINARY), (DO, SGA),
                                            (DO, TTYPE)])
        busy = ScriptedTelnet(self.port)
        self.callers.append(busy)
        self.assertTrue(busy.wait_closed())
        self.assertEqual(busy.got, b"All 2 nodes are busy; call again later.\r\n")
        log = self.wait_log("turned away")
        self.assertIn("node 1: 127.0.0.1:", log)
        self.assertIn("ADA LOVELACE, record 2", log)
        self.assertIn("node 2: 127.0.0.1:", log)
        self.assertIn("GRACE HOPPER, record 3", log)

        day = today()
        self.to_menu(ada, "ADA LOVELACE")
        self.to_menu(grace, "GRACE HOPPER")
        self.assertIn((SB, bytes([TTYPE, 1])), ada.commands)
        ada.send(b"1")
        q, a = self.asked(ada)
        grace.send(b"1")
        self.asked(grace)

        # Telnet commands inside the answer, one split over two writes: an
        # IAC NOP, a terminal type nobody asked for, an IAC DO ECHO. None
        # reaches the game, whose echo shows only the typed answer.
        typed = a.lower()
        half = len(typed) // 2
        ada.send(typed[:half] + bytes([IAC]))
        time.sleep(0.1)
        ada.send(bytes([NOP, IAC, SB, TTYPE, 0]) + b"XTERM" + bytes([IAC, SE, IAC, DO, ECHO]) + typed[half:] + b"\r")
        self.assertEqual(ada.wait_for(b"\r\n"), typed + b"\r\n")
        self.assertIn(b"Right on! You just got 10 points!", ada.wait_for(b"current score:"))

        grace.send(b"zzzz zzzz\r")
        grace.wait_for(b"Want to guess again (Y/n)?")
        grace.send(b"n")
        grace.wait_for(b"Would you like to check the scoreboard (Y/n)? ")
        grace.send(b"n")
        self.assertTrue(grace.wait_for(b"Returning to system.  Please wait...\r\n\x1b[0m").endswith(GOODBYE))
        self.assertTrue(grace.wait_closed())

        ada.send(b"x")
        ada.wait_for(b"Care to try for another (Y/n)? ")
        ada.send(b"n")
        ada.wait_for(b"Would you like to check the scoreboard (Y/n)? ")
        ada.send(b"n")
        self.assertTrue(ada.wait_for(b"Returning to system.  Please wait...\r\n\x1b[0m").endswith(GOODBYE))
        self.assertTrue(ada.wait_closed())
        self.wait_log(" the door ended with 0", count=2)

        # each node its own board files; one player file and one log for both
        self.assertEqual(self.node_file(1, "PCBOARD.SYS")[84:109], b"ADA LOVELACE".ljust(25))
        self.assertEqual(self.node_file(2, "PCBOARD.SYS")[84:109], b"GRACE HOPPER".ljust(25))
        self.same_day(day)
        self.assertEqual(self.game_file("BRNBPLYR.DAT"),
                         player("ADA LOVELACE", 10, day) + player("GRACE HOPPER", 0, day))
        # both games begun, then both ended: the two closing separators
        self.assertEqual(self.game_file("BRNBRWL.LOG"),
                         SEP + game_start("ADA LOVELACE", day) + game_start("GRACE HOPPER", day) + SEP + SEP)


class Stopping(Serve):
    def session(self):
        """Every process of the listener's session: socat, the calls, the doors."""
        # One look at each process: any of them may end between two.
        procs = {p: self.stat(p) for p in os.listdir("/proc") if p.isdigit()}
        procs = {p: st for p, st in procs.items() if st}
        listener = [st for st in procs.values() if st[1] == self.server.pid]
        sid = listener[0][3] if listener else None
        return sid, [p for p, st in procs.items() if st[3] == sid]

    @staticmethod
    def stat(pid):
        """(state, parent, process group, session) of a process, None once gone."""
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            return None
        return fields[0], int(fields[1]), int(fields[2]), int(fields[3])

    def test_stopping_the_server_logs_the_callers_off_and_leaves_no_process(self):
        # SIGHUP: the sysop's terminal closed under `make serve`.
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                self.state = os.path.join(self.work, f"serve-{sig.name}")
                self.start_server()
                caller = ScriptedTelnet(self.port)
                self.callers.append(caller)
                caller.wait_for(b"Press any key")
                caller.send(b"x")
                caller.wait_for(b"Do you want instructions (Y/n)? ")
                sid, procs = self.session()
                self.assertGreaterEqual(len(procs), 2)  # socat and the door at least
                self.server.send_signal(sig)
                self.assertEqual(self.server.wait(timeout=45), 0)
                self.assertTrue(caller.wait_closed())
                self.assertEqual([p for p in procs if self.stat(p) and self.stat(p)[0] != "Z"], [])
                self.assertFalse(listening(self.port))
                self.wait_log(" the door ended with 0")
                log = self.caller_log(1)
                self.assertEqual(log[0], "      Carrier Lost ...")
                self.assertTrue(log[2].endswith(")  ADA LOVELACE Off Abnormally"), log)
                # the caller was logged off: PCBOARD.SYS blanked
                self.assertEqual(self.node_file(1, "PCBOARD.SYS"), b"-1 0 0-1 " + b" " * 119)
                self.server = None

    def test_a_killed_listener_is_told_the_calls_are_ended_and_the_server_fails(self):
        self.start_server()
        caller = ScriptedTelnet(self.port)
        self.callers.append(caller)
        caller.wait_for(b"Press any key")
        caller.send(b"x")
        caller.wait_for(b"Do you want instructions (Y/n)? ")
        sid, procs = self.session()
        # socat leads the session the script started it in.
        self.assertIn(str(sid), procs)
        os.kill(sid, signal.SIGKILL)
        self.assertEqual(self.server.wait(timeout=45), 1)
        log = self.log()
        self.assertIn(f"serve: the listener (socat) was killed by signal 9 (SIGKILL); "
                      f"nothing listens on port {self.port} any more", log)
        self.assertIn("serve: ending the calls still running, as a stop does", log)
        self.assertTrue(caller.wait_closed())
        self.assertEqual([p for p in procs if self.stat(p) and self.stat(p)[0] != "Z"], [])
        self.assertFalse(listening(self.port))
        self.assertIn(" the door ended with 0", log)
        # The caller was logged off as a stop logs a caller off.
        self.assertEqual(self.caller_log(1)[0], "      Carrier Lost ...")
        self.assertTrue(log.rstrip().endswith("serve: stopped"), log)
        self.server = None

    def test_a_port_in_use_is_said_and_fails(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            env = dict(os.environ, PORT=str(port), SERVE_DIR=self.state, NODES="1")
            env.pop("LTLCONSOLE", None)
            done = subprocess.run(["bash", os.path.join(bbterm.SOURCE, "scripts", "serve"), bbterm.BUILD], env=env,
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn(f"serve: the listener (socat) ended with status 1 (is port {port} in use?)", done.stderr)
        self.assertNotIn("ending the calls", done.stderr)


class KeptRunning(unittest.TestCase):
    def test_the_guides_systemd_unit_verifies(self):
        """The unit docs/sysop.md offers, pointed at this tree."""
        analyze = shutil.which("systemd-analyze")
        if not analyze:
            self.skipTest("no systemd-analyze")
        with open(os.path.join(bbterm.SOURCE, "docs", "sysop.md")) as f:
            guide = f.read()
        unit = guide[guide.index("    [Unit]\n"):]
        unit = unit[:unit.index("WantedBy=multi-user.target\n") + len("WantedBy=multi-user.target\n")]
        unit = "\n".join(line[4:] for line in unit.split("\n"))
        self.assertIn("Restart=on-failure", unit)
        unit = unit.replace("/opt/brainbrawl/build", bbterm.BUILD).replace("/opt/brainbrawl", bbterm.SOURCE)
        work = bbterm.workdir("bbunit-")
        self.addCleanup(shutil.rmtree, work, True)
        path = os.path.join(work, "brainbrawl-serve.service")
        with open(path, "w") as f:
            f.write(unit)
        done = subprocess.run([analyze, "verify", path], capture_output=True, text=True, timeout=60)
        problems = [ln for ln in (done.stdout + done.stderr).splitlines() if "brainbrawl-serve" in ln]
        self.assertEqual(problems, [])


if __name__ == "__main__":
    unittest.main()
