"""The real door in a real terminal: tmux runs `novra` in local mode on a
sample user base, and the test reads the pane as the sysop sees it, types at
it, and checks every way out gives the terminal back as it was."""

import os
import re
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (  # noqa: E402
    MENU_LINE, MONTH_NAMES, MONTH_PROMPT, Failure, Tmux, check, check_month_listing,
    check_statistics, entry_columns, make_user_base, pane_script, program, read_file,
    run_tests, screen_text, wait_for, wait_rows)

HELP_LINE = " ALT: H/Hangup  X/Xit to BBS  -/- time  +/+ time"


def wait_screen(tmux, checker, timeout, what):
    return wait_rows(tmux.rows, checker, timeout, what)


def minutes_left(rows):
    match = re.fullmatch(r" (\d+) min\.", rows[24][71:80])
    check(match, "no minutes in columns 72-80 of row 25: %r" % rows[24][71:80])
    return int(match.group(1))


def check_status_rows(rows):
    check(rows[23][:len(HELP_LINE)] == HELP_LINE, "row 24 is not the help line")
    check(rows[23][65:72] == "  (AVT)", "no AVATAR label at column 66 of row 24")
    check(rows[23][73:79] == " (DOS)", "no multitasker label at column 74 of row 24")
    check(rows[24][:9] == " Unknown ", "row 25 does not name the local caller")
    check(rows[24][41:51] == "Local Mode", "no \"Local Mode\" at column 42 of row 25")
    minutes_left(rows)


def wait_until_ended(directory, timeout):
    wait_for(lambda: os.path.exists(os.path.join(directory, "done")), timeout,
             "the door to end")
    check(read_file(directory, "rc").strip() == b"0",
          "exit code %r" % read_file(directory, "rc").strip())
    check(read_file(directory, "stty.after") == read_file(directory, "stty.before"),
          "the terminal's settings changed: %r before, %r after"
          % (read_file(directory, "stty.before"), read_file(directory, "stty.after")))
    return (float(read_file(directory, "t.end")) - float(read_file(directory, "t.start")))


def local_dialogue():
    """The sysop tries the door at the keyboard: this month, two other
    months, the statistics, the time keys, and the quit."""
    novra = program("novra")
    this_month = time.localtime().tm_mon
    with tempfile.TemporaryDirectory() as directory:
        users = make_user_base(directory, 60)
        with Tmux(pane_script(directory, novra, [])) as tmux:
            def this_months_listing(rows):
                check_month_listing(rows, users, this_month, b"", "pc")
                entry_columns(rows, users, this_month, "pc")
                check_status_rows(rows)

            rows = wait_screen(tmux, this_months_listing, 15, "this month's listing")
            for row in (24, 25):
                check(tmux.colours_at(row) == (96, 44),
                      "row %d is not light cyan on blue: %r" % (row, tmux.colours_at(row)))
            minutes = minutes_left(rows)
            check(minutes in (179, 180), "a local call starts with 180 minutes, not %d" % minutes)

            # The sysop's time keys: Alt-= gives a minute, Alt-minus takes it.
            tmux.send("M-=")
            wait_screen(tmux, lambda r: check(minutes_left(r) == minutes + 1, "no minute more"),
                        5, "Alt-= to add a minute")
            tmux.send("M--")
            wait_screen(tmux, lambda r: check(minutes_left(r) == minutes, "no minute less"),
                        5, "Alt-minus to take the minute back")

            # V and a month number; 12 with two digits, 5 with one.
            for typed, month in (("12", 12), ("5", 5)):
                tmux.send("V")
                wait_screen(tmux, lambda r: check(r[22].rstrip() == "     " + MONTH_PROMPT,
                                                  "no month prompt on row 23"),
                            5, "the month prompt")
                tmux.send(typed, literal=True)
                tmux.send("Enter")
                wait_screen(tmux, lambda r, m=month: check_month_listing(r, users, m, b"", "pc"),
                            10, "the listing of %s" % MONTH_NAMES[month - 1])

            # S, then any key: the statistics, then this month again.
            tmux.send("S")
            wait_screen(tmux, lambda r: check_statistics(r, users), 10, "the statistics")
            tmux.send("Space")
            wait_screen(tmux, this_months_listing, 10, "this month after the statistics")

            tmux.send("Q")
            quit_at = time.time()
            wait_until_ended(directory, 15)
            ended_at = float(read_file(directory, "t.end"))
            check(ended_at - quit_at >= 1.5, "the door ended without its pause after Q")
            rows = tmux.rows()
            check(all(not row.strip() for row in rows),
                  "the screen is not cleared at the end:\n" + screen_text(rows))


def error_trap():
    """No user base: the trap's three lines stay on the sysop's screen, one
    line goes to the log, and the terminal is given back."""
    novra = program("novra")
    with tempfile.TemporaryDirectory() as directory:
        with Tmux(pane_script(directory, novra, [])) as tmux:
            wait_until_ended(directory, 15)
            rows = [row.rstrip() for row in tmux.rows()]
            check("<ERROR>" * 7 in rows, "no <ERROR> line:\n" + screen_text(rows))
            at = rows.index("<ERROR>" * 7)
            check(rows[at + 1] == "Please notify SYSOP: Pgm failure in Novra",
                  "no notice to the sysop:\n" + screen_text(rows))
            check(re.fullmatch(r"Error  53 in line  \d+", rows[at + 2]),
                  "no error code 53:\n" + screen_text(rows))
            check(rows[24][41:51] == "Local Mode", "the status row changed")
        log = read_file(directory, "Novra.ERR")
        check(re.fullmatch(rb"Novra ERROR  53  AT LINE  \d+  ON \d\d-\d\d-\d{4} AT "
                           rb"\d\d:\d\d:\d\d\r\n", log), "log line %r" % log)


def sysop_ends_the_call():
    """Every other way the sysop ends a local call (the hang-up and exit
    keys, SIGTERM, the terminal hanging up) gives the same orderly end."""
    novra = program("novra")
    ways = [("Alt-H", "M-h"), ("Alt-X", "M-x"), ("Alt-R", "M-r"),
            ("SIGTERM", signal.SIGTERM), ("SIGHUP", signal.SIGHUP)]
    with tempfile.TemporaryDirectory() as directory:
        make_user_base(directory, 24)
        for name, how in ways:
            for leftover in ("done", "rc", "door.pid"):
                if os.path.exists(os.path.join(directory, leftover)):
                    os.unlink(os.path.join(directory, leftover))
            with Tmux(pane_script(directory, novra, [])) as tmux:
                wait_screen(tmux, lambda r: check(r[22].rstrip() == MENU_LINE, "no menu"), 15,
                            "the menu before %s" % name)
                if isinstance(how, str):
                    tmux.send(how)
                else:
                    os.kill(int(read_file(directory, "door.pid")), how)
                try:
                    wait_until_ended(directory, 10)
                    rows = tmux.rows()
                    check(all(not row.strip() for row in rows),
                          "the screen is not cleared:\n" + screen_text(rows))
                except Failure as failure:
                    raise Failure("%s: %s" % (name, failure)) from None


def startup_complaint():
    """A handshake value out of range: the complaint, about four seconds,
    and the end, the door never opened."""
    novra = program("novra")
    with tempfile.TemporaryDirectory() as directory:
        make_user_base(directory, 12)
        with Tmux(pane_script(directory, novra, ["/HSK9"])) as tmux:
            elapsed = wait_until_ended(directory, 15)
            rows = [row.rstrip() for row in tmux.rows()]
            check(rows[:2] == ["", ""] and
                  rows[2] == " * INVALID HANDSHAKE COMMAND LINE ARGUEMENT *",
                  "no handshake complaint on row 3:\n" + screen_text(rows))
            check(3.0 <= elapsed <= 7.0, "the pause lasted %.2f s" % elapsed)
            check(not os.path.exists(os.path.join(directory, "Novra.ERR")), "a log was written")


if __name__ == "__main__":
    sys.exit(run_tests([local_dialogue, sysop_ends_the_call, error_trap, startup_complaint]))
