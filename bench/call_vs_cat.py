#!/usr/bin/env python3
"""The real door's start and a whole scripted call, side by side with what
they are measured against, each ratio printed with its goal.

    python3 bench/call_vs_cat.py [--build-dir build] [--runs 5] [--large]
                                 [--only start|susers|dat|enigma] [--json]

start   exec to the first byte on the caller's line, 10,000 users in
        SUSERS.BBS, against exec to exit of /bin/true (goal: at most 2 x).
call    one call on a pipe pair, an ANSI caller, no sysop's screen: today's
        listing through its three pages, V and this month through its pages,
        S and a key, today's listing again, Q. The door's CPU time (user and
        system, from wait4) against cat's reading the base's file, and for
        ENiGMA against the sqlite3 shell running the door's own query:
        SUSERS.BBS at 10^6 users (and 10^7 with --large; that file is 6.8 GB)
        at most 1.4 x, Synchronet's user.dat at 10^6 at most 2 x, ENiGMA at
        10^6 at most 1.5 x the shell.

Every figure is the median of interleaved runs, after one run that fills the
page cache. The bases are made under a scratch directory in /tmp and removed
afterwards. The machine may be shared: only the ratios mean anything.
--json adds one line of the figures for bench/floors.py.
"""

import argparse
import datetime
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import figures

DROP_FILE = [b"MEASURE BBS", b"JOHN", b"DOE", b"COM1", b"115200 BAUD,N,8,1", b"0", b"ANN",
             b"LEE", b"NOWHERE", b"1", b"10", b"60"]

ENIGMA_QUERY = (
    "SELECT u.user_name,"
    " (SELECT p.prop_value FROM user_property p WHERE p.user_id = u.id AND p.prop_name = 'real_name'),"
    " (SELECT p.prop_value FROM user_property p WHERE p.user_id = u.id AND p.prop_name = 'birthdate'),"
    " (SELECT p.prop_value FROM user_property p WHERE p.user_id = u.id"
    " AND p.prop_name = 'account_status')"
    " FROM user u ORDER BY u.id")

# What this run measured, for --json.
FIGURES = []


def fail(message):
    print("call_vs_cat: " + message, file=sys.stderr)
    sys.exit(2)


def cpu_seconds(usage):
    return usage.ru_utime + usage.ru_stime


def run_for_cpu(argv, cwd=None):
    """CPU seconds of one run of a command whose output is thrown away."""
    with open(os.devnull, "wb") as sink:
        pid = os.posix_spawnp(argv[0], argv, os.environ,
                              file_actions=[(os.POSIX_SPAWN_DUP2, sink.fileno(), 1)])
        _, status, usage = os.wait4(pid, 0)
    if status != 0:
        fail("%s ended with status %d" % (argv[0], status))
    return cpu_seconds(usage)


class Door:
    """The door on a pipe pair, driven by waiting for its prompts."""

    def __init__(self, binary, work, env):
        self.received = bytearray()
        self.lock = threading.Condition()
        self.process = subprocess.Popen([binary, os.path.join(work, "DORINFO1.DEF")], cwd=work,
                                        env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self.at = 0
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            chunk = os.read(self.process.stdout.fileno(), 65536)
            with self.lock:
                if not chunk:
                    self.lock.notify_all()
                    return
                self.received.extend(chunk)
                self.lock.notify_all()

    def await_text(self, text, timeout=600):
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                found = self.received.find(text, self.at)
                if found >= 0:
                    self.at = found + len(text)
                    return
                if time.monotonic() > deadline or self.process.poll() is not None:
                    fail("the call did not show %r" % text)
                self.lock.wait(0.5)

    def key(self, text):
        self.process.stdin.write(text)
        self.process.stdin.flush()

    def pages(self):
        for page in (b"Page # 1", b"Page #2", b"Page #3"):
            self.await_text(page)
            self.key(b" ")
        self.await_text(b"(V/S/Q)? ")

    def finish(self):
        """Waits for the end; gives the door's CPU seconds."""
        _, status, usage = os.wait4(self.process.pid, 0)
        self.process.returncode = status
        self.thread.join(timeout=10)
        return cpu_seconds(usage)


def scripted_call(binary, work, env):
    door = Door(binary, work, env)
    door.pages()
    door.key(b"V")
    door.await_text(b"view: ")
    door.key(b"%d\r" % datetime.date.today().month)
    door.pages()
    door.key(b"S")
    door.await_text(b"press a key to continue")
    door.key(b" ")
    door.pages()
    door.key(b"Q")
    return door.finish()


def make_base(tool, kind, users, path):
    subprocess.run([tool, "-k", kind, "-n", str(users), "-o", path], check=True,
                   stdout=subprocess.DEVNULL)
    # A base written a moment ago is read again for every screen until its
    # times have settled; a host's base is older than its call.
    time.sleep(2.5)


def write_drop_file(work):
    with open(os.path.join(work, "DORINFO1.DEF"), "wb") as handle:
        handle.write(b"".join(line + b"\r\n" for line in DROP_FILE))


def median_ratio(runs, measure, yardstick):
    measure()
    yardstick()  # both once for the page cache
    ours, theirs = [], []
    for _ in range(runs):
        ours.append(measure())
        theirs.append(yardstick())
    return statistics.median(ours), statistics.median(theirs)


def report(what, ours, theirs, against, goal, name):
    FIGURES.append(figures.figure(name, ours * 1e3, "ms", goal, floor=theirs * 1e3,
                                  against=against))
    ratio = ours / theirs if theirs > 0 else float("inf")
    print("%-34s %9.2f ms vs %9.2f ms %-26s %5.2f x  goal <= %.1f x  %s"
          % (what, ours * 1e3, theirs * 1e3, against, ratio, goal,
             "met" if ratio <= goal else "NOT MET"))
    sys.stdout.flush()


def measure_call(binary, tool, scratch, runs, kind, users, goal):
    work = tempfile.mkdtemp(dir=scratch)
    write_drop_file(work)
    env = dict(os.environ)
    env.pop("NOVRA_CONSOLE", None)
    names = {"susers": "SUSERS.BBS", "synchronet-dat": "user.dat", "enigma": "user.sqlite3"}
    base = os.path.join(work, names[kind])
    make_base(tool, kind, users, base)
    if kind != "susers":
        env["NOVRA_USER_BASE"] = base
    if kind == "enigma":
        yardstick = lambda: run_for_cpu(["sqlite3", base, ENIGMA_QUERY])
        against = "sqlite3 the door's query"
    else:
        yardstick = lambda: run_for_cpu(["cat", base])
        against = "cat"
    ours, theirs = median_ratio(runs, lambda: scripted_call(binary, work, env), yardstick)
    report("call, %s, %d users" % (names[kind], users), ours, theirs, against, goal,
           "call_%s_%d" % (kind, users))
    shutil.rmtree(work)


def first_bytes(argv, env=None):
    """From the spawn to the first bytes on the caller's line: the seconds and
    the bytes. The program is ended with SIGTERM afterwards; a spawn cannot
    choose a directory, so the script stands in the one it needs."""
    caller_in, door_in = os.pipe()
    door_out, caller_out = os.pipe()
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ if env is None else env,
                         file_actions=[(os.POSIX_SPAWN_DUP2, caller_in, 0),
                                       (os.POSIX_SPAWN_DUP2, caller_out, 1),
                                       (os.POSIX_SPAWN_CLOSE, caller_in),
                                       (os.POSIX_SPAWN_CLOSE, caller_out),
                                       (os.POSIX_SPAWN_CLOSE, door_in),
                                       (os.POSIX_SPAWN_CLOSE, door_out),
                                       (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])
    os.close(caller_in)
    os.close(caller_out)
    first = os.read(door_out, 65536)
    seconds = time.perf_counter() - start
    os.kill(pid, signal.SIGTERM)
    os.close(door_in)
    while os.read(door_out, 65536):
        pass
    os.close(door_out)
    os.waitpid(pid, 0)
    return seconds, first


def first_byte_seconds(binary, work):
    return first_bytes([binary, os.path.join(work, "DORINFO1.DEF")])[0]


def true_seconds():
    start = time.perf_counter()
    pid = os.posix_spawn("/bin/true", ["true"], os.environ)
    os.waitpid(pid, 0)
    return time.perf_counter() - start


def measure_start(binary, tool, scratch, runs):
    work = tempfile.mkdtemp(dir=scratch)
    write_drop_file(work)
    make_base(tool, "susers", 10000, os.path.join(work, "SUSERS.BBS"))
    here = os.getcwd()
    os.chdir(work)
    try:
        ours, theirs = median_ratio(max(runs, 40), lambda: first_byte_seconds(binary, work),
                                    true_seconds)
    finally:
        os.chdir(here)
    report("exec to first byte, 10000 users", ours, theirs, "/bin/true", 2.0, "start")
    shutil.rmtree(work)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--large", action="store_true", help="also SUSERS.BBS at 10^7 users")
    parser.add_argument("--only", choices=("start", "susers", "dat", "enigma"))
    parser.add_argument("--json", action="store_true",
                        help="then the figures on one line, for bench/floors.py")
    args = parser.parse_args()
    build = os.path.abspath(args.build_dir)
    binary = os.path.join(build, "novra")
    tool = os.path.join(build, "make-user-base")
    for path in (binary, tool):
        if not os.access(path, os.X_OK):
            fail("no program at " + path)
    for program in ("cat", "sqlite3"):
        if shutil.which(program) is None:
            fail(program + " is needed")
    scratch = tempfile.mkdtemp(prefix="novra-call-", dir="/tmp")
    try:
        if args.only in (None, "start"):
            measure_start(binary, tool, scratch, args.runs)
        if args.only in (None, "susers"):
            measure_call(binary, tool, scratch, args.runs, "susers", 10 ** 6, 1.4)
            if args.large:
                measure_call(binary, tool, scratch, args.runs, "susers", 10 ** 7, 1.4)
        if args.only in (None, "dat"):
            measure_call(binary, tool, scratch, args.runs, "synchronet-dat", 10 ** 6, 2.0)
        if args.only in (None, "enigma"):
            measure_call(binary, tool, scratch, args.runs, "enigma", 10 ** 6, 1.5)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if args.json:
        figures.emit(FIGURES)


if __name__ == "__main__":
    main()
