"""A telnet caller on a TCP socket gets the door's output in the kernel's
large segments, and still every byte before the door sleeps: the line sends
with MSG_MORE while the door goes on, and pushes (TCP_NODELAY set again)
before each wait's sleep, at a hang-up and when the door ends, while the
board keeps its copy of the socket. Shown on the door's own system calls
(strace), in both modes of the driver, CP437 and UTF-8: no poll that may
sleep, and no exit, while anything sent with MSG_MORE is not pushed yet."""
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_remote_caller import activity_log  # noqa: E402
from test_telnet_caller_input import TcpCaller, strace_works  # noqa: E402

CALLS = "sendmsg,setsockopt,shutdown,poll,ppoll,exit_group"
SEND = re.compile(rb"^sendmsg\((\d+), .*\}, ([A-Z_|]+)\) = (-?\d+)")
PUSH = re.compile(rb"^setsockopt\((\d+), SOL_TCP, TCP_NODELAY, \[1\], 4\) = 0")
SHUTDOWN = re.compile(rb"^shutdown\((\d+), ")
SLEEP = re.compile(rb"^p?poll\(.*?(?:\], \d+, (-?\d+)|\{tv_sec=(\d+), tv_nsec=(\d+)\}|NULL)")


def unpushed_sleeps(trace):
    """The polls that could sleep, and the exit, reached while bytes sent
    with MSG_MORE were held; and how many sends held."""
    with open(trace, "rb") as f:
        rows = f.read().splitlines()
    held, holds, faults = None, 0, []
    for r in rows:
        if m := SEND.match(r):
            if int(m.group(3)) > 0:
                held = r if b"MSG_MORE" in m.group(2) else None
                holds += b"MSG_MORE" in m.group(2)
        elif PUSH.match(r) or SHUTDOWN.match(r):
            held = None
        elif m := SLEEP.match(r):
            timeout = m.group(1)
            if held and (timeout is None or int(timeout) != 0):
                faults.append((held, r))
        elif r.startswith(b"exit_group") and held:
            faults.append((held, r))
    return faults, holds


PAGE, MENU = b" Press a key ", b" Category? "


def next_prompt(c, timeout=30.0):
    """Reads up to the log's next page prompt or the menu's; which came."""
    end = time.time() + timeout
    while True:
        rest = c.got[c.mark:]
        hits = sorted((rest.find(t), t) for t in (PAGE, MENU) if t in rest)
        if hits:
            at, text = hits[0]
            c.mark += at + len(text)
            return text
        if time.time() > end:
            raise AssertionError(f"no prompt came; last bytes:\n{rest[-600:]!r}")
        c._read_some(0.2)


@unittest.skipUnless(strace_works(), "strace is missing or may not trace here")
class PushedBeforeEverySleep(TcpCaller):
    LINES = 3 * 23   # three pages of the log, a wait for the key after each

    def call(self, config, utf8):
        self.write("home/BRNBRWL.LOG", activity_log(self.LINES))
        trace = self.path("trace")
        c = self.start_tcp(config, trace=trace, utf8=utf8, trace_calls=CALLS, board_end=True)
        self.to_menu(c)
        c.send(b"8")
        pages = 0
        while next_prompt(c) == PAGE:
            pages += 1
            c.send(b"x")
        self.assertGreaterEqual(pages, 3)
        if utf8 == "OFF":
            # To the end of the call and back to the board, which still has the socket.
            self.play_from_the_menu(c)
            self.assertEqual(self.door.wait(timeout=60), 0)
        else:
            c.hang_up()
            self.door.wait(timeout=60)
        faults, holds = unpushed_sleeps(trace)
        self.assertGreater(holds, 0, "the line holds its hand-overs back")
        self.assertEqual(faults, [], "slept or ended with output held back")

    def test_bios_mode_cp437(self):
        self.call("NONE", "OFF")

    def test_bios_mode_utf8(self):
        self.call("NONE", "ON")

    def test_own_driver_cp437(self):
        self.call("INTERRUPT", "OFF")

    def test_own_driver_utf8(self):
        self.call("INTERRUPT", "ON")


if __name__ == "__main__":
    unittest.main()
