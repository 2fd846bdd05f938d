#!/usr/bin/env bash
# Measures the CPU time the real door uses while it waits for a key in local
# mode: starts the binary with an empty command line in a scratch directory
# with a sample user base, lets it reach its menu, and reads utime + stime
# from /proc/<pid>/stat over a span.
#
#   scripts/measure-idle-cpu.sh [build-dir] [seconds]
#
# With NOVRA_MEASURE_TTY=1 the door runs inside tmux (a real sysop terminal
# with the display and keyboard); otherwise it runs headless (standard input
# not a terminal). Prints the share of one core in percent and exits non-zero
# when it is 1% or more.
set -euo pipefail

build_dir=${1:-build}
span=${2:-12}
binary=$(cd "$build_dir" && pwd)/novra
[ -x "$binary" ] || { echo "measure-idle-cpu: no binary at $binary" >&2; exit 2; }
if [ "$span" -lt 10 ]; then
  echo "measure-idle-cpu: measure over at least ten seconds" >&2
  exit 2
fi

work=$(mktemp -d)
# The door lists this month's birthdays and waits at its menu; without a user
# base it would end through the error trap instead.
tool=$(dirname "$binary")/make-user-base
if [ -x "$tool" ]; then
  "$tool" -n 200 -o "$work/SUSERS.BBS" >/dev/null
fi
session="novra-idle-$$"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
  if [ "${NOVRA_MEASURE_TTY:-0}" = 1 ]; then tmux kill-session -t "$session" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ "${NOVRA_MEASURE_TTY:-0}" = 1 ]; then
  tmux new-session -d -s "$session" -x 80 -y 25 "cd '$work' && exec '$binary'"
  for _ in $(seq 50); do
    pid=$(tmux list-panes -t "$session" -F '#{pane_pid}' 2>/dev/null || true)
    [ -n "$pid" ] && break
    sleep 0.1
  done
  mode="on a tmux terminal"
else
  (cd "$work" && exec setsid "$binary" </dev/null >/dev/null 2>"$work/stderr") &
  pid=$!
  mode="headless"
fi
[ -n "$pid" ] || { echo "measure-idle-cpu: the door did not start" >&2; exit 2; }

# utime + stime in clock ticks (fields 14 and 15; the name in field 2 may
# hold blanks, so count from the closing parenthesis).
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }

sleep 1  # let it open the door and reach its wait
kill -0 "$pid" 2>/dev/null || { echo "measure-idle-cpu: the door ended early" >&2; exit 2; }
hz=$(getconf CLK_TCK)
start_ticks=$(cpu_ticks "$pid")
start_ns=$(date +%s%N)
sleep "$span"
kill -0 "$pid" 2>/dev/null || { echo "measure-idle-cpu: the door ended while measured" >&2; exit 2; }
end_ticks=$(cpu_ticks "$pid")
end_ns=$(date +%s%N)

awk -v t="$((end_ticks - start_ticks))" -v hz="$hz" -v ns="$((end_ns - start_ns))" -v mode="$mode" '
  BEGIN {
    wall = ns / 1e9
    share = 100 * (t / hz) / wall
    printf "idle CPU %s: %.3f%% of one core (%d ticks of %d Hz over %.1f s)\n", mode, share, t, hz, wall
    exit (share < 1.0 ? 0 : 1)
  }'
