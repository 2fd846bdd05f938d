"""What the real door does with the signals a host, a shell or a sysop
sends it: each ending signal ends the call with exit code 0 and both
terminals given back, soon enough for a host that follows SIGTERM with
SIGKILL after a few seconds.

Run with Debian's python3 (/usr/bin/python3), where python3-pyte lives.
"""

import fcntl
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (  # noqa: E402
    PipeCaller, Tmux, check, make_user_base, pane_script, program, read_file, run_tests, wait_for,
    wait_rows, write_drop_file)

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
    """SIGTSTP, the door started from a job-control shell: the sysop's
    terminal has its own settings while the door is stopped (the shell reads
    its commands), and fg takes it again with the whole screen redrawn."""
    novra = program("novra")
    with tempfile.TemporaryDirectory() as directory:
        make_user_base(directory, 24)
        environment = dict(os.environ, PS1="$ ", HOME=directory)
        environment.pop("NOVRA_CONSOLE", None)
        with Tmux("exec bash --norc --noprofile -i", cwd=directory, env=environment) as pane:
            wait_rows(pane.rows, lambda rows: check(rows[0].rstrip().endswith(("$", "#")), "no prompt"), 10,
                      "the shell's prompt")
            before = terminal_settings(pane.tty())
            # The job: a shell that runs the door and then writes its exit code.
            pane.send("sh -c 'echo $$ > job.pid; \"$0\"; echo $? > rc' %s" % novra,
                      literal=True)
            pane.send("Enter")
            in_menu = lambda rows: check(MENU_TEXT in rows[22], "no menu on row 23")
            wait_rows(pane.rows, in_menu, 15, "the menu")
            job = int(read_file(directory, "job.pid"))
            door = int(subprocess.run(["pgrep", "-P", str(job)], capture_output=True, text=True,
                                      timeout=5).stdout.split()[0])
            os.killpg(job, signal.SIGTSTP)  # what Ctrl-Z sends the foreground job
            # The shell sees its child stopped; the door itself must be too
            # before fg, or the continue would come before the stop.
            wait_for(lambda: process_state(job) == "T" and process_state(door) == "T", 5,
                     "the job to stop")
            wait_rows(pane.rows, lambda rows: check(any("Stopped" in row for row in rows),
                                                    "the shell does not see the job stopped"),
                      5, "the shell's notice")
            check(terminal_settings(pane.tty()) == before,
                  "the terminal is still raw while the door is stopped")
            pane.send("clear; fg", "Enter")
            wait_rows(pane.rows, in_menu, 10, "the whole screen again")
            check(terminal_settings(pane.tty()) != before, "not raw again")
            pane.send("M-x")
            wait_for(lambda: os.path.exists(os.path.join(directory, "rc")), 10, "the end")
            check(read_file(directory, "rc").strip() == b"0",
                  "exit code %r" % read_file(directory, "rc").strip())
            check(terminal_settings(pane.tty()) == before,
                  "the terminal's settings are not given back")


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


if __name__ == "__main__":
    sys.exit(run_tests([stalled_send_ends_at_sigterm, stopped_door_gives_the_terminal_back,
                        profiling_and_trap_signals_end_the_door]))
