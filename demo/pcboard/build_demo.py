#!/usr/bin/env python3
"""Builds the demo board's PCBoard files from their text sources:
PCBOARD.DAT from pcboard_dat.txt, USERS from users.txt, and the log-off
screen, into the output directory. The paths in PCBOARD.DAT name the board
as C:\\PCB (or the --dir given), never the output directory, so the board
can be copied anywhere and reached through LTLDRIVE_C."""
import argparse
import os
import struct
import sys

USERS_FIELDS = {
    # name: (offset, kind, width)
    "name": (0, "text", 25),
    "city": (25, "text", 24),
    "data_phone": (61, "text", 13),
    "home_phone": (74, "text", 13),
    "date_last_on": (87, "text", 6),
    "time_last_on": (93, "text", 5),
    "security": (107, "u8", 1),
    "times_on": (108, "i16", 2),
    "page_length": (110, "u8", 1),
    "up_files": (111, "i16", 2),
    "dl_files": (113, "i16", 2),
    "bytes_today": (115, "mbf8", 8),
    "comment1": (123, "text", 30),
    "comment2": (153, "text", 30),
    "minutes_today": (183, "i16", 2),
    "exp_date": (185, "text", 6),
    "exp_security": (191, "u8", 1),
    "last_conf": (192, "u8", 1),
    "dl_bytes": (208, "mbf8", 8),
    "ul_bytes": (216, "mbf8", 8),
    "conf_flags": (393, "u8", 1),
    "file_number": (394, "u8", 1),
    "extra_dl_k": (396, "u16", 2),
}
USERS_RECORD = 400


def mbf_double(value):
    """Microsoft BASIC double: 7 mantissa bytes (sign in the top bit of
    byte 6), exponent byte last, bias 129; zero is all zero bytes."""
    if value == 0:
        return bytes(8)
    bits = struct.unpack("<Q", struct.pack("<d", float(value)))[0]
    sign = bits >> 63
    exp = (bits >> 52) & 0x7FF
    frac = bits & ((1 << 52) - 1)
    mexp = exp - 1023 + 129
    if not 1 <= mexp <= 255:
        raise ValueError(f"{value} does not fit a BASIC double")
    mant = frac << 3                      # 55 bits
    out = bytearray(mant.to_bytes(7, "little"))
    out[6] = (out[6] & 0x7F) | (sign << 7)
    out.append(mexp)
    return bytes(out)


def build_pcboard_dat(src, pcb_dir):
    lines = []
    for n, raw in enumerate(open(src, encoding="utf-8").read().split("\n"), 1):
        if raw == "" or raw.startswith(";"):
            continue
        num, rest = raw[:3], raw[5:]
        if not num.isdigit() or raw[3:5] != "  ":
            sys.exit(f"{src}:{n}: expected 'NNN  value'")
        if int(num) != len(lines) + 1:
            sys.exit(f"{src}:{n}: line {int(num)} out of order")
        value = rest.split("\t", 1)[0].replace("@PCB@", pcb_dir)
        lines.append(value)
    if len(lines) != 150:
        sys.exit(f"{src}: {len(lines)} lines, a PCBOARD.DAT has 150")
    return ("\r\n".join(lines) + "\r\n").encode("cp437")


def build_users(src):
    records = {}
    current = None
    for n, raw in enumerate(open(src, encoding="utf-8").read().split("\n"), 1):
        line = raw.strip()
        if not line or line.startswith(";"):
            continue
        if line.startswith("[") and line.endswith("]"):
            current = int(line[1:-1])
            if current in records or current < 1:
                sys.exit(f"{src}:{n}: bad record number {current}")
            rec = bytearray(b" " * USERS_RECORD)
            for off, kind, width in USERS_FIELDS.values():
                if kind != "text":
                    rec[off:off + width] = bytes(width)
            records[current] = rec
            continue
        if current is None or "=" not in line:
            sys.exit(f"{src}:{n}: expected [N] or field = value")
        key, value = (p.strip() for p in line.split("=", 1))
        if key not in USERS_FIELDS:
            sys.exit(f"{src}:{n}: unknown field {key}")
        off, kind, width = USERS_FIELDS[key]
        rec = records[current]
        if kind == "text":
            data = value.encode("cp437")[:width]
            rec[off:off + width] = data + b" " * (width - len(data))
        elif kind == "u8":
            rec[off] = int(value or 0)
        elif kind == "i16":
            rec[off:off + 2] = struct.pack("<h", int(value or 0))
        elif kind == "u16":
            rec[off:off + 2] = struct.pack("<H", int(value or 0))
        else:
            rec[off:off + 8] = mbf_double(int(value or 0))
    if sorted(records) != list(range(1, len(records) + 1)):
        sys.exit(f"{src}: records must be numbered 1..N without gaps")
    return b"".join(bytes(records[k]) for k in sorted(records))


LOGOFF = ("\r\n"
          "Thanks for calling @BOARDNAME@, $FIRST$!\r\n"
          "You were on for @TIMEUSED@ minutes today.\r\n"
          "\r\n")
LOGOFF_ANSI = ("\x1b[0;1;36m\r\n"
               "Thanks for calling \x1b[33m@BOARDNAME@\x1b[36m, $FIRST$!\r\n"
               "You were on for \x1b[33m@TIMEUSED@\x1b[36m minutes today.\x1b[0m\r\n"
               "\r\n")


def write(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--src", required=True, help="directory of the text sources")
    ap.add_argument("--out", required=True, help="the demo board's directory")
    ap.add_argument("--dir", default="C:\\PCB",
                    help="the board's directory as PCBOARD.DAT names it (default C:\\PCB)")
    a = ap.parse_args()
    out = os.path.abspath(a.out)
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "PCBOARD.DAT"), build_pcboard_dat(os.path.join(a.src, "pcboard_dat.txt"), a.dir))
    write(os.path.join(out, "USERS"), build_users(os.path.join(a.src, "users.txt")))
    write(os.path.join(out, "LOGOFF"), LOGOFF.encode("cp437"))
    write(os.path.join(out, "LOGOFFG"), LOGOFF_ANSI.encode("cp437"))


if __name__ == "__main__":
    main()
