"""The sysop at the console while a remote caller plays: the door runs in a
tmux pane (the sysop's terminal and keyboard), the caller on a pty the test
holds. Function keys, chat, the shell, keys from a file, the node listing
and a chat request from another node."""
import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbterm  # noqa: E402
from test_remote_caller import TODAY, Caller, Remote, masked, questions_of  # noqa: E402

WHITE, GREEN = b"\x1b[1;37m", b"\x1b[1;32m"


def node(status2, node2, name, city=""):
    return (status2.ljust(2) + node2.ljust(2) + name.ljust(25) + city.ljust(24)).encode("cp437")


class Console(Remote):
    def set_dat_lines(self, lines):
        path = self.path("pcb/PCBOARD.DAT")
        with open(path, "rb") as f:
            rows = f.read().split(b"\r\n")
        for n, text in lines.items():
            rows[n - 1] = text.encode("cp437")
        with open(path, "wb") as f:
            f.write(b"\r\n".join(rows))

    def start_console(self, dat=None, prefix=(), height=25):
        if dat:
            self.set_dat_lines(dat)
        master, slave = os.openpty()
        self.fds += [master, slave]
        env = bbterm.faketime_env(TODAY)
        env["TZ"] = "UTC"
        env["LTLCOM1"] = os.ttyname(slave)
        env["COMSPEC"] = "/bin/sh"
        env["PS1"] = "sysop$ "
        # No test here is about the hang-up's guard time or the lost
        # carrier's grace; each would wait them out.
        env["LTLHANGUP"] = "0"
        env["LTLGRACE"] = "0"
        env.pop("LTLCONSOLE", None)
        self.tmux = bbterm.Tmux([*prefix, bbterm.program("brainbrawl"), "NONE", self.board], cwd=self.home, env=env,
                                height=height)
        return Caller(master)

    def at_menu(self, dat=None, **kw):
        """A call started and played to the menu, the caller's line and the
        sysop's screen both at "Category?"."""
        c = self.start_console(dat, **kw)
        self.to_menu(c)
        self.tmux.wait_for("Category?")
        return c

    def status_rows(self):
        return self.tmux.lines()[23:25]

    def log_lines(self):
        return [line.rstrip() for line in self.caller_log()]

    def the_answer(self, c):
        """The T.V. question just asked: its answer."""
        block = c.read_until(b"\r\n\r\n\x1b[1;35m")
        for q, a in questions_of(self.read("home/TV.DAT")).items():
            if b"\x1b[1;33m" + q + b"\r\n\r\n\x1b[1;35m" in block:
                c.read_until(masked(a) + b"\r\n")
                return a
        self.fail("no known question:\n" + repr(block))

    def finish(self, c, answer):
        """The right answer, no more, no scoreboard: the door's exit."""
        c.send(answer.lower() + b"\r")
        c.read_until(b"Press any key ")
        c.send(b"x")
        c.read_until(b"Care to try for another (Y/n)? ")
        c.send(b"n")
        c.read_until(b"Would you like to check the scoreboard (Y/n)? ")
        c.send(b"n")
        self.assertEqual(self.tmux.exit_code(), 0)

    def quit_game(self, c):
        """From the menu: one question, then the door's exit."""
        self.finish(c, self.to_question(c))


class Keys(Console):
    def test_chat_both_ways(self):
        c = self.at_menu()
        self.tmux.send("F10")
        c.read_until(b"Sysop CHAT active at 10:0")
        self.tmux.wait_for("Press (ESC) to exit chat mode.")
        self.assertEqual(self.status_rows()[1][65], "7")
        self.tmux.type("hi there")
        c.read_until(GREEN + b"hi there")
        # The caller's ESC is nothing; the caller's words wrap after column 68.
        c.send(b"hello\x1b")
        c.send(b" ".join([b"word"] * 20))
        got = c.read_until(b"word word")
        self.assertTrue(got.startswith(WHITE + b"hello"), got)
        self.tmux.wait_for("word word")
        text = c.read_for(1.0)
        line = (got + text).split(b"\r\n")
        self.assertGreater(len(line), 1, got + text)
        self.assertTrue(all(len(x.replace(WHITE, b"").replace(GREEN, b"")) <= 79 for x in line), line)
        self.tmux.send("Escape")
        c.read_until(b"Sysop CHAT ended at 10:0")
        # The menu comes back for the caller.
        c.read_until(b" Category? ")
        self.quit_game(c)
        log = self.log_lines()
        self.assertTrue(any(re.match(r"^      Sysop CHAT active at 10:0\d$", x) for x in log), log)
        self.assertTrue(any(re.match(r"^      Sysop CHAT ended at 10:0\d$", x) for x in log), log)

    def test_up_and_down_change_the_time_left(self):
        c = self.start_console()
        menu = self.to_menu(c)
        left = int(re.search(rb"(\d+) left", menu).group(1))
        self.tmux.wait_for("Category?")
        self.tmux.send("Up")
        self.tmux.send("Up")
        self.tmux.send("Down")
        # The sysop's keys and the caller's travel apart: the caller asks
        # for the menu again until the last of the three has been seen.
        for _ in range(40):
            c.send(b"z")
            again = c.read_until(b" Category? ")
            if b"%d left" % (left + 5) in again:
                break
        self.assertIn(b"%d left" % (left + 5), again)
        self.quit_game(c)

    def test_next_call_flag_in_pcboard_sys(self):
        for keys, flag in ((["M-n"], b"N"), (["M-x"], b"X"), (["M-x", "M-n"], b"N"), (["M-n", "M-n"], b" ")):
            with self.subTest(keys=keys):
                self.tearDown()
                self.setUp()
                c = self.at_menu()
                for k in keys:
                    self.tmux.send(k)
                    time.sleep(0.3)
                self.tmux.wait_for("09:55" + flag.decode())
                self.quit_game(c)
                self.assertEqual(self.read("pcb/PCBOARD.SYS")[8:9], flag)

    def test_f8_throws_the_caller_off(self):
        self.write("home/LTLDUMP", b"The sysop has ended your call.\r\n")
        c = self.at_menu()
        self.tmux.send("F8")
        got = c.read_until(b"The sysop has ended your call.")
        self.assertNotIn(b"Automatic Disconnect", got)
        self.assertEqual(self.tmux.exit_code(), 0)
        log = self.log_lines()
        self.assertEqual(log[0], "      Automatic Disconnect Completed!")
        self.assertEqual(self.read("pcb/PCBOARD.SYS")[:9], b"-1 0 0-1 ")
        self.assertEqual(self.read("pcb/PCBOARD.SYS")[9:], b" " * 119)

    def test_shift_f3_types_the_macro_for_the_caller(self):
        c = self.at_menu(dat={99: "1"})
        self.tmux.send("S-F3")
        # "1" chose the first category, as if the caller had typed it.
        c.read_until(b"be sure to INCLUDE any special characters that are displayed.\r\n")


class Shell(Console):
    def test_f5_shell_and_back_with_the_callers_keys(self):
        c = self.at_menu()
        self.tmux.send("F5")
        c.read_until(b"Sysop exited to DOS at 10:0")
        self.tmux.wait_for("Type EXIT to return to Brainbrawl 2.0")
        self.tmux.wait_for("sysop$")
        # The caller chooses a category while the sysop is away.
        c.send(b"1")
        self.tmux.type("echo inside-$((6*7))")
        self.tmux.send("Enter")
        self.tmux.wait_for("inside-42")
        self.tmux.type("exit")
        self.tmux.send("Enter")
        back = c.read_until(b"Sysop back from DOS at 10:0")
        self.assertNotIn(b"inside-42", back)
        self.assertNotIn(b"sysop$", back)
        # The menu again, then the key typed meanwhile.
        c.read_until(b" Category? ")
        c.read_until(b"be sure to INCLUDE any special characters that are displayed.\r\n")
        screen = self.tmux.wait_for("be sure to INCLUDE")
        self.assertNotIn("inside-42", screen)
        # The question's clear screen took the rows; the wait's redraw brings them back.
        self.tmux.wait_for("(Home)=Help")
        self.finish(c, self.the_answer(c))


class InputFile(Console):
    def test_only_the_sysop_names_the_file(self):
        self.write("home/KEYS.TXT", b"1")
        self.write("home/SECRET.TXT", b"1")
        c = self.at_menu()
        self.tmux.send("M-i")
        c.read_until(b"Input from what file:")
        c.read_until(b"(Enter)=none? ")
        c.send(b"SECRET.TXT\r")
        time.sleep(1.0)
        self.assertNotIn(b"SECRET", c.read_for(0.5))
        self.tmux.send("Enter")
        # Nothing opened: the caller's keys reach the game, the menu asks again.
        c.read_until(b" Category? ")
        self.tmux.wait_for("Category?")
        self.tmux.send("M-i")
        c.read_until(b"(Enter)=none? ")
        self.tmux.type("keys.txt")
        self.tmux.send("Enter")
        # The file plays the caller: 1 chooses the first category.
        c.read_until(b"be sure to INCLUDE any special characters that are displayed.\r\n")
        self.finish(c, self.the_answer(c))


class Nodes(Console):
    def test_alt_m_lists_with_a_more_stop(self):
        self.write("pcb/USERNET.DAT", b"".join(node("A", str(n), f"CALLER {n}", "SPRINGFIELD") for n in range(1, 31)))
        c = self.at_menu()
        self.tmux.send("M-m")
        listing = c.read_until(b"More:")
        self.assertIn(b"Node          Status                     Caller\r\n", listing)
        self.assertIn(b"\x1b[1;31m1 " + b"    " + GREEN + b"Available for Chat   " + b"   \x1b[1;36mCALLER 1 - SPRINGFIELD\x1b[K", listing)
        c.send(b"n\r")
        rest = c.read_until(b" Category? ")
        self.assertNotIn(b"CALLER 30", rest)
        self.tmux.wait_for("Category?")
        self.quit_game(c)

    def test_a_chat_request_is_announced_once(self):
        self.write("pcb/USERNET.DAT", node("A", "1", "JOHN DOE") + node("R2", "3", "ALICE COOPER"))
        c = self.start_console(dat={90: "-1", 91: "2", 93: "0"})
        self.to_menu(c)
        c.send(b"1")
        got = c.read_until(b"be sure to INCLUDE any special characters that are displayed.\r\n")
        got += c.read_for(1.0)
        c.send(b"wrong\r")
        got += c.read_for(3.0)
        self.assertEqual((got).count(b"(ALICE COOPER) on node (2) wants to CHAT with you!"), 1, got)
        self.tmux.wait_for("wants to CHAT with you!")

    def test_a_node_status_file_the_door_may_not_write(self):
        # PCBoard's file as the board's own user keeps it: the door reads it
        # and is denied a write. Root is denied too once it loses the right to
        # pass over file modes.
        self.write("pcb/USERNET.DAT", node("A", "1", "JOHN DOE") + node("R2", "3", "ALICE COOPER"))
        os.chmod(self.path("pcb/USERNET.DAT"), 0o444)
        prefix = ["setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"] if os.geteuid() == 0 else []
        if prefix and subprocess.run(prefix + ["sh", "-c", f"exec 3>>{self.path('pcb/USERNET.DAT')}"],
                                     stderr=subprocess.DEVNULL).returncode == 0:
            self.skipTest("the write is not denied here")
        c = self.start_console(dat={90: "-1", 91: "2", 93: "0"}, prefix=prefix)
        self.to_menu(c)
        self.tmux.wait_for("Category?")
        self.tmux.send("M-m")
        listing = c.read_until(b" Category? ")
        self.assertIn(b"JOHN DOE", listing)
        self.assertIn(b"ALICE COOPER", listing)
        c.send(b"1")
        got = c.read_until(b"(ALICE COOPER) on node (2) wants to CHAT with you!")
        self.assertNotIn("DOS error", self.tmux.screen())
        answer = [a for q, a in questions_of(self.read("home/TV.DAT")).items() if q + b"\r\n\r\n" in got]
        self.assertEqual(len(answer), 1, got)
        self.finish(c, answer[0])


class ShortTerminal(Console):
    """The sysop's terminal smaller than the screen, from the start or after
    a resize: the status rows stay on its last two rows, the prompt stays in
    sight above them, and its first row says it is too small."""

    def wait_lines(self, rows, test, what):
        end = time.time() + 20
        while time.time() < end:
            lines = self.tmux.lines()[:rows]
            if len(lines) == rows and test(lines):
                return lines
            time.sleep(0.05)
        self.fail(f"{what}; screen:\n{self.tmux.screen()}")

    def check_rows(self, rows, needs=None):
        def fits(lines):
            ok = "Brainbrawl 2.0" in lines[rows - 2] and lines[rows - 1].rstrip().endswith("(Home)=Help")
            notice = f" brainbrawl needs 80 x {needs}; this terminal is 80 x {rows}."
            return ok and ((notice in lines[0]) if needs else "brainbrawl needs" not in "".join(lines))
        lines = self.wait_lines(rows, fits, f"status rows on rows {rows - 1}-{rows}")
        col, row = self.tmux.cursor()
        self.assertLess(row, rows - 2, lines)
        self.assertIn("Category?", lines[row])
        return lines

    def test_a_short_terminal_and_resizes_mid_call(self):
        c = self.at_menu(height=20)
        self.check_rows(20, needs=25)
        self.tmux.resize(80, 25)
        lines = self.check_rows(25)
        self.assertEqual(lines[23:25], self.status_rows())
        self.tmux.resize(80, 22)
        self.check_rows(22, needs=25)
        # The keys still reach the door, and it redraws where the rows are now.
        self.tmux.send("Home")
        self.wait_lines(22, lambda ls: "F10=Chat" in ls[21], "the help layout on the last row")
        self.quit_game(c)

    def test_a_tall_terminal_shrinks(self):
        c = self.at_menu(height=40)
        self.check_rows(40)
        self.tmux.resize(80, 25)
        self.check_rows(25, needs=40)
        self.quit_game(c)


if __name__ == "__main__":
    unittest.main()
