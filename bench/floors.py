#!/usr/bin/env python3
"""Every floor figure of the door in one run, side by side: each benchmark
that sets the door against its floor is run once, one after the other, and
their figures are printed in one table with the floor, the ratio, the goal
and whether it is met.

    python3 bench/floors.py [BUILD_DIR] [--full] [--runs N] [--only ITEM ...]
                            [--quiet] [--smoke]

BUILD_DIR (build by default) must hold the door and the benchmarks already
built; nothing is built here. The quick run (the default) takes a few
minutes: fewer runs and rounds, a shorter lock test, and 10^6 users for the
first screen's "Sorting" notice. --full uses each benchmark's own sizes
(10^7 users for the notice: a 6.8 GB file under /tmp). The idle doors are
100 of each kind in both: fewer would each carry a larger share of the
pages they share.
--runs sets the interleaved runs of every timed benchmark. --only runs some
items: locks, bases, write, pager, memory, call, sorting. --smoke runs a
part of each floor benchmark as small as it goes (about 10 s) and checks
only that each could give its figures.

Each benchmark's own report is shown as it runs (unless --quiet); the
figures come from the machine-readable line each prints with --json, or for
build/user_base_floor_bench from Google Benchmark's JSON file. The machine's
load average is printed before and after: only ratios from a quiet machine
mean much. The item is the numbered goal a figure answers; "—" marks the
figures kept from before (the whole call against cat, the first screen's
"Sorting" notice coming as soon for a large base as for a small one, within
1.5 x for the noise of a millisecond). The exit status is 1 when a figure
asked for could not be measured, whatever the goals.
"""

import argparse
import datetime
import json
import os
import subprocess
import sys
import tempfile
import time

import figures

HERE = os.path.dirname(os.path.abspath(__file__))

# Each row of the table: the item, the benchmark that measures it, the
# figure's name in that benchmark's output, what it is, and what its floor is.
ROWS = [
    ("1", "base_floors", "UserTabBesideUnrelatedLocks",
     "user.tab screen, another process holding 10,000 locks of an unrelated file",
     "the same screen with no locks"),
    ("1", "lock_wait", "host_worst_wait",
     "host's worst wait for a write lock of user.tab, doors reading it",
     "the host alone"),
    ("2", "base_floors", "Susers", "statistics pass, SUSERS.BBS", "read loop over the file"),
    ("2", "base_floors", "SynchronetTab", "statistics pass, user.tab", "read loop over the file"),
    ("2", "base_floors", "SynchronetDat", "statistics pass, user.dat", "read loop over the file"),
    ("2", "base_floors", "WwivUserLst", "statistics pass, user.lst", "read loop over the file"),
    ("2", "base_floors", "MysticUsersDat", "statistics pass, users.dat",
     "read loop over the file"),
    ("2", "base_floors", "Enigma", "statistics pass, ENiGMA, rows in user order",
     "two plain table scans"),
    ("2", "base_floors", "EnigmaShuffled", "statistics pass, ENiGMA, rows shuffled",
     "two plain table scans"),
    ("3", "base_floors", "CallAfterAHostsWrite",
     "three screens begun 0.1 s after a host's write", "the same on a settled base"),
    ("4", "pager", "cpu_per_mb_tcp", "CPU per MB sent, TCP + telnet", "pager_floor"),
    ("4", "pager", "cpu_per_mb_unix", "CPU per MB sent, Unix socket", "pager_floor"),
    ("4", "pager", "key_calls_screen", "system calls per echoed key, sysop's screen", ""),
    ("4", "pager", "key_calls_headless", "system calls per echoed key, no sysop's screen", ""),
    ("4", "pager", "start", "exec to the first byte, 10,000 users", "/bin/true"),
    ("4", "pager", "start_floor", "static C program writing the same first bytes",
     "/bin/true"),
]
ROWS += [("5", "memory", prefix + kind, "%s per idle door, %s" % (what, name), "")
         for kind, name in (("susers", "SUSERS.BBS"), ("synchronet", "user.tab"),
                            ("synchronet-dat", "user.dat"), ("wwiv", "user.lst"),
                            ("mystic", "users.dat"), ("enigma", "ENiGMA"))
         for prefix, what in (("pss_", "PSS"), ("private_", "private memory"))]
ROWS += [
    ("5", "memory", "peak_enigma", "ENiGMA's peak RSS", "the other kinds' largest"),
    ("—", "call", "start", "exec to the first byte, 10,000 users (call benchmark)", "/bin/true"),
    ("—", "call", "call_susers_1000000", "whole call, SUSERS.BBS, 10^6 users", "cat of the file"),
    ("—", "call", "call_synchronet-dat_1000000", "whole call, user.dat, 10^6 users",
     "cat of the file"),
    ("—", "call", "call_enigma_1000000", "whole call, ENiGMA, 10^6 users",
     "sqlite3 shell, the door's query"),
    ("—", "sorting", "notice", "\"Sorting\" notice on the first screen, largest base",
     "the same, smallest base"),
]
# The sorting benchmark's passes depend on the sizes asked for.
SORTING_PASS = "first-screen pass, SUSERS.BBS, %d users"

# Which benchmarks each --only item runs.
ITEMS = {"locks": ("base_floors", "lock_wait"), "bases": ("base_floors",),
         "write": ("base_floors",), "pager": ("pager",), "memory": ("memory",),
         "call": ("call",), "sorting": ("sorting",)}

# The Google Benchmark counters of each figure: the door's over the floor's,
# and the floor's milliseconds.
COUNTERS = {"UserTabBesideUnrelatedLocks": ("vs_no_locks", "no_locks_ms"),
            "CallAfterAHostsWrite": ("vs_settled", "settled_ms")}


# What --smoke measures: each benchmark's figures once, as small as it goes.
SMOKE = {
    "base_floors": ["--benchmark_filter=UserTabBesideUnrelatedLocks"],
    "lock_wait": ["2", "1"],
    "memory": ["2"],
    "pager": ["--smoke", "--only", "start"],
}
SMOKE_FIGURES = {("base_floors", "UserTabBesideUnrelatedLocks"), ("pager", "start"),
                 ("pager", "start_floor"), ("lock_wait", "host_worst_wait")}


def sizes(args):
    """Each benchmark's command-line arguments after the build folder, for
    those that run."""
    if args.smoke:
        return SMOKE
    full = args.full
    runs = args.runs or (5 if full else 3)
    return {
        "lock_wait": ["50", "10" if full else "4"],
        "memory": ["100"],
        "pager": ["--runs", str(runs), "--rounds", "4" if full else "1",
                  "--keys", "20" if full else "10"],
        "base_floors": [],
        "call": ["--runs", str(runs)],
        "sorting": ["--runs", str(runs), "--users", "10000",
                    "10000000" if full else "1000000"],
    }


def run(argv, quiet):
    """Runs a benchmark, showing its report as it comes; gives its output."""
    print("$ " + " ".join(argv), flush=True)
    process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    out = []
    for line in process.stdout:
        out.append(line)
        if not quiet and not line.startswith(figures.MARK):
            sys.stdout.write(line)
            sys.stdout.flush()
    status = process.wait()
    if status != 0:
        print("(ended with status %d)" % status, flush=True)
    return "".join(out)


def script(name, extra, quiet):
    return figures.parse(run([sys.executable, os.path.join(HERE, name), *extra, "--json"], quiet))


def base_floors(build, args):
    """The Google Benchmark floors, as figures."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        run([os.path.join(build, "user_base_floor_bench"),
             "--benchmark_min_time=%g" % (args.min_time or (2.0 if args.full else
                                                            0.01 if args.smoke else 0.3)),
             "--benchmark_out=" + out.name, "--benchmark_out_format=json"]
            + sizes(args)["base_floors"], args.quiet)
        try:
            with open(out.name) as handle:
                report = json.load(handle)
        except (OSError, ValueError):
            return []
    found = []
    for bench in report.get("benchmarks", []):
        name = bench["name"].split("/")[0]
        ratio, floor = COUNTERS.get(name, ("vs_floor", "floor_ms"))
        if ratio in bench and floor in bench:
            found.append(figures.figure(name, bench[ratio] * bench[floor], "ms", bench["goal"],
                                        floor=bench[floor]))
    return found


def measure(build, args):
    """Every asked benchmark's figures, by benchmark."""
    wanted = set()
    for item in args.only or ITEMS:
        wanted.update(ITEMS[item])
    extra = sizes(args)
    # Each script and whether it takes the build folder first or as an option.
    scripts = {"lock_wait": ("user_tab_lock_wait.py", [build]),
               "memory": ("idle_doors_memory.py", [build]),
               "pager": ("pager_vs_floor.py", ["--build-dir", build]),
               "call": ("call_vs_cat.py", ["--build-dir", build]),
               "sorting": ("sorting_first_screen.py", ["--build-dir", build])}
    measured = {}
    for bench in ("base_floors", "lock_wait", "pager", "memory", "call", "sorting"):
        if bench not in wanted or bench not in extra:
            continue
        if bench == "base_floors":
            measured[bench] = base_floors(build, args)
        else:
            name, argv = scripts[bench]
            measured[bench] = script(name, argv + extra[bench], args.quiet)
    return measured


def number(value, unit):
    if value is None:
        return "—"
    if value == int(value):
        return "%d %s" % (value, unit)
    digits = 0 if abs(value) >= 100 else 1 if abs(value) >= 10 else 2 if abs(value) >= 1 else 3
    return "%.*f %s" % (digits, value, unit)


def cells(item, label, floor_name, entry):
    """The table's cells for one figure."""
    if entry is None:
        return [item, label, "not measured", floor_name or "—", "—", "—", "—"]
    unit = entry["unit"]
    floor = "—"
    if entry.get("floor") is not None:
        floor = "%s: %s" % (floor_name or entry.get("against") or "floor",
                            number(entry["floor"], unit))
    value = figures.compared(entry)
    applies = entry["applies"]
    if applies == "ratio":
        # Three places: a ratio just over its goal must not read as equal.
        ratio = "—" if value is None else "%.3f ×" % value
        goal = "≤ %.2f ×" % entry["goal"] if entry["goal"] is not None else "—"
    elif applies == "above":
        ratio = "—" if value is None else "%+.0f %s" % (value, unit)
        goal = "≤ +%s" % number(entry["goal"], unit)
    else:
        ratio = "—"
        goal = "≤ %s" % number(entry["goal"], unit) if entry["goal"] is not None else "—"
    met = {True: "met", False: "NOT MET", None: "—"}[figures.met(entry)]
    return [item, label, number(entry["door"], unit), floor, ratio, goal, met]


def table(measured, smoke=False):
    """The table's rows, the head first."""
    rows = []
    for item, bench, name, label, floor_name in ROWS:
        if bench not in measured:
            continue
        if smoke and (bench, name) not in SMOKE_FIGURES and bench != "memory":
            continue
        found = {entry["name"]: entry for entry in measured[bench]}
        rows.append(cells(item, label, floor_name, found.get(name)))
        if bench == "sorting" and name == "notice":
            for entry in measured[bench]:
                if entry["name"].startswith("pass_"):
                    users = int(entry["name"][len("pass_"):])
                    rows.append(cells("—", SORTING_PASS % users, "cat of the file", entry))
    return [["item", "figure", "door", "floor", "ratio", "goal", "met"]] + rows


def markdown(rows):
    lines = ["| " + " | ".join(rows[0]) + " |", "|" + "---|" * len(rows[0])]
    lines += ["| " + " | ".join(row) + " |" for row in rows[1:]]
    return "\n".join(lines)


def load():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--full", action="store_true", help="each benchmark's own sizes")
    parser.add_argument("--runs", type=int, help="interleaved runs of each timed benchmark")
    parser.add_argument("--min-time", type=float,
                        help="seconds each Google Benchmark figure runs at least")
    parser.add_argument("--only", nargs="+", choices=sorted(ITEMS))
    parser.add_argument("--quiet", action="store_true", help="only the table")
    parser.add_argument("--smoke", action="store_true",
                        help="some figures of each benchmark, tiny, to see that all can run")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    for program in ("novra", "make-user-base", "user_base_floor_bench", "pager_floor",
                    "start_floor"):
        if not os.access(os.path.join(build, program), os.X_OK):
            sys.exit("floors: %s is not built in %s" % (program, build))
    started = time.monotonic()
    before = load()
    print("%s, %s, %s run, %s" % (datetime.datetime.now(datetime.timezone.utc)
                                  .strftime("%Y-%m-%d %H:%M UTC"), build,
                                  "full" if args.full else "quick", before), flush=True)
    measured = measure(build, args)
    print()
    rows = table(measured, args.smoke)
    print(markdown(rows))
    print()
    print("before: %s; after: %s; %.0f s" % (before, load(), time.monotonic() - started))
    # Whether every figure asked for was measured; the goals are the table's.
    return 0 if all(row[2] != "not measured" for row in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
