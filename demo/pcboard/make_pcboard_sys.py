#!/usr/bin/env python3
"""Writes a PCBOARD.SYS as PCBoard 14.x leaves it before starting a door, for
one caller of the board's USERS file at a chosen connect speed, so that the
door can be tried on a remote call without a BBS.

Example: make_pcboard_sys.py demo/pcb --record 2 --speed 2400
then:    LTLCOM1=stdio LTLDRIVE_C=$PWD/demo brainbrawl NONE 'C:\\PCB'
"""
import argparse
import datetime
import os
import struct
import sys


def field(text, width):
    data = text.encode("cp437", "replace")[:width]
    return data + b" " * (width - len(data))


def flag(on):
    return b"-1" if on else b" 0"


def caller_name(users_path, record):
    try:
        with open(users_path, "rb") as f:
            f.seek((record - 1) * 400)
            rec = f.read(400)
    except OSError as e:
        sys.exit(f"cannot read {users_path}: {e.strerror}")
    if len(rec) < 400:
        sys.exit(f"{users_path} has no record {record}")
    return rec[:25].decode("cp437").rstrip()


def build(name, record, speed, opening, limit, logon, graphics, credit=0, conference=0,
          download_k=1024, language=""):
    first = name.split(" ")[0] if name else ""
    minute = logon.hour * 60 + logon.minute
    sys_ = bytearray()
    sys_ += flag(True)            # 0 local display
    sys_ += flag(False)           # 2 printer
    sys_ += flag(False)           # 4 page bell
    sys_ += flag(True)            # 6 caller alarm
    sys_ += b" "                  # 8 sysop's next-call flag
    sys_ += flag(False)           # 9 error-corrected connection
    sys_ += graphics.encode()     # 11 graphics Y / N / 7
    sys_ += b" "                  # 12
    sys_ += field(opening, 5)     # 13 opening speed
    sys_ += field(speed, 5)       # 18 connect speed
    sys_ += struct.pack("<h", record)          # 23
    sys_ += field(first, 15)      # 25 first name
    sys_ += field("", 12)         # 40 (password: never written here)
    sys_ += struct.pack("<h", minute)          # 52 logon minute
    sys_ += struct.pack("<h", 0)               # 54 extra minutes
    sys_ += field(logon.strftime("%H:%M"), 5)  # 56 time logged on
    sys_ += struct.pack("<h", limit)           # 61 time limit
    sys_ += struct.pack("<h", download_k)      # 63 daily download limit, K
    sys_ += bytes([conference])                # 65 conference
    sys_ += field("", 10)                      # 66
    sys_ += struct.pack("<h", 0)               # 76 conference add time
    sys_ += struct.pack("<h", credit)          # 78 time credit
    sys_ += field(language, 4)                 # 80 language
    sys_ += field(name, 25)                    # 84 full name
    sys_ += struct.pack("<h", limit)           # 109 minutes left
    sys_ += field("", 17)                      # 111
    assert len(sys_) == 128
    return bytes(sys_)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("board", help="the board's directory (holds USERS and gets PCBOARD.SYS)")
    ap.add_argument("--record", type=int, default=2, help="caller's USERS record number (default 2)")
    ap.add_argument("--speed", default="2400", help="connect speed text, 'Local' for none (default 2400)")
    ap.add_argument("--opening", default="9600", help="opening (port) speed text (default 9600)")
    ap.add_argument("--limit", type=int, default=60, help="time limit in minutes (default 60)")
    ap.add_argument("--logon", help="logon time HH:MM (default now)")
    ap.add_argument("--graphics", choices="YN7", default="Y", help="Y ANSI, N none, 7 strip bit 7")
    ap.add_argument("--credit", type=int, default=0, help="time credit in minutes")
    ap.add_argument("--conference", type=int, default=0, help="conference number")
    ap.add_argument("--users", help="USERS file (default BOARD/USERS)")
    a = ap.parse_args()
    if not 1 <= a.record <= 32767:
        sys.exit("record numbers run from 1 to 32767")
    logon = datetime.datetime.now()
    if a.logon:
        logon = datetime.datetime.strptime(a.logon, "%H:%M")
    name = caller_name(a.users or os.path.join(a.board, "USERS"), a.record)
    data = build(name, a.record, a.speed, a.opening, a.limit, logon, a.graphics, a.credit, a.conference)
    path = os.path.join(a.board, "PCBOARD.SYS")
    with open(path, "wb") as f:
        f.write(data)
    print(f"{path}: {name}, record {a.record}, {a.speed} baud, {a.limit} minutes from {logon:%H:%M}")


if __name__ == "__main__":
    main()
