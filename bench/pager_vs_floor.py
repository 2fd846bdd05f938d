#!/usr/bin/env python3
"""The real door set against the least a program doing its work could cost,
each figure printed beside its floor and its goal.

    python3 bench/pager_vs_floor.py [--build-dir build] [--runs 5] [--rounds 4]
                                    [--keys 20] [--only cpu|keys|start] [--json]

cpu     One call on a connection handed over as standard input and output,
        over TCP (with telnet) and over a Unix socket: the month listings
        one after another, each through its pages, --rounds times. What the
        door sent is recorded page by page (the bytes between two keys);
        build/pager_floor then sends the very same pages on the same kind of
        line and waits for a key between two, as the caller's script types
        them. The door's CPU (user + system, from wait4) per MB sent against
        the floor's (goal: at most 1.15 x).
keys    System calls per key echoed at the month prompt, with a sysop's
        screen (a pty as the console) and without, over --keys keys (a digit
        and a backspace in turn), counted with strace from the wait a key
        ends to the next wait; and the longest run of zero-timeout polls of
        the console in a row. Goals: at most 6 with a screen, 4 without.
start   Exec to the first byte on the caller's line (10,000 users in
        SUSERS.BBS) against /bin/true and against build/start_floor, a static
        C program writing those first bytes (goal: at most 1.2 x /bin/true).
        The door's start is also traced once: how many signal actions it
        sets, whether libm is loaded, and how many folders it lists.

Every timed figure is the median of interleaved runs after one that fills
the caches; only the ratios mean anything on a shared machine. --smoke runs
each part once with small counts and checks only that it could measure.
--json adds one line of the figures for bench/floors.py.
"""

import argparse
import datetime
import os
import re
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

import call_vs_cat
import figures

DROP_FILE = [b"MEASURE BBS", b"JOHN", b"DOE", b"COM1", b"115200 BAUD,N,8,1", b"0", b"ANN",
             b"LEE", b"NOWHERE", b"1", b"10", b"60"]
MENU = b"(V/S/Q)? "
MONTH_PROMPT = b"view: "
PAGE_BREAK = b"Press a key to continue"

# What this run measured, for --json.
FIGURES = []


def fail(message):
    print("pager_vs_floor: " + message, file=sys.stderr)
    sys.exit(2)


def report(what, ours, theirs, unit, against, goal, name):
    FIGURES.append(figures.figure(name, ours, unit, goal, floor=theirs, against=against))
    ratio = ours / theirs if theirs > 0 else float("inf")
    print("%-40s %9.3f %s vs %9.3f %s %-18s %5.2f x  goal <= %.2f x  %s"
          % (what, ours, unit, theirs, unit, against, ratio, goal,
             "met" if ratio <= goal else "NOT MET"))
    sys.stdout.flush()
    return ratio


def write_call_files(work, tool, users):
    with open(os.path.join(work, "DORINFO1.DEF"), "wb") as handle:
        handle.write(b"".join(line + b"\r\n" for line in DROP_FILE))
    subprocess.run([tool, "-n", str(users), "-o", os.path.join(work, "SUSERS.BBS")], check=True,
                   stdout=subprocess.DEVNULL)


def door_env(console=None):
    env = dict(os.environ)
    for name in ("NOVRA_CONSOLE", "NOVRA_TRACE", "NOVRA_CHARSET", "NOVRA_USER_BASE"):
        env.pop(name, None)
    if console:
        env["NOVRA_CONSOLE"] = console
    return env


class Receiver:
    """Everything the far end of the caller's line receives, in a thread."""

    def __init__(self, fd):
        self.fd = fd
        self.received = bytearray()
        self.lock = threading.Condition()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                chunk = b""
            with self.lock:
                if chunk:
                    self.received.extend(chunk)
                else:
                    self.closed = True
                self.lock.notify_all()
            if not chunk:
                return

    closed = False

    def await_bytes(self, predicate, what, timeout=120):
        deadline = time.monotonic() + timeout
        with self.lock:
            while not predicate(self.received):
                if self.closed or time.monotonic() > deadline:
                    fail("the line did not show %s" % what)
                self.lock.wait(0.5)
            return len(self.received)

    def await_text(self, text, after):
        found = []

        def seen(received):
            at = received.find(text, after)
            if at >= 0:
                found.append(at + len(text))
            return at >= 0
        self.await_bytes(seen, repr(text))
        return found[0]

    def wait_closed(self, timeout=60):
        self.thread.join(timeout)


def connection_pair(wire):
    """(the door's end, the caller's end) of a fresh connection."""
    if wire == "unix":
        return socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    caller = socket.create_connection(listener.getsockname(), timeout=10)
    door, _ = listener.accept()
    listener.close()
    caller.settimeout(None)
    caller.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return door, caller


def spawn_in(argv, cwd, env, door_end):
    """posix_spawn has no working directory: the child changes to it."""
    fd = door_end.fileno()
    return subprocess.Popen(argv, cwd=cwd, env=env, stdin=fd, stdout=fd,
                            stderr=subprocess.DEVNULL, close_fds=True)


def cpu_of(process):
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = status
    if status != 0:
        fail("%s ended with status %d" % (process.args[0], status))
    return usage.ru_utime + usage.ru_stime


def door_call(binary, work, wire, rounds):
    """One call through the month listings; gives (CPU seconds, pages, keys),
    each page being what the line received before the key after it."""
    door_end, caller = connection_pair(wire)
    process = spawn_in([binary, os.path.join(work, "DORINFO1.DEF")], work, door_env(), door_end)
    door_end.close()
    line = Receiver(caller.fileno())
    pages, keys = [], []
    mark = 0

    def key(text, upto):
        nonlocal mark
        pages.append(bytes(line.received[mark:upto]))
        keys.append(text)
        mark = upto
        caller.sendall(text)

    def through_pages(at):
        """A space at each page break, up to the menu."""
        while True:
            found = []

            def next_stop(received):
                stops = [(received.find(t, at), t) for t in (PAGE_BREAK, MENU)]
                stops = [stop for stop in stops if stop[0] >= 0]
                if stops:
                    found.append(min(stops))
                return bool(stops)
            line.await_bytes(next_stop, "a page break or the menu")
            stop, text = found[0]
            at = stop + len(text)
            if text == MENU:
                return at
            key(b" ", at)

    at = through_pages(0)
    for _ in range(rounds):
        for month in range(1, 13):
            key(b"V", at)
            at = line.await_text(MONTH_PROMPT, at)
            # The month's digits are echoed as they come: each is a page.
            for digit in b"%d" % month:
                key(bytes([digit]), at)
                at = line.await_text(bytes([digit]), at)
            key(b"\r", at)
            at = through_pages(at)
    key(b"Q", at)
    cpu = cpu_of(process)
    line.wait_closed()
    pages.append(bytes(line.received[mark:]))
    caller.close()
    return cpu, pages, keys


def floor_call(floor, pages_file, pages, keys, wire):
    door_end, caller = connection_pair(wire)
    process = spawn_in([floor, pages_file], None, door_env(), door_end)
    door_end.close()
    line = Receiver(caller.fileno())
    total = 0
    for page, text in zip(pages, keys):
        total += len(page)
        line.await_bytes(lambda received, want=total: len(received) >= want, "the floor's page")
        caller.sendall(text)
    cpu = cpu_of(process)
    line.wait_closed()
    caller.close()
    return cpu


def measure_cpu(binary, floor, tool, scratch, runs, rounds):
    work = tempfile.mkdtemp(dir=scratch)
    # Enough users for every month's listing to fill its pages, few enough
    # that reading them is not what is measured.
    write_call_files(work, tool, 2000)
    time.sleep(2.5)  # a base written a moment ago is read again for every screen
    for wire, label in (("tcp", "TCP + telnet"), ("unix", "Unix socket")):
        _, pages, keys = door_call(binary, work, wire, rounds)
        sent = sum(len(page) for page in pages)
        pages_file = os.path.join(work, "pages-" + wire)
        with open(pages_file, "wb") as handle:
            for page in pages:
                handle.write(struct.pack("<I", len(page)) + page)
        floor_call(floor, pages_file, pages, keys, wire)  # the caches, once
        ours, theirs = [], []
        for _ in range(runs):
            cpu, again, _ = door_call(binary, work, wire, rounds)
            if sum(len(page) for page in again) != sent:
                fail("the door sent %d bytes, then %d" % (sent, sum(len(p) for p in again)))
            ours.append(cpu)
            theirs.append(floor_call(floor, pages_file, pages, keys, wire))
        mb = sent / 1e6
        report("CPU per MB, %s, %.2f MB" % (label, mb),
               statistics.median(ours) / mb * 1e3, statistics.median(theirs) / mb * 1e3,
               "ms", "pager_floor", 1.15, "cpu_per_mb_" + wire)
    shutil.rmtree(work)


def strace_lines(argv, cwd, env, drive):
    """Runs argv under strace with standard input and output on a pipe pair
    driven by drive(send, receiver); gives the trace's lines."""
    log = os.path.join(cwd, "strace.log")
    process = subprocess.Popen(["strace", "-qq", "-o", log, "-e", "signal=none"] + argv, cwd=cwd,
                               env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    line = Receiver(process.stdout.fileno())

    def send(data):
        process.stdin.write(data)
        process.stdin.flush()
    drive(send, line)
    process.stdin.close()  # the caller hangs up: the door ends
    process.wait(timeout=60)
    line.wait_closed()
    with open(log) as handle:
        return handle.read().splitlines()


def key_turns(lines, keys):
    """The system calls of each key's turn: from the wait the key ended to the
    next wait (a poll with a timeout that is not zero)."""
    waits = [k for k, text in enumerate(lines)
             if text.startswith("poll(") and not re.search(r",\s*0\)\s+=", text)]
    turns = []
    for k, text in enumerate(lines):
        if not text.startswith("read(0, "):
            continue
        if not any(text.startswith('read(0, "%s"' % key) for key in keys):
            continue
        start = max((w for w in waits if w < k), default=None)
        end = min((w for w in waits if w > k), default=len(lines))
        if start is not None:
            turns.append(lines[start:end])
    return turns


def console_poll_run(turn, console_fd):
    """The longest run of zero-timeout polls of the console in a row."""
    longest = run = 0
    pattern = re.compile(r"poll\(\[\{fd=%d, events=POLLIN\}\], 1, 0\)" % console_fd)
    for text in turn:
        run = run + 1 if pattern.match(text) else 0
        longest = max(longest, run)
    return longest


def measure_keys(binary, tool, scratch, count):
    if shutil.which("strace") is None:
        fail("strace is needed (scripts/install-deps.sh)")
    work = tempfile.mkdtemp(dir=scratch)
    write_call_files(work, tool, 200)
    time.sleep(2.5)
    for screen in (True, False):
        master = slave = None
        console = None
        if screen:
            master, slave = os.openpty()
            console = os.ttyname(slave)
            drain = threading.Thread(target=lambda: _drain(master), daemon=True)
            drain.start()

        def drive(send, line):
            at = line.await_text(MENU, 0)
            send(b"V")
            at = line.await_text(MONTH_PROMPT, at)
            time.sleep(0.3)
            for k in range(count):
                typed = b"1" if k % 2 == 0 else b"\x08"
                send(typed)
                echo = b"1" if k % 2 == 0 else b"\x08 \x08"
                at = line.await_text(echo, at)
                time.sleep(0.05)

        lines = strace_lines([binary, "DORINFO1.DEF"], work, door_env(console), drive)
        console_fd = None
        if console:
            for text in lines:
                opened = re.match(r'openat\(.*"%s".*\)\s+=\s+(\d+)' % re.escape(console), text)
                if opened:
                    console_fd = int(opened.group(1))
        turns = key_turns(lines, ("1", "\\10", "\\b"))
        if len(turns) < count:
            fail("strace saw %d of the %d keys" % (len(turns), count))
        calls = statistics.median(len(turn) for turn in turns)
        polls = max(console_poll_run(turn, console_fd) for turn in turns) if console_fd else 0
        goal = 6 if screen else 4
        FIGURES.append(figures.figure("key_calls_" + ("screen" if screen else "headless"), calls,
                                      "calls", goal, "value"))
        print("%-40s %5.1f system calls (most %d) goal <= %d  %s"
              % ("echoed key, %s" % ("sysop's screen" if screen else "no sysop's screen"), calls,
                 max(len(turn) for turn in turns), goal, "met" if calls <= goal else "NOT MET"))
        if screen:
            print("%-40s %5d zero-timeout polls of the console in a row" % ("", polls))
        for text in turns[len(turns) // 2]:
            print("    " + text[:110])
        sys.stdout.flush()
        if screen:
            os.close(slave)
            os.close(master)
    shutil.rmtree(work)


def _drain(fd):
    try:
        while os.read(fd, 65536):
            pass
    except OSError:
        pass


def first_byte_seconds(argv, cwd):
    """From the spawn to the first bytes on the caller's line, in cwd."""
    here = os.getcwd()
    os.chdir(cwd)
    try:
        return call_vs_cat.first_bytes(argv, door_env())
    finally:
        os.chdir(here)


def true_seconds():
    return call_vs_cat.true_seconds()


def start_trace(binary, work):
    """What the door's start does before its first byte, from one traced run."""
    log = os.path.join(work, "start.log")
    process = subprocess.Popen(["strace", "-qq", "-o", log, "-e", "signal=none", binary,
                                os.path.join(work, "DORINFO1.DEF")], cwd=work, env=door_env(),
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    process.stdout.read(1)
    process.terminate()
    process.stdin.close()
    process.stdout.read()
    process.wait(timeout=30)
    with open(log) as handle:
        lines = handle.read().splitlines()
    first = next((k for k, text in enumerate(lines) if re.match(r"write(v)?\(1,", text)),
                 len(lines))
    before = lines[:first]
    actions = sum(1 for text in before if text.startswith("rt_sigaction("))
    libm = any("libm.so" in text and not text.endswith("ENOENT (No such file or directory)")
               for text in before)
    listed = sum(1 for text in before if text.startswith("getdents64("))
    print("%-40s %d system calls, %d signal actions, libm %s, %d folder reads"
          % ("start up to the first byte", len(before), actions,
             "loaded" if libm else "not loaded", listed))


def measure_start(binary, floor, tool, scratch, runs):
    work = tempfile.mkdtemp(dir=scratch)
    write_call_files(work, tool, 10000)
    argv = [binary, os.path.join(work, "DORINFO1.DEF")]
    _, first = first_byte_seconds(argv, work)
    if not first:
        fail("the door sent nothing")
    floor_argv = [floor, first.split(b"\0")[0].decode("latin-1")]
    ours, trues, floors = [], [], []
    first_byte_seconds(argv, work)
    true_seconds()
    for _ in range(max(runs, 40)):
        ours.append(first_byte_seconds(argv, work)[0])
        trues.append(true_seconds())
        floors.append(first_byte_seconds(floor_argv, work)[0])
    ours, trues, floors = (statistics.median(x) * 1e3 for x in (ours, trues, floors))
    report("exec to first byte, 10000 users", ours, trues, "ms", "/bin/true", 1.2, "start")
    report("static C floor, the same bytes", floors, trues, "ms", "/bin/true", 1.2,
           "start_floor")
    if shutil.which("strace"):
        start_trace(binary, work)
    shutil.rmtree(work)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--rounds", type=int, default=4, help="times through the twelve months")
    parser.add_argument("--keys", type=int, default=20)
    parser.add_argument("--only", choices=("cpu", "keys", "start"))
    parser.add_argument("--smoke", action="store_true", help="each part once, small")
    parser.add_argument("--json", action="store_true",
                        help="then the figures on one line, for bench/floors.py")
    args = parser.parse_args()
    if args.smoke:
        args.runs, args.rounds, args.keys = 1, 1, 4
    build = os.path.abspath(args.build_dir)
    programs = {name: os.path.join(build, name)
                for name in ("novra", "make-user-base", "pager_floor", "start_floor")}
    for path in programs.values():
        if not os.access(path, os.X_OK):
            fail("no program at " + path)
    scratch = tempfile.mkdtemp(prefix="novra-pager-", dir="/tmp")
    try:
        if args.only in (None, "cpu"):
            measure_cpu(programs["novra"], programs["pager_floor"], programs["make-user-base"],
                        scratch, args.runs, args.rounds)
        if args.only in (None, "keys"):
            measure_keys(programs["novra"], programs["make-user-base"], scratch, args.keys)
        if args.only in (None, "start"):
            measure_start(programs["novra"], programs["start_floor"],
                          programs["make-user-base"], scratch, 5 if args.smoke else args.runs)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if args.json:
        figures.emit(FIGURES)


if __name__ == "__main__":
    main()
