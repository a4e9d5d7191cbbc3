"""The door's frame end to end: brainbrawl started as PCBoard would start
it, on a copy of the demo board, in tmux. Checks the exit codes, the screen,
$door.err, the caller log, PCBOARD.SYS and USERS byte for byte. Dates come
from libfaketime."""
import os
import shutil
import signal
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbterm  # noqa: E402

TODAY = "2026-12-22 10:00:00"
QUESTION_FILES = ["TV.DAT", "SPORTS.DAT", "GEOG.DAT", "HIST.DAT", "MUSIC.DAT"]
PAUSE = "(15 second delay) Press (Enter): "
HEADER = "12-22-26 10:00 Lintel 3.1\u00df of 09-22-89"   # CP437 225, as decoded


def player_today(name="SYSOP"):
    """A player record that has played on 2026-12-22: the game refuses a
    second play at once and goes to its end, which calls door_exit."""
    raw = name.ljust(25).encode("cp437")
    return (bytes([len(raw)]) + raw + bytes(6) +
            struct.pack("<HHHHh", 2026, 12, 22, 2, 0))


def pcboard_sys(record, name, speed="2400", logon="10:00", limit=60, conference=0):
    sys.path.insert(0, os.path.join(bbterm.SOURCE, "demo", "pcboard"))
    import make_pcboard_sys
    import datetime
    t = datetime.datetime.strptime(logon, "%H:%M")
    return make_pcboard_sys.build(name, record, speed, "9600", limit, t, "Y", conference=conference)


class Door(unittest.TestCase):
    def setUp(self):
        self.work = bbterm.workdir("bbdoor-e2e-")
        self.board = os.path.join(self.work, "pcb")
        self.home = os.path.join(self.work, "home")
        os.makedirs(self.home)
        # a fresh demo board from its sources: the build's copy is shared with other tests
        src = os.path.join(bbterm.SOURCE, "demo", "pcboard")
        subprocess.run([sys.executable, os.path.join(src, "build_demo.py"), "--src", src, "--out", self.board,
                        "--dir", self.board], check=True)
        for name in QUESTION_FILES:
            shutil.copy(os.path.join(bbterm.BUILD, "demo", "game", name), os.path.join(self.home, name))
        self.term = None

    def tearDown(self):
        self.close_term()
        shutil.rmtree(self.work, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.work, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def user(self, n):
        return self.read("pcb/USERS")[(n - 1) * 400:n * 400]

    def close_term(self):
        if self.term:
            self.term.close()
            self.term = None

    def start(self, *args, program="brainbrawl", when=TODAY, env=None):
        self.close_term()
        e = bbterm.faketime_env(when)
        e["TZ"] = "UTC"
        e.pop("EXTCONF", None)
        # No modem's guard time at a log-off's hang-up and no grace for a
        # lost carrier: no test here is about them, and each would wait them out.
        e["LTLHANGUP"] = "0"
        e["LTLGRACE"] = "0"
        e.update(env or {})
        self.pidfile = self.path("pid")
        argv = ["sh", "-c", 'echo $$ > "$0"; exec "$@"', self.pidfile, bbterm.program(program), *args]
        for attempt in range(3):
            try:
                self.term = bbterm.Tmux(argv, cwd=self.home, env=e)
                break
            except subprocess.CalledProcessError:
                # a tmux server that failed to come up
                if attempt == 2:
                    raise
                time.sleep(0.2)
        return self.term

    def pid(self):
        end = time.time() + 10
        while time.time() < end:
            try:
                with open(self.pidfile) as f:
                    return int(f.read().strip())
            except (OSError, ValueError):
                time.sleep(0.05)
        self.fail("no pid")

    def ended(self):
        return self.term.ended()

    def end_pause(self):
        """The fatal path's pause: a local key ends it."""
        screen = self.term.wait_for(PAUSE)
        self.term.send("Enter")
        return screen

    def door_err(self):
        with open(os.path.join(self.home, "$door.err"), "rb") as f:
            return f.read().decode("cp437")

    def caller_log(self):
        data = self.read("pcb/CALLER")
        self.assertEqual(len(data) % 64, 0, data)
        lines = [data[i:i + 64] for i in range(0, len(data), 64)]
        for line in lines:
            self.assertEqual(line[62:], b"\r\n")
        return [line[:62].decode("cp437") for line in lines]


class CommandLine(Door):
    def test_fewer_than_two_arguments_show_the_usage_and_exit_99(self):
        for args in ([], ["NONE"]):
            with self.subTest(args=args):
                if os.path.exists(os.path.join(self.home, "$door.err")):
                    os.remove(os.path.join(self.home, "$door.err"))
                self.start(*args)
                screen = self.end_pause()
                self.assertIn("Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]", screen)
                self.assertIn("Example: lintel lintel.cnf c:\\pcb2 LOCAL", screen)
                self.assertIn("Error:  Invalid command parameters", screen)
                self.assertEqual(self.term.exit_code(), 99)
                self.assertEqual(self.door_err(), HEADER + "\r\n Error:  Invalid command parameters\r\n")

    def test_local_run_without_a_usable_terminal_type_stops_at_once(self):
        for term in ("dumb", ""):
            with self.subTest(term=term):
                self.start("NONE", self.board, "LOCAL", env={"TERM": term})
                self.assertEqual(self.term.exit_code(), 99)
                self.assertIn("a local run needs a terminal to show its screen", self.term.screen())
                self.assertEqual(sorted(os.listdir(self.home)), sorted(QUESTION_FILES), os.listdir(self.home))

    def test_help_and_version_go_to_standard_output(self):
        out = {}
        for arg in ("--help", "--version"):
            run = subprocess.run([bbterm.program("brainbrawl"), arg], cwd=self.home,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=10)
            self.assertEqual(run.returncode, 0, arg)
            out[arg] = run.stdout.decode()
        self.assertEqual(sorted(os.listdir(self.home)), sorted(QUESTION_FILES), "no file written")
        self.assertIn("Usage: brainbrawl CONFIG_FILE SYSTEM_DIR [MODE] [LOCAL]", out["--help"])
        for word in ("CONFIG_FILE", "SYSTEM_DIR", "MODE", "LOCAL"):
            self.assertIn("\n  " + word + " ", out["--help"])
        self.assertTrue(out["--version"].startswith("brainbrawl (Brainbrawl 2.0)"), out["--version"])

    def test_missing_pcboard_dat_cannot_be_opened(self):
        os.remove(os.path.join(self.board, "PCBOARD.DAT"))
        self.start("NONE", self.board, "LOCAL")
        screen = self.end_pause()
        self.assertIn("Error: Can't open: ", screen)
        self.assertEqual(self.term.exit_code(), 99)
        err = self.door_err().split("\r\n")
        self.assertEqual(err[0], HEADER)
        self.assertTrue(err[1].startswith(" Error: Can't open: "), err)
        self.assertTrue(err[1].endswith("PCBOARD.DAT"), err)
        self.assertEqual(err[2:], [""])


class LongSystemDirectory(Door):
    """DOS names are cut to 50 characters; a drive letter hides a long path."""

    def long_board(self):
        deep = os.path.join(self.work, "a-rather-long-directory-name-for-the-pcboard-tree")
        src = os.path.join(bbterm.SOURCE, "demo", "pcboard")
        subprocess.run([sys.executable, os.path.join(src, "build_demo.py"), "--src", src, "--out", deep,
                        "--dir", deep], check=True)
        self.assertGreater(len(deep) + len("/PCBOARD.DAT"), 50)
        return deep

    def test_too_long_system_directory_is_explained(self):
        deep = self.long_board()
        self.start("NONE", deep, "LOCAL")
        screen = self.end_pause()
        self.assertIn("The system directory is too long: its file names are cut to 50 characters.", screen)
        self.assertIn("LTLDRIVE_C=", screen)
        self.assertIn("Error: Can't open: ", screen)
        self.assertEqual(self.term.exit_code(), 99)

    def test_drive_letter_reaches_a_long_system_directory(self):
        deep = self.long_board()
        self.write("home/BRNBPLYR.DAT", player_today())
        self.start("NONE", "Q:\\", "LOCAL", env={"LTLDRIVE_Q": deep})
        self.term.wait_for("Press any key")
        self.term.send("x")
        self.term.wait_for("Would you like to check the scoreboard (Y/n)? ")
        self.term.send("n")
        self.term.wait_for("<LINTEL 3.1")
        self.assertEqual(self.term.exit_code(), 0)


class Endings(Door):
    def test_local_run_hands_back_with_users_record_1_written(self):
        self.write("home/BRNBPLYR.DAT", player_today())
        users = bytearray(self.read("pcb/USERS"))
        users[192] = 45                  # last conference 45: cleared at exit without EXTCONF
        self.write("pcb/USERS", bytes(users))
        sysfile = pcboard_sys(2, "ADA LOVELACE")
        self.write("pcb/PCBOARD.SYS", sysfile)
        self.start("NONE", self.board, "LOCAL")
        self.term.wait_for("Press any key")
        self.term.send("x")
        self.term.wait_for("Would you like to check the scoreboard (Y/n)? ")
        self.term.send("n")
        screen = self.term.wait_for("<LINTEL 3.1")
        self.assertEqual(self.term.exit_code(), 0)
        self.assertNotIn("Returning to system", screen)
        self.assertEqual(self.read("pcb/PCBOARD.SYS"), sysfile, "PCBOARD.SYS untouched")
        self.assertEqual(self.user(1)[192], 0)
        self.assertEqual(self.user(1)[:192], bytes(users[:192]))
        self.assertEqual(self.read("pcb/USERS")[400:], bytes(users[400:]))
        self.assertFalse(os.path.exists(self.path("pcb/CALLER")))

    def test_a_copy_of_the_demo_board_is_a_board_of_its_own(self):
        # The build's demo board names itself C:\PCB: a copy reached
        # through LTLDRIVE_C reads and writes only its own files.
        built = os.path.join(bbterm.BUILD, "demo", "pcb")
        copy = os.path.join(self.work, "bbs", "pcb")
        shutil.copytree(built, copy)
        users = bytearray(self.read("bbs/pcb/USERS"))
        users[192] = 45                  # last conference 45: cleared at exit
        self.write("bbs/pcb/USERS", bytes(users))
        before = open(os.path.join(built, "USERS"), "rb").read()
        self.write("home/BRNBPLYR.DAT", player_today())
        self.start("NONE", "C:\\PCB", "LOCAL", env={"LTLDRIVE_C": os.path.join(self.work, "bbs")})
        self.term.wait_for("Press any key")
        self.term.send("x")
        self.term.wait_for("Would you like to check the scoreboard (Y/n)? ")
        self.term.send("n")
        self.term.wait_for("<LINTEL 3.1")
        self.assertEqual(self.term.exit_code(), 0)
        self.assertEqual(self.read("bbs/pcb/USERS")[192], 0, "the copy's USERS written back")
        self.assertEqual(open(os.path.join(built, "USERS"), "rb").read(), before, "the build's left alone")

    def test_hand_back_rewrites_pcboard_sys_unchanged(self):
        # The sysop's own call at the board (no line): the game ends, the
        # door hands back without logging anybody off.
        self.write("home/BRNBPLYR.DAT", player_today("ADA LOVELACE"))
        sysfile = pcboard_sys(2, "ADA LOVELACE", speed="Local", logon="09:50", limit=60)
        self.write("pcb/PCBOARD.SYS", sysfile)
        users = self.read("pcb/USERS")
        self.start("NONE", self.board)
        self.term.wait_for("Press any key")
        self.term.send("x")
        self.term.wait_for("Would you like to check the scoreboard (Y/n)? ")
        self.term.send("n")
        screen = self.term.wait_for("Returning to system.  Please wait...")
        self.assertEqual(self.term.exit_code(), 0)
        self.assertIn("<LINTEL 3.1", screen)
        out = self.read("pcb/PCBOARD.SYS")
        # Only the minutes left, which every time-left computation stores, differ.
        self.assertEqual(out[:109] + out[111:], sysfile[:109] + sysfile[111:])
        self.assertEqual(struct.unpack("<h", out[109:111])[0], 50)
        self.assertEqual(self.read("pcb/USERS"), users, "no log-off bookkeeping")
        self.assertFalse(os.path.exists(self.path("pcb/CALLER")), "the caller log gets nothing")

    def test_local_call_with_a_stdio_line_plays_on_the_terminal(self):
        # The guide's batch file sets LTLCOM1=stdio; PCBOARD.SYS says the
        # call is the sysop's own, so the terminal is the local screen.
        self.write("home/BRNBPLYR.DAT", player_today("ADA LOVELACE"))
        self.write("pcb/PCBOARD.SYS", pcboard_sys(2, "ADA LOVELACE", speed="Local", logon="09:50"))
        self.start("NONE", self.board, env={"LTLCOM1": "stdio"})
        self.term.wait_for("Press any key")
        self.term.send("x")
        self.term.wait_for("Would you like to check the scoreboard (Y/n)? ")
        self.term.send("n")
        self.term.wait_for("Returning to system.  Please wait...")
        self.assertEqual(self.term.exit_code(), 0)

    def test_time_over_logs_the_caller_off(self):
        # The sysop's own call at the BBS console (connect speed "Local"):
        # no line, but PCBoard's time rules.
        self.write("pcb/PCBOARD.SYS", pcboard_sys(2, "ADA LOVELACE", speed="Local", logon="09:00", limit=30))
        users = bytearray(self.read("pcb/USERS"))
        users[400 + 87:400 + 93] = b"261201"
        users[400 + 183:400 + 185] = struct.pack("<h", 50)
        self.write("pcb/USERS", bytes(users))
        self.start("NONE", self.board, when="2026-12-22 10:00:00")
        self.term.wait_for("<LINTEL 3.1")
        self.assertEqual(self.term.exit_code(), 0)
        self.assertEqual(self.caller_log(), [
            "      Time Limit Exceeded!".ljust(62),
            "      Minutes Used: 61".ljust(62),
            "12-22-26 (10:00)  ADA LOVELACE Off Abnormally".ljust(62),
            "*" * 62,
        ])
        sysfile = self.read("pcb/PCBOARD.SYS")
        self.assertEqual(sysfile, b"-1 0 0-1 " + b" " * 119)
        rec = self.user(2)
        self.assertEqual(rec[87:93], b"261222")
        self.assertEqual(rec[93:98], b"09:00")
        self.assertEqual(struct.unpack("<h", rec[183:185])[0], 61, "a new day: the minutes restart")

    def test_ctrl_c_at_the_local_keyboard_does_not_stop_the_door(self):
        self.write("home/BRNBPLYR.DAT", player_today())
        self.start("NONE", self.board, "LOCAL")
        self.term.wait_for("Press any key")
        self.term.send("C-\\")         # the quit key is an ordinary key: the one asked for
        self.term.wait_for("Would you like to check the scoreboard (Y/n)? ")
        self.term.send("C-c")           # so is Ctrl-C; not "Y": the game ends normally
        screen = self.term.wait_for("<LINTEL 3.1")
        self.assertNotIn("Top 20", screen)
        self.assertEqual(self.term.exit_code(), 0)


class HangUps(Door):
    """A hang-up or a stop request ends the call through the door's own exit,
    never by killing it."""

    def test_hang_up_and_stop_request_log_the_call_off(self):
        for sig in (signal.SIGHUP, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                self.write("pcb/PCBOARD.SYS", pcboard_sys(2, "ADA LOVELACE", speed="Local", logon="09:55"))
                if os.path.exists(self.path("pcb/CALLER")):
                    os.remove(self.path("pcb/CALLER"))
                self.start("NONE", self.board)
                self.term.wait_for("Press any key")
                os.kill(self.pid(), sig)
                self.term.wait_for("<LINTEL 3.1")
                self.assertEqual(self.term.exit_code(), 0)
                log = self.caller_log()
                self.assertEqual(log[0], "      Minutes Used: 6".ljust(62))
                self.assertEqual(log[1], "12-22-26 (10:00)  ADA LOVELACE Off Abnormally".ljust(62))
                self.assertEqual(self.read("pcb/PCBOARD.SYS"), b"-1 0 0-1 " + b" " * 119)

    def test_stop_request_writes_the_files_back_though_the_caller_log_is_refused(self):
        # A caller log that refuses to open (a directory) costs its retries on
        # every line; the stop request still ends through the door's exit.
        self.write("pcb/PCBOARD.SYS", pcboard_sys(2, "ADA LOVELACE", speed="Local", logon="09:55"))
        os.mkdir(self.path("pcb/CALLER"))
        self.start("NONE", self.board)
        self.term.wait_for("Press any key")
        os.kill(self.pid(), signal.SIGTERM)
        self.assertEqual(self.term.exit_code(timeout=90), 0)
        self.assertEqual(self.read("pcb/PCBOARD.SYS"), b"-1 0 0-1 " + b" " * 119)
        self.assertEqual(self.user(2)[87:93], b"261222", "USERS written back")

    def test_local_terminal_gone_ends_a_local_run(self):
        users = bytearray(self.read("pcb/USERS"))
        users[192] = 45
        self.write("pcb/USERS", bytes(users))
        self.start("NONE", self.board, "LOCAL")
        self.term.wait_for("Press any key")
        pid = self.pid()
        self.close_term()               # the sysop's terminal goes away
        end = time.time() + 20
        while time.time() < end:
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                break
            time.sleep(0.05)
        else:
            self.fail("the door still runs without its terminal")
        self.assertEqual(self.user(1)[192], 0, "ended through door_exit: USERS record 1 written")


class CallerLine(Door):
    """A caller on a pty the test holds, as LTLCOM1."""

    def open_line(self):
        import pty
        import tty
        master, slave = pty.openpty()
        tty.setraw(master)
        self.addCleanup(lambda: self._close(master))
        self.addCleanup(lambda: self._close(slave))
        return master, os.ttyname(slave)

    @staticmethod
    def _close(fd):
        try:
            os.close(fd)
        except OSError:
            pass

    def read_until(self, fd, text, timeout=5.0):
        import select
        got = b""
        end = time.time() + timeout
        while time.time() < end and text not in got:
            r, _, _ = select.select([fd], [], [], 0.1)
            if r:
                try:
                    got += os.read(fd, 4096)
                except OSError:
                    break
        return got

    def test_caller_hanging_up_is_carrier_lost(self):
        master, slave_path = self.open_line()
        self.write("pcb/PCBOARD.SYS", pcboard_sys(2, "ADA LOVELACE", speed="2400", logon="09:55"))
        self.start("NONE", self.board, env={"LTLCOM1": slave_path})
        got = self.read_until(master, b"Press any key")
        self.assertIn(b"Press any key", got)
        os.close(master)                # the caller drops
        self.term.wait_for("<LINTEL 3.1")
        self.assertEqual(self.term.exit_code(), 0)
        log = self.caller_log()
        self.assertEqual(log[0], "      Carrier Lost ...".ljust(62))
        self.assertEqual(log[1], "      Minutes Used: 6".ljust(62))
        self.assertEqual(log[2], "12-22-26 (10:00)  ADA LOVELACE Off Abnormally".ljust(62))
        self.assertEqual(self.read("pcb/PCBOARD.SYS"), b"-1 0 0-1 " + b" " * 119)


class RunTimeErrors(Door):
    # dated by the door's own (faked) clock, never the real one
    ERR_ENTRY = r"^12-22-26 \d\d:\d\d {} 3\.1\u00df of 09-22-89\r\n Runtime error: {} PC=[0-9A-F]{{4}}:[0-9A-F]{{4}}\r\n$"

    def assert_error_entry(self, program, code):
        """$door.err holds this one entry."""
        self.assertRegex(self.door_err(), self.ERR_ENTRY.format(program, code))

    def assert_terminal_restored(self):
        """The pane's terminal after the door: its own modes, no mouse
        reports, the normal screen, the cursor shown."""
        tty = self.term._tmux("display", "-p", "#{pane_tty}").stdout.strip()
        stty = subprocess.run(["stty", "-a", "-F", tty], stdout=subprocess.PIPE, text=True, check=True).stdout
        for word in ("icanon", "isig", "echo", "icrnl", "opost"):
            self.assertIn(word, stty.split(), stty)
        flags = self.term._tmux("display", "-p", "#{alternate_on} #{mouse_any_flag} #{cursor_flag} #{keypad_flag}")
        self.assertEqual(flags.stdout.split(), ["0", "0", "1", "0"])

    def test_fatal_signal_is_reported_as_a_runtime_error(self):
        """SIGSEGV from outside while the door waits for a key, and while it
        writes without waiting: the fatal path, outside the handler."""
        self.write("home/BRNBPLYR.DAT", player_today())
        users = self.read("pcb/USERS")
        for program, env, ready in (("brainbrawl", {}, "Press any key"),
                                    ("doorprobe", {"DOORPROBE": "write"}, "line ")):
            with self.subTest(program=program):
                if os.path.exists(os.path.join(self.home, "$door.err")):
                    os.remove(os.path.join(self.home, "$door.err"))
                self.start("NONE", self.board, "LOCAL", program=program, env=env)
                self.term.wait_for(ready)
                os.kill(self.pid(), signal.SIGSEGV)
                screen = self.end_pause()
                self.assertIn("Runtime error: 204 PC=", screen)
                self.assertEqual(self.term.exit_code(), 99)
                name = "Brainbrawl 2.0" if program == "brainbrawl" else "Doorprobe"
                self.assert_error_entry(name, 204)
                self.assert_terminal_restored()
                self.assertEqual(self.read("pcb/USERS"), users, "nothing written back")

    def test_a_fault_of_the_door_itself_ends_at_once(self):
        """A bad memory access cannot go on: the handler writes the entry it
        has ready, restores the terminal and exits 99, with no pause."""
        self.start("NONE", self.board, "LOCAL", program="doorprobe", env={"DOORPROBE": "segv"})
        self.assertEqual(self.term.exit_code(), 99)
        self.assert_error_entry("Doorprobe", 204)
        self.assertIn(self.door_err().split("\r\n")[1].strip(), self.term.screen())
        self.assertNotIn(PAUSE, self.term.screen())
        self.assert_terminal_restored()

    def test_a_signal_during_the_fatal_path_gets_the_plain_report(self):
        self.start("NONE", self.board, "LOCAL", program="doorprobe", env={"DOORPROBE": "fatal"})
        self.term.wait_for(PAUSE)
        os.kill(self.pid(), signal.SIGSEGV)
        self.assertEqual(self.term.exit_code(), 204)
        self.assertRegex(self.term.screen(), r"Runtime error 204 at [0-9A-F]{4}:[0-9A-F]{4}\.")
        self.assertEqual(self.door_err().split("\r\n")[1:], [" probe fatal", ""])
        self.assert_terminal_restored()

    def test_uncaught_runtime_error_reaches_the_fatal_path(self):
        self.start("NONE", self.board, "LOCAL", program="doorprobe", env={"DOORPROBE": "runtime"})
        screen = self.end_pause()
        self.assertIn("Runtime error: 200 PC=", screen)
        self.assertEqual(self.term.exit_code(), 99)
        self.assertRegex(self.door_err().split("\r\n")[1], r"^ Runtime error: 200 PC=[0-9A-F]{4}:[0-9A-F]{4}$")


class DamagedFiles(Door):
    """Damaged files never crash the door and never overwrite good data."""

    def run_to_end(self, *args):
        self.start(*args)
        end = time.time() + 20
        while time.time() < end:
            if PAUSE in self.term.screen():
                self.term.send("Enter")
            if self.ended():
                break
            time.sleep(0.05)
        return self.term.exit_code()

    def test_truncated_pcboard_sys(self):
        sysfile = pcboard_sys(2, "ADA LOVELACE")[:70]
        self.write("pcb/PCBOARD.SYS", sysfile)
        self.write("pcb/$DOOR.BAT", b"door\r\n")
        users = self.read("pcb/USERS")
        self.assertEqual(self.run_to_end("NONE", self.board), 0)
        self.assertIn("User not logged in or Invalid PCBOARD.SYS!", self.term.screen())
        self.assertEqual(self.read("pcb/PCBOARD.SYS"), sysfile)
        self.assertEqual(self.read("pcb/USERS"), users)
        self.assertFalse(os.path.exists(self.path("pcb/$DOOR.BAT")))

    def test_users_file_shorter_than_the_record(self):
        users = self.read("pcb/USERS")[:400 + 150]
        self.write("pcb/USERS", users)
        sysfile = pcboard_sys(2, "ADA LOVELACE")
        self.write("pcb/PCBOARD.SYS", sysfile)
        self.assertEqual(self.run_to_end("NONE", self.board), 99)
        self.assertIn(" Error: Error reading USER record", self.door_err())
        self.assertEqual(self.read("pcb/USERS"), users)
        self.assertEqual(self.read("pcb/PCBOARD.SYS"), sysfile)

    def test_empty_or_binary_pcboard_dat(self):
        sysfile = pcboard_sys(2, "ADA LOVELACE")
        for content in (b"", bytes((i * 151 + 7) & 0xFF for i in range(20000))):
            with self.subTest(size=len(content)):
                self.write("pcb/PCBOARD.DAT", content)
                self.write("pcb/PCBOARD.SYS", sysfile)
                users = self.read("pcb/USERS")
                code = self.run_to_end("NONE", self.board)
                self.assertEqual(code, 99)
                self.assertEqual(self.read("pcb/USERS"), users)
                self.assertEqual(self.read("pcb/PCBOARD.SYS"), sysfile)


if __name__ == "__main__":
    unittest.main()
