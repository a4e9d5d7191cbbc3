"""A caller's cursor and editing keys, end to end on a pty in both modes of
the driver: at the answer prompt Left and Delete erase one character as
Backspace does and every other key (arrows, Home, End, Insert, PgUp/PgDn,
F-keys, with modifiers, split over writes) changes nothing of what is
judged; an ESC alone still erases the line; at the menu an Up arrow gives
no prompt of its own."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_remote_caller import Remote  # noqa: E402

# Keys that must leave the answer as it is, as xterm, PuTTY, the Linux
# console, VT220 and SyncTERM send them.
NOTHING = [b"\x1b[A", b"\x1b[B", b"\x1b[C", b"\x1bOA", b"\x1b[H", b"\x1b[F", b"\x1b[1~", b"\x1b[4~",
           b"\x1b[2~", b"\x1b[5~", b"\x1b[6~", b"\x1bOP", b"\x1b[11~", b"\x1b[15~", b"\x1b[[A", b"\x1b[1;5C",
           b"\x1b[K", b"\x1b[V", b"\x1bOt"]


class CallerKeys(Remote):
    def check(self, config):
        c = self.start("pty", config=config)
        self.to_menu(c)
        # An Up arrow at the menu is no choice and no key: no second prompt.
        c.send(b"\x1b[A\x1bOB")
        answer = self.to_question(c)
        menu_to_question = c.got[c.got.index(b" Category? ") + len(b" Category? "):]
        self.assertNotIn(b" Category? ", menu_to_question)
        word = answer.lower()
        # A wrong start, erased by an ESC alone: the door shows its erase.
        c.send(b"zz")
        c.read_until(b"zz")
        c.send(b"\x1b")
        c.read_until(b"\b \b\b \b")
        # The answer's first letter and a wrong one taken back with Left;
        # every other key between the letters; a wrong one before the last
        # taken back with Delete cut over two writes.
        c.send(word[:1] + b"q\x1b[D")
        for i, ch in enumerate(word[1:-1]):
            c.send(NOTHING[i % len(NOTHING)] + bytes([ch]))
        c.send(b"q\x1b[3")
        time.sleep(0.05)
        c.send(b"~" + word[-1:] + b"\r")
        echo = c.read_until(b"\r\n")
        self.assertEqual(echo, word[:1] + b"q\b \b" + word[1:-1] + b"q\b \b" + word[-1:] + b"\r\n")
        c.read_until(b"\x1b[1;36mRight on! You just got 10 points!\r\n")
        c.read_until(b"Press any key ")
        c.send(b"x")
        c.read_until(b"Care to try for another (Y/n)? ")
        c.send(b"n")
        c.read_until(b"Would you like to check the scoreboard (Y/n)? ")
        c.send(b"n")
        c.read_until(b"Returning to system.  Please wait...\r\n")
        self.assertEqual(self.exit_code(), 0)

    def test_bios_mode(self):
        self.check("NONE")

    def test_own_driver(self):
        self.check("INTERRUPT")


if __name__ == "__main__":
    unittest.main()
