"""A caller who stops reading and never comes back, in both modes of the
driver: the door ends the call within the documented bound, waiting in
poll() all along, also while the caller's typed-ahead keys or a key the
sysop pressed wait for it."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_remote_caller import BLANKED, LOGGED_OFF, Remote, activity_log  # noqa: E402


class StalledCaller(Remote):
    def stops_reading(self, config):
        self.write("home/BRNBRWL.LOG", activity_log(2000))
        # The stall time is the sysop's, 3 seconds instead of 60, with no
        # grace for the lost carrier and no modem's guard time at the hang-up.
        c = self.start("socket", config=config, console=True, sndbuf=4096,
                       settings={"LTLSTALL": "3", "LTLGRACE": "0", "LTLHANGUP": "0"})
        # The caller asks for the activity log with its page keys typed ahead,
        # more of them than BIOS mode's "UART" holds, and reads nothing more:
        # most of the log never gets out. The bound is the stall time. Meanwhile the sysop presses a key at the
        # local screen, which the door reads only later.
        self.to_menu(c)
        c.send(b"8" + b"x" * 600)
        time.sleep(1)
        self.tmux.send_raw(b" ")
        end = time.time() + 60
        while True:
            pid, status, usage = os.wait4(self.door.pid, os.WNOHANG)
            if pid:
                break
            self.assertLess(time.time(), end, "the door still runs")
            time.sleep(0.5)
        self.door.returncode = os.waitstatus_to_exitcode(status)
        self.assertEqual(self.door.returncode, 0)
        self.assertLess(usage.ru_utime + usage.ru_stime, 5.0, "the door waited in poll(), it never spun")
        log = self.caller_log()
        self.assertEqual(log[0], LOGGED_OFF[0])
        self.assertRegex(log[2], r"^12-22-26 \(10:0\d\)  ADA LOVELACE Off Abnormally")
        self.assertEqual(self.read("pcb/PCBOARD.SYS"), BLANKED)
        self.no_process_left()

    def test_with_the_kits_own_driver(self):
        self.stops_reading("INTERRUPT")

    def test_with_the_bios_services(self):
        # The keys stay at the host until the game reads them.
        self.stops_reading("NONE")


if __name__ == "__main__":
    unittest.main()
