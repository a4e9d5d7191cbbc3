"""The maintenance form unit on a real terminal: a small form typed into
through tmux, moved through with mouse reports, read back with capture-pane."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbterm  # noqa: E402


def x10_mouse(button, col, row):
    """An xterm (X10-encoded) mouse report; col and row from 1."""
    return bytes([0x1B, ord("["), ord("M"), 32 + button, 32 + col, 32 + row])


def click(term, col, row):
    term.send_raw(x10_mouse(0, col, row) + x10_mouse(3, col, row))


class MaintFormTest(unittest.TestCase):
    def setUp(self):
        self.demo = bbterm.program("formdemo")
        if not os.path.exists(self.demo):
            self.skipTest("formdemo is not built")
        self.cwd = bbterm.workdir("bb-form-")

    def test_typing_mouse_and_line_editor(self):
        with bbterm.Tmux([self.demo], cwd=self.cwd) as t:
            t.wait_for("__/__/__")
            t.type("what is 2+2?")
            t.wait_for("what is 2+2?____")
            # The first report only places the pointer: the left button alone
            # moves to the next field.
            click(t, 20, 10)
            t.type("four")
            t.wait_for("FOUR________________")
            # Three rows down from the last report: the pointer moved down,
            # which wins over the button and takes the down exit.
            click(t, 20, 13)
            t.wait_for_cursor(2, 9)   # in the date field, as the sysop sees
            t.type("1225x26")   # the x is refused by the "#" mask
            t.wait_for("12/25/26")
            t.send("End")
            t.wait_for("Status: 0")
            screen = t.screen()
            self.assertIn("Q=[what is 2+2?]", screen)
            self.assertIn("A=[FOUR]", screen)
            self.assertIn("D=[122526]", screen)

            t.wait_for("Name:")
            t.type("bob")
            t.send("Home")
            t.type("R")
            t.send("Enter")
            t.wait_for("Name=[Rob] status 0")
            t.wait_for("Press any key")
            t.type("q")
            self.assertEqual(t.exit_code(), 0)

    def test_escape_and_right_button(self):
        with bbterm.Tmux([self.demo], cwd=self.cwd) as t:
            t.wait_for("__/__/__")
            t.type("kept")
            t.wait_for("kept____")
            t.send_raw(x10_mouse(2, 40, 12) + x10_mouse(3, 40, 12))
            t.wait_for("Status: 1")
            self.assertIn("Q=[kept]", t.screen())
            t.wait_for("Name:")
            t.type("gone")
            t.send("Escape")
            t.wait_for("Name=[] status 1")
            t.type("q")
            self.assertEqual(t.exit_code(), 0)

    def test_adapter_follows_the_terminals_colours(self):
        with bbterm.Tmux([self.demo], cwd=self.cwd) as t:
            t.wait_for("Adapter 4 segment B800")
            t.send("Escape")
            t.wait_for("Name:")
            t.send("Escape")
            t.wait_for("Press any key")   # Esc and a letter at once would be Alt
            t.type("q")
            self.assertEqual(t.exit_code(), 0)
        # A terminal without colours answers as a monochrome adapter in mode 7;
        # the form still works there.
        with bbterm.Tmux(["env", "TERM=vt100", self.demo], cwd=self.cwd) as t:
            t.wait_for("Adapter 0 segment B000")
            t.type("mono")
            t.send("End")
            t.wait_for("Q=[mono]")
            t.send("Enter")
            t.wait_for("Press any key")
            t.type("q")
            self.assertEqual(t.exit_code(), 0)

    def test_fatal_error_waits_for_a_key_and_exits_with_zero(self):
        with bbterm.Tmux([self.demo, "fatal"], cwd=self.cwd) as t:
            line = "Fatal Error 1: Invalid value of 41 in IO_SetFields with a MaxInputFields of 40"
            t.wait_for(line)
            self.assertTrue(t.lines()[11].startswith(line), t.screen())
            self.assertFalse(os.path.exists(t.done_file))
            t.type("k")
            self.assertEqual(t.exit_code(), 0)


if __name__ == "__main__":
    unittest.main()
