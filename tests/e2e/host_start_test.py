"""The real door started the way a host starts it, when the start is not
what the door expects: a pty session of its own with no drop file (a door
entry whose drop file was lost), a command line cut short, a caller who hung
up before the door ran. None of it may hand the caller the sysop's screen,
keys or shell, or send the door to another line; a sysop who types `novra`
at a shell still gets local mode.
"""

import os
import pty
import select
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (  # noqa: E402
    Tmux, check, make_user_base, program, run_tests, wait_rows, write_drop_file)

HELP_LINE = " ALT: H/Hangup  X/Xit to BBS"
TOLD = b"This door cannot start: the BBS gave it no drop file. Please tell the sysop."
DROP_FILE = [b"HOST BBS", b"JOHN", b"DOE", b"COM1", b"57600", b"0", b"JANE", b"SMITH",
             b"SPRINGFIELD", b"1", b"30", b"45"]


def shell_script(directory):
    """A shell for Alt-J that leaves a mark the moment it runs."""
    path = os.path.join(directory, "shell.sh")
    with open(path, "w") as script:
        script.write("#!/bin/sh\necho reached > %s/shell-reached\nexec /bin/sh\n" % directory)
    os.chmod(path, 0o755)
    return path


def host_call(directory, argv, caller_bytes, seconds):
    """A fake host: a pty session of its own runs argv (the door is its
    leader, as under a host's forkpty), the caller types caller_bytes a
    moment after the start. Gives what the caller received and the door's
    exit status (None when it was still running after `seconds`)."""
    environment = dict(os.environ, SHELL=shell_script(directory), COMSPEC="")
    environment.pop("NOVRA_CONSOLE", None)
    environment.pop("TMUX", None)
    pid, master = pty.fork()
    if pid == 0:
        try:
            os.chdir(directory)
            os.execve(argv[0], argv, environment)
        finally:
            os._exit(127)
    received = b""
    typed = False
    started = time.monotonic()
    status = None
    try:
        while time.monotonic() - started < seconds:
            if not typed and time.monotonic() - started > 0.3:
                try:
                    os.write(master, caller_bytes)
                except OSError:
                    pass
                typed = True
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    chunk = b""
                received += chunk
            done, code = os.waitpid(pid, os.WNOHANG)
            if done:
                status = code
                break
    finally:
        if status is None:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        os.close(master)
    return received, status


def no_drop_file_under_a_host_is_no_local_mode():
    """No drop file on a host's pty, the bare command, a command line cut
    before its /PTH, and the same behind a host's shell: the caller gets one
    short line, no status rows and no screen; ESC j and a command typed
    after it start no shell; the door ends at once with exit code 0."""
    novra = program("novra")
    starts = [
        [novra],
        [novra, "/HSK2", "/IRQ4", "/PT"],
        ["/bin/sh", "-c", '"$0"; true', novra],  # a non-interactive shell leads the session
    ]
    for argv in starts:
        with tempfile.TemporaryDirectory() as directory:
            make_user_base(directory, 40)
            received, status = host_call(directory, argv, b"\x1bj" + b"echo hi\r", 5)
            what = " ".join(argv[1:]) or "no arguments"
            check(status is not None, "%s: the door was still running" % what)
            check(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0,
                  "%s: status %r" % (what, status))
            check(TOLD in received, "%s: the caller was not told: %r" % (what, received[:200]))
            check(b"ALT:" not in received and b"Local Mode" not in received,
                  "%s: the status rows reached the caller" % what)
            check(b"\x1b[" not in received, "%s: a screen was drawn on the caller's pty" % what)
            check(not os.path.exists(os.path.join(directory, "shell-reached")),
                  "%s: the caller reached the sysop's shell" % what)


def local_mode_on_purpose_on_any_terminal():
    """`novra --local` is local mode even where the door cannot tell the
    terminal is the sysop's."""
    with tempfile.TemporaryDirectory() as directory:
        make_user_base(directory, 40)
        received, status = host_call(directory, [program("novra"), "--local"], b"q", 8)
        check(b"Local Mode" in received, "no local status row: %r" % received[-300:])
        check(status is not None and os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0,
              "status %r" % status)


def a_sysop_at_bash_under_tmux_gets_local_mode():
    """The sysop types `novra` at an interactive bash in a tmux pane: the
    door's own job in the foreground of the sysop's terminal is local mode,
    status rows and all."""
    with tempfile.TemporaryDirectory() as directory:
        make_user_base(directory, 40)
        with Tmux("exec bash --norc --noprofile -i", cwd=directory) as pane:
            pane.send("%s" % program("novra"), "Enter")

            def status_rows(rows):
                check(rows[23].startswith(HELP_LINE), "no help line on row 24")
                check("Local Mode" in rows[24], "no \"Local Mode\" on row 25")
            wait_rows(pane.rows, status_rows, 15, "the local status rows")
            pane.send("q")

            def back_at_bash(rows):
                check(not any("Local Mode" in row for row in rows[23:25]), "still the door")
                check(pane.query("#{pane_current_command}") == "bash", "the door is still on")
            wait_rows(pane.rows, back_at_bash, 15, "bash again")


def a_caller_gone_before_the_start_is_a_lost_carrier():
    """The caller hangs up before the door runs: the pty is already dead.
    The door ends as at a lost carrier, within a second and with exit code
    0, and never opens the drop file's COM port (here a pty of the test's,
    which would show the door's screen)."""
    novra = program("novra")
    with tempfile.TemporaryDirectory() as directory:
        make_user_base(directory, 40)
        write_drop_file(os.path.join(directory, "DORINFO1.DEF"), DROP_FILE)
        com_master, com_slave = pty.openpty()
        caller_master, caller_slave = pty.openpty()
        os.close(caller_master)  # hung up
        environment = dict(os.environ, NOVRA_COM1=os.ttyname(com_slave))
        environment.pop("NOVRA_CONSOLE", None)
        try:
            started = time.monotonic()
            door = subprocess.Popen([novra, "DORINFO1.DEF"], cwd=directory, env=environment,
                                    stdin=caller_slave, stdout=caller_slave,
                                    stderr=subprocess.DEVNULL, start_new_session=True)
            try:
                rc = door.wait(timeout=10)
            except subprocess.TimeoutExpired:
                door.kill()
                door.wait()
                rc = None
            took = time.monotonic() - started
            on_serial = b""
            while select.select([com_master], [], [], 0.2)[0]:
                chunk = os.read(com_master, 65536)
                if not chunk:
                    break
                on_serial += chunk
            check(on_serial == b"", "the door talked on COM1: %r" % on_serial[:120])
            check(rc == 0, "exit code %r" % rc)
            check(took < 1.5, "the door took %.1f s to end" % took)
        finally:
            for fd in (com_master, com_slave, caller_slave):
                os.close(fd)


if __name__ == "__main__":
    sys.exit(run_tests([
        no_drop_file_under_a_host_is_no_local_mode,
        local_mode_on_purpose_on_any_terminal,
        a_sysop_at_bash_under_tmux_gets_local_mode,
        a_caller_gone_before_the_start_is_a_lost_carrier,
    ]))
