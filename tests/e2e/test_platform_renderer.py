"""The local screen devices on a real terminal: the screendemo helper in
tmux shows colours through the ANSI console and the renderer, reads keys
and mouse reports, and gives the terminal back on every way out."""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbterm  # noqa: E402

DEMO = bbterm.program("screendemo")

SGR = re.compile(r"\x1b\[([0-9;]*)m")


def styled_lines(screen_text):
    """The rows of a capture-pane -e screen as lists of (character,
    (fg, bg, blink)); fg 0-15 with bold folded into the bright colours.
    Attributes carry on from row to row, as tmux writes them only when
    they change."""
    fg, bg, bold, blink, rev = 7, 0, False, False, False
    rows = [[]]
    pos = 0
    for m in SGR.finditer(screen_text + "\x1b[m"):
        for ch in screen_text[pos:m.start()]:
            if ch == "\n":
                rows.append([])
                continue
            f = fg + 8 if bold and fg < 8 else fg
            rows[-1].append((ch, (bg, f, blink) if rev else (f, bg, blink)))
        pos = m.end()
        codes = [int(c) if c else 0 for c in m.group(1).split(";")] if m.group(1) else [0]
        i = 0
        while i < len(codes):
            c = codes[i]
            if c == 0:
                fg, bg, bold, blink, rev = 7, 0, False, False, False
            elif c == 1:
                bold = True
            elif c == 22:
                bold = False
            elif c == 5:
                blink = True
            elif c == 25:
                blink = False
            elif c == 7:
                rev = True
            elif c == 27:
                rev = False
            elif 30 <= c <= 37:
                fg = c - 30
            elif c == 39:
                fg = 7
            elif 40 <= c <= 47:
                bg = c - 40
            elif c == 49:
                bg = 0
            elif 90 <= c <= 97:
                fg = c - 90 + 8
            elif 100 <= c <= 107:
                bg = c - 100 + 8
            elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
                if c == 38:
                    fg = codes[i + 2]
                else:
                    bg = codes[i + 2]
                i += 2
            i += 1
    return rows


def style_of(screen_text, word):
    for cells in styled_lines(screen_text):
        text = "".join(c for c, _ in cells)
        at = text.find(word)
        if at >= 0:
            styles = {s for _, s in cells[at:at + len(word)]}
            assert len(styles) == 1, (word, styles)
            return styles.pop()
    raise AssertionError(f"{word!r} not on the screen:\n{screen_text}")


# ANSI colour numbers as the terminal shows them (red 1, yellow 3, blue 4)
RED, GREEN, YELLOW, BLUE, MAGENTA, WHITE, BLACK = 1, 2, 3, 4, 5, 7, 0


def sane_tty(stty_text):
    words = stty_text.split()
    return all(w in words for w in ("icanon", "isig", "echo", "icrnl", "opost"))


class Demo:
    """screendemo in tmux, followed by stty -a into a file."""

    def __init__(self, height=25, extra_env=None):
        self.tmp = tempfile.mkdtemp(prefix="bb-screen-")
        self.stty = os.path.join(self.tmp, "stty")
        self.pidfile = os.path.join(self.tmp, "pid")
        env = dict(os.environ)
        env["SCREENDEMO_PIDFILE"] = self.pidfile
        env.update(extra_env or {})
        line = f"{bbterm._quote(DEMO)}; rc=$?; stty -a > {bbterm._quote(self.stty)}; exit $rc"
        self.t = bbterm.Tmux(["sh", "-c", line], cwd=self.tmp, env=env, height=height)
        self.t.wait_for("mouse ready")

    def flags(self):
        out = self.t._tmux("display", "-p",
                           "#{alternate_on} #{mouse_any_flag} #{cursor_flag} #{keypad_flag}").stdout
        alt, mouse, cursor, keypad = out.split()
        return {"alternate": alt, "mouse": mouse, "cursor": cursor, "keypad": keypad}

    def pid(self):
        with open(self.pidfile) as f:
            return int(f.read())

    def ended(self, code):
        self.t_code = self.t.exit_code()
        assert self.t_code == code, (self.t_code, self.t.screen())
        end = time.time() + 10
        while time.time() < end and not (os.path.exists(self.stty) and os.path.getsize(self.stty)):
            time.sleep(0.05)
        with open(self.stty) as f:
            return f.read()

    def close(self):
        self.t.close()


class RendererTest(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(DEMO):
            self.skipTest("screendemo not built")

    def test_colours_status_rows_and_cp437(self):
        d = Demo()
        try:
            s = d.t.screen(colors=True)
            self.assertEqual(style_of(s, "RED"), (RED + 8, BLACK, False))
            self.assertEqual(style_of(s, "green"), (GREEN, BLACK, False))
            self.assertEqual(style_of(s, "YELLOW ON BLUE"), (YELLOW + 8, BLUE, False))
            self.assertEqual(style_of(s, "blink"), (MAGENTA, BLACK, True))
            self.assertEqual(style_of(s, "reverse"), (BLACK, WHITE, False))
            self.assertEqual(style_of(s, " STATUS ONE"), (BLACK, WHITE, False))
            lines = d.t.lines()
            self.assertEqual(lines[1].rstrip(), "\u2554\u2550\u2550\u2557 box \u2591\u2592\u2593\u2588 \u00a2 \u263a")
            self.assertEqual(lines[23].rstrip(), " STATUS ONE")
            self.assertEqual(lines[24].rstrip(), " STATUS TWO")
            self.assertIn("rows=25", lines[2])
            self.assertEqual(d.flags()["alternate"], "1")
            # the status row is drawn to its last cell, the cursor stands after the text
            last = styled_lines(s)[24]
            self.assertEqual(len(last), 80)
            self.assertEqual(last[79][1], (BLACK, WHITE, False))
            pos = d.t._tmux("display", "-p", "#{cursor_x},#{cursor_y}").stdout.strip()
            self.assertEqual(pos, "0,4")
        finally:
            d.close()

    def test_keys_arrive_as_bios_pairs_and_ctrl_c_is_a_key(self):
        d = Demo()
        try:
            batches = [
                (["F1", "F10", "S-F1", "S-F10", "M-x", "M-f", "C-c", "Up", "Down"],
                 ["00:3B", "00:44", "00:54", "00:5D", "00:2D", "00:21", "03:2E", "00:48", "00:50"]),
                (["Left", "Right", "Home", "End", "PageUp", "PageDown", "IC", "DC", "C-Left", "C-Right"],
                 ["00:4B", "00:4D", "00:47", "00:4F", "00:49", "00:51", "00:52", "00:53", "00:73", "00:74"]),
                (["Escape", "Enter", "z"], ["1B:01", "0D:1C", "7A:2C"]),
            ]
            for keys, want in batches:
                d.t.send(*keys)
                d.t.wait_for("KEY " + want[-1])
                got = [ln[4:9] for ln in d.t.lines() if ln.startswith("KEY ")]
                self.assertEqual(got[-len(want):], want)
                # the status rows never scroll away
                self.assertEqual(d.t.lines()[24].rstrip(), " STATUS TWO")
        finally:
            d.close()

    def test_mouse_click_from_an_xterm_report(self):
        d = Demo()
        try:
            self.assertEqual(d.flags()["mouse"], "1")
            # motion to cell (10,5), then a press and release at (20,8):
            # the pointer moves from the centre (320,100) by 10 and 3 cells
            d.t.send_raw(b"\x1b[M" + bytes([32 + 35, 33 + 10, 33 + 5]))
            d.t.send_raw(b"\x1b[M" + bytes([32 + 0, 33 + 20, 33 + 8]) +
                         b"\x1b[M" + bytes([32 + 3, 33 + 20, 33 + 8]))
            d.t.wait_for("CLICK 400,124 b1")
        finally:
            d.close()

    def test_quit_restores_the_terminal_and_leaves_the_text(self):
        d = Demo()
        try:
            d.t.send("h")
            d.t.wait_for("KEY 68:23")
            self.assertEqual(d.flags()["cursor"], "0")
            d.t.send("q")
            stty = d.ended(0)
            self.assertTrue(sane_tty(stty), stty)
            self.assertEqual(d.flags(), {"alternate": "0", "mouse": "0", "cursor": "1", "keypad": "0"})
            text = d.t.screen()
            self.assertIn("bye", text)
            self.assertIn("RED green YELLOW ON BLUE", text)
            self.assertIn(" STATUS TWO", text)
        finally:
            d.close()

    def test_abort_and_sigterm_restore_the_terminal(self):
        kill_with = {"term": signal.SIGTERM, "hup": signal.SIGHUP, "usr1": signal.SIGUSR1}
        for how, code in (("abort", 128 + signal.SIGABRT), ("term", 128 + signal.SIGTERM),
                          ("hup", 128 + signal.SIGHUP), ("usr1", 128 + signal.SIGUSR1)):
            with self.subTest(how=how):
                d = Demo()
                try:
                    if how == "abort":
                        d.t.send("a")
                    else:
                        os.kill(d.pid(), kill_with[how])
                    stty = d.ended(code)
                    self.assertTrue(sane_tty(stty), stty)
                    self.assertEqual(d.flags(), {"alternate": "0", "mouse": "0", "cursor": "1", "keypad": "0"})
                    self.assertIn(" STATUS TWO", d.t.screen())
                finally:
                    d.close()

    def test_rows_follow_the_terminal(self):
        d = Demo(height=30)
        try:
            lines = d.t.lines()
            self.assertIn("rows=30", lines[2])
            self.assertEqual(lines[28].rstrip(), " STATUS ONE")
            self.assertEqual(lines[29].rstrip(), " STATUS TWO")
        finally:
            d.close()

    def test_a_resize_redraws_the_screen(self):
        d = Demo()
        try:
            # narrower cuts the rows on the terminal; wide again, only a
            # redraw brings their ends back
            d.t._tmux("resize-window", "-x", "20", "-y", "25")
            d.t._tmux("resize-window", "-x", "100", "-y", "30")
            d.t.wait_for("YELLOW ON BLUE blink reverse")
            lines = d.t.lines()
            self.assertEqual(lines[0].rstrip(), "RED green YELLOW ON BLUE blink reverse")
            self.assertEqual(lines[23].rstrip(), " STATUS ONE")
            self.assertEqual(lines[24].rstrip(), " STATUS TWO")
            self.assertEqual([ln.strip() for ln in lines[25:30]], [""] * 5)
            d.t.send("z")
            d.t.wait_for("KEY 7A:2C")
        finally:
            d.close()

    def test_a_given_tty_shows_the_screen_while_stdio_is_elsewhere(self):
        t = bbterm.Tmux(["sleep", "600"])
        try:
            tty = t._tmux("display", "-p", "#{pane_tty}").stdout.strip()
            with subprocess.Popen([DEMO, tty], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=bbterm.clocked_env()) as p:
                try:
                    t.wait_for("mouse ready")
                    t.send("F10")
                    t.wait_for("KEY 00:44")
                    t.send("q")
                    out, _ = p.communicate(timeout=20)
                finally:
                    if p.poll() is None:
                        p.kill()
                        p.communicate()
            self.assertEqual(p.returncode, 0)
            self.assertEqual(out, b"")  # nothing went to standard output
            self.assertIn("bye", t.screen())
        finally:
            t.close()

    def test_without_a_terminal_it_is_headless(self):
        r = subprocess.run([DEMO], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=20, env=bbterm.clocked_env())
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"no terminal", r.stderr)


if __name__ == "__main__":
    unittest.main()
