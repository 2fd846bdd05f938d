"""The end of a call on a UTF-8 caller's terminal with xterm's black on
white, pyte playing the terminal: every ending with the line still up (the
caller's Q, the sysop's Alt-X and Alt-H, the error trap, the time limit and
the inactivity limit) gives the terminal its own colours back before the
line closes, so that what the host shows next is readable. The calls run
side by side.

The time limit (a call of one minute) and the inactivity limit (two
minutes, with its warning half a minute before) are reached on a fast
clock: the real door binary runs with build/fast_clock.so preloaded, which
makes every clock it reads run FAST_CLOCK_FACTOR times faster from its
start and every wait it asks for that many times shorter. Nothing in the
door knows of it. Those calls must end well before their limits would come
on the real clock, so a door without the preload fails here instead of
waiting; the other endings run on the real clock.

Run with Debian's python3 (/usr/bin/python3), where python3-pyte lives.
"""

import os
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller_charset_test import prepare, sysop_pane  # noqa: E402
from e2e_support import (MENU_LINE, check, check_fast_clock, fast_clock, need_command,  # noqa: E402
                         run_tests, wait_rows, write_drop_file)
from telnet_support import DROP_FILE, DoorOnTcp, exit_unless_pyte  # noqa: E402


# Every ending with the line still up: how many times faster the door's
# clock runs, how many real seconds the call may take (for the last two well
# under their limits on the real clock), and what the caller must read, in
# order, before the line closes.
IDLE_WARNING = b"**** Warning - User inactivity timeout in 30 seconds."
IDLE_HANG_UP = b"**** User inactivity timeout, Hanging Up..."
ENDINGS = [("Q", 1, 20, []), ("Alt-X", 1, 20, []), ("Alt-H", 1, 20, []),
           ("the error trap", 1, 20, []),
           ("the time limit", 12, 20, []),
           ("inactivity", 30, 20, [IDLE_WARNING, IDLE_HANG_UP])]


def check_in_order(ending, data, texts):
    at = 0
    for text in texts:
        found = data.find(text, at)
        check(found >= 0, "%s: the caller did not read %r (after byte %d)" % (ending, text, at))
        at = found + len(text)

def one_ending(ending, factor, seconds, texts):
    """A UTF-8 caller on a black-on-white terminal to the end of the call:
    the terminal is left in its own colours, so that what the host shows
    next is readable."""
    with tempfile.TemporaryDirectory() as directory, sysop_pane() as sysop:
        prepare(directory)
        if ending == "the time limit":
            write_drop_file(os.path.join(directory, "DORINFO1.DEF"), DROP_FILE[:11] + [b"1"])
        clock = fast_clock(factor)
        with DoorOnTcp(directory, ["DORINFO1.DEF"], sysop.tty(),
                       dict(clock, NOVRA_CHARSET="utf-8"), "utf-8", True) as door:
            caller = door.caller
            caller.wait_screen(lambda r: check(r[22].rstrip() == MENU_LINE, "no menu"), 15,
                               "the menu (%s)" % ending)
            wait_rows(sysop.rows, lambda r: check(r[22].rstrip() == MENU_LINE, "no menu"), 5,
                      "the sysop's menu (%s)" % ending)
            check_fast_clock(ending, door.process.pid, clock)
            attrs = caller.screen.cursor.attrs
            check((attrs.fg, attrs.bg) != ("default", "default"),
                  "%s: the screens left the terminal's own colours in force: the test cannot "
                  "tell" % ending)
            if ending == "Q":
                caller.send(b"Q")
            elif ending == "Alt-X":
                sysop.send("M-x")
            elif ending == "Alt-H":
                sysop.send("M-h")
            elif ending == "the error trap":
                os.remove(os.path.join(directory, "SUSERS.BBS"))
                caller.send(b"x")
            deadline = time.monotonic() + seconds
            while not caller.closed and time.monotonic() < deadline:
                caller.pump(1)
            check(caller.closed, "%s: the door did not end the call in %d s" % (ending, seconds))
            check_in_order(ending, bytes(caller.data), texts)
            attrs = caller.screen.cursor.attrs
            check((attrs.fg, attrs.bg) == ("default", "default"),
                  "%s: the terminal is left in %s on %s, not its own colours"
                  % (ending, attrs.fg, attrs.bg))
            check(caller.data.endswith(b"\x1b[0m"), "%s: the last bytes were %r"
                  % (ending, bytes(caller.data[-24:])))
            check(door.process.wait(timeout=10) == 0, "%s: exit code %r"
                  % (ending, door.process.returncode))


def every_ending_gives_the_terminal_its_colours_back():
    """Each ending in a call of its own, all at once; every one leaves the
    light terminal in its own colours."""
    failures = []

    def run(*ending):
        try:
            one_ending(*ending)
        except Exception as failure:  # noqa: BLE001 - reported below, one line each
            failures.append(str(failure))

    threads = [threading.Thread(target=run, args=ending) for ending in ENDINGS]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    check(not failures, "\n".join(failures))


if __name__ == "__main__":
    exit_unless_pyte()
    need_command("tmux")
    sys.exit(run_tests([every_ending_gives_the_terminal_its_colours_back]))
