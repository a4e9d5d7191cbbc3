#!/usr/bin/env python3
"""The door's start: from the spawn of brainbrawl to the first byte a caller
gets on the pty, against the spawn of /bin/echo onto the same kind of pty
to its first byte, in turn in the same run. Both are spawned the same way
(posix_spawn from this script, the pty's slave as the line), so the
script's own cost is in both; "ratio" is the door's time / echo's, the
median of the rounds' ratios with its quartiles.

--local also times the sysop's local game (LOCAL) on a terminal: from the
spawn, with a pty as the door's own terminal, to "Welcome" drawn on it.
--drive also starts the door with its PCBoard directory given as the DOS
name C:\\PCB (LTLDRIVE_C the work directory) rather than the Linux path,
whose upper-cased components are matched in directories such as /tmp.
--before OTHER_BUILD runs that build's door in the same rounds, in turn with
this one's, so a change is measured against the same minutes' echo; given
again, each build so ("before", "before2", ...).

Usage: door_start.py BUILD_DIR [--rounds N] [--local] [--drive] [--before OTHER_BUILD]...
"""
import argparse
import datetime
import fcntl
import os
import pty
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "demo", "pcboard"))
import make_pcboard_sys  # noqa: E402

QUESTION_FILES = ["TV.DAT", "SPORTS.DAT", "GEOG.DAT", "HIST.DAT", "MUSIC.DAT"]


def first_byte(argv, cwd, env, slave_as_stdout, until=None):
    """Seconds from the spawn to the first byte on a fresh pty's master (or,
    with until, to those bytes in what came). slave_as_stdout "all": the
    pty is the program's terminal, standard input, output and error."""
    master, slave = pty.openpty()
    tty.setraw(master)
    if slave_as_stdout == "all":
        fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        fa = [(os.POSIX_SPAWN_DUP2, slave, 0), (os.POSIX_SPAWN_DUP2, slave, 1), (os.POSIX_SPAWN_DUP2, slave, 2)]
    else:
        tty.setraw(slave)
        env = dict(env, LTLCOM1=os.ttyname(slave))
        fa = [(os.POSIX_SPAWN_DUP2, slave, 1)] if slave_as_stdout else [
            (os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
            (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0),
            (os.POSIX_SPAWN_OPEN, 2, "/dev/null", os.O_WRONLY, 0)]
    old = os.getcwd()
    os.chdir(cwd)
    try:
        t0 = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, env, file_actions=fa, setsid=True)
        got = b""
        while True:
            r, _, _ = select.select([master], [], [], 30)
            t1 = time.perf_counter()
            if not r:
                raise SystemExit(f"door_start: nothing from {argv[0]}")
            got += os.read(master, 1 << 16)
            if until is None or until in got:
                break
    finally:
        os.chdir(old)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    os.waitpid(pid, 0)
    os.close(master)
    os.close(slave)
    return t1 - t0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--rounds", type=int, default=200)
    ap.add_argument("--local", action="store_true")
    ap.add_argument("--before", action="append", default=[])
    ap.add_argument("--drive", action="store_true")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    builds = [("door", os.path.join(build, "bin", "brainbrawl"))]
    for i, other in enumerate(a.before):
        builds.append((f"before{i + 1 if i else ''}", os.path.join(os.path.abspath(other), "bin", "brainbrawl")))
    work = tempfile.mkdtemp(prefix="bbstart-")
    try:
        board = os.path.join(work, "pcb")
        src = os.path.join(SOURCE, "demo", "pcboard")
        subprocess.run([sys.executable, os.path.join(src, "build_demo.py"), "--src", src, "--out", board,
                        "--dir", board], check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(board, "PCBOARD.SYS"), "wb") as f:
            f.write(make_pcboard_sys.build("ADA LOVELACE", 2, "38400", "38400", 60, datetime.datetime.now(), "Y"))
        game = os.path.join(work, "game")
        os.makedirs(game)
        for name in QUESTION_FILES:
            shutil.copy(os.path.join(build, "demo", "game", name), os.path.join(game, name))
        env = dict(os.environ, TZ="UTC")
        for k in ("LTLCONSOLE", "LTLTELNET"):
            env.pop(k, None)
        echo = shutil.which("echo", path="/bin") or "/bin/echo"
        local_env = dict(env, TERM="xterm-256color")
        runs = []   # (name, argv, how the pty is taken, what ends the timing, env)
        for name, door in builds:
            runs.append((f"start{'' if name == 'door' else ' ' + name}", [door, "NONE", board], False, None, env))
            if a.drive:
                runs.append((f"drive{'' if name == 'door' else ' ' + name}", [door, "NONE", "C:\\PCB"], False, None,
                             dict(env, LTLDRIVE_C=work)))
            if a.local:
                runs.append((f"local{'' if name == 'door' else ' ' + name}", [door, "NONE", board, "LOCAL"],
                             "all", b"Welcome", local_env))
        times = {r[0]: [] for r in runs}
        ratios = {r[0]: [] for r in runs}
        echoes = []
        for i in range(a.rounds + 5):
            got = {r[0]: first_byte(r[1], game, r[4], r[2], r[3]) for r in runs}
            e = first_byte([echo, "x"], game, env, True)
            if i >= 5:  # the first rounds warm the caches
                echoes.append(e)
                for k, d in got.items():
                    times[k].append(d)
                    ratios[k].append(d / e)
        for name, *_ in runs:
            q = statistics.quantiles(ratios[name], n=4)
            print(f"{name:<14}{a.rounds} rounds: door median {statistics.median(times[name]) * 1e3:.3f} ms, "
                  f"echo median {statistics.median(echoes) * 1e3:.3f} ms, "
                  f"ratio {statistics.median(ratios[name]):.2f} (quartiles {q[0]:.2f} / {q[2]:.2f})")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
