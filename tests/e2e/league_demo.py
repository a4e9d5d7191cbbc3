"""make league-demo: three boards of a league on this machine, step by
step. KEEP=1 leaves the boards' files behind."""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbleague  # noqa: E402
import bbterm  # noqa: E402

NAMES = ["Hub Central BBS", "North Shore BBS", "South Pole BBS"]
GAMES = {0: [("ALICE OF THE HUB", 3), ("HUGO", 1)], 1: [("NORA NORTH", 4), ("NED", 0)], 2: [("SAM SOUTH", 2)]}


def say(text):
    print(f"\n== {text}", flush=True)


def main():
    root = tempfile.mkdtemp(prefix="bblg-demo-")
    boards = bbleague.make_league(root, NAMES)
    try:
        say(f"three boards under {root}")
        for b in boards:
            role = "hub" if b.hub is None else "member"
            print(f"  {b.name}: {role} {b.member}, door {b.door}, binkd on 127.0.0.1:{b.port}")
        say("the hub's league.cfg")
        with open(boards[0].path("league.cfg")) as f:
            print(f.read(), end="")
        say("a member's binkd configuration (passwords made for this run)")
        with open(boards[1].binkd_cfg) as f:
            print(f.read(), end="")
        for b in boards:
            b.start_binkd()
        for i, b in enumerate(boards):
            for name, rights in GAMES[i]:
                say(f"{name} plays on {b.name}: {rights} right answers, then a wrong one")
                bbleague.play(b, name, rights)
        hub, members = boards[0], boards[1:]
        for m in members:
            say(f"{m.name}'s daily event: brainleague export, binkd polls the hub")
            print(m.league("-v", "export").stdout, end="")
            m.poll()
        say(f"{hub.name}'s daily event: brainleague run")
        print(hub.league("-v", "run").stdout, end="")
        for m in members:
            say(f"{m.name}: binkd polls the hub, brainleague import")
            m.poll()
            print(m.league("-v", "import").stdout, end="")
        for b in boards:
            say(f"the league as {b.name} holds it (brainq export-league)")
            print(subprocess.run([bbterm.program("brainq"), "export-league"], cwd=b.door, check=True,
                                 stdout=subprocess.PIPE, text=True).stdout, end="")
        for b, (name, _) in zip(boards, (GAMES[0][0], GAMES[1][0], GAMES[2][0])):
            say(f"the next day {name} calls {b.name} and chooses 9 - League Standings")
            rows, place, log = bbleague.view_league(b, name, new_player=False,
                                                    env={"FAKETIME": "@2026-12-23 10:00:00"})
            print("\n".join(rows))
            print(place)
            print(f"(and the activity log begins: {log})")
        say("the members, as the hub knows them (brainq league-members)")
        print(subprocess.run([bbterm.program("brainq"), "league-members"], cwd=hub.door, check=True,
                             stdout=subprocess.PIPE, text=True).stdout, end="")
        say("the hub's league log")
        with open(hub.path("league", "league.log")) as f:
            print(f.read(), end="")
    finally:
        for b in boards:
            b.close()
        if os.environ.get("KEEP"):
            print(f"\nthe boards are left in {root}")
        else:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
