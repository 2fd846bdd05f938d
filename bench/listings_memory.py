#!/usr/bin/env python3
"""Peak resident memory of the real door over user bases of growing size.

Runs build/novra in local mode on a pseudo-terminal, in a scratch directory
with a generated SUSERS.BBS (10,000 records or more, so that every listing
has its three page breaks), shows this month's listing, the statistics and
June, reads the door's peak resident size (VmHWM) and quits. The figure must stay
flat as the user base grows.

    python3 bench/listings_memory.py [BUILD_DIR] [RECORDS ...]

Each size's peak is printed against the goal of 4096 KiB.
"""

import os
import pty
import select
import subprocess
import sys
import tempfile
import time


# The door's peak over the whole call, whatever the base's size: 4 MiB.
GOAL_KIB = 4096


def wait_for(fd, needle, seen, timeout=60.0):
    deadline = time.monotonic() + timeout
    while needle not in seen:
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError("no %r on the screen in %r" % (needle, seen[-300:]))
        ready, _, _ = select.select([fd], [], [], min(left, 0.5))
        if ready:
            try:
                seen += os.read(fd, 65536)
            except OSError:
                break
    return seen


def wait_quiet(fd, quiet=0.5, timeout=60.0):
    """Reads until the door has sent nothing for a while (the display only
    redraws changed cells, so later screens cannot be matched by text)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], quiet)
        if not ready:
            return
        try:
            os.read(fd, 65536)
        except OSError:
            return
    raise TimeoutError("the door kept drawing")


def door_peak_rss_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM for the door")


def peak_rss_kib(build, records):
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([os.path.join(build, "make-user-base"), "-n", str(records),
                        "-o", os.path.join(work, "SUSERS.BBS")],
                       check=True, stdout=subprocess.DEVNULL)
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(work)
            os.environ["TERM"] = "xterm"
            os.execv(os.path.join(build, "novra"), ["novra"])
        try:
            # Every month of these bases has 130 entries or more: three page
            # breaks a listing.
            wait_for(fd, b"Page # 1", b"")
            for key in (b" ", b" ", b" ", b"s", b" ", b" ", b" ", b" ", b"v", b"6\r",
                        b" ", b" ", b" "):
                os.write(fd, key)
                wait_quiet(fd)
            # The door's own peak: ru_maxrss would also count the forked
            # Python process that exec'd it.
            peak = door_peak_rss_kib(pid)
            os.write(fd, b"q")
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                done, status, _ = os.wait4(pid, os.WNOHANG)
                if done:
                    return peak, os.waitstatus_to_exitcode(status)
                try:
                    os.read(fd, 65536)
                except OSError:
                    pass
                time.sleep(0.05)
            raise TimeoutError("the door did not end")
        finally:
            try:
                os.kill(pid, 9)
            except ProcessLookupError:
                pass
            os.close(fd)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    sizes = [int(n) for n in sys.argv[2:]] or [10000, 100000, 1000000]
    for records in sizes:
        rss, code = peak_rss_kib(build, records)
        verdict = "met" if rss <= GOAL_KIB else "NOT MET"
        print("%9d records: peak RSS %6d KiB, exit code %d  goal <= %d KiB  %s"
              % (records, rss, code, GOAL_KIB, verdict))


if __name__ == "__main__":
    main()
