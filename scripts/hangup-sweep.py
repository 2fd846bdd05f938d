#!/usr/bin/env python3
"""A hang-up sweep: runs the door N times on a pty as a host does (a session
of its own, a drop file for COM1), hangs up at a random moment (a quarter of
them in the first 5 ms, before the door has set anything up), and counts
how each run ended and how long after the hang-up. A serial device is never
the answer: COM1 names a device that does not exist, so a door that tried
would end in the error trap, not with a lost carrier.

    scripts/hangup-sweep.py [-n 400] [-j 1] [build/novra]

Prints the endings ("exit 0", "signal N", "ran on") and the times; exits 1
when any run did not end with exit code 0.
"""

import argparse
import collections
import concurrent.futures
import os
import pty
import random
import select
import statistics
import subprocess
import sys
import tempfile
import time

DROP_FILE = [b"SWEEP BBS", b"JOHN", b"DOE", b"COM1", b"57600", b"0", b"JANE", b"SMITH",
             b"SPRINGFIELD", b"1", b"30", b"45"]
PATIENCE = 20  # seconds after the hang-up before a run counts as running on


def one_call(novra, directory, environment, index):
    delay = random.uniform(0, 0.005) if index % 4 == 0 else random.uniform(0, 0.3)
    # Closed by the exec itself: the hang-up never comes before the door runs.
    exec_read, exec_write = os.pipe2(os.O_CLOEXEC)
    pid, master = pty.fork()
    if pid == 0:
        try:
            os.close(exec_read)
            os.chdir(directory)
            os.execve(novra, [novra, "DORINFO1.DEF"], environment)
        finally:
            os._exit(127)
    os.close(exec_write)
    os.read(exec_read, 1)
    os.close(exec_read)
    started = time.monotonic()
    while time.monotonic() - started < delay:
        if select.select([master], [], [], 0.005)[0]:
            try:
                os.read(master, 65536)
            except OSError:
                break
    os.close(master)
    hung_up = time.monotonic()
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        if time.monotonic() - hung_up > PATIENCE:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            return "ran on", PATIENCE
        time.sleep(0.002)
    took = time.monotonic() - hung_up
    if os.WIFSIGNALED(status):
        return "signal %d" % os.WTERMSIG(status), took
    return "exit %d" % os.WEXITSTATUS(status), took


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("novra", nargs="?", default="build/novra")
    parser.add_argument("-n", type=int, default=400, help="how many calls")
    parser.add_argument("-j", type=int, default=1, help="how many at once")
    options = parser.parse_args()
    novra = os.path.abspath(options.novra)
    with tempfile.TemporaryDirectory() as directory:
        subprocess.run([os.path.join(os.path.dirname(novra), "make-user-base"), "-n", "300",
                        "-o", os.path.join(directory, "SUSERS.BBS")], check=True,
                       capture_output=True)
        with open(os.path.join(directory, "DORINFO1.DEF"), "wb") as drop:
            drop.write(b"\r\n".join(DROP_FILE) + b"\r\n")
        environment = dict(os.environ, NOVRA_COM1=os.path.join(directory, "no-such-device"))
        environment.pop("NOVRA_CONSOLE", None)
        with concurrent.futures.ThreadPoolExecutor(options.j) as pool:
            results = list(pool.map(lambda i: one_call(novra, directory, environment, i),
                                    range(options.n)))
    endings = collections.Counter(ending for ending, _ in results)
    times = sorted(took for _, took in results)
    print("endings:", dict(endings))
    print("after the hang-up: median %.3f s, 95th %.3f s, max %.3f s"
          % (statistics.median(times), times[int(len(times) * 0.95) - 1], times[-1]))
    return 0 if endings == {"exit 0": options.n} else 1


if __name__ == "__main__":
    sys.exit(main())
