"""The end of a call on a UTF-8 caller's terminal with xterm's black on
white, pyte playing the terminal: every ending with the line still up (the
caller's Q, the sysop's Alt-X and Alt-H, the error trap, the time limit and
the inactivity limit) gives the terminal its own colours back before the
line closes, so that what the host shows next is readable. The last two
take a minute and two, so the calls run side by side.

Run with Debian's python3 (/usr/bin/python3), where python3-pyte lives.
"""

import os
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller_charset_test import prepare, sysop_pane  # noqa: E402
from e2e_support import MENU_LINE, check, need_command, run_tests, wait_rows, write_drop_file  # noqa: E402
from telnet_support import DROP_FILE, DoorOnTcp, exit_unless_pyte  # noqa: E402


# Every ending with the line still up, and how long it may take: the time
# limit of a call of one minute, the inactivity limit of two.
ENDINGS = [("Q", 20), ("Alt-X", 20), ("Alt-H", 20), ("the error trap", 20),
           ("the time limit", 100), ("inactivity", 160)]


def one_ending(ending, seconds):
    """A UTF-8 caller on a black-on-white terminal to the end of the call:
    the terminal is left in its own colours, so that what the host shows
    next is readable."""
    with tempfile.TemporaryDirectory() as directory, sysop_pane() as sysop:
        prepare(directory)
        if ending == "the time limit":
            write_drop_file(os.path.join(directory, "DORINFO1.DEF"), DROP_FILE[:11] + [b"1"])
        with DoorOnTcp(directory, ["DORINFO1.DEF"], sysop.tty(), {"NOVRA_CHARSET": "utf-8"},
                       "utf-8", True) as door:
            caller = door.caller
            caller.wait_screen(lambda r: check(r[22].rstrip() == MENU_LINE, "no menu"), 15,
                               "the menu (%s)" % ending)
            wait_rows(sysop.rows, lambda r: check(r[22].rstrip() == MENU_LINE, "no menu"), 5,
                      "the sysop's menu (%s)" % ending)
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
            attrs = caller.screen.cursor.attrs
            check((attrs.fg, attrs.bg) == ("default", "default"),
                  "%s: the terminal is left in %s on %s, not its own colours"
                  % (ending, attrs.fg, attrs.bg))
            check(caller.data.endswith(b"\x1b[0m"), "%s: the last bytes were %r"
                  % (ending, bytes(caller.data[-24:])))
            check(door.process.wait(timeout=10) == 0, "%s: exit code %r"
                  % (ending, door.process.returncode))


def every_ending_gives_the_terminal_its_colours_back():
    """Each ending in a call of its own, all at once (two of them take
    minutes); every one leaves the light terminal in its own colours."""
    failures = []

    def run(ending, seconds):
        try:
            one_ending(ending, seconds)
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
