#!/usr/bin/env python3
"""What idle doors cost the machine's memory, for each kind of user base.

For each kind, writes a base of 10,000 users (or $USERS) with
build/make-user-base, starts 100 doors (or DOORS) on pipe pairs over it,
takes each caller through the first screens to the menu and leaves it
there. Then reads each door's /proc/PID/smaps_rollup and status: its
proportional share (PSS: the shared pages split among the doors that map
them), its private pages, and its peak resident size (VmHWM).

    python3 bench/idle_doors_memory.py [BUILD_DIR] [DOORS] [--json]

Prints per kind the mean PSS and private memory of a door against the goal
of 0.5 MiB PSS, and the largest peak; ENiGMA's peak should lie within 1 MiB
of the other kinds' largest. Then where a door's private pages lie, from
/proc/PID/smaps: the heap, the stack, the program's own relocated data and
variables, the shared libraries' (libc, the loader, ...), and other
anonymous mappings (a library's variables past its file, thread stacks).
--json adds one line of the figures for bench/floors.py.
"""

import os
import select
import subprocess
import sys
import tempfile
import time

import figures

DROP = [b"BENCH BBS", b"JOHN", b"DOE", b"COM1", b"38400 BAUD,N,8,1", b"0", b"JANE",
        b"SMITH", b"SPRINGFIELD, USA", b"1", b"100", b"45"]

# make-user-base's kind and the name its host gives the base.
KINDS = [("susers", "SUSERS.BBS"), ("synchronet", "user.tab"), ("synchronet-dat", "user.dat"),
         ("wwiv", "user.lst"), ("mystic", "users.dat"), ("enigma", "user.sqlite3")]

PSS_GOAL_KIB = 512
ENIGMA_PEAK_MARGIN_KIB = 1024


def rollup(pid):
    """PSS and private memory, in KiB."""
    fields = {}
    with open("/proc/%d/smaps_rollup" % pid) as smaps:
        for line in smaps:
            parts = line.split()
            if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
                fields[parts[0][:-1]] = int(parts[1])
    return fields.get("Pss", 0), fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0)


PLACES = ("heap", "stack", "program", "libraries", "anonymous")


def private_by_place(pid, program):
    """Private KiB per place of the door's mappings."""
    places = dict.fromkeys(PLACES, 0)
    place = None
    with open("/proc/%d/smaps" % pid) as smaps:
        for line in smaps:
            parts = line.split()
            if not parts[0].endswith(":"):
                # A mapping's first line: range, rights, offset, device, inode, name.
                name = parts[5] if len(parts) > 5 else ""
                if name == "[heap]":
                    place = "heap"
                elif name == "[stack]":
                    place = "stack"
                elif name == program:
                    place = "program"
                elif name.startswith("/"):
                    place = "libraries"
                else:
                    place = "anonymous"
            elif parts[0] in ("Private_Clean:", "Private_Dirty:"):
                places[place] += int(parts[1])
    return places


def peak_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def start_doors(novra, directory, base, count):
    env = dict(os.environ, NOVRA_USER_BASE=base)
    env.pop("NOVRA_CONSOLE", None)
    return [subprocess.Popen([novra, "DORINFO1.DEF"], cwd=directory, env=env,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL) for _ in range(count)]


def bring_to_the_menu(doors, timeout=120.0):
    """Presses a key at each page break until every door asks at its menu."""
    seen = {door.stdout.fileno(): b"" for door in doors}
    waiting = {door.stdout.fileno(): door for door in doors}
    deadline = time.monotonic() + timeout
    while waiting and time.monotonic() < deadline:
        ready, _, _ = select.select(list(waiting), [], [], 0.5)
        for fd in ready:
            chunk = os.read(fd, 65536)
            if not chunk:
                del waiting[fd]
                continue
            seen[fd] = (seen[fd] + chunk)[-64:]
            if b"(V/S/Q)? " in seen[fd]:
                del waiting[fd]
            elif b"continue" in seen[fd]:
                seen[fd] = b""
                waiting[fd].stdin.write(b" ")
                waiting[fd].stdin.flush()
    if waiting:
        raise TimeoutError("%d doors never reached the menu" % len(waiting))


def main():
    as_json = "--json" in sys.argv
    args = [arg for arg in sys.argv[1:] if arg != "--json"]
    build = args[0] if len(args) > 0 else "build"
    count = int(args[1]) if len(args) > 1 else int(os.environ.get("DOORS", "100"))
    measured = []
    users = os.environ.get("USERS", "10000")
    novra = os.path.abspath(os.path.join(build, "novra"))
    peaks = {}
    where = {}
    print("%-15s %5s %12s %14s %12s" % ("kind", "doors", "PSS/door", "private/door", "peak RSS"))
    for kind, name in KINDS:
        with tempfile.TemporaryDirectory() as directory:
            base = os.path.join(directory, name)
            subprocess.run([os.path.join(build, "make-user-base"), "-k", kind, "-n", users,
                            "-o", base], check=True, stdout=subprocess.DEVNULL)
            with open(os.path.join(directory, "DORINFO1.DEF"), "wb") as handle:
                handle.write(b"".join(line + b"\r\n" for line in DROP))
            doors = start_doors(novra, directory, base, count)
            try:
                bring_to_the_menu(doors)
                time.sleep(0.5)
                shares = [rollup(door.pid) for door in doors]
                places = [private_by_place(door.pid, os.path.realpath(novra)) for door in doors]
                peak = max(peak_kib(door.pid) for door in doors)
            finally:
                for door in doors:
                    door.kill()
                    door.wait()
            pss = sum(share[0] for share in shares) / len(shares)
            private = sum(share[1] for share in shares) / len(shares)
            peaks[kind] = peak
            where[kind] = {place: sum(p[place] for p in places) / len(places) for place in PLACES}
            measured.append(figures.figure("pss_" + kind, pss, "KiB", PSS_GOAL_KIB, "value"))
            # No door's private pages may pass the goal its share must meet.
            measured.append(figures.figure("private_" + kind, private, "KiB", PSS_GOAL_KIB,
                                           "value"))
            print("%-15s %5d %8.0f KiB %10.0f KiB %8d KiB   PSS %s the goal of %d KiB"
                  % (kind, count, pss, private, peak, "within" if pss <= PSS_GOAL_KIB else "OVER",
                     PSS_GOAL_KIB))
    others = max(peak for kind, peak in peaks.items() if kind != "enigma")
    over = peaks["enigma"] - others
    measured.append(figures.figure("peak_enigma", peaks["enigma"], "KiB", ENIGMA_PEAK_MARGIN_KIB,
                                   "above", floor=others, against="the others' largest"))
    print("ENiGMA's peak is %d KiB above the others' largest (goal: within %d KiB): %s"
          % (over, ENIGMA_PEAK_MARGIN_KIB, "met" if over <= ENIGMA_PEAK_MARGIN_KIB else "not met"))
    print()
    print("Private memory per door by where it lies (KiB):")
    print("%-15s" % "kind" + "".join(" %10s" % place for place in PLACES))
    for kind, _ in KINDS:
        print("%-15s" % kind + "".join(" %10.0f" % where[kind][place] for place in PLACES))
    if as_json:
        figures.emit(measured)
    return 0


if __name__ == "__main__":
    sys.exit(main())
