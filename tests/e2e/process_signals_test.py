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
    PipeCaller, Tmux, check, make_user_base, program, run_tests, wait_for, write_drop_file)

DROP_FILE = [b"SIGNAL BBS", b"JOHN", b"DOE", b"COM1", b"57600", b"0", b"JANE", b"SMITH",
             b"SPRINGFIELD", b"1", b"30", b"45"]
F_SETPIPE_SZ = 1031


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


if __name__ == "__main__":
    sys.exit(run_tests([stalled_send_ends_at_sigterm]))
