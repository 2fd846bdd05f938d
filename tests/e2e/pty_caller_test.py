"""A host that runs the door on a pty: the tmux pane is the caller's line
(standard input and output), so the door puts it into raw mode for the
call, talks ANSI to it, and gives its settings back at the end. With the
sysop's terminal being the caller's line, the door runs headless."""

import os
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (  # noqa: E402
    check, check_pane_door_ended, end_pane_call, check_text_listing, make_user_base, MONTH_PROMPT,
    pane_script, program, read_file, run_tests, Tmux, wait_for, wait_rows, write_drop_file)

DROP_FILE = [b"PTY BBS", b"JOHN", b"DOE", b"COM1", b"115200 BAUD,N,8,1", b"0", b"ANN",
             b"LEE", b"NOWHERE", b"1", b"10", b"30"]


def terminal_flags(tty):
    settings = subprocess.run(["stty", "-F", tty, "-a"], capture_output=True, text=True,
                              timeout=5, check=True).stdout
    return set(settings.replace(";", " ").split())


def caller_on_a_pty():
    novra = program("novra")
    this_month = time.localtime().tm_mon
    other = 2 if this_month != 2 else 3
    with tempfile.TemporaryDirectory() as directory:
        users = make_user_base(directory, 60)
        os.mkdir(os.path.join(directory, "node1"))
        write_drop_file(os.path.join(directory, "node1", "dorinfo1.def"), DROP_FILE)
        # The path as a DOS host writes it; the file lies in lower case.
        with Tmux(pane_script(directory, novra, ["NODE1\\DORINFO1.DEF"])) as pane:
            wait_rows(pane.rows, lambda r: check_text_listing(r, users, this_month), 15,
                      "this month's listing on the pty")
            flags = terminal_flags(pane.tty())
            for flag in ("-echo", "-icanon", "-isig", "-icrnl", "-opost", "cs8"):
                check(flag in flags, "the caller's pty is not raw during the call: no %s" % flag)

            pane.send("V")
            wait_rows(pane.rows, lambda r: check(r[22].rstrip() == "     " + MONTH_PROMPT,
                                                 "no month prompt on row 23"),
                      5, "the month prompt")
            pane.send(str(other), literal=True)
            pane.send("Enter")
            wait_rows(pane.rows, lambda r: check_text_listing(r, users, other), 10,
                      "the other month's listing")

            end_pane_call(directory, 15)
            check(not os.path.exists(os.path.join(directory, "Novra.ERR")), "a failure was logged")


def traced_call_on_a_pty():
    """NOVRA_TRACE: the run appends what it read and sent to the file, and a
    path that is the caller's line is refused without harm to the call."""
    novra = program("novra")
    this_month = time.localtime().tm_mon
    with tempfile.TemporaryDirectory() as directory:
        users = make_user_base(directory, 20)
        write_drop_file(os.path.join(directory, "DORINFO1.DEF"), DROP_FILE)
        trace = os.path.join(directory, "trace.log")
        earlier_call = b"2026-12-26 05:47:12.345 [4711] an earlier call\n"
        with open(trace, "wb") as earlier:
            earlier.write(earlier_call)
        for path in (trace, "/dev/stdout"):
            with Tmux(pane_script(directory, novra, ["DORINFO1.DEF"],
                                  {"NOVRA_TRACE": path})) as pane:
                wait_rows(pane.rows, lambda r: check_text_listing(r, users, this_month), 15,
                          "this month's listing with NOVRA_TRACE=%s" % path)
                # The traced call's quit is in the trace; the other one
                # need not wait out the quit's pause.
                if path == trace:
                    pane.send("q")
                    check_pane_door_ended(directory, 15)
                else:
                    end_pane_call(directory, 15)
            os.remove(os.path.join(directory, "done"))
        logged = read_file(directory, "trace.log").decode("ascii")
        check(logged.startswith(earlier_call.decode("ascii")),
              "the trace did not append: %r" % logged[:80])
        for event in ("door starts, arguments: [DORINFO1.DEF]", "line: the inherited line, pty /dev/",
                      "door sent <1B>[", "wait for input ", "caller sent q", "end: the caller quit",
                      "door ends"):
            check(event in logged, "no %r in the trace" % event)
        check(logged.count("door ends") == 1, "the call with /dev/stdout was traced")
        check(all(ord(c) >= 32 for line in logged.splitlines() for c in line),
              "the trace holds a control byte")


def signals_end_a_pty_call():
    """SIGQUIT and SIGUSR1 end the call as SIGTERM does: the caller's pty gets
    its settings back and the exit code is 0. A crash cannot go that way, but
    still gives the pty its settings back before the process dies of it."""
    novra = program("novra")
    this_month = time.localtime().tm_mon
    for name, expected_rc in (("SIGQUIT", b"0"), ("SIGUSR1", b"0"), ("SIGSEGV", b"139")):
        with tempfile.TemporaryDirectory() as directory:
            users = make_user_base(directory, 10)
            write_drop_file(os.path.join(directory, "DORINFO1.DEF"), DROP_FILE)
            with Tmux(pane_script(directory, novra, ["DORINFO1.DEF"])) as pane:
                wait_rows(pane.rows, lambda r: check_text_listing(r, users, this_month), 15,
                          "this month's listing on the pty")
                door = int(read_file(directory, "door.pid"))
                os.kill(door, getattr(signal, name))
                wait_for(lambda: os.path.exists(os.path.join(directory, "done")), 15,
                         "the door to end after %s" % name)
                rc = read_file(directory, "rc").strip()
                check(rc == expected_rc, "exit code %r after %s" % (rc, name))
                check(read_file(directory, "stty.after") == read_file(directory, "stty.before"),
                      "the pty's settings are not given back after %s" % name)


def read_all(fd, process, timeout):
    """Everything the door writes to a pty until it has ended and the pty
    is quiet."""
    got = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            got += chunk
        elif process.poll() is not None:
            break
    return got


def complaint_on_a_pty():
    """A host runs the door on a pty, and the drop file is missing or short:
    the pty may be the caller's, so no sysop's screen is drawn there; the
    complaint goes to standard error as plain lines when that is a log."""
    novra = program("novra")
    for what, drop_file, to_log in (("missing", None, False), ("short", DROP_FILE[:5], True)):
        with tempfile.TemporaryDirectory() as directory:
            if drop_file is not None:
                write_drop_file(os.path.join(directory, "DORINFO1.DEF"), drop_file)
            master, slave = os.openpty()
            before = termios.tcgetattr(slave)
            env = dict(os.environ)
            env.pop("NOVRA_CONSOLE", None)
            log_path = os.path.join(directory, "host.log")
            with open(log_path, "wb") as log:
                door = subprocess.Popen([novra, "DORINFO1.DEF"], stdin=slave, stdout=slave,
                                        stderr=log if to_log else slave, cwd=directory, env=env,
                                        start_new_session=True)
                try:
                    got = read_all(master, door, 15)
                    rc = door.wait(timeout=10)
                finally:
                    if door.poll() is None:
                        door.kill()
            after = termios.tcgetattr(slave)
            os.close(slave)
            os.close(master)
            check(rc == 0, "exit code %r with a %s drop file" % (rc, what))
            check(b"\x1b" not in got, "a screen drawn on the pty with a %s drop file: %r"
                  % (what, got[:200]))
            check(len(got) < 400, "%d bytes on the pty for a %s drop file" % (len(got), what))
            check(after == before, "the pty's settings changed with a %s drop file" % what)
            if to_log:
                logged = read_file(directory, "host.log")
                check(b"Input past end of file" in logged and b"\x1b" not in logged,
                      "the host's log has %r" % logged)


if __name__ == "__main__":
    sys.exit(run_tests([caller_on_a_pty, traced_call_on_a_pty, signals_end_a_pty_call, complaint_on_a_pty]))
