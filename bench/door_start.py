#!/usr/bin/env python3
"""The door's start: from the spawn of brainbrawl to the first byte a caller
gets on the pty, against the spawn of /bin/echo onto the same kind of pty
to its first byte, in turn in the same run. Both are spawned the same way
(posix_spawn from this script, the pty's slave as the line), so the
script's own cost is in both; "ratio" is the door's time / echo's, the
median of the rounds' ratios with its quartiles.

Usage: door_start.py BUILD_DIR [--rounds N]
"""
import argparse
import datetime
import os
import pty
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "demo", "pcboard"))
import make_pcboard_sys  # noqa: E402

QUESTION_FILES = ["TV.DAT", "SPORTS.DAT", "GEOG.DAT", "HIST.DAT", "MUSIC.DAT"]


def first_byte(argv, cwd, env, slave_as_stdout):
    """Seconds from the spawn to the first byte on a fresh pty's master."""
    master, slave = pty.openpty()
    tty.setraw(master)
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
        r, _, _ = select.select([master], [], [], 30)
        t1 = time.perf_counter()
        if not r:
            raise SystemExit(f"door_start: nothing from {argv[0]}")
        os.read(master, 1 << 16)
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
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    door = os.path.join(build, "bin", "brainbrawl")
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
        doors, echoes, ratios = [], [], []
        for i in range(a.rounds + 5):
            d = first_byte([door, "NONE", board], game, env, False)
            e = first_byte([echo, "x"], game, env, True)
            if i >= 5:  # the first rounds warm the caches
                doors.append(d)
                echoes.append(e)
                ratios.append(d / e)
        q = statistics.quantiles(ratios, n=4)
        print(f"start       {a.rounds} rounds: door median {statistics.median(doors) * 1e3:.3f} ms, "
              f"echo median {statistics.median(echoes) * 1e3:.3f} ms, "
              f"ratio {statistics.median(ratios):.2f} (quartiles {q[0]:.2f} / {q[2]:.2f})")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
