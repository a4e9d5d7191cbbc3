"""Many nodes at once over one set of game files: remote callers on their
own nodes (on ptys and sockets, through both of the kit's serial drivers)
answering questions, attacking and viewing the Top 20, while brainmaint
adds and deletes players and brainq exports the player file.
At the end every score is what the scripts and the activity log account
for, no player is lost or doubled, and every log line is whole.

BB_STRESS_NODES (default 8) and BB_STRESS_GAMES (games per node, default 12)
set the size; `make stress` runs a larger one."""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbnodes  # noqa: E402
import bbterm  # noqa: E402
from bbnodes import player  # noqa: E402

NODES = bbnodes.env_int("BB_STRESS_NODES", 8)
GAMES = bbnodes.env_int("BB_STRESS_GAMES", 12)
SEED = bbnodes.env_int("BB_STRESS_SEED", int(time.time()))

VICTIMS = [f"VICTIM {i:02d}" for i in range(1, 7)]
TOPDEL = [f"TOPDEL {i:02d}" for i in range(1, 9)]  # the highest scores: record 1 once sorted
OLD = [f"OLD TIMER {i:02d}" for i in range(1, 6)]  # last on in 2001: gone by date
DELETE_BEFORE = "010126"  # January 1st 2026 (years compare by their last two digits)


def caller(node, game):
    return f"N{node:02d} G{game:02d} CALLER"


def returning(game):
    """Odd games are players with a record from yesterday and level 5; even games new players."""
    return game % 2 == 1


class Stress(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="bbst-")
        self.dir = os.path.join(self.root, "door")
        os.makedirs(self.dir)
        bbnodes.make_question_files(self.dir)
        self.rng = random.Random(SEED)
        self.sessions = []
        self.sessions_lock = threading.Lock()

    def tearDown(self):
        for s in self.sessions:
            s.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def keep(self, session):
        with self.sessions_lock:
            self.sessions.append(session)
        return session

    def seed_players(self):
        """Sorted by score as after a Top 20, so record 1 is the highest TOPDEL."""
        recs = [(99000 + i, player(n, 99000 + i, (2026, 12, 1), 2, 10)) for i, n in enumerate(TOPDEL)]
        recs += [(5000, player(n, 5000, (2026, 12, 1), 2, 0)) for n in VICTIMS]
        start = {}
        for node in range(1, NODES + 1):
            for game in range(1, GAMES + 1):
                if returning(game):
                    recs.append((1000, player(caller(node, game), 1000, (2026, 12, 21), 1, 5)))
                    start[caller(node, game)] = 1000
        recs += [(10, player(n, 10, (2001, 1, 1), 1, 0)) for n in OLD]
        recs.sort(key=lambda r: -r[0])
        with open(os.path.join(self.dir, "BRNBPLYR.DAT"), "wb") as f:
            f.write(b"".join(r for _, r in recs))
        return start

    def play_node(self, node, rng, results):
        targets = VICTIMS + [caller(n, g) for n in range(1, NODES + 1) for g in range(1, GAMES + 1)
                             if returning(g) and n != node]
        for game in range(1, GAMES + 1):
            name = caller(node, game)
            door = self.keep(node_of[node].remote_call(name))
            door.welcome()
            door.to_menu(new_player=not returning(game))
            if game == 1:
                self.all_at_menu.wait(timeout=bbnodes.WAIT)  # every node's door running at once
            questions = rng.randint(1, 3)
            attack_at = rng.randint(0, questions) if returning(game) else None
            for q in range(questions + 1):
                if q == attack_at:
                    door.attack(rng.choice(targets))
                if q < questions:
                    door.question(right=True)
            if rng.random() < 0.3:
                door.read_log()
            door.question(right=False)
            code, rows = door.finish(scoreboard=rng.random() < 0.7)
            results[name] = (code, door.rights, door.attacks, rows)
            door.close()

    def run_maint(self, log, stop):
        """Adds, deletes by record number and by date until the doors are done."""
        pid = os.path.join(self.root, "maint.pid")
        m = self.keep(bbnodes.Maint.start(self.dir, pid))
        m.wait("User Records on File")
        if "Press any key" in m.screen():
            raise AssertionError("brainmaint did not find the player file")
        added = 0
        dated = False
        while True:
            m.menu()
            added += 1
            name = f"MAINT ADD {added:02d}"
            m.add(name.lower(), 90000 + added, 1)
            log.append(("added", name, 90000 + added))
            m.menu()
            if len([e for e in log if e[0] == "deleted"]) < len(TOPDEL):
                log.append(("deleted", m.delete_record(1)))
                m.menu()
            if not dated and added >= 2:
                m.delete_before(DELETE_BEFORE)
                log.append(("dated",))
                dated = True
                m.menu()
            if stop.is_set() and dated:
                break
        self.assertEqual(m.quit(), 0)

    def run_exports(self, exports, stop):
        out = os.path.join(self.root, "export.txt")
        while not stop.is_set():
            r = subprocess.run([bbterm.program("brainq"), "export-players", os.path.join(self.dir, "BRNBPLYR.DAT"), out],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            if r.returncode != 0:
                exports.append(("failed", r.stderr))
            else:
                with open(out, encoding="utf-8") as f:
                    names = [ln.split('"')[1].rstrip() for ln in f if ln.startswith('"')]
                exports.append(("ok", names))
            time.sleep(0.05)

    def test_nodes_maintenance_and_exports_lose_nothing(self):
        global node_of
        start = self.seed_players()
        node_of = {n: bbnodes.Node(n, self.root, self.dir) for n in range(1, NODES + 1)}
        results, maint_log, exports = {}, [], []
        self.all_at_menu = threading.Barrier(NODES)
        stop = threading.Event()
        began = time.time()
        node_jobs = [(f"node {n}", (lambda n=n, r=random.Random(SEED * 100 + n): self.play_node(n, r, results)))
                     for n in node_of]

        def nodes():
            errs = bbnodes.run_threads(node_jobs)
            stop.set()
            if errs:
                raise AssertionError("\n".join(errs))

        errors = bbnodes.run_threads([("nodes", nodes), ("brainmaint", lambda: self.run_maint(maint_log, stop)),
                                      ("brainq", lambda: self.run_exports(exports, stop))])
        took = time.time() - began
        self.assertEqual(errors, [], f"seed {SEED}")
        games = NODES * GAMES
        print(f"\nstress: {NODES} nodes, {games} games, {sum(len(r[2]) for r in results.values())} attacks, "
              f"{len(maint_log)} maintenance steps, {len(exports)} exports in {took:.1f} s (seed {SEED})",
              file=sys.stderr)
        self.check(start, results, maint_log, exports)

    def check(self, start, results, maint_log, exports):
        games = NODES * GAMES
        self.assertEqual(len(results), games)
        for name, (code, _, _, rows) in results.items():
            self.assertEqual(code, 0, name)
            if rows is not None:
                scores = [int(r.split()[-1]) for r in rows]
                self.assertEqual(scores, sorted(scores, reverse=True), f"{name}'s Top 20")
                self.assertLessEqual(len(rows), 20)

        # The activity log: whole lines, one start and one closing separator per game.
        log = bbnodes.read_log(os.path.join(self.dir, "BRNBRWL.LOG"))
        self.assertEqual([e for e in log if e[0] == "torn"], [])
        self.assertEqual(log[0][0], "separator")
        starts = sorted(g[0] for k, g in log if k == "start")
        self.assertEqual(starts, sorted(results))
        self.assertEqual(sum(1 for k, _ in log if k == "separator"), 1 + games)
        drains = {}
        for name, (_, _, attacks, _) in results.items():
            mine = [g for k, g in log if k in ("attack", "drained", "failed") and g[0] == name]
            self.assertEqual(len(mine), 2 * len(attacks), name)
            for target, outcome in attacks:
                self.assertIn((name, target), [g for k, g in log if k == "attack"])
                if outcome == "drained":
                    drains[target] = drains.get(target, 0) + 1
            logged = sum(1 for k, g in log if k == "drained" and g[0] == name)
            self.assertEqual(logged, sum(1 for _, o in attacks if o == "drained"), name)

        # The player file: whole records, every player once, every score accounted for.
        players, whole = bbnodes.read_players(os.path.join(self.dir, "BRNBPLYR.DAT"))
        self.assertTrue(whole)
        names = [p.key for p in players]
        self.assertEqual(sorted(names), sorted(set(names)), "a player twice")
        deleted = {e[1] for e in maint_log if e[0] == "deleted"}
        self.assertTrue(deleted <= set(TOPDEL), deleted)
        expected = {}
        for n in TOPDEL:
            if n not in deleted:
                expected[n] = 99000 + TOPDEL.index(n)
        for n in VICTIMS:
            expected[n] = 5000 - 25 * drains.get(n, 0)
        for name, (_, rights, _, _) in results.items():
            expected[name] = start.get(name, 0) + 10 * rights - 25 * drains.get(name, 0)
        for e in maint_log:
            if e[0] == "added":
                expected[e[1]] = e[2]
        got = {p.key: p.score for p in players}
        self.assertEqual(got, expected)
        for name in results:
            p = next(p for p in players if p.key == name)
            self.assertEqual(p.date, bbnodes.TODAY_DATE, name)
            self.assertEqual(len(p.name), 25, name)

        # Every export was a whole file holding every player nobody deletes.
        always = set(VICTIMS) | set(start)
        self.assertEqual([e for e in exports if e[0] != "ok"], [])
        for _, names in exports:
            self.assertEqual(len(names), len(set(names)), "an export with a player twice")
            self.assertTrue(always <= set(names), always - set(names))

        # Each node's own PCBoard files: nothing in the caller log of a call
        # handed back to the board, no fatal error anywhere.
        for node in node_of.values():
            self.assertIsNone(node.caller_log_lines(), node.board)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "$door.err")))
        self.assertEqual(bbnodes.stale_temporaries(self.dir), [])


node_of = {}

if __name__ == "__main__":
    unittest.main()
