"""A fatal error while the door starts, with a caller on line: PCBoard's
files read, the caller on a pty as LTLCOM1 or on standard I/O, the sysop's
screen a tmux pane named by LTLCONSOLE (whose Enter ends the 15-second
pause). The caller gets the message and the line's end before the pause;
the caller log gets the error and nothing else. Dates come from
libfaketime."""
import datetime
import os
import select
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbterm  # noqa: E402

sys.path.insert(0, os.path.join(bbterm.SOURCE, "demo", "pcboard"))
import make_pcboard_sys  # noqa: E402

TODAY = "2026-12-22 10:00:00"
PAUSE = "(15 second delay) Press (Enter): "


class StartUpFatal(unittest.TestCase):
    def setUp(self):
        self.work = bbterm.workdir("bbfatal-e2e-")
        self.home = os.path.join(self.work, "home")
        os.makedirs(self.home)
        self.board = bbterm.make_board(os.path.join(self.work, "pcb"))
        with open(os.path.join(self.board, "PCBOARD.SYS"), "wb") as f:
            f.write(make_pcboard_sys.build("ADA LOVELACE", 2, "2400", "9600", 60,
                                           datetime.datetime(2026, 12, 22, 9, 55), "Y"))
        self.console = bbterm.Tmux(["sleep", "600"])
        self.proc = None

    def tearDown(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.console.close()
        import shutil
        shutil.rmtree(self.work, ignore_errors=True)

    def start(self, config, stdio):
        env = bbterm.faketime_env(TODAY)
        env["TZ"] = "UTC"
        env["TERM"] = "screen"
        env["LTLCONSOLE"] = self.console._tmux("display-message", "-p", "#{pane_tty}").stdout.strip()
        env.pop("LTLTELNET", None)
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        kw = {}
        if stdio:
            env["LTLCOM1"] = "stdio"
            kw = dict(stdin=slave, stdout=slave)
        else:
            env["LTLCOM1"] = os.ttyname(slave)
            kw = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        self.proc = subprocess.Popen([bbterm.program("brainbrawl"), config, self.board], cwd=self.home, env=env,
                                     stderr=subprocess.DEVNULL, start_new_session=True, **kw)
        if stdio:
            os.close(slave)
        else:
            self.addCleanup(os.close, slave)
        return master

    def caller_gets(self, fd, text, timeout=20.0):
        got = b""
        end = time.time() + timeout
        while text not in got and time.time() < end:
            r, _, _ = select.select([fd], [], [], 0.1)
            if r:
                try:
                    got += os.read(fd, 4096)
                except OSError:
                    break
        self.assertIn(text, got)
        return got

    def caller_log(self):
        path = os.path.join(self.board, "CALLER")
        if not os.path.exists(path):
            return []
        with open(path, "rb") as f:
            data = f.read()
        return [data[i:i + 62].decode("cp437").rstrip() for i in range(0, len(data), 64)]

    def test_the_caller_gets_the_fatal_error_and_the_log_only_the_error(self):
        users = os.path.join(self.board, "USERS")
        cases = [
            ("a configuration file that is not there", "missing.cnf", False, None,
             "Error: Can't open: missing.cnf"),
            ("a USERS file without the caller's whole record", "NONE", True, 2 * 400 - 150,
             "Error: Error reading USER record"),
        ]
        for what, config, stdio, users_size, error in cases:
            with self.subTest(what):
                if users_size is not None:
                    os.truncate(users, users_size)
                if os.path.exists(os.path.join(self.board, "CALLER")):
                    os.remove(os.path.join(self.board, "CALLER"))
                line = self.start(config, stdio)
                got = self.caller_gets(line, b"Fatal Error!  Returning to system...\r\n")
                self.assertIn(error.encode(), got)
                self.assertIsNone(self.proc.poll(), "the line's end came before the pause was over")
                self.console.wait_for(PAUSE)
                self.console.send("Enter")
                self.assertEqual(self.proc.wait(20), 99)
                self.assertEqual(self.caller_log(), ["      " + error])


if __name__ == "__main__":
    unittest.main()
