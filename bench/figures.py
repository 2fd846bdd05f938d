"""The figures a process-level benchmark measured, for bench/floors.py.

With --json a benchmark prints, after its own report, one line that starts
with MARK and holds its figures as JSON, each with the floor it was set
against and its goal. The goal applies to one of:

ratio   the door's figure over the floor's, at most the goal;
value   the door's figure itself, at most the goal (the floor, if any, is
        only shown beside it);
above   the door's figure less the floor's, at most the goal.

A figure without a goal (None) is shown for reference only.
"""

import json
import sys

MARK = "FIGURES "


def figure(name, door, unit, goal, applies="ratio", floor=None, against=""):
    return {"name": name, "door": door, "floor": floor, "unit": unit, "against": against,
            "goal": goal, "applies": applies}


def emit(figures, out=sys.stdout):
    out.write(MARK + json.dumps(figures) + "\n")
    out.flush()


def parse(text):
    """The figures of the last MARK line of a benchmark's output."""
    found = []
    for line in text.splitlines():
        if line.startswith(MARK):
            found = json.loads(line[len(MARK):])
    return found


def compared(entry):
    """The figure the goal applies to, or None when it could not be measured."""
    door, floor = entry["door"], entry.get("floor")
    if door is None:
        return None
    if entry["applies"] == "ratio":
        return door / floor if floor else None
    if entry["applies"] == "above":
        return door - floor if floor is not None else None
    return door


def met(entry):
    """True or False, or None when the figure has no goal."""
    if entry["goal"] is None:
        return None
    value = compared(entry)
    return value is not None and value <= entry["goal"]
