#!/usr/bin/env python3
"""How long a Synchronet host waits for a blocking lock of the whole
user.tab while doors read it.

Starts 50 doors (build/novra) on pipe pairs, each with NOVRA_USER_BASE
naming one user.tab of 2,000 users (or $USERS), and has each caller go from the
statistics to the month listing and back without pause: every screen is
one pass over the file under the doors' shared record locks. Meanwhile a
host takes a blocking write lock of the whole file (fcntl F_SETLKW, as a
host's user editor or its nightly maintenance does) every 20 ms, holds it
for a millisecond and lets it go. The same host loop runs first with no
door reading, side by side: the doors' cost is the difference.

    python3 bench/user_tab_lock_wait.py [BUILD_DIR] [DOORS] [SECONDS] [--json]
    USERS=50000 python3 bench/user_tab_lock_wait.py    # a larger base

Prints the host's median and worst wait with and without the doors; the
worst wait with 50 doors should stay under 0.2 s. --json adds one line of
the figures for bench/floors.py.
"""

import fcntl
import os
import select
import struct
import subprocess
import sys
import tempfile
import threading
import time

import figures

DROP = [b"BENCH BBS", b"JOHN", b"DOE", b"COM1", b"38400 BAUD,N,8,1", b"0", b"JANE",
        b"SMITH", b"SPRINGFIELD, USA", b"1", b"100", b"45"]


def host_waits(path, seconds):
    """The host's waits for the whole-file write lock, in seconds."""
    waits = []
    with open(path, "r+b") as base:
        lock = struct.pack("hhqqh", fcntl.F_WRLCK, 0, 0, 0, 0)
        unlock = struct.pack("hhqqh", fcntl.F_UNLCK, 0, 0, 0, 0)
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            asked = time.monotonic()
            fcntl.fcntl(base, fcntl.F_SETLKW, lock)
            waits.append(time.monotonic() - asked)
            time.sleep(0.001)
            fcntl.fcntl(base, fcntl.F_SETLK, unlock)
            time.sleep(0.02)
    return sorted(waits)


class Door:
    """One door and its caller, who keeps asking for screens."""

    def __init__(self, novra, directory):
        env = dict(os.environ, NOVRA_USER_BASE="user.tab")
        env.pop("NOVRA_CONSOLE", None)
        self.process = subprocess.Popen([novra, "DORINFO1.DEF"], cwd=directory, env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self.seen = b""
        self.screens = 0

    def pump(self, chunk):
        # At the menu: statistics; at the statistics: back to a listing.
        self.seen = (self.seen + chunk)[-64:]
        if b"(V/S/Q)? " in self.seen:
            self.seen = b""
            self.screens += 1
            self.process.stdin.write(b"s")
            self.process.stdin.flush()
        elif b"continue" in self.seen:
            self.seen = b""
            self.screens += 1
            self.process.stdin.write(b" ")
            self.process.stdin.flush()


def drive(doors, stop):
    streams = {door.process.stdout.fileno(): door for door in doors}
    while not stop.is_set():
        ready, _, _ = select.select(list(streams), [], [], 0.1)
        for fd in ready:
            chunk = os.read(fd, 65536)
            if chunk:
                streams[fd].pump(chunk)


def summary(name, waits):
    print("%-22s %6d locks  median %7.2f ms  worst %7.2f ms"
          % (name, len(waits), 1000 * waits[len(waits) // 2], 1000 * waits[-1]))


def main():
    as_json = "--json" in sys.argv
    args = [arg for arg in sys.argv[1:] if arg != "--json"]
    build = args[0] if len(args) > 0 else "build"
    count = int(args[1]) if len(args) > 1 else 50
    seconds = float(args[2]) if len(args) > 2 else 10
    novra = os.path.abspath(os.path.join(build, "novra"))
    with tempfile.TemporaryDirectory() as directory:
        subprocess.run([os.path.join(build, "make-user-base"), "-k", "synchronet", "-n", os.environ.get("USERS", "2000"),
                        "-o", os.path.join(directory, "user.tab")], check=True,
                       stdout=subprocess.DEVNULL)
        with open(os.path.join(directory, "DORINFO1.DEF"), "wb") as handle:
            handle.write(b"".join(line + b"\r\n" for line in DROP))
        path = os.path.join(directory, "user.tab")
        alone = host_waits(path, seconds / 2)
        doors = [Door(novra, directory) for _ in range(count)]
        stop = threading.Event()
        driver = threading.Thread(target=drive, args=(doors, stop))
        driver.start()
        time.sleep(2)  # every door at its first screens
        beside = host_waits(path, seconds)
        stop.set()
        driver.join()
        for door in doors:
            door.process.kill()
            door.process.wait()
        passes = sum(door.screens for door in doors)
        print("%d doors, %d passes over the file (%.0f a second)" % (count, passes,
                                                                     passes / (seconds + 2)))
        summary("host alone", alone)
        summary("beside %d doors" % count, beside)
        worst = beside[-1]
        print("worst wait beside the doors: %.3f s (%s 0.2 s)" % (worst, "under" if worst < 0.2
                                                                   else "OVER"))
        if as_json:
            figures.emit([figures.figure("host_worst_wait", worst * 1e3, "ms", 200, "value",
                                         floor=alone[-1] * 1e3, against="the host alone")])
        return 0 if worst < 0.2 else 1


if __name__ == "__main__":
    sys.exit(main())
