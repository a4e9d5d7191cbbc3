"""A league of three boards on this machine: a hub and two members, each
its own door directory, league settings, file boxes and binkd on a loopback
port. Callers play on every board, the daily events run and binkd carries
the packets; then every board holds the same standings with the players of
all three. A transfer cut by killing binkd mid-session is finished by the
next poll, and nothing arrives twice."""
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbleague  # noqa: E402
import bbnodes  # noqa: E402
import bbterm  # noqa: E402

NAMES = ["Hub Central BBS", "North Shore BBS", "South Pole BBS"]


def standings_players(data):
    """(name, member, score) of every player of a league packet, in order."""
    boards, players = struct.unpack_from("<II", data, 82)
    at = 96 + 48 * boards
    out = []
    for _ in range(players):
        n = data[at]
        name = data[at + 1:at + 1 + n].decode("cp437")
        member, score = struct.unpack_from("<Hi", data, at + 26)
        out.append((name, member, score))
        at += 40
    return out


@unittest.skipUnless(os.path.exists(bbleague.BINKD), "binkd is not installed (scripts/install-deps)")
class League(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="bblg-")
        self.boards = bbleague.make_league(self.root, NAMES)

    def tearDown(self):
        for b in self.boards:
            b.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def test_three_boards_one_league(self):
        hub, north, south = self.boards
        for b in self.boards:
            b.start_binkd()
        games = {hub: [("HUB PLAYER ONE", 2)], north: [("NORTH PLAYER", 3), ("NORTH SECOND", 0)],
                 south: [("SOUTH PLAYER", 1)]}
        for b, callers in games.items():
            for name, rights in callers:
                bbleague.play(b, name, rights)
        bbleague.daily_events(self.boards)
        first = hub.standings()
        for b in self.boards:
            self.assertEqual(b.standings(), first, f"{b.name} holds other standings")
        got = standings_players(first)
        self.assertEqual([(n.rstrip(), m, s) for n, m, s in got],
                         [("NORTH PLAYER", 2, 30), ("HUB PLAYER ONE", 1, 20), ("SOUTH PLAYER", 3, 10),
                          ("NORTH SECOND", 2, 0)])
        # The passwords are binkd's alone: in no league file and no log.
        for b in self.boards:
            for password, *_ in b.links.values():
                for name in ("league.cfg", os.path.join("league", "league.log")):
                    with open(b.path(name), "rb") as f:
                        self.assertNotIn(password.encode(), f.read())
                self.assertNotIn(password, b.binkd_log())
        # A second day with no games: the same players, nothing doubled.
        bbleague.daily_events(self.boards)
        self.assertEqual(standings_players(north.standings()), got)
        for b in self.boards:
            self.assertEqual(os.listdir(b.path("league", "refused")), [], b.name)
        r = subprocess.run([bbterm.program("brainleague"), "show", north.path("league", "standings.blp")],
                           stdout=subprocess.PIPE, text=True, check=True)
        self.assertIn("1 | NORTH PLAYER | North Shore BBS | 2 | 30 |", r.stdout)
        # The sysop's listings: the members at the hub, the standings as text.
        brainq = bbterm.program("brainq")
        r = subprocess.run([brainq, "league-members"], cwd=hub.door, stdout=subprocess.PIPE, text=True, check=True)
        rows = [ln.split(" | ")[:3] for ln in r.stdout.splitlines() if not ln.startswith("#")]
        self.assertEqual(rows, [["1", "Hub Central BBS", "2026-12-22"], ["2", "North Shore BBS", "2026-12-22"],
                                ["3", "South Pole BBS", "2026-12-22"]])
        out = os.path.join(self.root, "standings.txt")
        r = subprocess.run([brainq, "export-league", south.path("league.cfg"), out], stdout=subprocess.PIPE,
                           text=True, check=True)
        with open(out, encoding="utf-8") as f:
            text = f.read()
        self.assertEqual([ln.split(" | ")[1] for ln in text.splitlines() if not ln.startswith("#")],
                         ["NORTH PLAYER", "HUB PLAYER ONE", "SOUTH PLAYER", "NORTH SECOND"])
        # Every board's door shows the same Top 20, with the players of all
        # three; a player of the league sees where they stand.
        want = ["   1  NORTH PLAYER              North Shore BBS                      30",
                "   2  HUB PLAYER ONE            Hub Central BBS                      20",
                "   3  SOUTH PLAYER              South Pole BBS                       10",
                "   4  NORTH SECOND              North Shore BBS                       0"]
        tomorrow = {"FAKETIME": "@2026-12-23 10:00:00"}
        for b, caller, place in ((hub, "HUB PLAYER ONE", "You are number 2 of 4 in the league."),
                                 (north, "NORTH PLAYER", "You are number 1 of 4 in the league."),
                                 (south, "SOUTH VIEWER", "You are not in the league's standings yet.")):
            rows, mine, log = bbleague.view_league(b, caller, new_player=caller == "SOUTH VIEWER", env=tomorrow)
            self.assertEqual(rows, want, b.name)
            self.assertEqual(mine, place, b.name)
            self.assertEqual(log, "League standings last received Tuesday December 22, 2026", b.name)

    def test_transfer_cut_mid_session(self):
        hub, north, _ = self.boards
        # Enough players for a packet that takes seconds at 2 KiB a second.
        with open(north.path("BRNBPLYR.DAT"), "wb") as f:
            f.write(b"".join(bbnodes.player(f"CUT PLAYER {i:03d}", 10 * i) for i in range(300)))
        north.rate = "2k"
        north.write_binkd()
        hub.start_binkd()
        north.league("export")
        poll = north.poll_start()
        part = os.path.join(hub.spool, "part")
        end = time.time() + 30
        while time.time() < end and not any(n.endswith(".hr") or os.path.getsize(os.path.join(part, n)) > 0
                                            for n in os.listdir(part)):
            time.sleep(0.05)
        time.sleep(0.5)
        os.killpg(poll.pid, signal.SIGKILL)
        poll.wait()
        hub_in = hub.links[2][1]
        self.assertEqual([n for n in os.listdir(hub_in) if n.endswith(".blp")], [],
                         "the packet arrived whole before the cut")
        # The hub's run meanwhile finds nothing to take in.
        hub.league("run")
        self.assertNotIn("CUT PLAYER", hub.league("show", "league/standings.blp").stdout)
        north.rate = None
        north.write_binkd()
        # The killed binkd left its busy flag for the hub behind; binkd
        # takes it for stale once older than kill-old-bsy (1s here), and
        # until then a poll calls nobody: poll again, as the next event would.
        resumed = re.compile(r"receiving m\S+ \(\d+ byte\(s\), off [1-9]")
        for _ in range(40):
            time.sleep(0.3)
            self.assertEqual(north.poll(), 0)
            if [n for n in os.listdir(hub_in) if n.endswith(".blp")]:
                break
        self.assertRegex(hub.binkd_log(), resumed, "the second poll did not go on from where the first stopped")
        hub.league("run")
        names = [n for n, m, _ in standings_players(hub.standings()) if m == 2]
        self.assertEqual(len(names), 300, north.binkd_log())
        self.assertEqual(hub.league("run").returncode, 0)
        self.assertEqual(len(set(names)), 300)
        self.assertEqual(os.listdir(hub.path("league", "refused")), [])


if __name__ == "__main__":
    unittest.main()
