"""Boards of a league on this machine for the league's tests and demo:
each board its own door directory with question files, its own PCBoard
node, its own league settings, spool folders and binkd on a loopback port
with a session password per link. The hub is member 1 at 99:1/1@brainleague,
member N at 99:1/N. Members poll the hub with `binkd -p -P`."""
import os
import re
import secrets
import signal
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbnodes  # noqa: E402
import bbterm  # noqa: E402

LEAGUE = "Loopback Trivia League"
BINKD = "/usr/sbin/binkd"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def address(member):
    return f"99:1/{member}@brainleague"


class Board:
    def __init__(self, root, member, name, hub=None):
        self.member = member
        self.name = name
        self.hub = hub  # the hub's Board; None: this is the hub
        self.root = os.path.join(root, f"b{member}")
        self.door = os.path.join(self.root, "door")
        self.spool = os.path.join(self.root, "spool")
        os.makedirs(self.door)
        os.makedirs(os.path.join(self.spool, "outb"))
        os.makedirs(os.path.join(self.spool, "inb"))
        os.makedirs(os.path.join(self.spool, "part"))
        bbnodes.make_question_files(self.door)
        self.node = bbnodes.Node(1, self.root, self.door)
        self.port = free_port()
        self.links = {}  # member -> (password, inbound, outbound)
        self.daemon = None
        self.rate = None

    def link(self, other, password):
        """A link to `other` with its password; its folders in our spool."""
        n = other.member
        inbound = os.path.join(self.spool, f"from{n}")
        outbound = os.path.join(self.spool, f"to{n}")
        os.makedirs(inbound)
        os.makedirs(outbound)
        self.links[n] = (password, inbound, outbound, other)

    def write_settings(self):
        lines = [f"league = {LEAGUE}", f"board = {self.name}", f"member = {self.member}", "state = league"]
        if self.hub is None:
            lines.append("role = hub")
            for n, (_, inbound, outbound, _o) in sorted(self.links.items()):
                lines.append(f"link = {n} {inbound} {outbound}")
        else:
            _, inbound, outbound, _o = self.links[self.hub.member]
            lines += ["role = member", f"hub = {self.hub.member}", f"inbound = {inbound}", f"outbound = {outbound}"]
        with open(os.path.join(self.door, "league.cfg"), "w") as f:
            f.write("# league settings\n" + "\n".join(lines) + "\n")
        self.write_binkd()

    def write_binkd(self):
        s = self.spool
        cfg = [
            f"domain brainleague {s}/outb 99",
            f"address {address(self.member)}",
            f'sysname "{self.name}"', 'location "Loopback"', 'sysop "Sysop"', "nodeinfo 115200,TCP,BINKP",
            f"iport {self.port}", "bindaddr 127.0.0.1",
            f"pid-file {s}/binkd.pid", f"log {s}/binkd.log", "loglevel 4", "conlog 0",
            f"inbound {s}/inb", f"inbound-nonsecure {s}/inb", f"temp-inbound {s}/part",
            "kill-old-bsy 1s", "call-delay 1", "rescan-delay 1",
        ]
        for n, (password, inbound, outbound, other) in sorted(self.links.items()):
            bw = f" -bw {self.rate}" if self.rate else ""
            cfg.append(f"node {address(n)} -md{bw} 127.0.0.1:{other.port} {password} - {outbound} {inbound}")
        self.binkd_cfg = os.path.join(s, "binkd.cfg")
        with open(self.binkd_cfg, "w") as f:
            f.write("\n".join(cfg) + "\n")

    def start_binkd(self):
        """The board's own binkd, listening on its loopback port."""
        self.daemon = subprocess.Popen([BINKD, "-q", "-s", self.binkd_cfg], stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        end = time.time() + 10
        while time.time() < end:
            with socket.socket() as c:
                if c.connect_ex(("127.0.0.1", self.port)) == 0:
                    return
            time.sleep(0.02)
        raise AssertionError(f"binkd of {self.name} does not listen")

    def stop_binkd(self):
        if self.daemon and self.daemon.poll() is None:
            os.killpg(self.daemon.pid, signal.SIGTERM)
            self.daemon.wait()
        self.daemon = None

    def poll_start(self):
        return subprocess.Popen([BINKD, "-q", "-p", "-P", address(self.hub.member), self.binkd_cfg],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)

    def poll(self, timeout=60):
        """One poll of the hub, to its end."""
        p = self.poll_start()
        try:
            return p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            raise AssertionError(f"the poll of {self.name} did not end:\n{self.binkd_log()}")

    def binkd_log(self):
        try:
            with open(os.path.join(self.spool, "binkd.log"), errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def league(self, *args, check=True, env=None):
        r = subprocess.run([bbterm.program("brainleague"), *args], cwd=self.door, env=env or bbnodes.faked_env(),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if check and r.returncode != 0:
            raise AssertionError(f"brainleague {' '.join(args)} at {self.name}: {r.returncode}\n{r.stderr}")
        return r

    def path(self, *parts):
        return os.path.join(self.door, *parts)

    def standings(self):
        with open(self.path("league", "standings.blp"), "rb") as f:
            return f.read()

    def close(self):
        self.stop_binkd()


def make_league(root, names):
    """The hub (names[0]) and its members, linked with fresh passwords."""
    hub = Board(root, 1, names[0])
    boards = [hub]
    for i, name in enumerate(names[1:], start=2):
        m = Board(root, i, name, hub)
        password = secrets.token_hex(8)
        hub.link(m, password)
        m.link(hub, password)
        boards.append(m)
    for b in boards:
        b.write_settings()
    return boards


def daily_events(boards):
    """Each member sends, the hub merges, each member takes the standings
    in: the order the guide gives the boards' events."""
    hub, members = boards[0], boards[1:]
    for m in members:
        m.league("export")
        m.poll()
    hub.league("run")
    for m in members:
        m.poll()
        m.league("import")


def play(board, caller, rights):
    """One whole game on the board's door: `rights` right answers, then a wrong one."""
    door = board.node.remote_call(caller)
    try:
        door.welcome()
        door.to_menu(new_player=True)
        for _ in range(rights):
            door.question(right=True)
        door.question(right=False)
        code, _ = door.finish(scoreboard=False)
        if code != 0:
            raise AssertionError(f"the door ended with {code}")
    finally:
        door.close()


def view_league(board, caller, new_player=True, env=None):
    """A caller on the board's door at the league's Top 20 (menu item 9) and
    the activity log: (rows, own place line, first line of the log)."""
    door = board.node.remote_call(caller, env=env)
    try:
        door.welcome()
        door.to_menu(new_player=new_player)
        door.key("9")
        shown = door.wait("Press any key ")
        lines = [ln.rstrip() for ln in shown.replace("\r", "").split("\n")]
        top = lines.index(next(ln for ln in lines if "Top 20 of " in ln))
        rows = [ln for ln in lines[top + 3:] if re.match(r"^\s*\d+  ", ln)]
        place = next(ln for ln in lines if ln.startswith("You are "))
        door.key("x")
        door.wait(" Category? ")
        door.key("8")
        log = door.wait(" Press a key ")
        # After the echo of the key, the display's first line.
        first = next(ln for ln in log.replace("\r", "").split("\n") if ln.strip() and ln.strip() != "8")
        door.key("x")
        door.wait(" Category? ")
        door.question(right=False)
        code, _ = door.finish(scoreboard=False)
        if code != 0:
            raise AssertionError(f"the door ended with {code}")
        return rows, place, first
    finally:
        door.close()
