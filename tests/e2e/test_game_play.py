"""Whole games of the door at the local keyboard: brainbrawl in tmux on the
demo board in local mode, the screen read back with capture-pane, the
player file and the activity log checked byte for byte afterwards. Dates
come from libfaketime."""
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

QUESTION_FILES = ["TV.DAT", "SPORTS.DAT", "GEOG.DAT", "HIST.DAT", "MUSIC.DAT"]
TODAY = "2026-12-22 10:00:00"  # a Tuesday
SEP = b"*" * 79 + b"\r\n"
START = b"Tuesday December 22, 2026   SYSOP plays Brainbrawl!\r\n"
ME = "SYSOP".ljust(25)


real6 = bbterm.real6
pstring = bbterm.pstring


def player(name, score, year, month, day, dow, level=0):
    return pstring(name, 25) + real6(score) + struct.pack("<HHHHh", year, month, day, dow, level)


def question(q, a):
    return pstring(q, 60) + pstring(a, 30)


def questions_of(data):
    """question text -> answer, for every record of a question file."""
    out = {}
    for i in range(0, len(data) - 91, 92):
        r = data[i:i + 92]
        out[r[1:1 + r[0]].decode("cp437")] = r[62:62 + r[61]].decode("cp437")
    return out


def fresh_random(h, m, s, c, n):
    """The game's draw for a moment of the day (hours, minutes, seconds, hundredths)."""
    mask = (1 << 64) - 1
    x = ((n << 32 | h << 24 | m << 16 | s << 8 | c) + 0x9E3779B97F4A7C15) & mask
    x = ((x ^ (x >> 30)) * 0xBF58476D1CE4E5B9) & mask
    x = ((x ^ (x >> 27)) * 0x94D049BB133111EB) & mask
    x ^= x >> 31
    return ((x >> 32) * n) >> 32


class Game(unittest.TestCase):
    def setUp(self):
        self.dir = bbterm.workdir("bbgame-e2e-")
        self.term = None
        demo = os.path.join(bbterm.BUILD, "demo", "game")
        for name in QUESTION_FILES:
            shutil.copy(os.path.join(demo, name), self.path(name))

    def tearDown(self):
        if self.term:
            self.term.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def start(self, when=TODAY, frozen=False):
        faked = bbterm.faketime_env(when, env={})
        if frozen:  # the clock stands still: the draws are known in advance
            faked["FAKETIME"] = when
        # Without shared memory every faked process keeps its own clock; only
        # the door is faked, not the tmux server that runs it.
        faked["FAKETIME_DISABLE_SHM"] = "1"
        faked["TZ"] = "UTC"
        env = dict(os.environ)
        env["TZ"] = "UTC"
        env.pop("LD_PRELOAD", None)
        pcb = bbterm.make_board(self.path("pcb"))
        self.pidfile = self.path("door.pid")
        argv = ["sh", "-c", 'echo $$ > "$0"; exec "$@"', self.pidfile, "env"]
        argv += [f"{k}={v}" for k, v in sorted(faked.items())]
        argv += [bbterm.program("brainbrawl"), "NONE", pcb, "LOCAL"]
        for attempt in range(3):
            try:
                self.term = bbterm.Tmux(argv, cwd=self.dir, env=env)
                break
            except subprocess.CalledProcessError:  # a tmux server that never came up
                if attempt == 2:
                    raise
                time.sleep(0.2)
        self.term.wait_for("Press any key")
        self.assertIn("                                   Welcome to", self.term.screen())
        self.assertIn(" v2.0", self.term.screen())
        self.term.send("x")
        return self.term

    def hang_up(self):
        """The door's terminal hangs up: the kit's must-end state."""
        with open(self.pidfile) as f:
            os.kill(int(f.read().strip()), signal.SIGHUP)

    def wait(self, text):
        return self.term.wait_for(text)

    def key(self, k):
        self.term.send(k)

    def line(self, text):
        self.term.type(text)
        self.term.send("Enter")

    def row_with(self, text):
        lines = self.term.lines()
        for i, l in enumerate(lines):
            if text in l:
                return i, lines
        self.fail(f"{text!r} not on the screen:\n" + "\n".join(lines))

    def asked(self, file):
        """The question on the screen and its stored answer."""
        screen = self.wait("be sure to INCLUDE any special characters")
        for q, a in questions_of(self.read(file)).items():
            if q in screen:
                return q, a
        self.fail("no known question on the screen:\n" + screen)

    def to_menu(self):
        self.wait("current score:")
        self.key("x")
        self.wait(" Category? ")

    def finish(self, scoreboard=False):
        self.wait("Would you like to check the scoreboard (Y/n)? ")
        self.key("y" if scoreboard else "n")
        if scoreboard:
            screen = self.wait("Top 20 Brainbrawl Mongers")
            self.key("x")
        else:
            screen = None
        self.wait("Thanks for using BRAINBRAWL!")
        self.assertEqual(self.term.exit_code(), 0)
        return screen

    def lose_a_question(self):
        self.key("1")
        self.asked("TV.DAT")
        self.line("ZZZZ ZZZZ")
        self.wait("Want to guess again (Y/n)?")
        self.key("n")


class NewPlayer(Game):
    def test_right_answer_then_no_more_then_the_scoreboard(self):
        self.start()
        screen = self.wait("Do you want instructions (Y/n)? ")
        self.assertIn("BRNBPLYR.DAT not found. New player file has been created.", screen)
        self.assertIn("You are a new player SYSOP", screen)
        self.key("y")
        screen = self.wait("Press any key")
        self.assertIn('Brainbrawl is a trivia game that allows you to "attack" a fellow player,', screen)
        self.assertIn("once per game. Enough of this... let's get on with BRAINBRAWL!", screen)
        self.assertIn("You are at Level 0", screen)
        self.key("x")
        screen = self.wait(" Category? ")
        for item in (" 1 - T.V./Movies", " 6 - Random Category", " 7 - Attack a player", " 8 - Read Activity Log"):
            self.assertIn(item, screen)
        self.assertIn("(0 used, 120 left)", screen)
        self.key("1")
        q, a = self.asked("TV.DAT")
        masked = "".join("*" if "A" <= c <= "Z" else "N" if "0" <= c <= "9" else c for c in a)
        i, lines = self.row_with(q)
        self.assertEqual(lines[i + 2].rstrip(), masked.rstrip())
        self.assertIn("T.V./Movies", self.term.screen())
        self.line("".join(c.lower() if "A" <= c <= "Z" else c for c in a))
        screen = self.wait("current score:")
        self.assertIn("Right on! You just got 10 points!", screen)
        self.assertIn("current score:      10", screen)
        self.key("x")
        self.wait("Care to try for another (Y/n)? ")
        self.key("n")
        self.wait("Chicken! C'mon back and try again!")
        screen = self.finish(scoreboard=True)
        self.assertIn(" " * 21 + ME + " " * 8 + "10", [l.rstrip() for l in screen.split("\n")])

        self.assertEqual(self.read("BRNBPLYR.DAT"), player(ME, 10, 2026, 12, 22, 2, 0))
        self.assertEqual(self.read("BRNBRWL.LOG"), SEP + START + SEP)

    def test_three_wrong_guesses_end_the_game(self):
        self.start()
        self.wait("Do you want instructions (Y/n)? ")
        self.key("n")
        self.to_menu()
        self.key("1")
        q, a = self.asked("TV.DAT")
        near = a[:-1] + ("Q" if a[-1] != "Q" else "X")
        self.line(near)
        self.wait("Want to guess again (Y/n)?")
        self.key("y")
        # the retry shows what was right in its place, the last character masked
        last = "*" if "A" <= a[-1] <= "Z" else "N" if "0" <= a[-1] <= "9" else a[-1]
        self.wait(a[:-1] + last)
        self.line("ZZZZ ZZZZ")
        self.wait("Want to guess again (Y/n)?")
        self.key("y")
        self.wait("ZZZZ ZZZZ")
        self.line("ZZZZ ZZZZ")
        self.wait("Would you like to check the scoreboard (Y/n)? ")
        i, lines = self.row_with("Would you like to check the scoreboard")
        self.assertEqual(lines[i - 1].strip(), "")
        self.assertIn("You blew it! Guess you're not as smart as you look!", lines[i - 2])
        self.finish()
        self.assertEqual(self.read("BRNBPLYR.DAT"), player(ME, 0, 2026, 12, 22, 2, 0))
        self.assertEqual(self.read("BRNBRWL.LOG"), SEP + START + SEP)


class ReturningPlayer(Game):
    def test_refused_the_same_day_and_nothing_written(self):
        # the stored weekday is wrong on purpose: only year, month and day count
        players = player(ME, 50, 2026, 12, 22, 5, 0) + player("JANE DOE".ljust(25), 10, 2026, 12, 1, 2)
        log = SEP + b"Monday December 21, 2026   SYSOP plays Brainbrawl!\r\n" + SEP
        self.write("BRNBPLYR.DAT", players)
        self.write("BRNBRWL.LOG", log)
        self.start()
        screen = self.wait("Would you like to check the scoreboard (Y/n)? ")
        self.assertIn("Welcome back SYSOP", screen)
        i, lines = self.row_with("Welcome back SYSOP")
        self.assertEqual(lines[i + 1].strip(), "Only one play per day! Give somebody else a chance!")
        self.assertNotIn("You are at Level", screen)
        self.finish()
        self.assertEqual(self.read("BRNBPLYR.DAT"), players)
        self.assertEqual(self.read("BRNBRWL.LOG"), log)

    def test_a_short_category_draws_what_it_has_and_an_empty_one_is_missing(self):
        self.write("BRNBPLYR.DAT", player(ME, 0, 2026, 12, 21, 1, 0))
        self.write("SPORTS.DAT", question("ONLY QUESTION HERE?", "YES 1"))
        self.write("TV.DAT", b"")
        self.start()
        self.to_menu()
        self.key("2")
        screen = self.wait("ONLY QUESTION HERE?")
        self.assertIn("*** N", screen)
        self.line("yes 1")
        self.to_menu_after_right()
        self.key("1")
        self.wait("TV.DAT not found. Aborting...")
        self.finish()
        self.assertEqual(self.read("BRNBPLYR.DAT"), player(ME, 10, 2026, 12, 22, 2, 0))
        self.assertEqual(self.read("BRNBRWL.LOG"), SEP + START + SEP)

    def to_menu_after_right(self):
        self.wait("Right on! You just got 10 points!")
        self.key("x")
        self.wait("Care to try for another (Y/n)? ")
        self.key("y")
        self.wait(" Category? ")


class Attack(Game):
    def test_higher_level_drains_without_a_draw(self):
        jane = "JANE DOE".ljust(25)
        self.write("BRNBPLYR.DAT", player(ME, 100, 2026, 12, 21, 1, 1) + player(jane, 10, 2026, 12, 1, 2, 0))
        self.start()
        screen = self.wait("current score:")
        self.assertIn("Welcome back SYSOP", screen)
        self.assertIn("You are at Level 1", screen)
        self.to_menu()
        self.key("7")
        self.wait("Enter partial or full name of player to attack (?=list): ")
        self.line("?")
        screen = self.wait("Press any key")
        lines = [l.rstrip() for l in screen.split("\n")]
        self.assertIn("SYSOP", lines)
        self.assertIn("JANE DOE", lines)
        self.key("x")
        self.wait("Enter partial or full name of player to attack (?=list): ")
        self.line("jane")
        screen = self.wait("Let's see if your attack is successful... Press a key")
        lines = [l.rstrip() for l in screen.split("\n")]
        self.assertIn(" " * 27 + "Level", lines)
        self.assertIn(" " * 27 + "-----", lines)
        self.assertIn(ME + "    1", lines)
        self.assertIn(jane + "    0", lines)
        self.assertEqual(self.read("BRNBRWL.LOG"), SEP + START + b"SYSOP attacked JANE DOE!\r\n")
        self.key("x")
        screen = self.wait("Victory! You have just drained 25 points from your opponent!")
        self.assertIn("If your level is equal to or lower than your opponent's", screen)  # no clear
        self.wait("Press any key")
        self.key("x")
        self.wait(" Category? ")
        self.key("7")
        self.wait("Only one attack per game!")
        self.key("x")
        self.wait(" Category? ")
        self.lose_a_question()
        self.finish()
        self.assertEqual(self.read("BRNBPLYR.DAT"),
                         player(ME, 100, 2026, 12, 22, 2, 1) + player(jane, 0, 2026, 12, 1, 2, 0))
        self.assertEqual(self.read("BRNBRWL.LOG"),
                         SEP + START + b"SYSOP attacked JANE DOE!\r\nSYSOP drained 25 points from JANE DOE!\r\n" + SEP)

    def attack_by_draw(self, second):
        bob = "BOB".ljust(25)
        self.write("BRNBPLYR.DAT", player(ME, 100, 2026, 12, 21, 1, 1) + player(bob, 200, 2026, 12, 1, 2, 1))
        self.start(when=f"2026-12-22 10:00:{second:02d}", frozen=True)
        self.to_menu()
        self.key("7")
        self.wait("Enter partial or full name of player to attack (?=list): ")
        self.line("b")
        self.wait("Let's see if your attack is successful... Press a key")
        self.key("x")
        return bob

    def test_equal_level_loses_the_draw(self):
        self.assertLessEqual(fresh_random(10, 0, 0, 0, 51), 24)
        bob = self.attack_by_draw(0)
        self.wait("Nope, you couldn't cut it...")
        # cleared before the draw; the sysop's screen may still be mid-redraw
        # when the new text first shows, so look at it once it is whole
        screen = self.wait("Press any key")
        end = time.time() + 5
        while "Let's see if your attack" in screen and time.time() < end:
            time.sleep(0.05)
            screen = self.term.screen()
        self.assertNotIn("Let's see if your attack", screen)
        self.key("x")
        self.wait(" Category? ")
        self.lose_a_question()
        self.finish()
        self.assertEqual(self.read("BRNBPLYR.DAT"),
                         player(ME, 100, 2026, 12, 22, 2, 1) + player(bob, 200, 2026, 12, 1, 2, 1))
        self.assertEqual(self.read("BRNBRWL.LOG"),
                         SEP + START + b"SYSOP attacked BOB!\r\nSYSOP'S attack failed!\r\n" + SEP)

    def test_equal_level_beats_the_odds(self):
        self.assertGreaterEqual(fresh_random(10, 0, 1, 0, 51), 25)
        bob = self.attack_by_draw(1)
        self.wait("You beat the odds! You have just drained 25 points from your opponent!")
        self.key("x")
        self.wait(" Category? ")
        self.lose_a_question()
        self.finish()
        self.assertEqual(self.read("BRNBPLYR.DAT"),
                         player(ME, 100, 2026, 12, 22, 2, 1) + player(bob, 175, 2026, 12, 1, 2, 1))
        self.assertEqual(self.read("BRNBRWL.LOG"),
                         SEP + START + b"SYSOP attacked BOB!\r\nSYSOP drained 25 points from BOB!\r\n" + SEP)

    def test_level_zero_has_no_status_and_self_attack_spends_the_attack(self):
        self.write("BRNBPLYR.DAT", player(ME, 100, 2026, 12, 21, 1, 1))
        self.start()
        self.to_menu()
        self.key("7")
        self.wait("Enter partial or full name of player to attack (?=list): ")
        self.line("SYS")
        self.wait("You can't attack yourself, goofy!")
        self.key("x")
        self.wait(" Category? ")
        self.key("7")
        self.wait("Only one attack per game!")
        self.key("x")
        self.wait(" Category? ")
        self.lose_a_question()
        self.finish()
        self.assertEqual(self.read("BRNBRWL.LOG"), SEP + START + SEP)


class ActivityLog(Game):
    def test_two_pages_of_23_then_appending_goes_on(self):
        old = b"".join(b"LINE %02d\r\n" % i for i in range(1, 24))
        self.write("BRNBRWL.LOG", old)
        self.write("BRNBPLYR.DAT", player(ME, 0, 2026, 12, 21, 1, 0))
        self.start()
        self.to_menu()
        self.key("8")
        screen = self.wait(" Press a key ")
        self.assertIn("LINE 23", screen)
        self.assertNotIn("plays Brainbrawl!", screen)
        self.key("x")
        screen = self.wait("SYSOP plays Brainbrawl!")
        self.assertIn(" Press a key ", screen)
        self.assertNotIn("LINE 23", screen)
        self.key("x")
        self.wait(" Category? ")
        self.lose_a_question()
        self.finish()
        self.assertEqual(self.read("BRNBRWL.LOG"), old + START + SEP)

    def test_ctrl_z_ends_the_reading(self):
        old = SEP + b"SHOWN\r\n\x1aHIDDEN\r\n"
        self.write("BRNBRWL.LOG", old)
        self.write("BRNBPLYR.DAT", player(ME, 0, 2026, 12, 21, 1, 0))
        self.start()
        self.to_menu()
        self.key("8")
        screen = self.wait(" Press a key ")
        self.assertIn("SHOWN", screen)
        self.assertNotIn("HIDDEN", screen)
        self.assertNotIn("plays Brainbrawl!", screen)
        self.key("x")
        self.wait(" Category? ")
        self.lose_a_question()
        self.finish()
        self.assertEqual(self.read("BRNBRWL.LOG"), old + START + SEP)


class MustEnd(Game):
    def test_at_the_menu_the_game_ends_and_is_saved(self):
        self.write("BRNBPLYR.DAT", player(ME, 30, 2026, 12, 21, 1, 0))
        self.start()
        self.to_menu()
        self.hang_up()
        self.wait("Thanks for using BRAINBRAWL!")
        self.assertEqual(self.term.exit_code(), 0)
        self.assertNotIn("Top 20", self.term.screen())
        self.assertEqual(self.read("BRNBPLYR.DAT"), player(ME, 30, 2026, 12, 22, 2, 0))
        self.assertEqual(self.read("BRNBRWL.LOG"), SEP + START + SEP)

    def test_while_answering_the_question_is_lost_and_the_game_ends(self):
        self.write("BRNBPLYR.DAT", player(ME, 30, 2026, 12, 21, 1, 0))
        self.start()
        self.to_menu()
        self.key("1")
        self.asked("TV.DAT")
        self.term.type("PARTIAL")
        self.hang_up()
        screen = self.wait("Thanks for using BRAINBRAWL!")
        self.assertIn("You blew it! Guess you're not as smart as you look!", screen)
        self.assertEqual(self.term.exit_code(), 0)
        self.assertEqual(self.read("BRNBPLYR.DAT"), player(ME, 30, 2026, 12, 22, 2, 0))
        self.assertEqual(self.read("BRNBRWL.LOG"), SEP + START + SEP)


class Failures(Game):
    def test_a_torn_player_file_is_fatal(self):
        torn = player("JANE DOE".ljust(25), 10, 2026, 12, 21, 1, 0) + b"xyz"
        self.write("BRNBPLYR.DAT", torn)
        self.start()
        screen = self.wait("Press (Enter)")
        self.assertIn("Runtime error: 100", screen)
        self.key("Enter")
        self.assertEqual(self.term.exit_code(), 99)
        self.assertEqual(self.read("BRNBPLYR.DAT"), torn)
        self.assertIn(b"Runtime error: 100", self.read("$door.err"))


if __name__ == "__main__":
    unittest.main()
