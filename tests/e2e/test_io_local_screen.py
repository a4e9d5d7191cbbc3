"""The kit's output path and line input on a real terminal: a helper
program writes coloured lines through display_text above two status rows
and reads a line through input_line; tmux shows what the sysop sees."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbterm  # noqa: E402


class LocalScreen(unittest.TestCase):
    def setUp(self):
        self.term = bbterm.Tmux([bbterm.program("iodemo")], width=80, height=25)

    def tearDown(self):
        self.term.close()

    def test_colours_typed_line_and_status_rows(self):
        t = self.term
        t.wait_for("Your name? ")
        t.type("Hello World")
        t.wait_for("Your name? Hello World")
        t.send("Enter")
        t.wait_for("Press any key")
        lines = t.lines()
        self.assertTrue(lines[23].startswith(" iodemo status row one"), lines[23])
        self.assertTrue(lines[24].startswith(" iodemo status row two"), lines[24])
        self.assertIn("Your name? Hello World", lines[20])
        self.assertEqual(lines[21].rstrip(), "Hello, Hello World!")
        self.assertEqual(lines[22].rstrip(), "Press any key")
        # 33 lines scrolled through a 23-row window: line 11 is at the top.
        self.assertEqual(lines[0].rstrip(), "Cyan line 11")
        self.assertEqual(lines[19].rstrip(), "Red line 30")

        coloured = t.screen(colors=True).split("\n")
        # Bright red, green, cyan, yellow, magenta: the PC's colours 12, 10, 11, 14, 13.
        self.assertRegex(coloured[19], r"\x1b\[[0-9;]*(91|38;5;9)m.*Red line 30")
        self.assertRegex(coloured[0], r"\x1b\[[0-9;]*(96|38;5;14)m.*Cyan line 11")
        self.assertRegex(coloured[2], r"\x1b\[[0-9;]*(92|38;5;10)m.*Green line 13")
        self.assertRegex(coloured[20], r"\x1b\[[0-9;]*(93|38;5;11)m.*Your name\? ")
        self.assertRegex(coloured[21], r"\x1b\[[0-9;]*(95|38;5;13)m.*Hello, Hello World!")
        # The status rows are black on light grey.
        self.assertRegex(coloured[23], r"\x1b\[[0-9;]*(30|38;5;0)[;m].* iodemo status row one")

        t.send("x")
        self.assertEqual(t.exit_code(), 0)


class SmallTerminal(unittest.TestCase):
    """A terminal of 60 x 20 keeps the status rows on its last two rows and
    shows the window's rows around the cursor above them, so the prompts the
    sysop answers are in sight; its first row says it is too small."""

    def test_the_prompt_row_stays_in_view(self):
        with bbterm.Tmux([bbterm.program("iodemo")], width=60, height=20) as t:
            s = t.wait_for("Your name? ")
            lines = s.split("\n")
            self.assertEqual(lines[0].rstrip(), " iodemo needs 80 x 25; this terminal is 60 x 20.")
            self.assertTrue(lines[17].startswith("Your name? "), s)  # row 21 above the status rows
            self.assertEqual(lines[16].rstrip(), "Red line 30")
            self.assertEqual([ln.rstrip() for ln in lines[18:20]],
                             [" iodemo status row one", " iodemo status row two"])
            t.type("Ada")
            t.send("Enter")
            s = t.wait_for("Press any key")
            self.assertEqual(s.split("\n")[17].rstrip(), "Press any key")
            t.send("x")
            self.assertEqual(t.exit_code(), 0)


if __name__ == "__main__":
    unittest.main()
