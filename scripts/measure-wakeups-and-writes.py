#!/usr/bin/env python3
"""How often the real door wakes while it waits, and how many writes one call
costs.

    scripts/measure-wakeups-and-writes.py [--build-dir build] [--span 60] [--only idle|call]

Wake-ups: the door waits at its menu in local mode, headless and then with a
sysop's terminal (a tmux pane named by NOVRA_CONSOLE); every time it blocks
and wakes again is one voluntary context switch of its only thread, read from
/proc over the span, and the CPU it uses meanwhile is read from the same place.

Writes: one call on a pipe pair with an ANSI caller and a sysop's terminal:
this month's listing of 130 entries with its 3 page breaks, a key for each,
then Q. strace counts the write system calls to the caller and to the
terminal, and how many of the caller's carry 4 bytes or less.

Key: the same call without a sysop's screen, at the month prompt after V:
strace counts the system calls from the wait that a typed digit ends to the
next wait, the digit's echo included (goal: at most 4, one wait, one read,
one look at the line's hang-up, one write).
"""

import argparse
import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

RECORD_SIZE = 684


def fail(message):
    print("measure-wakeups-and-writes: " + message, file=sys.stderr)
    sys.exit(2)


class Pane:
    """A tmux pane that only sleeps: its terminal serves as the sysop's."""

    def __init__(self):
        if shutil.which("tmux") is None:
            fail("tmux is needed (scripts/install-deps.sh)")
        self.socket = "novra-measure-%d" % os.getpid()
        self._tmux("new-session", "-d", "-x", "80", "-y", "25", "exec sleep 3600")
        self.tty = self._tmux("display-message", "-p", "#{pane_tty}").strip()

    def _tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), check=True,
                              capture_output=True, text=True, timeout=10).stdout

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True,
                       timeout=10)


def proc_figures(pid):
    """Voluntary context switches and nanoseconds spent on a CPU (schedstat:
    finer than the clock ticks of /proc/<pid>/stat)."""
    with open("/proc/%d/status" % pid) as handle:
        switches = int(re.search(r"^voluntary_ctxt_switches:\s+(\d+)", handle.read(),
                                 re.M).group(1))
    with open("/proc/%d/schedstat" % pid) as handle:
        cpu_ns = int(handle.read().split()[0])
    return switches, cpu_ns


def measure_idle(binary, tool, span, console_tty):
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([tool, "-n", "200", "-o", os.path.join(work, "SUSERS.BBS")],
                       check=True, stdout=subprocess.DEVNULL, timeout=30)
        env = dict(os.environ)
        env.pop("NOVRA_CONSOLE", None)
        if console_tty:
            env["NOVRA_CONSOLE"] = console_tty
        door = subprocess.Popen([binary], cwd=work, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        try:
            time.sleep(2)  # the listing is shown; the door waits at its menu
            if door.poll() is not None:
                fail("the door ended before it was measured")
            start_switches, start_ns = proc_figures(door.pid)
            started = time.monotonic()
            time.sleep(span)
            end_switches, end_ns = proc_figures(door.pid)
            wall = time.monotonic() - started
        finally:
            door.terminate()
            door.wait(timeout=10)
    per_minute = (end_switches - start_switches) * 60.0 / wall
    share = 100.0 * (end_ns - start_ns) / 1e9 / wall
    print("idle %-9s %7.1f wake-ups a minute, %.4f%% of one core (%.0f s)"
          % ("headless" if not console_tty else "display", per_minute, share, wall))


def user_base(month):
    """130 users born this month, spread over its days, and 70 born in other
    months."""
    records = []
    for k in range(200):
        m = month if k < 130 else (month % 12) + 1
        name = ("USER NUMBER %03d" % k).encode()
        birth = ("%02d-%02d-%02d" % (m, k % 28 + 1, 40 + k % 50)).encode()
        record = bytes([len(name)]) + name.ljust(36, b" ") + birth
        records.append(record.ljust(RECORD_SIZE, b"\0"))
    return b"".join(records)


def write_call_files(work):
    """The user base and an ANSI caller's drop file of a measured call."""
    with open(os.path.join(work, "SUSERS.BBS"), "wb") as handle:
        handle.write(user_base(datetime.date.today().month))
    drop = [b"MEASURE BBS", b"JOHN", b"DOE", b"COM1", b"115200 BAUD,N,8,1", b"0", b"ANN",
            b"LEE", b"NOWHERE", b"1", b"10", b"30"]
    with open(os.path.join(work, "DORINFO1.DEF"), "wb") as handle:
        handle.write(b"".join(line + b"\r\n" for line in drop))


def measure_call(binary, console_tty):
    if shutil.which("strace") is None:
        fail("strace is needed (scripts/install-deps.sh)")
    with tempfile.TemporaryDirectory() as work:
        write_call_files(work)
        log = os.path.join(work, "strace.log")
        env = dict(os.environ, NOVRA_CONSOLE=console_tty)
        door = subprocess.Popen(
            ["strace", "-f", "-qq", "-o", log, "-e", "trace=openat,write,writev,sendto,sendmsg",
             "-e", "signal=none", binary, "DORINFO1.DEF"],
            cwd=work, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL)
        received = bytearray()
        lock = threading.Condition()

        def reader():
            while True:
                chunk = os.read(door.stdout.fileno(), 65536)
                with lock:
                    if not chunk:
                        lock.notify_all()
                        return
                    received.extend(chunk)
                    lock.notify_all()

        thread = threading.Thread(target=reader, daemon=True)
        thread.start()

        def await_text(text, after):
            deadline = time.monotonic() + 30
            with lock:
                while True:
                    at = received.find(text, after)
                    if at >= 0:
                        return at + len(text)
                    if time.monotonic() > deadline:
                        fail("the call did not show %r" % text)
                    lock.wait(0.5)

        at = 0
        for _ in range(3):
            at = await_text(b"Press a key to continue", at)
            door.stdin.write(b" ")
            door.stdin.flush()
        at = await_text(b"(V/S/Q)? ", at)
        door.stdin.write(b"Q")
        door.stdin.flush()
        door.wait(timeout=30)
        thread.join(timeout=5)
        with open(log) as handle:
            lines = handle.read().splitlines()
    terminal_fds = set()
    caller = terminal = small = 0
    for line in lines:
        opened = re.search(r'openat\(.*"%s".*\)\s+=\s+(\d+)' % re.escape(console_tty), line)
        if opened:
            terminal_fds.add(int(opened.group(1)))
            continue
        call = re.search(r"(write|writev|sendto|sendmsg)\((\d+),.*\)\s+=\s+(-?\d+)", line)
        if not call:
            continue
        fd, result = int(call.group(2)), int(call.group(3))
        if fd == 1:
            caller += 1
            if 0 <= result <= 4:
                small += 1
        elif fd in terminal_fds:
            terminal += 1
    print("one call: %d writes to the caller (%d of 4 bytes or less), %d to the sysop's terminal"
          % (caller, small, terminal))


def measure_key(binary):
    if shutil.which("strace") is None:
        fail("strace is needed (scripts/install-deps.sh)")
    with tempfile.TemporaryDirectory() as work:
        write_call_files(work)
        log = os.path.join(work, "strace.log")
        env = dict(os.environ)
        env.pop("NOVRA_CONSOLE", None)
        door = subprocess.Popen(["strace", "-qq", "-o", log, "-e", "signal=none", binary,
                                 "DORINFO1.DEF"], cwd=work, env=env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        received = bytearray()

        def reader():
            while True:
                chunk = os.read(door.stdout.fileno(), 65536)
                if not chunk:
                    return
                received.extend(chunk)

        threading.Thread(target=reader, daemon=True).start()

        def await_text(text):
            deadline = time.monotonic() + 30
            while text not in received:
                if time.monotonic() > deadline:
                    fail("the call did not show %r" % text)
                time.sleep(0.05)

        for _ in range(3):
            await_text(b"Press a key to continue")
            received.clear()
            door.stdin.write(b" ")
            door.stdin.flush()
        await_text(b"(V/S/Q)? ")
        door.stdin.write(b"V")
        door.stdin.flush()
        await_text(b"view: ")
        time.sleep(0.5)
        received.clear()
        door.stdin.write(b"1")
        door.stdin.flush()
        await_text(b"1")
        time.sleep(0.5)
        door.stdin.close()  # the caller hangs up: the door ends
        door.wait(timeout=30)
        with open(log) as handle:
            lines = handle.read().splitlines()
    waits = [k for k, line in enumerate(lines)
             if line.startswith("poll(") and not re.search(r",\s*0\)\s+=", line)]
    read_at = next((k for k, line in enumerate(lines) if line.startswith('read(0, "1"')), None)
    if read_at is None:
        fail("strace saw no read of the key")
    start = max(k for k in waits if k < read_at)
    end = min((k for k in waits if k > read_at), default=len(lines))
    calls = end - start
    print("one key echoed at the month prompt: %d system calls (goal: at most 4) %s"
          % (calls, "met" if calls <= 4 else "NOT MET"))
    for line in lines[start:end]:
        print("    " + line[:100])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--span", type=float, default=60.0,
                        help="seconds of each idle measurement (at least 10)")
    parser.add_argument("--only", choices=("idle", "call", "key"), help="one of the measurements")
    args = parser.parse_args()
    if args.span < 10:
        fail("measure over at least ten seconds")
    binary = os.path.join(os.path.abspath(args.build_dir), "novra")
    tool = os.path.join(os.path.abspath(args.build_dir), "make-user-base")
    for path in (binary, tool):
        if not os.access(path, os.X_OK):
            fail("no program at " + path)
    if args.only in (None, "key"):
        measure_key(binary)
    if args.only == "key":
        return
    pane = Pane()
    try:
        if args.only != "idle":
            measure_call(binary, pane.tty)
        if args.only != "call":
            measure_idle(binary, tool, args.span, None)
            measure_idle(binary, tool, args.span, pane.tty)
    finally:
        pane.close()


if __name__ == "__main__":
    main()
