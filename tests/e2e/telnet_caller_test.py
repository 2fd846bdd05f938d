"""A caller behind TCP (telnet_support): a script client speaks telnet and
feeds what it receives, decoded as code page 437, into pyte; the sysop's side
is a tmux pane named by NOVRA_CONSOLE.

Run with Debian's python3 (/usr/bin/python3), where python3-pyte lives.
"""

import os
import socket
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (  # noqa: E402
    MENU_LINE, MONTH_NAMES, MONTH_PROMPT, Tmux, check, check_month_listing, check_text_listing,
    end_call, entry_columns, glyphs, make_user_base, month_entries, need_command, read_file, run_tests,
    wait_for, wait_rows, write_drop_file)

from telnet_support import (  # noqa: E402
    BBS_NAME, BINARY, DO, DONT, DROP_FILE, ECHO, IAC, NAWS, NOP, SGA, TTYPE, WILL, WONT,
    DoorBehindSocat, DoorOnTcp, check_sysop_status, exit_unless_pyte)

NO_CARRIER = "No Carrier, Communication Lost."
RETURNING = "  Returning to BBS..."
HANGING_UP = " Hanging Up..."


def prepare(directory, users):
    write_drop_file(os.path.join(directory, "DORINFO1.DEF"), DROP_FILE)
    return make_user_base(directory, users)


def check_returning(rows):
    check(rows[24].rstrip() == " " * 28 + RETURNING,
          "\"Returning to BBS...\" is not centred on the sysop's row 25")


def sysop_pane():
    return Tmux("exec sleep 300")


def caller_dialogue():
    """The caller sees this month, views February, and quits; the door ends
    and closes the connection."""
    this_month = time.localtime().tm_mon
    other = 2 if this_month != 2 else 3
    with tempfile.TemporaryDirectory() as directory, sysop_pane() as sysop:
        users = prepare(directory, 60)
        with DoorOnTcp(directory, ["DORINFO1.DEF"], sysop.tty()) as door:
            caller = door.caller

            def this_months_listing(rows):
                check_month_listing(rows, users, this_month, BBS_NAME, "vt")
                entry_columns(rows, users, this_month, "vt")

            caller.wait_screen(this_months_listing, 15, "this month's listing")
            offers = sorted(caller.negotiations)
            check(offers == sorted([(WILL, ECHO), (WILL, SGA), (WILL, BINARY), (DO, BINARY)]),
                  "the door's offers at open: %r" % caller.negotiations)
            # The sysop sees the same listing (wrapped the way the PC's screen
            # wraps) and the caller's status.
            rows = sysop.rows()
            check_month_listing(rows, users, this_month, BBS_NAME, "pc")
            check_sysop_status(rows)

            caller.send(b"V")
            caller.wait_screen(lambda r: check(r[22].rstrip() == "     " + MONTH_PROMPT,
                                               "no month prompt on row 23"),
                               5, "the month prompt")
            # Enter as telnet sends it: CR LF, which must reach the door as
            # one CR (a stray LF would be a key at the menu and bring back
            # this month's listing).
            caller.send(b"%d\r\n" % other)
            caller.wait_screen(lambda r: check_month_listing(r, users, other, BBS_NAME, "vt"), 10,
                               "the listing of %s" % MONTH_NAMES[other - 1])
            entry_columns(caller.rows(), users, other, "vt")

            # Telnet commands are never keys; other options are refused.
            caller.send(bytes([IAC, NOP, IAC, DO, TTYPE, IAC, WILL, NAWS]))
            wait_for(lambda: (caller.pump(0.1) or
                              {(WONT, TTYPE), (DONT, NAWS)} <= set(caller.negotiations)),
                     5, "the door to refuse TTYPE and NAWS")
            caller.pump(0.7)
            check_month_listing(caller.rows(), users, other, BBS_NAME, "vt")
            check(sorted(caller.negotiations) == sorted(
                [(WILL, ECHO), (WILL, SGA), (WILL, BINARY), (DO, BINARY), (WONT, TTYPE),
                 (DONT, NAWS)]), "negotiations beyond the answers: %r" % caller.negotiations)

            before = len(caller.data)
            caller.send(b"Q")
            quit_at = time.monotonic()
            deadline = quit_at + 10
            while not caller.closed and time.monotonic() < deadline:
                caller.pump(deadline - time.monotonic())
            check(caller.closed, "the door did not close the connection after Q")
            closed_after = time.monotonic() - quit_at
            check(closed_after >= 1.5, "the connection closed %.2f s after Q, without the pause"
                  % closed_after)
            after = bytes(caller.data[before:])
            check(after.count(b"\r\n") == 27, "%d line ends after Q" % after.count(b"\r\n"))
            check(after.endswith(b"\x1b[0m"), "the colours are not reset at the end: %r"
                  % after[-16:])
            check(door.process.wait(timeout=5) == 0, "exit code %r" % door.process.returncode)
            wait_for(lambda: (lambda r: r if r[24].strip().startswith("Returning") else None)(
                sysop.rows()), 3, "the closing notice")
            check_returning(sysop.rows())


def caller_hangs_up():
    """The caller hangs up at the page-break prompt of a long listing: the
    sysop sees the no-carrier notice and the door ends about a second later,
    with exit code 0."""
    this_month = time.localtime().tm_mon
    with tempfile.TemporaryDirectory() as directory, sysop_pane() as sysop:
        users = prepare(directory, 1200)
        entries = month_entries(users, this_month)
        check(len(entries) > 36, "the sample base has only %d users born this month"
              % len(entries))
        with DoorOnTcp(directory, ["DORINFO1.DEF"], sysop.tty()) as door:
            caller = door.caller
            prompt = " Press a key to continue /*\\ Page # 1"

            def first_page(rows):
                check(rows[5].rstrip() == "  Birthdays for the Month of "
                      + MONTH_NAMES[this_month - 1], "no heading on row 6")
                # Long names wrap, so the page may scroll: the prompt
                # stands on the cursor's row, the last row printed.
                check(rows[caller.screen.cursor.y].rstrip() == prompt,
                      "no page-break prompt on the cursor's row")
                shown = "\n".join(rows)
                for name, day in entries[33:34]:  # first of its row: never wraps
                    check(glyphs(day) + " - " + glyphs(name)[:10] in shown,
                          "entry %r of the first page is not shown" % name)

            caller.wait_screen(first_page, 15, "the first page and its prompt")
            caller.sock.shutdown(socket.SHUT_RDWR)
            caller.sock.close()
            hung_up = time.monotonic()
            seen_notice = False
            while door.process.poll() is None and time.monotonic() - hung_up < 5:
                rows = sysop.rows()
                if rows[24].rstrip() == " " * 23 + NO_CARRIER:
                    seen_notice = True
                time.sleep(0.02)
            ended_after = time.monotonic() - hung_up
            check(door.process.poll() is not None, "the door still runs 5 s after the hang-up")
            check(door.process.returncode == 0, "exit code %r" % door.process.returncode)
            check(ended_after <= 3.0, "the door ended %.2f s after the hang-up" % ended_after)
            check(seen_notice, "the sysop never saw the no-carrier notice")
            check_returning(sysop.rows())


def sysop_hangs_up():
    """Alt-H on the sysop's terminal: the caller's connection is shut at
    once, the status row says so for the hang-up's three seconds, and the
    door ends with exit code 0."""
    with tempfile.TemporaryDirectory() as directory, sysop_pane() as sysop:
        prepare(directory, 24)
        with DoorOnTcp(directory, ["DORINFO1.DEF"], sysop.tty()) as door:
            caller = door.caller
            caller.wait_screen(lambda r: check(r[22].rstrip() == MENU_LINE, "no menu"), 15,
                               "the menu")
            sysop.send("M-h")
            pressed = time.monotonic()
            while not caller.closed and time.monotonic() - pressed < 5:
                caller.pump(0.1)
            check(caller.closed, "the caller's connection is still open 5 s after Alt-H")
            check(time.monotonic() - pressed < 1.5, "the connection closed %.2f s after Alt-H"
                  % (time.monotonic() - pressed))
            wait_for(lambda: sysop.rows()[24].rstrip() == " " * 32 + HANGING_UP, 3,
                     "the hang-up notice on the sysop's row 25")
            check(door.process.wait(timeout=10) == 0, "exit code %r" % door.process.returncode)
            check_returning(sysop.rows())


def two_doors_on_one_console():
    """Two callers of one node at once, as socat's fork makes them: the
    first door holds the console; the second serves its caller headless and
    says so in the host's log, and never draws on the first one's screen."""
    this_month = time.localtime().tm_mon
    with tempfile.TemporaryDirectory() as first_dir, tempfile.TemporaryDirectory() as second_dir, \
            sysop_pane() as sysop:
        users = prepare(first_dir, 30)
        prepare(second_dir, 30)
        second_drop = list(DROP_FILE)
        second_drop[6:8] = [b"OTTO", b"BROWN"]
        write_drop_file(os.path.join(second_dir, "DORINFO1.DEF"), second_drop)

        def listing(rows):
            check_month_listing(rows, users, this_month, BBS_NAME, "vt")

        with DoorOnTcp(first_dir, ["DORINFO1.DEF"], sysop.tty()) as first:
            first.caller.wait_screen(listing, 15, "the first caller's listing")
            wait_rows(sysop.rows, lambda r: check(r[24].startswith(" Jane Smith "),
                                                  "the first caller is not on the console"),
                      5, "the first door on the console")
            with DoorOnTcp(second_dir, ["DORINFO1.DEF"], sysop.tty()) as second:
                second.caller.wait_screen(listing, 15, "the second caller's listing")
                end_call(second.process.pid)
                check(second.process.wait(timeout=10) == 0, "the second door's exit code")
                log = read_file(second_dir, "door.stderr").decode("utf-8", "replace")
                check("NOVRA_CONSOLE=%s is in use by another door; running without a sysop "
                      "terminal" % sysop.tty() in log, "the host's log: %r" % log)
                rows = sysop.rows()
                check(rows[24].startswith(" Jane Smith ") and
                      not any("Otto Brown" in row for row in rows),
                      "the second door drew on the first one's console:\n%s" % "\n".join(rows))
            end_call(first.process.pid)
            check(first.process.wait(timeout=10) == 0, "the first door's exit code")
            log = read_file(first_dir, "door.stderr")
            check(b"NOVRA_CONSOLE" not in log, "the first door complained: %r" % log)


def real_telnet_client():
    """The door behind socat as the manual page shows it, and Debian's telnet
    client in a tmux pane as the caller. tmux takes the pane's output as
    UTF-8, so only the ASCII parts of the screen are checked here."""
    this_month = time.localtime().tm_mon
    other = 2 if this_month != 2 else 3
    with tempfile.TemporaryDirectory() as directory:
        users = prepare(directory, 60)
        with DoorBehindSocat(directory) as door, Tmux(door.telnet_command(directory)) as pane:
            def listing(rows, month):
                check_text_listing(rows, users, month)

            def wait_pane(checker, timeout, what):
                return wait_rows(pane.rows, checker, timeout, what)

            wait_pane(lambda r: listing(r, this_month), 15, "this month in telnet")
            pane.send("V")
            wait_pane(lambda r: check(r[22].rstrip() == "     " + MONTH_PROMPT, "no prompt"),
                      5, "the month prompt in telnet")
            pane.send(str(other), literal=True)
            pane.send("Enter")
            wait_pane(lambda r: listing(r, other), 10, "the other month in telnet")
            time.sleep(0.5)
            listing(pane.rows(), other)
            end_call(door.process.pid)
            wait_for(lambda: os.path.exists(os.path.join(directory, "done")), 10,
                     "telnet to see the connection closed")
            check(door.process.wait(timeout=5) == 0, "exit code %r" % door.process.returncode)
            # After the menu's prompt the notice may wrap to the next row.
            rows = pane.rows()
            check("Connection closed by foreign host." in "".join(rows),
                  "telnet did not report the door's close:\n" + "\n".join(rows))


if __name__ == "__main__":
    exit_unless_pyte()
    need_command("tmux")
    sys.exit(run_tests([caller_dialogue, caller_hangs_up, sysop_hangs_up, two_doors_on_one_console,
                        real_telnet_client]))
