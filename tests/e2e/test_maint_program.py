"""The maintenance program in a real terminal: the sysop's keys through
tmux, the screen read back with capture-pane, the data files' bytes checked
afterwards. Dates come from libfaketime."""
import os
import shutil
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbterm  # noqa: E402

QUESTION_FILES = ["TV.DAT", "SPORTS.DAT", "GEOG.DAT", "HIST.DAT", "MUSIC.DAT"]
TODAY = "1989-07-03 10:00:00"  # a Monday


real6 = bbterm.real6
pstring = bbterm.pstring


def player(name, score, year, month, day, level=0, dow=0):
    return pstring(name, 25) + real6(score) + struct.pack("<HHHHh", year, month, day, dow, level)


def question(q, a):
    return pstring(q, 60) + pstring(a, 30)


def faked(argv):
    """argv under libfaketime at TODAY. Only the program itself is preloaded:
    a tmux client or server under libfaketime shares its clock segment with
    the program and removes it when it exits."""
    env = bbterm.faketime_env(TODAY, env={})
    env["TZ"] = "UTC"
    return ["env"] + [f"{k}={v}" for k, v in sorted(env.items())] + list(argv)


def records(data, size):
    return [data[i:i + size] for i in range(0, len(data), size)]


class MaintSession(unittest.TestCase):
    def setUp(self):
        self.dir = bbterm.workdir("bbmaint-e2e-")
        self.term = None
        for name in QUESTION_FILES:
            self.write(name, b"".join(question(f"{name} QUESTION {i}?", f"ANSWER {i}") for i in range(1, 4)))

    def tearDown(self):
        if self.term:
            self.term.close()
        subprocess.run(["chattr", "-i", self.dir], stderr=subprocess.DEVNULL, check=False)
        os.chmod(self.dir, 0o755)
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def players(self, *recs):
        self.write("BRNBPLYR.DAT", b"".join(recs))

    def start(self, width=80, height=25):
        self.term = bbterm.Tmux(faked([bbterm.program("brainmaint")]), cwd=self.dir, width=width, height=height)
        return self.term

    def menu(self, count):
        return self.term.wait_for(f" {count} User Records on File ")

    def keys(self, *names):
        for n in names:
            self.term.send(n)

    def type(self, text):
        self.term.type(text)

    def line(self, row):
        return self.term.lines()[row - 1]

    def quit(self):
        self.keys("5")
        self.assertEqual(self.term.exit_code(), 0)
        self.assertIn("Later!", self.term.screen())


class StartAndMenu(MaintSession):
    def test_help_and_version_go_to_standard_output_and_touch_nothing(self):
        before = sorted(os.listdir(self.dir))
        for arg, expected in (("--help", "Usage: brainmaint\n"), ("--version", "brainmaint (Brainbrawl 2.0)")):
            run = subprocess.run([bbterm.program("brainmaint"), arg], cwd=self.dir,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=10)
            self.assertEqual(run.returncode, 0, arg)
            self.assertTrue(run.stdout.decode().startswith(expected), run.stdout)
        self.assertEqual(sorted(os.listdir(self.dir)), before)

    def test_first_start_creates_the_player_file(self):
        t = self.start()
        s = t.wait_for("Press any key")
        lines = s.split("\n")
        self.assertEqual(lines[0].rstrip(), "BRNBPLYR.DAT not found. New player file has been created.")
        self.assertEqual(lines[1].rstrip(), "Press any key")
        self.assertIn("\x1b[31m", t.screen(colors=True).split("\n")[0])
        self.assertEqual(self.read("BRNBPLYR.DAT"), b"")
        self.keys("x")
        s = self.menu(0)
        lines = s.split("\n")
        self.assertEqual(lines[6].index("0 User Records on File"), 29)
        self.assertEqual(lines[7][22:57], "┌" + "─" * 33 + "┐")
        self.assertEqual(lines[8][27:53], " 1 - Add a Player         ")
        self.assertEqual(lines[12][27:53], " 5 - Exit                 ")
        self.assertTrue(os.path.exists(self.path("BRNBPLYR.DAT")))
        self.quit()

    def test_missing_music_file_stops_with_exit_code_zero(self):
        os.remove(self.path("MUSIC.DAT"))
        self.players()
        t = self.start()
        self.assertEqual(t.exit_code(), 0)
        self.assertIn("MUSIC.DAT not found. Program aborted.", t.screen())
        self.assertEqual(self.read("BRNBPLYR.DAT"), b"")

    def test_names_on_disk_match_whatever_their_case(self):
        os.rename(self.path("TV.DAT"), self.path("tv.dat"))
        self.write("brnbplyr.dat", player("AL", 10, 1990, 1, 1))
        self.start()
        self.menu(1)
        self.quit()
        self.assertFalse(os.path.exists(self.path("BRNBPLYR.DAT")))

    def test_a_terminal_too_small_is_named_until_it_is_large_enough(self):
        self.players(player("AL", 10, 1990, 1, 1))
        t = self.start(height=24)  # a common default
        s = t.wait_for("brainmaint needs a terminal of 80 x 25.")
        self.assertIn("This one is 80 x 24: make it larger.", s)
        self.keys("5")  # typed blind: dropped, not the menu's Exit
        t.resize(80, 25)
        s = self.menu(1)
        self.assertNotIn("80 x 24", s)
        self.keys("1")
        t.wait_for(" Player name: ")
        self.type("zed")
        t.resize(70, 25)
        s = t.wait_for("This one is 70 x 25: make it larger.")
        self.assertNotIn("Player name", s)
        t.resize(80, 26)
        s = t.wait_for(" Player name: zed")
        self.assertNotIn("make it larger", s)
        self.keys("Enter", "Enter", "Enter")
        self.menu(2)
        self.quit()

    def test_alt_digit_is_no_menu_digit(self):
        # Alt-1 arrives as Esc and 1 together: the menu ignores it.
        self.players()
        self.start()
        self.menu(0)
        self.term.send_raw(b"\x1b1")
        self.keys("3")
        s = self.term.wait_for("Delete by?")
        self.assertNotIn("Player name:", s)
        self.keys("x")
        self.menu(0)
        self.quit()
        self.assertEqual(self.read("BRNBPLYR.DAT"), b"")


class AddPlayers(MaintSession):
    def test_name_is_stored_in_the_doors_form_padded_to_25(self):
        self.players()
        self.start()
        self.menu(0)
        self.keys("1")
        self.term.wait_for(" Player name: ")
        self.type("bob  smith ")
        self.keys("Enter")
        self.term.wait_for("       score: ")
        self.type("120")
        self.keys("Enter")
        self.term.wait_for("       level: ")
        self.type("4")
        self.keys("Enter")
        self.menu(1)
        self.quit()
        self.assertEqual(self.read("BRNBPLYR.DAT"), player("BOB SMITH".ljust(25), 120, 1989, 7, 3, level=4, dow=1))

    def test_two_character_name_adds_nothing(self):
        self.players()
        self.start()
        self.menu(0)
        self.keys("1")
        self.term.wait_for(" Player name: ")
        self.type("ab")
        self.keys("Enter")
        s = self.menu(0)
        self.assertNotIn("score:", s)
        self.quit()
        self.assertEqual(self.read("BRNBPLYR.DAT"), b"")


class ListPlayers(MaintSession):
    HEADER = " Rec#  Name                             Score          Level          Last On"

    def many(self, n):
        self.players(*[player(f"PLAYER {i}", i * 10, 1989, 7, 3, level=1) for i in range(1, n + 1)])

    def test_twenty_three_players_fill_one_page(self):
        self.many(23)
        self.start()
        self.menu(23)
        self.keys("2")
        s = self.term.wait_for("Press any key")
        lines = s.split("\n")
        self.assertEqual(lines[0].rstrip(), self.HEADER)
        self.assertEqual(lines[1].rstrip(), "    1  PLAYER 1" + " " * 28 + "10              1          7-03-89")
        self.assertEqual(lines[23][:16], "   23  PLAYER 23")
        self.assertEqual(lines[24].strip(), "Press any key")
        self.keys("x")
        self.menu(23)
        self.quit()

    def test_twenty_fourth_player_starts_a_second_page(self):
        self.many(24)
        self.start()
        self.menu(24)
        self.keys("2")
        self.term.wait_for("   23  PLAYER 23")
        self.keys("x")
        self.term.wait_for("   24  PLAYER 24")
        # the page is cleared by now: the prompt seen next is this page's
        s = self.term.wait_for("Press any key")
        lines = s.split("\n")
        self.assertEqual(lines[0].rstrip(), self.HEADER)
        self.assertEqual(lines[1][:16], "   24  PLAYER 24")
        self.assertEqual(lines[2].strip(), "")
        self.assertEqual(lines[24].strip(), "Press any key")
        self.keys("x")
        self.menu(24)
        self.quit()


class DeletePlayers(MaintSession):
    KEPT = player("KEPT", 10, 1989, 7, 3)
    GONE = player("GONE", 20, 1989, 7, 2)
    Y2K = player("NEWER", 30, 2000, 1, 15)
    LATER = player("LATER", 40, 1995, 3, 1)

    def test_delete_by_date(self):
        self.players(self.KEPT, self.GONE, self.Y2K, self.LATER)
        self.start()
        self.menu(4)
        self.keys("3")
        self.term.wait_for("Delete by?")
        self.keys("1")
        self.term.wait_for("Enter date (MMDDYY): ")
        self.type("070389")
        self.keys("Enter")
        s = self.term.wait_for(" Press a key ")
        lines = s.split("\n")
        self.assertEqual(lines[0].strip(), "Deleting all users before 07/03/89")
        self.assertEqual(lines[1].rstrip(), "KEPT" + " " * 24 + " 7-03-89 Kept")
        self.assertEqual(lines[2].rstrip(), "GONE" + " " * 24 + " 7-02-89 Deleted")
        self.assertEqual(lines[3].rstrip(), "NEWER" + " " * 23 + " 1-15-00 Deleted")
        self.assertEqual(lines[4].rstrip(), "LATER" + " " * 23 + " 3-01-95 Kept")
        self.assertEqual(lines[5].rstrip(), " Press a key")
        self.keys("x")
        self.menu(2)
        self.quit()
        self.assertEqual(self.read("BRNBPLYR.DAT"), self.KEPT + self.LATER)
        self.assertFalse(os.path.exists(self.path("TBRBPLYR.DAT")))

    def test_long_deletion_report_scrolls_the_title_away(self):
        self.players(*[player(f"PLAYER {i}", i, 1989, 7, 3 if i % 2 else 2) for i in range(1, 31)])
        self.start()
        self.menu(30)
        self.keys("3")
        self.term.wait_for("Delete by?")
        self.keys("1")
        self.term.wait_for("Enter date (MMDDYY): ")
        self.type("070389")
        self.keys("Enter")
        s = self.term.wait_for(" Press a key ")
        lines = [ln.rstrip() for ln in s.split("\n")]
        self.assertEqual(lines[0], "PLAYER 7" + " " * 20 + " 7-03-89 Kept")
        self.assertEqual(lines[1], "PLAYER 8" + " " * 20 + " 7-02-89 Deleted")
        self.assertEqual(lines[23], "PLAYER 30" + " " * 19 + " 7-02-89 Deleted")
        self.assertEqual(lines[24], " Press a key")
        self.keys("x")
        self.menu(15)
        self.quit()

    def test_delete_by_record_number(self):
        named_deleted = player("DELETED", 5, 1990, 1, 1)
        self.players(self.KEPT, named_deleted, self.GONE, self.LATER)
        before = self.read("BRNBPLYR.DAT")
        self.start()
        for typed in ("0", "", "5"):
            self.menu(4)
            self.keys("3")
            self.term.wait_for("Delete by?")
            self.keys("2")
            self.term.wait_for("Record # to delete? ")
            if typed:
                self.type(typed)
            self.keys("Enter")
        self.menu(4)
        self.assertEqual(self.read("BRNBPLYR.DAT"), before)
        self.keys("3")
        self.term.wait_for("Delete by?")
        self.keys("2")
        self.term.wait_for("Record # to delete? ")
        self.type("3")
        self.keys("Enter")
        s = self.term.wait_for(" Press a key ")
        self.assertEqual(self.line(12)[29:42], "Deleting GONE")
        self.assertEqual(s.split("\n")[19].strip(), "Press a key")
        self.keys("x")
        self.menu(2)  # the player named DELETED went too
        self.quit()
        self.assertEqual(self.read("BRNBPLYR.DAT"), self.KEPT + self.LATER)

    def refuse_renames(self):
        # The replacement file exists but the directory refuses the rename.
        self.write("TBRBPLYR.DAT", b"")
        if os.geteuid() == 0:
            r = subprocess.run(["chattr", "+i", self.dir], stderr=subprocess.PIPE, text=True)
            if r.returncode != 0:
                self.skipTest("cannot make the directory immutable: " + r.stderr)
        else:
            os.chmod(self.dir, 0o555)

    def failed_rename(self, how, typed):
        everyone = self.KEPT + self.GONE + self.LATER
        self.players(self.KEPT, self.GONE, self.LATER)
        self.refuse_renames()
        t = self.start()
        self.menu(3)
        self.keys("3")
        t.wait_for("Delete by?")
        self.keys(how)
        t.wait_for("Enter date (MMDDYY): " if how == "1" else "Record # to delete? ")
        self.type(typed)
        self.keys("Enter")
        code = t.exit_code()
        self.assertNotEqual(code, 0)
        self.assertIn("run-time error 5 (file access denied) during rename of TBRBPLYR.DAT to BRNBPLYR.DAT",
                      t.screen().replace("\n", ""))
        self.assertIn("brainmaint: BRNBPLYR.DAT is unchanged", t.screen())
        self.assertEqual(self.read("BRNBPLYR.DAT"), everyone)

    def test_failed_rename_by_date_leaves_every_player(self):
        self.failed_rename("1", "070389")

    def test_failed_rename_by_record_leaves_every_player(self):
        # the chosen record keeps its name too
        self.failed_rename("2", "2")


class Questions(MaintSession):
    def questions(self, name, n):
        self.write(name, b"".join(question(f"QUESTION {i}?", f"ANSWER {i}") for i in range(1, n + 1)))

    def open_category(self, item, category):
        self.keys("4")
        self.term.wait_for("Question Maintenance")
        self.keys(item)
        self.term.wait_for("Which category?")
        self.keys(category)

    def test_eleven_questions_fill_one_page(self):
        self.players()
        self.questions("GEOG.DAT", 11)
        self.start()
        self.menu(0)
        self.open_category("1", "3")
        s = self.term.wait_for("Press any key or ESC to quit")
        lines = s.split("\n")
        self.assertEqual(lines[1][2:], "1     QUESTION 1?" + " " * 60 + "│")
        self.assertEqual(lines[2][8:16], "ANSWER 1")
        self.assertEqual(lines[21][2:20], "11    QUESTION 11?")
        self.assertEqual(lines[22][8:17], "ANSWER 11")
        self.keys("x")
        self.menu(0)
        self.quit()

    def test_twelfth_question_is_on_a_second_page(self):
        self.players()
        self.questions("HIST.DAT", 12)
        self.start()
        self.menu(0)
        self.open_category("1", "4")
        self.term.wait_for("QUESTION 11?")
        self.keys("x")
        s = self.term.wait_for("QUESTION 12?")
        lines = s.split("\n")
        self.assertEqual(lines[1][2:18], "12    QUESTION 1")
        self.assertEqual(lines[3][1:79].strip(), "")
        self.assertIn("Press any key or ESC to quit", lines[24])
        self.keys("x")
        self.menu(0)
        self.quit()

    def edit(self, number):
        self.open_category("2", "5")
        self.term.wait_for("Enter the question number to edit:")
        self.type(number)
        self.keys("Enter")
        self.term.wait_for("[End]               Save changes")

    def test_edited_answer_is_saved_upper_cased(self):
        self.players()
        before = self.read("MUSIC.DAT")
        self.start()
        self.menu(0)
        self.edit("2")
        s = self.term.screen()
        self.assertIn(" Edit Music Questions ", s.split("\n")[0])
        self.assertEqual(self.line(6)[2:26], "MUSIC.DAT QUESTION 2?___")
        self.assertEqual(self.line(8)[2:12], "ANSWER 2__")
        self.keys("Tab", "M-d")
        self.type("paris")
        self.term.wait_for("PARIS___")
        self.keys("End")
        self.menu(0)
        self.quit()
        after = records(self.read("MUSIC.DAT"), 92)
        old = records(before, 92)
        self.assertEqual(after[0], old[0])
        self.assertEqual(after[2], old[2])
        self.assertEqual(after[1], question("MUSIC.DAT QUESTION 2?", "PARIS"))

    def test_accented_letters_are_refused_and_keep_the_edit(self):
        # CP437 132 (a-umlaut) and 128 (C-cedilla) are the numbers of the
        # right button and of the mouse moving up: typed, they only click.
        self.players()
        self.start()
        self.menu(0)
        self.edit("2")
        self.keys("Tab", "M-d")
        self.type("paris")
        self.term.wait_for("PARIS___")
        self.type("\u00e4\u00c7z")
        self.term.wait_for("PARISZ__")
        self.keys("End")
        self.menu(0)
        self.quit()
        self.assertEqual(records(self.read("MUSIC.DAT"), 92)[1], question("MUSIC.DAT QUESTION 2?", "PARISZ"))

    def test_escape_leaves_the_file_unchanged(self):
        self.players()
        before = self.read("MUSIC.DAT")
        self.start()
        self.menu(0)
        self.edit("1")
        self.keys("Tab")
        self.type("xyz")
        self.term.wait_for("XYZ")
        self.keys("Escape")
        self.menu(0)
        self.quit()
        self.assertEqual(self.read("MUSIC.DAT"), before)


class DoorReadsTheseFiles(MaintSession):
    """The door over files this program wrote: an added player is stored as
    the door stores its callers, so the caller of that name is that player."""

    def test_added_player_is_the_caller_of_that_name(self):
        door = bbterm.program("brainbrawl")
        pcb = os.path.join(bbterm.BUILD, "demo", "pcb")
        if not os.path.exists(door) or not os.path.isdir(pcb):
            self.skipTest("the door or the demo board is not built")
        pcb_copy = bbterm.make_board(os.path.join(self.dir, "pcb"))
        run = os.path.join(self.dir, "run")
        os.makedirs(run)
        for name in QUESTION_FILES:
            shutil.copy(os.path.join(bbterm.BUILD, "demo", "game", name), run)
        self.dir, base = run, self.dir
        try:
            self.start()
            self.term.wait_for("Press any key")
            self.keys("x")
            for name, score in (("sysop", "1200"), ("amy", "300")):
                self.menu(0 if name == "sysop" else 1)
                self.keys("1")
                self.term.wait_for(" Player name: ")
                self.type(name)
                self.keys("Enter")
                self.type(score)
                self.keys("Enter", "Enter")
            self.menu(2)
            self.quit()
            self.term.close()
            sysop = player("SYSOP".ljust(25), 1200, 1989, 7, 3, dow=1)
            amy = player("AMY".ljust(25), 300, 1989, 7, 3, dow=1)
            self.assertEqual(self.read("BRNBPLYR.DAT"), sysop + amy)

            self.term = t = bbterm.Tmux(faked([door, "NONE", pcb_copy, "LOCAL"]), cwd=run)
            t.wait_for("Press any key")
            t.send("x")
            # The door's local caller is SYSOP: the player added here, who
            # has played today.
            s = t.wait_for("Only one play per day! Give somebody else a chance!")
            self.assertIn("Welcome back SYSOP", s)
            self.assertNotIn("new player", s)
            t.wait_for("Would you like to check the scoreboard (Y/n)? ")
            t.send("y")
            t.wait_for("Top 20 Brainbrawl Mongers")
            s = t.wait_for("Press any key")
            rows = [ln.rstrip() for ln in s.split("\n")]
            self.assertIn(" " * 21 + "SYSOP" + " " * 20 + "      1200", rows)
            self.assertIn(" " * 21 + "AMY" + " " * 22 + "       300", rows)
            t.send("x")
            self.assertEqual(t.exit_code(), 0)
            self.assertEqual(self.read("BRNBPLYR.DAT"), sysop + amy)
        finally:
            self.dir = base


class MakeMaint(unittest.TestCase):
    """scripts/maint, as `make maint` runs it, on a build tree of its own."""

    def test_starts_on_the_demo_questions(self):
        demo = os.path.join(bbterm.BUILD, "demo", "game")
        if not os.path.exists(os.path.join(demo, "TV.DAT")):
            self.skipTest("demo question files not built")
        build = bbterm.workdir("bbmaint-build-")
        try:
            os.symlink(bbterm.BIN, os.path.join(build, "bin"))
            os.makedirs(os.path.join(build, "demo"))
            os.symlink(demo, os.path.join(build, "demo", "game"))
            script = os.path.join(bbterm.SOURCE, "scripts", "maint")
            with bbterm.Tmux(["bash", script, build]) as t:
                t.wait_for("BRNBPLYR.DAT not found. New player file has been created.")
                t.send("x")
                t.wait_for(" 0 User Records on File ")
                for k in ("4", "1", "1"):
                    t.send(k)
                s = t.wait_for("Press any key or ESC to quit")
                with open(os.path.join(demo, "TV.DAT"), "rb") as f:
                    first = f.read(92)
                text = first[1:1 + first[0]].decode("cp437")
                self.assertIn(text, s.split("\n")[1])
                t.send("Escape")
                t.wait_for(" 0 User Records on File ")
                t.send("5")
                self.assertEqual(t.exit_code(), 0)
            for name in QUESTION_FILES:
                with open(os.path.join(demo, name), "rb") as a, open(os.path.join(build, "play", name), "rb") as b:
                    self.assertEqual(a.read(), b.read())
        finally:
            shutil.rmtree(build, ignore_errors=True)


class TerminalGone(MaintSession):
    """brainmaint on a pty the test holds as its controlling terminal."""

    def test_closing_the_terminal_ends_the_program_even_with_sighup_ignored(self):
        import fcntl
        import pty
        import select
        import signal
        import termios

        self.players(player("AL", 10, 1990, 1, 1))
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))

        def own_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            signal.signal(signal.SIGHUP, signal.SIG_IGN)  # as some session managers leave it

        env = dict(os.environ, TERM="xterm")
        proc = subprocess.Popen([bbterm.program("brainmaint")], cwd=self.dir, env=env, stdin=slave,
                                stdout=slave, stderr=subprocess.DEVNULL, preexec_fn=own_terminal)
        os.close(slave)
        try:
            got = b""
            end = time.time() + 20
            while b"User Records on File" not in got and time.time() < end:
                if select.select([master], [], [], 0.1)[0]:
                    got += os.read(master, 65536)
            self.assertIn(b"User Records on File", got)
            os.close(master)  # the terminal window closes
            master = None
            self.assertEqual(proc.wait(timeout=20), 1)
        finally:
            if master is not None:
                os.close(master)
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(self.read("BRNBPLYR.DAT"), player("AL", 10, 1990, 1, 1))


if __name__ == "__main__":
    if not bbterm.BIN:
        bbterm.BIN = os.path.join(bbterm.SOURCE, "build", "bin")
    unittest.main()
