"""brainleague killed with SIGKILL at random moments, at the hub and at a
member: after every kill the board's league files are whole packets and
nothing half written is left for the carrier; the next run finishes the
work, and no player is lost or counted twice.

BB_CRASH_KILLS (default 12) kills per board; BB_STRESS_SEED repeats a run."""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbnodes  # noqa: E402
import bbterm  # noqa: E402
from test_league import standings_players  # noqa: E402

KILLS = bbnodes.env_int("BB_CRASH_KILLS", 12)
SEED = bbnodes.env_int("BB_STRESS_SEED", int(time.time()))
PLAYERS = 20000  # a packet of 800 KB: a run long enough to be cut anywhere


def settings(member, hub):
    common = f"league = Crash League\nboard = Board {member}\nmember = {member}\nstate = league\n"
    if hub:
        return common + "role = hub\nlink = 2 ../from2 ../to2\n"
    return common + "role = member\nhub = 1\ninbound = ../in2\noutbound = ../out2\n"


class LeagueCrash(unittest.TestCase):
    def setUp(self):
        print(f"seed {SEED}", file=sys.stderr)
        self.rng = random.Random(SEED)
        self.root = tempfile.mkdtemp(prefix="bblc-")
        for b, hub in (("hub", True), ("m2", False)):
            os.makedirs(os.path.join(self.root, b))
            with open(os.path.join(self.root, b, "league.cfg"), "w") as f:
                f.write(settings(1 if hub else 2, hub))
            with open(os.path.join(self.root, b, "BRNBPLYR.DAT"), "wb") as f:
                f.write(b"".join(bbnodes.player(f"{b.upper()} {i:05d}", (i * 7919) % 5000) for i in range(PLAYERS)))

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def league(self, board, *args):
        return subprocess.Popen([bbterm.program("brainleague"), *args], cwd=os.path.join(self.root, board),
                                env=bbnodes.faked_env(), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def finish(self, board, *args):
        p = self.league(board, *args)
        _, err = p.communicate(timeout=120)
        self.assertEqual(p.returncode, 0, err)

    def killed(self, board, span, *args):
        p = self.league(board, *args)
        time.sleep(self.rng.uniform(0, span))
        p.send_signal(signal.SIGKILL)
        p.communicate()

    def timed(self, board, *args):
        start = time.monotonic()
        self.finish(board, *args)
        return time.monotonic() - start

    def assert_whole(self):
        """Every league file a board keeps or sends is a whole packet."""
        for d in ("hub/league", "m2/league", "from2", "to2", "in2", "out2"):
            path = os.path.join(self.root, d)
            if not os.path.isdir(path):
                continue
            for n in os.listdir(path):
                if n.endswith((".blp", ".dat")) and not n.startswith("."):
                    r = subprocess.run([bbterm.program("brainleague"), "show", os.path.join(path, n)],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                    self.assertEqual(r.returncode, 0, f"{d}/{n}: {r.stderr}")

    def deliver(self, src, dst):
        os.makedirs(os.path.join(self.root, dst), exist_ok=True)
        for n in os.listdir(os.path.join(self.root, src)):
            if not n.startswith("."):
                os.rename(os.path.join(self.root, src, n), os.path.join(self.root, dst, n))

    def test_kill_at_random_moments(self):
        member_span = self.timed("m2", "export") * 1.5
        self.deliver("out2", "from2")
        hub_span = self.timed("hub", "run") * 1.5
        for _ in range(KILLS):
            self.killed("m2", member_span, "run")
            self.assert_whole()
            self.deliver("out2", "from2")
            # A hub run takes in every packet waiting at once: the span grows
            # with them, or no run would finish and they would pile up.
            waiting = len(os.listdir(os.path.join(self.root, "from2")))
            self.killed("hub", hub_span * max(1, waiting), "run")
            self.assert_whole()
            self.deliver("to2", "in2")
        # Clean runs finish what the killed ones left.
        self.finish("m2", "run")
        self.deliver("out2", "from2")
        self.finish("hub", "run")
        self.deliver("to2", "in2")
        self.finish("m2", "import")
        self.assert_whole()
        for b in ("hub", "m2"):
            leftovers = [n for n in os.listdir(os.path.join(self.root, b, "league")) if n.startswith(".")]
            self.assertEqual(leftovers, [], b)
            with open(os.path.join(self.root, b, "league", "standings.blp"), "rb") as f:
                got = standings_players(f.read())
            self.assertEqual(len(got), 2 * PLAYERS if 2 * PLAYERS <= 10000 else 10000)
            self.assertEqual(len(set((n, m) for n, m, _ in got)), len(got), "a player twice")
        # Refused packets are only second deliveries of one taken in.
        with open(os.path.join(self.root, "hub", "league", "league.log")) as f:
            refusals = [ln for ln in f if " refused " in ln]
        for ln in refusals:
            self.assertIn("delivered again", ln)


if __name__ == "__main__":
    unittest.main()
