"""Doors (each with a remote caller on its node's line) and brainmaint
killed with SIGKILL at random moments of their file work (appending a new
player, saving, draining, the Top 20's sort, adding, deleting by date and
by record number), again and again: half of them at
a random moment after the key that starts the work, half once the program
is seen holding the player file's exclusive lock. After every kill the
player file must be whole records, every player still there, each record
as it was or as the interrupted operation would have left it.

BB_CRASH_KILLS (default 120) sets the number of kills; `make stress` runs
more."""
import fcntl
import os
import random
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbnodes  # noqa: E402
from bbnodes import player  # noqa: E402

KILLS = bbnodes.env_int("BB_CRASH_KILLS", 120)
WORKERS = bbnodes.env_int("BB_CRASH_WORKERS", 4)
SEED = bbnodes.env_int("BB_STRESS_SEED", int(time.time()))
SEEDED = 20000  # players enough that every operation takes a while
DELETE_BEFORE = "010126"
KINDS = ["append", "save", "sort", "drain", "maint-add", "maint-date", "maint-record"]
THRESHOLDS = (99, 299, 499, 749, 999, 1499, 1999, 2999, 3999, 4999)


def level_for(score):
    return sum(1 for t in THRESHOLDS if score > t)


def locked_for_writing(path):
    """Whether a program holds the player file's exclusive lock, that is, is
    inside an append, a save, a drain, a sort or a deletion: a shared lock
    asked for without waiting is refused then."""
    try:
        fd = os.open(path, os.O_RDONLY)
    except FileNotFoundError:
        return False
    try:
        fcntl.flock(fd, fcntl.LOCK_SH | fcntl.LOCK_NB)
        fcntl.flock(fd, fcntl.LOCK_UN)
        return False
    except BlockingIOError:
        return True
    finally:
        os.close(fd)


def file_mark(path):
    try:
        st = os.stat(path)
    except FileNotFoundError:
        return None
    return (st.st_ino, st.st_size, st.st_mtime_ns)


def date_key(p):
    y, m, d = p.date
    return int(f"{y % 100:02d}{m:02d}{d:02d}")


class Worker:
    """One door directory and its node; trials run one after another, so
    the file before each kill is known exactly."""

    def __init__(self, number, root, rng):
        self.number = number
        self.rng = rng
        base = os.path.join(root, f"w{number}")
        self.dir = os.path.join(base, "door")
        os.makedirs(self.dir)
        bbnodes.make_question_files(self.dir)
        self.node = bbnodes.Node(number, base, self.dir)
        self.path = os.path.join(self.dir, "BRNBPLYR.DAT")
        self.count = 0
        self.windows = {}
        self.outcomes = []  # (kind, "before" / "after" / "torn-temp")
        recs = [player(f"SEED {i:04d}", rng.randrange(0, 3000, 10), (2026, 12, 1), 2, 0) for i in range(SEEDED)]
        recs += [player(f"VICTIM {i:02d}", 100000, (2026, 12, 1), 2, 0) for i in range(1, 4)]
        recs += [player(f"OLD TIMER {i:02d}", 10, (2001, 1, 1), 1, 0) for i in range(1, 4)]
        rng.shuffle(recs)
        with open(self.path, "wb") as f:
            f.write(b"".join(recs))

    def name(self, what):
        self.count += 1
        return f"W{self.number} {what} {self.count:04d}"

    def players(self):
        return bbnodes.read_players(self.path)

    def add_returning(self):
        """A player from yesterday at level 5, written while nothing runs."""
        name = self.name("RET")
        with open(self.path, "ab") as f:
            f.write(player(name, 1000, (2026, 12, 21), 1, 5))
        return name

    # --- the trials: a program driven to the key that starts its file
    # work, the key, the kill, and the file read back.

    def door(self, caller):
        self.sess = self.node.remote_call(caller)
        return self.sess

    def to_save(self, name):
        d = self.door(name)
        d.welcome()
        d.to_menu(new_player=False)
        d.question(right=True)
        d.question(right=False, give_up=False)
        return d

    def trial(self, kind, kill):
        """Runs one trial. kill "moment": SIGKILL at a random moment of the
        kind's window after the key that starts the file work; "locked": once
        the program is seen holding the exclusive lock, at once or a random
        part of the window later; None: no kill until the work is done, which sets the window."""
        rng = self.rng
        target = None
        if kind == "append":
            target = self.name("NEW")
            s = self.door(target)
            s.wait("Press any key")
            trigger = "x"
        elif kind in ("save", "sort"):
            target = self.add_returning()
            s = self.to_save(target)
            trigger = "n"
            if kind == "sort":
                s.key("n")
                s.wait("Would you like to check the scoreboard (Y/n)? ")
                trigger = "y"
        elif kind == "drain":
            attacker = self.add_returning()
            target = f"VICTIM {rng.randint(1, 3):02d}"
            s = self.door(attacker)
            s.welcome()
            s.to_menu(new_player=False)
            s.key("7")
            s.wait("Enter partial or full name of player to attack (?=list): ")
            s.line(target)
            s.wait("Let's see if your attack is successful... Press a key")
            trigger = "x"
        else:
            s = self.sess = bbnodes.Maint.start(self.dir, os.path.join(self.dir, "maint.pid"))
            s.menu()
            if kind == "maint-add":
                target = self.name("ADD")
                s.key("1")
                s.wait(" Player name: ")
                s.line(target)
                s.wait("       score: ")
                s.line("77")
                s.wait("       level: ")
                s.term.type("1")
                trigger = "Enter"
            elif kind == "maint-date":
                self.old_timers()
                s.key("3")
                s.wait("Delete by?")
                s.key("1")
                s.wait("Enter date (MMDDYY): ")
                s.term.type(DELETE_BEFORE)
                trigger = "Enter"
            else:
                players, _ = self.players()
                # any of the first 99 (all the field takes) but the victims the drains need
                target = rng.choice([i + 1 for i, p in enumerate(players[:99]) if not p.key.startswith("VICTIM")])
                s.key("3")
                s.wait("Delete by?")
                s.key("2")
                s.wait("Record # to delete? ")
                s.term.type(str(target))
                trigger = "Enter"
        before, whole = self.players()
        assert whole, "torn before the trial"
        mark = file_mark(self.path)
        began = time.time()
        sending = s.key_soon(trigger)
        held = False
        if kill == "moment":
            time.sleep(rng.uniform(0, self.windows[kind]))
        elif kill == "locked":
            end = began + 3 * self.windows[kind] + 0.5
            while time.time() < end and file_mark(self.path) == mark:
                if locked_for_writing(self.path):
                    held = True
                    if rng.random() < 0.5:
                        time.sleep(rng.uniform(0, self.windows[kind] / 4))
                    break
        if kill:
            s.kill()
            sending.wait()
            self.sess.exit_code()
        else:
            # The window is the time until the file shows the work done.
            end = began + bbnodes.WAIT
            while file_mark(self.path) == mark and time.time() < end:
                time.sleep(0.0002)
            self.windows[kind] = 1.5 * (time.time() - began)
            if kind == "maint-date" and file_mark(self.path) == mark:
                raise AssertionError("brainmaint never replaced the player file")
            time.sleep(0.2)  # what follows the file work is no part of the trial
            sending.wait()
            s.kill()
            self.sess.exit_code()
        temps = bbnodes.stale_temporaries(self.dir)
        after, whole = self.players()
        self.sess.close()
        return before, after, whole, target, temps, held

    def judge(self, kind, before, after, whole, target):
        """"before" or "after" when the file is one of the states the
        operation may leave; raises otherwise."""
        assert whole, f"{kind}: the player file is not whole records"
        names = [p.key for p in after]
        assert len(names) == len(set(names)), f"{kind}: a player twice"
        b = {p.key: p.raw for p in before}
        a = {p.key: p.raw for p in after}
        if [p.raw for p in after] == [p.raw for p in before]:
            return "before"
        if kind == "append":
            extra = set(a) - set(b)
            assert set(b) <= set(a) and extra == {target}, f"append: {sorted(extra)} / lost {sorted(set(b) - set(a))}"
            p = next(p for p in after if p.key == target)
            assert p.score == 0 and p.date == bbnodes.TODAY_DATE, p
        elif kind in ("save", "drain"):
            assert set(a) == set(b), f"{kind}: players lost {sorted(set(b) - set(a))}, added {sorted(set(a) - set(b))}"
            changed = [n for n in a if a[n] != b[n]]
            assert changed == [target], f"{kind}: changed {changed}"
            old = next(p for p in before if p.key == target)
            new = next(p for p in after if p.key == target)
            if kind == "save":
                assert (new.score, new.date, new.level) == (old.score + 10, bbnodes.TODAY_DATE,
                                                            level_for(old.score + 10)), (old, new)
            else:
                assert new.raw[:26] == old.raw[:26] and new.raw[32:] == old.raw[32:], (old, new)
                assert new.score == old.score - 25, (old, new)
        elif kind == "sort":
            assert sorted(a.values()) == sorted(b.values()), "sort: the records changed"
            order = sorted(before, key=lambda p: -p.score)  # stable: ties keep their order
            assert [p.raw for p in after] == [p.raw for p in order], "sort: neither the old order nor the sorted one"
        elif kind == "maint-add":
            extra = set(a) - set(b)
            assert set(b) <= set(a) and extra == {target}, f"maint-add: {sorted(extra)}"
            p = next(p for p in after if p.key == target)
            assert p.score == 77 and p.level == 1 and p.name == target.ljust(25), p
        elif kind == "maint-date":
            cutoff = int(DELETE_BEFORE[4:] + DELETE_BEFORE[:4])
            kept = [p.raw for p in before if date_key(p) >= cutoff]
            assert [p.raw for p in after] == kept, "maint-date: neither all nor none deleted"
        elif kind == "maint-record":
            kept = [p.raw for i, p in enumerate(before) if i != target - 1]
            assert [p.raw for p in after] == kept, f"maint-record {target}: not the one record deleted"
        return "after"

    def run(self, kills):
        for kind in KINDS:  # each kind's time, unkilled, sets its kill window
            before, after, whole, target, _, _ = self.trial(kind, kill=None)
            self.judge(kind, before, after, whole, target)
        for _ in range(kills):
            kind = self.rng.choice(KINDS)
            before, after, whole, target, temps, held = self.trial(kind, kill=self.rng.choice(["moment", "locked"]))
            outcome = self.judge(kind, before, after, whole, target)
            self.outcomes.append((kind, outcome, len(temps), held))

    def old_timers(self):
        """Players for the next deletion by date, written while nothing runs."""
        players, _ = self.players()
        if not any(p.date[0] == 2001 for p in players):
            with open(self.path, "ab") as f:
                f.write(b"".join(player(self.name("OLD"), 10, (2001, 1, 1), 1, 0) for _ in range(3)))


class Crash(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="bbcr-")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def test_every_kill_leaves_whole_records_and_every_player(self):
        workers = [Worker(n, self.root, random.Random(SEED * 10 + n)) for n in range(1, WORKERS + 1)]
        share = [KILLS // WORKERS + (1 if i < KILLS % WORKERS else 0) for i in range(WORKERS)]
        errors = bbnodes.run_threads([(f"worker {w.number}", lambda w=w, k=k: w.run(k))
                                      for w, k in zip(workers, share)])
        outcomes = [o for w in workers for o in w.outcomes]
        by = {}
        for kind, outcome, _, held in outcomes:
            counts = by.setdefault(kind, {"before": 0, "after": 0, "held": 0})
            counts[outcome] += 1
            counts["held"] += held
        stale = max((t for _, _, t, _ in outcomes), default=0)
        print(f"\ncrash: {len(outcomes)} kills (seed {SEED}); file as before / as after the operation "
              "(kills inside the exclusive lock): " +
              ", ".join(f"{k} {v['before']}/{v['after']} ({v['held']})" for k, v in sorted(by.items())) +
              f"; most stale temporaries in one directory: {stale}", file=sys.stderr)
        self.assertEqual(errors, [], f"seed {SEED}")
        self.assertGreaterEqual(len(outcomes), KILLS)
        for w in workers:
            log = bbnodes.read_log(os.path.join(w.dir, "BRNBRWL.LOG"))
            self.assertEqual([e for e in log if e[0] == "torn"], [], w.dir)
            # the next start: a door reads the file the kills left and plays on it
            name = w.add_returning()
            d = w.door(name)
            d.welcome()
            d.to_menu(new_player=False)
            d.question(right=False)
            code, rows = d.finish(scoreboard=True)
            d.close()
            self.assertEqual(code, 0)
            self.assertEqual(len(rows), 20)

    # A crash in a sort leaves its replacement file behind; the next
    # replacement takes it over, so they never pile up.
    def test_stale_replacement_files_do_not_pile_up(self):
        w = Worker(1, self.root, random.Random(SEED))
        caught = 0
        for _ in range(30):
            if caught == 3:
                break
            name = w.add_returning()
            s = w.to_save(name)
            s.key("n")
            s.wait("Would you like to check the scoreboard (Y/n)? ")
            known = set(bbnodes.stale_temporaries(w.dir))
            mark = file_mark(w.path)
            s.key("y")
            end = time.time() + bbnodes.WAIT
            while time.time() < end:
                if set(bbnodes.stale_temporaries(w.dir)) - known:
                    s.kill()
                    caught += 1
                    break
                if file_mark(w.path) != mark:
                    break  # the sort was done before it was seen: again
            s.kill()
            s.exit_code()
            s.close()
        self.assertEqual(caught, 3, "no sort was caught with its replacement file")
        # the next games sort the file to the end, as does brainmaint's deletion
        for _ in range(2):
            d = w.door(w.add_returning())
            d.welcome()
            d.to_menu(new_player=False)
            d.question(right=True)
            d.question(right=False)
            code, _ = d.finish(scoreboard=True)
            d.close()
            self.assertEqual(code, 0)
        m = bbnodes.Maint.start(w.dir, os.path.join(w.dir, "maint.pid"))
        m.menu()
        m.delete_before(DELETE_BEFORE)
        m.menu()
        self.assertEqual(m.quit(), 0)
        m.close()
        left = [n for n in bbnodes.stale_temporaries(w.dir) if n.upper() != "TBRBPLYR.DAT"]
        self.assertLessEqual(len(left), 1, left)


if __name__ == "__main__":
    unittest.main()
