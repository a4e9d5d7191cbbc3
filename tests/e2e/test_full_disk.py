"""Writes that fail part-way, as on a full disk: the door and brainmaint run
under a file-size limit (RLIMIT_FSIZE, SIGXFSZ ignored) that the player
file's next write runs into. The failure must be reported, the player file
stay whole records, and no player be lost."""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbnodes  # noqa: E402
from bbnodes import player  # noqa: E402

OTHERS = 100  # a player file well above the size of every other file the door writes
QUESTION = 92
CALLER = "FULL DISK CALLER"
PAUSE = "(15 second delay) Press (Enter): "


class FullDisk(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="bbfd-")
        self.dir = os.path.join(self.root, "door")
        os.makedirs(self.dir)
        bbnodes.make_question_files(self.dir)
        self.node = bbnodes.Node(1, self.root, self.dir)
        self.path = os.path.join(self.dir, "BRNBPLYR.DAT")
        self.session = None

    def tearDown(self):
        if self.session:
            self.session.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def players(self, caller_at=None):
        """OTHERS players with scores above the caller's, the caller (1000
        points, yesterday) at `caller_at` when given."""
        recs = [player(f"PLAYER {i:03d}", 2000 + 10 * i, (2026, 12, 1), 2, 7) for i in range(OTHERS)]
        if caller_at is not None:
            recs.insert(caller_at, player(CALLER, 1000, (2026, 12, 21), 1, 5))
        data = b"".join(recs)
        with open(self.path, "wb") as f:
            f.write(data)
        return data

    def read(self):
        with open(self.path, "rb") as f:
            return f.read()

    def door_fails(self, d):
        """The door's fatal path: the run-time error on the screen and in $door.err."""
        s = d.wait(PAUSE)
        self.assertIn("Runtime error: 101", s)
        d.key("Enter")
        self.assertEqual(d.exit_code(), 99)
        with open(os.path.join(self.dir, "$door.err"), "rb") as f:
            self.assertIn(b"Runtime error: 101", f.read())
        log = self.node.caller_log_lines()
        self.assertRegex(log, rb"^      Runtime error: 101 PC=[0-9A-F]{4}:[0-9A-F]{4} +\r\n$")
        self.assertEqual(len(log), 64, "one caller-log line: 62 characters and CR LF")

    def maint_fails(self, m):
        s = m.wait("run-time error 101 (disk write error)")
        self.assertEqual(m.exit_code(), 101)
        return s

    def play_to_save(self, d, right=True):
        """Through a game to its end: the last key starts the save."""
        d.welcome()
        d.to_menu(new_player=False)
        if right:
            d.question(right=True)
        d.question(right=False)

    def assert_whole(self, data):
        self.assertEqual(len(data) % bbnodes.RECORD, 0, f"{len(data)} bytes: a torn record at the end")


class DoorAppend(FullDisk):
    def setUp(self):
        super().setUp()
        self.before = self.players()
        self.session = d = self.node.call(CALLER, fsize=len(self.before) + 20)
        d.welcome()
        self.door_fails(d)

    def test_the_failure_is_reported_and_no_player_is_lost(self):
        self.assertEqual(self.read()[:len(self.before)], self.before)

    def test_the_file_stays_whole(self):
        self.assert_whole(self.read())


class DoorSave(FullDisk):
    def test_a_save_refused_keeps_the_old_record(self):
        before = self.players(caller_at=OTHERS)
        self.session = d = self.node.call(CALLER, fsize=OTHERS * bbnodes.RECORD)
        self.play_to_save(d)
        self.door_fails(d)
        self.assertEqual(self.read(), before)

    # Not on a full disk (ext4 rewrites in place without new blocks), but
    # under a file-size limit or on a copy-on-write file system. With
    # SIGXFSZ ignored the write that reaches the limit fails; as it comes,
    # the signal would end the door with the record half written.
    def test_a_save_cut_short_leaves_the_old_record_or_the_new(self):
        for ignored in (True, False):
            with self.subTest(sigxfsz="ignored" if ignored else "default"):
                self.tearDown()
                self.setUp()
                before = self.players(caller_at=OTHERS)
                self.session = d = self.node.call(CALLER, fsize=OTHERS * bbnodes.RECORD + 31, xfsz_ignored=ignored)
                self.play_to_save(d)
                self.door_fails(d)
                after = self.read()
                self.assertEqual(after[:OTHERS * bbnodes.RECORD], before[:OTHERS * bbnodes.RECORD])
                self.assertEqual(len(after), len(before))
                saved = player(CALLER, 1010, bbnodes.TODAY_DATE, 2, 5)
                self.assertIn(after[-bbnodes.RECORD:], [before[-bbnodes.RECORD:], saved])


class DoorSort(FullDisk):
    def test_the_sort_fails_whole_and_leaves_no_replacement_behind(self):
        self.players(caller_at=0)
        size = (OTHERS + 1) * bbnodes.RECORD
        self.session = d = self.node.call(CALLER, fsize=size // 2)
        self.play_to_save(d)
        d.wait("Would you like to check the scoreboard (Y/n)? ")
        saved = self.read()
        self.assertEqual(bbnodes.Player(saved[:bbnodes.RECORD]).score, 1010)
        d.key("y")
        self.door_fails(d)
        self.assertEqual(self.read(), saved)
        self.assertEqual(bbnodes.stale_temporaries(self.dir), [])


class MaintAppend(FullDisk):
    def setUp(self):
        super().setUp()
        self.before = self.players()
        self.session = m = bbnodes.Maint.start(self.dir, os.path.join(self.root, "maint.pid"),
                                               fsize=len(self.before) + 20)
        m.menu()
        m.add("new sysop pick", 50, 0)
        self.report = self.maint_fails(m)

    def test_the_failure_is_reported_and_no_player_is_lost(self):
        self.assertIn("BRNBPLYR.DAT", self.report)
        self.assertEqual(self.read()[:len(self.before)], self.before)

    def test_the_file_stays_whole(self):
        self.assert_whole(self.read())


class MaintEdit(FullDisk):
    def test_a_question_edit_cut_short_keeps_the_old_question(self):
        # The limit falls inside the answer of MUSIC.DAT's last question.
        music = os.path.join(self.dir, "MUSIC.DAT")
        with open(music, "rb") as f:
            before = f.read()
        self.players()
        self.session = m = bbnodes.Maint.start(self.dir, os.path.join(self.root, "maint.pid"),
                                               fsize=len(before) - QUESTION + 64)
        m.menu()
        m.key("4")
        m.wait("Question Maintenance")
        m.key("2")
        m.wait("Which category?")
        m.key("5")
        m.wait("Enter the question number to edit:")
        m.line("51")
        m.wait("[End]               Save changes")
        m.key("Tab")
        m.key("M-d")
        m.term.type("paris")
        m.wait("PARIS")
        m.key("End")
        self.assertIn("MUSIC.DAT", self.maint_fails(m))
        with open(music, "rb") as f:
            self.assertEqual(f.read(), before)


class MaintDeletion(FullDisk):
    def deletion_fails(self, delete):
        before = self.players()
        self.session = m = bbnodes.Maint.start(self.dir, os.path.join(self.root, "maint.pid"),
                                               fsize=len(before) // 2)
        m.menu()
        delete(m)
        s = self.maint_fails(m)
        self.assertIn("TBRBPLYR.DAT", s)
        self.assertIn("BRNBPLYR.DAT is unchanged", s)
        self.assertEqual(self.read(), before)

    def test_deleting_by_date(self):
        def by_date(m):
            m.key("3")
            m.wait("Delete by?")
            m.key("1")
            m.wait("Enter date (MMDDYY): ")
            m.line("120126")  # December 1st: every player is kept, all are copied
        self.deletion_fails(by_date)

    def test_deleting_by_record_number(self):
        def by_record(m):
            m.key("3")
            m.wait("Delete by?")
            m.key("2")
            m.wait("Record # to delete? ")
            m.line("1")
        self.deletion_fails(by_record)


if __name__ == "__main__":
    unittest.main()
