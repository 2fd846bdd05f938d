"""What the real door does with the signals a host, a shell or a sysop
sends it: each ending signal ends the call with exit code 0 and both
terminals given back, soon enough for a host that follows SIGTERM with
SIGKILL after a few seconds.

Run with Debian's python3 (/usr/bin/python3), where python3-pyte lives.
"""

import fcntl
import os
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (  # noqa: E402
    Failure, PipeCaller, Tmux, check, make_user_base, pane_script, program, read_file, run_tests,
    wait_for, wait_rows, write_drop_file)

DROP_FILE = [b"SIGNAL BBS", b"JOHN", b"DOE", b"COM1", b"57600", b"0", b"JANE", b"SMITH",
             b"SPRINGFIELD", b"1", b"30", b"45"]
F_SETPIPE_SZ = 1031
MENU_TEXT = "(V/S/Q)?"


def terminal_settings(tty):
    return subprocess.run(["stty", "-F", tty, "-g"], capture_output=True, text=True,
                          timeout=5, check=True).stdout


def stalled_send_ends_at_sigterm():
    """A caller who stops reading while the door sends: SIGTERM ends the door
    within 1.5 s (not after the 30 s stall limit), with exit code 0 and the
    sysop's terminal (a tmux pane) given back its settings."""
    with tempfile.TemporaryDirectory() as directory, Tmux("exec sleep 300") as pane:
        make_user_base(directory, 300)
        write_drop_file(os.path.join(directory, "DORINFO1.DEF"), DROP_FILE)
        tty = pane.tty()
        before = terminal_settings(tty)
        with PipeCaller(directory, [program("novra"), "DORINFO1.DEF"],
                        {"NOVRA_CONSOLE": tty}) as caller:
            # A small pipe that nobody reads: the first screens fill it.
            fcntl.fcntl(caller.process.stdout, F_SETPIPE_SZ, 4096)
            caller.send(b"x" * 20)  # a wrong key redraws the screen: twenty of them
            time.sleep(1.5)
            check(caller.process.poll() is None, "the door ended before the signal")
            check(terminal_settings(tty) != before, "the sysop's terminal is not raw in the call")
            signalled = time.monotonic()
            caller.process.send_signal(signal.SIGTERM)
            rc = caller.process.wait(timeout=30)
            took = time.monotonic() - signalled
            check(rc == 0, "exit code %r" % rc)
            check(took < 1.5, "the door took %.1f s to end after SIGTERM" % took)
            check(terminal_settings(tty) == before, "the sysop's terminal is not given back")


def process_state(pid):
    with open("/proc/%d/stat" % pid) as stat:
        return stat.read().rsplit(")", 1)[1].split()[0]


def stopped_door_gives_the_terminal_back():
    """SIGTSTP: the sysop's terminal (a tmux pane) has its own settings while
    the door is stopped; SIGCONT takes it again and redraws the whole screen,
    whatever was drawn over it meanwhile."""
    with tempfile.TemporaryDirectory() as directory, Tmux("exec sleep 300") as pane:
        make_user_base(directory, 24)
        tty = pane.tty()
        before = terminal_settings(tty)
        environment = dict(os.environ, NOVRA_CONSOLE=tty)
        # A process group of its own, as a job-control shell gives a job: a
        # stop of an orphaned group would be ignored.
        door = subprocess.Popen([program("novra")], cwd=directory, env=environment,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, preexec_fn=os.setpgrp)
        try:
            in_menu = lambda rows: check(MENU_TEXT in rows[22], "no menu on row 23")
            wait_rows(pane.rows, in_menu, 15, "the menu")
            door.send_signal(signal.SIGTSTP)
            wait_for(lambda: process_state(door.pid) == "T", 5, "the door to stop")
            check(terminal_settings(tty) == before,
                  "the terminal is still raw while the door is stopped")
            with open(tty, "w") as terminal:
                terminal.write("\x1b[H\x1b[2Jwhat the sysop did meanwhile")
            wait_rows(pane.rows, lambda rows: check("meanwhile" in rows[0], "not drawn over"), 5,
                      "the sysop's own text")
            door.send_signal(signal.SIGCONT)
            wait_rows(pane.rows, lambda rows: (in_menu(rows), check(
                "meanwhile" not in rows[0], "row 1 not redrawn")), 5, "the whole screen again")
            check(terminal_settings(tty) != before, "not raw again")
            door.send_signal(signal.SIGTERM)
            check(door.wait(timeout=10) == 0, "exit code %r" % door.returncode)
            check(terminal_settings(tty) == before, "the terminal's settings are not given back")
        finally:
            if door.poll() is None:
                door.kill()
                door.wait()


def profiling_and_trap_signals_end_the_door():
    """SIGPROF and SIGTRAP, with no profiler or debugger to take them, end
    the call as SIGTERM does."""
    for name in ("SIGPROF", "SIGTRAP"):
        with tempfile.TemporaryDirectory() as directory:
            make_user_base(directory, 24)
            with Tmux(pane_script(directory, program("novra"), [])) as pane:
                wait_rows(pane.rows, lambda rows: check(MENU_TEXT in rows[22], "no menu"), 15,
                          "the menu before %s" % name)
                os.kill(int(read_file(directory, "door.pid")), getattr(signal, name))
                wait_for(lambda: os.path.exists(os.path.join(directory, "done")), 10,
                         "the door to end after %s" % name)
                rc = read_file(directory, "rc").strip()
                check(rc == b"0", "exit code %r after %s" % (rc, name))
                check(read_file(directory, "stty.after") == read_file(directory, "stty.before"),
                      "the terminal's settings are not given back after %s" % name)


def spawn_door(directory, stdin, stdout, stderr, env=None, preexec_fn=None):
    environment = dict(os.environ)
    environment.pop("NOVRA_CONSOLE", None)
    environment.update(env or {})
    return subprocess.Popen([program("novra"), "DORINFO1.DEF"], cwd=directory, env=environment,
                            stdin=stdin, stdout=stdout, stderr=stderr, preexec_fn=preexec_fn)


def ended_code(door, timeout, stuck):
    """The door's exit code once it has ended within the timeout; killed, and
    the test failed with `stuck`, when it has not."""
    try:
        return door.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        door.kill()
        door.wait()
        raise Failure(stuck)


def drain(fd, until):
    """Reads what the door sends until it closes or the time is up."""
    while time.monotonic() < until:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                if not os.read(fd, 65536):
                    return
            except OSError:
                return


def a_hangup_before_the_first_instruction_is_a_hangup():
    """The host blocked SIGHUP and the caller hung up before the door ran:
    the signal waits at exec, and the door takes it as a lost carrier the
    moment it can, ending with exit code 0 instead of running on."""
    def blocked_and_pending():
        signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGHUP])
        os.kill(os.getpid(), signal.SIGHUP)

    with tempfile.TemporaryDirectory() as directory:
        make_user_base(directory, 24)
        write_drop_file(os.path.join(directory, "DORINFO1.DEF"), DROP_FILE)
        caller, door_end = socket.socketpair()
        try:
            door = spawn_door(directory, door_end, door_end, subprocess.DEVNULL,
                              preexec_fn=blocked_and_pending)
            door_end.close()
            drain(caller.fileno(), time.monotonic() + 5)
            rc = ended_code(door, 1, "the door ran on after the pending hang-up")
            check(rc == 0, "exit code %r" % rc)
        finally:
            caller.close()


def the_error_trap_never_waits_on_a_full_log():
    """Standard error is a pipe that nobody reads, already full: the error
    trap (no user base here) writes what it can within a second and the door
    still ends with exit code 0, instead of blocking on the log for good."""
    with tempfile.TemporaryDirectory() as directory:
        write_drop_file(os.path.join(directory, "DORINFO1.DEF"), DROP_FILE)
        log_read, log_write = os.pipe()
        os.set_blocking(log_write, False)
        try:
            while True:
                os.write(log_write, b"x" * 4096)
        except BlockingIOError:
            pass
        os.set_blocking(log_write, True)  # as a host's pipe is
        caller, door_end = socket.socketpair()
        try:
            started = time.monotonic()
            door = spawn_door(directory, door_end, door_end, log_write)
            door_end.close()
            os.close(log_write)
            drain(caller.fileno(), time.monotonic() + 8)
            rc = ended_code(door, 1, "the door is stuck writing its report to a full log")
            took = time.monotonic() - started
            check(rc == 0, "exit code %r" % rc)
            check(took < 5, "the door took %.1f s to end" % took)
        finally:
            caller.close()
            os.close(log_read)


def sigterm_is_seen_while_the_terminal_is_asked():
    """NOVRA_CHARSET=auto asks an ANSI caller's terminal and waits for its
    answer (three seconds on a host's line, ten on a telnet line whose
    client never answers). A SIGTERM in that wait ends the door within the
    README's 1.5 s."""
    lines = list(DROP_FILE)
    lines[9] = b"1"
    for kind in ("unix", "tcp"):
        with tempfile.TemporaryDirectory() as directory:
            make_user_base(directory, 24)
            write_drop_file(os.path.join(directory, "DORINFO1.DEF"), lines)
            if kind == "unix":
                caller, door_end = socket.socketpair()
            else:
                listener = socket.socket()
                listener.bind(("127.0.0.1", 0))
                listener.listen(1)
                caller = socket.create_connection(listener.getsockname())
                door_end, _ = listener.accept()
                listener.close()
            try:
                door = spawn_door(directory, door_end, door_end, subprocess.DEVNULL,
                                  {"NOVRA_CHARSET": "auto"})
                door_end.close()
                drain(caller.fileno(), time.monotonic() + 0.7)  # the probe is out by now
                check(door.poll() is None, "%s: the door ended before the signal" % kind)
                signalled = time.monotonic()
                door.send_signal(signal.SIGTERM)
                drain(caller.fileno(), signalled + 1.5)
                rc = ended_code(door, 0.1,
                                "%s: still waiting for the terminal 1.5 s after SIGTERM" % kind)
                check(rc == 0, "%s: exit code %r" % (kind, rc))
            finally:
                caller.close()


if __name__ == "__main__":
    sys.exit(run_tests([stalled_send_ends_at_sigterm, stopped_door_gives_the_terminal_back,
                        profiling_and_trap_signals_end_the_door,
                        a_hangup_before_the_first_instruction_is_a_hangup,
                        the_error_trap_never_waits_on_a_full_log,
                        sigterm_is_seen_while_the_terminal_is_asked]))
