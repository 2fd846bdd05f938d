#!/usr/bin/env python3
"""When the caller sees "Sorting": the first screen's order on SUSERS.BBS.

Runs the real door for an ASCII caller on a pipe pair (a host's line), the
base made by make-user-base, and stamps what reaches the caller: the blinking
notice, then the listing's heading. The notice must not wait for the pass
over the base: its time from the start stays the same whatever the size,
and the time from the notice to the heading is the pass, side by side with
cat reading the same file (both with the file in the page cache).

    python3 bench/sorting_first_screen.py [--build-dir build] [--runs 5]
                                          [--users 10000 10000000]
                                          [--compare OTHER_BUILD_DIR] [--json]

Every figure is the median of interleaved runs after one that fills the
page cache; 10^7 users is a 6.8 GB file under /tmp, removed afterwards. The
machine may be shared: only the ratios mean anything. --json adds one line
of this build's figures for bench/floors.py: the notice at the largest size
against the smallest, and each size's pass against cat.
"""

import argparse
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import figures

DROP_FILE = [b"MEASURE BBS", b"JOHN", b"DOE", b"COM1", b"115200 BAUD,N,8,1", b"0", b"ANN",
             b"LEE", b"NOWHERE", b"0", b"10", b"60"]
NOTICE = b"  Sorting"
HEADING = b"Birthdays for the Month of "
MENU = b"(V/S/Q)? "


def one_call(binary, work):
    """Seconds from the start to the notice and to the heading."""
    caller_in, door_in = os.pipe()
    door_out, caller_out = os.pipe()
    env = dict(os.environ)
    env.pop("NOVRA_TRACE", None)
    started = time.monotonic()
    process = subprocess.Popen([binary, "DORINFO1.DEF"], cwd=work, env=env, stdin=door_out,
                               stdout=door_in, stderr=subprocess.DEVNULL)
    os.close(door_in)
    os.close(door_out)
    seen = bytearray()
    notice = heading = None
    quit_sent = False
    while True:
        ready, _, _ = select.select([caller_in], [], [], 120)
        if not ready:
            process.kill()
            raise RuntimeError("the door sent nothing for two minutes")
        chunk = os.read(caller_in, 1 << 20)
        if not chunk:
            break
        now = time.monotonic()
        # Only the tail can hold a mark's start: a long listing stays cheap.
        tail = bytes(seen[-64:]) + chunk
        seen = bytearray(tail)
        if notice is None and NOTICE in tail:
            notice = now - started
        if notice is not None and heading is None and HEADING in tail:
            heading = now - started
        if heading is not None and not quit_sent and MENU in tail:
            os.write(caller_out, b"Q")
            quit_sent = True
    process.wait()
    os.close(caller_in)
    os.close(caller_out)
    if notice is None or heading is None:
        raise RuntimeError("no notice or no heading")
    return notice, heading


def cat_seconds(path):
    started = time.monotonic()
    subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)
    return time.monotonic() - started


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--users", type=int, nargs="+", default=[10000, 10000000])
    parser.add_argument("--compare", help="another build of the door, run interleaved")
    parser.add_argument("--json", action="store_true",
                        help="then the figures on one line, for bench/floors.py")
    args = parser.parse_args()
    builds = [("this build", os.path.abspath(os.path.join(args.build_dir, "novra")))]
    if args.compare:
        builds.append(("compared", os.path.abspath(os.path.join(args.compare, "novra"))))
    tool = os.path.join(args.build_dir, "make-user-base")
    for _, binary in builds:
        if not os.access(binary, os.X_OK):
            sys.exit("sorting_first_screen: %s is not built" % binary)
    measured = []
    notices = {}
    for users in args.users:
        work = tempfile.mkdtemp(prefix="novra-sorting-")
        try:
            with open(os.path.join(work, "DORINFO1.DEF"), "wb") as handle:
                handle.write(b"".join(line + b"\r\n" for line in DROP_FILE))
            base = os.path.join(work, "SUSERS.BBS")
            subprocess.run([tool, "-n", str(users), "-o", base], check=True,
                           stdout=subprocess.DEVNULL)
            time.sleep(2.5)  # a base just written is read again for every screen
            cat_seconds(base)
            for _, binary in builds:
                one_call(binary, work)
            results = {name: [] for name, _ in builds}
            cats = []
            for _ in range(args.runs):
                for name, binary in builds:
                    results[name].append(one_call(binary, work))
                cats.append(cat_seconds(base))
            cat = statistics.median(cats)
            print("%d users (%.1f MB), cat %.4f s" % (users, os.path.getsize(base) / 1e6, cat))
            for name, runs in results.items():
                notice = statistics.median(n for n, _ in runs)
                pass_time = statistics.median(h - n for n, h in runs)
                print("  %-10s notice after %.4f s; notice to heading %.4f s = %.2f x cat"
                      % (name, notice, pass_time, pass_time / cat if cat > 0 else float("inf")))
                if name == "this build":
                    notices[users] = notice
                    measured.append(figures.figure("pass_%d" % users, pass_time * 1e3, "ms", None,
                                                   floor=cat * 1e3, against="cat"))
        finally:
            shutil.rmtree(work, ignore_errors=True)
    if args.json and len(notices) > 1:
        # As soon at the largest size as at the smallest; the rest is noise.
        small, large = min(notices), max(notices)
        measured.append(figures.figure("notice", notices[large] * 1e3, "ms", 1.5,
                                       floor=notices[small] * 1e3, against="%d users" % small))
    if args.json:
        figures.emit(measured)


if __name__ == "__main__":
    main()
