"""The sysop's DOS shell in a real terminal: the door runs in local mode in
tmux, Alt-J starts a real interactive /bin/sh on the same terminal, the test
types a command and EXIT, and the door's screen comes back whole. Then real
bash, on the door's own terminal and on a tmux console that another process
holds: job control without a warning, and Ctrl-C ends the command typed in
the shell, never the door or the console's own process.
"""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_support import (PipeCaller, Tmux, check, make_user_base, pane_script,  # noqa: E402
                         program, read_file, run_tests, screen_text, wait_for, wait_rows,
                         write_drop_file)

SHELL_PROMPT = "sysop-shell> "
BASH = "/bin/bash"
DROP_FILE = [b"SHELL BBS", b"JOHN", b"DOE", b"COM1", b"57600", b"0", b"JANE", b"SMITH",
             b"SPRINGFIELD", b"1", b"30", b"45"]
JOB_CONTROL_WARNINGS = ("job control", "terminal process group")


def find_row(rows, text):
    for row in rows:
        if text in row:
            return row
    return None


def test_shell_round_trip():
    with tempfile.TemporaryDirectory() as directory:
        make_user_base(directory, 12)
        env = dict(os.environ, COMSPEC="/bin/sh", PS1=SHELL_PROMPT, ENV="")
        script = pane_script(directory, program("novra"), [],
                             env={"COMSPEC": "/bin/sh", "PS1": SHELL_PROMPT})
        with Tmux(script, cwd=directory, env=env) as tmux:
            wait_for(lambda: tmux.rows()[24][41:51] == "Local Mode", 10, "the status rows")
            tmux.send("M-j")
            during = wait_for(lambda: (lambda rows: rows if find_row(rows, SHELL_PROMPT)
                                       else None)(tmux.rows()), 10, "the shell's prompt")
            check(find_row(during, "Type EXIT to return to door") is not None,
                  "the local shell notice is not shown:\n" + screen_text(during))
            check(find_row(during, "ALT: H/Hangup") is None,
                  "the status rows stay during the shell:\n" + screen_text(during))

            tmux.send("echo $((6*7))", "Enter")
            wait_for(lambda: find_row(tmux.rows(), "42") is not None, 10, "the shell's answer")
            tmux.send("exit", "Enter")

            after = wait_for(lambda: (lambda rows: rows if find_row(
                rows, "The Sysop has Returned from DOS") else None)(tmux.rows()), 10,
                "the door's return message")
            wait_for(lambda: tmux.rows()[23].startswith(" ALT: H/Hangup"), 10, "row 24")
            after = tmux.rows()
            check(after[24][41:51] == "Local Mode", "row 25 is not redrawn:\n" + screen_text(after))
            # Redrawn in full: nothing the shell wrote is left on the terminal.
            for leftover in (SHELL_PROMPT.strip(), "echo", "42"):
                check(find_row(after, leftover) is None,
                      "%r of the shell is still on the screen:\n%s" % (leftover, screen_text(after)))

            tmux.send("M-x")  # the sysop's exit key ends the door from any screen
            wait_for(lambda: os.path.exists(os.path.join(directory, "done")), 10,
                     "the door to end")
            check(read_file(directory, "rc").strip() == b"0", "exit code is not 0")
            check(read_file(directory, "stty.before") == read_file(directory, "stty.after"),
                  "the terminal's settings are not restored")


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


def bash_environment(directory):
    # Real bash in the shell's own process, without the machine's rc files
    # (Debian's sets its own prompt).
    wrapper = os.path.join(directory, "bash-norc")
    with open(wrapper, "w") as handle:
        handle.write("#!/bin/sh\nexec %s --norc --noprofile\n" % BASH)
    os.chmod(wrapper, 0o755)
    return {"COMSPEC": wrapper, "PS1": SHELL_PROMPT, "HOME": directory}


def interrupt_a_command(tmux, processes):
    """Alt-J on the console, `sleep 100` in bash, Ctrl-C: the sleep ends
    (status 130) and every one of processes (the door, the console's own
    process) lives on; then EXIT."""
    tmux.send("M-j")
    wait_rows(tmux.rows, lambda rows: check(find_row(rows, SHELL_PROMPT) is not None,
                                            "no prompt"), 10, "bash's prompt")
    tmux.send("sleep 100", "Enter")
    wait_for(lambda: find_row(tmux.rows(), SHELL_PROMPT + "sleep 100") is not None, 10,
             "the command typed")
    time.sleep(0.3)
    tmux.send("C-c")
    tmux.send("echo status-$?.", "Enter")
    rows = wait_for(lambda: (lambda rows: rows if find_row(rows, "status-130.") else None)(
        tmux.rows()), 10, "the sleep to end at Ctrl-C")
    for name, pid in processes.items():
        check(alive(pid), "Ctrl-C in the shell ended %s:\n%s" % (name, screen_text(rows)))
    for warning in JOB_CONTROL_WARNINGS:
        check(find_row(rows, warning) is None,
              "bash complains about %r:\n%s" % (warning, screen_text(rows)))
    tmux.send("sleep 102", "Enter")
    time.sleep(0.3)
    tmux.send("C-\\")
    tmux.send("echo quit-$?.", "Enter")
    wait_for(lambda: find_row(tmux.rows(), "quit-131.") is not None, 10,
             "the sleep to end at Ctrl-\\")
    for name, pid in processes.items():
        check(alive(pid), "Ctrl-\\ in the shell ended %s" % name)
    # Job control: a job stopped with Ctrl-Z, and brought back.
    tmux.send("sleep 101", "Enter")
    time.sleep(0.3)
    tmux.send("C-z")
    wait_for(lambda: find_row(tmux.rows(), "Stopped") is not None, 10, "Ctrl-Z to stop the job")
    tmux.send("fg", "Enter")
    wait_for(lambda: find_row(tmux.rows(), "sleep 101") is not None, 10, "fg")
    time.sleep(0.3)
    tmux.send("C-c")
    tmux.send("exit", "Enter")
    wait_rows(tmux.rows, lambda rows: check(rows[23].startswith(" ALT: H/Hangup"), "no row 24"),
              10, "the door's status rows again")
    for name, pid in processes.items():
        check(alive(pid), "the shell's end ended %s" % name)


def test_bash_on_the_doors_own_terminal():
    with tempfile.TemporaryDirectory() as directory:
        make_user_base(directory, 12)
        env = bash_environment(directory)
        script = pane_script(directory, program("novra"), [], env=env)
        with Tmux(script, cwd=directory, env=dict(os.environ, **env)) as tmux:
            wait_for(lambda: tmux.rows()[24][41:51] == "Local Mode", 10, "the status rows")
            door = int(read_file(directory, "door.pid"))
            interrupt_a_command(tmux, {"the door": door, "the pane's shell": tmux.pane_pid})
            check(not os.path.exists(os.path.join(directory, "done")), "the door has ended")
            tmux.send("M-x")
            wait_for(lambda: os.path.exists(os.path.join(directory, "done")), 10,
                     "the door to end")
            check(read_file(directory, "rc").strip() == b"0", "exit code is not 0")
            check(read_file(directory, "stty.before") == read_file(directory, "stty.after"),
                  "the terminal's settings are not restored")


def test_bash_on_a_console_another_process_holds():
    """The tmux-consoles set-up: the pane runs `sleep infinity`, which has the
    pane as its controlling terminal; the door, started by a host with a
    caller, draws there through NOVRA_CONSOLE."""
    with tempfile.TemporaryDirectory() as directory:
        make_user_base(directory, 12)
        write_drop_file(os.path.join(directory, "DORINFO1.DEF"), DROP_FILE)
        with Tmux("exec sleep infinity", cwd=directory) as tmux:
            tty = tmux.tty()
            with PipeCaller(directory, [program("novra"), "DORINFO1.DEF"],
                            dict(bash_environment(directory), NOVRA_CONSOLE=tty)) as caller:
                wait_for(lambda: tmux.rows()[23].startswith(" ALT: H/Hangup"), 10,
                         "the status rows on the console")
                interrupt_a_command(tmux, {"the door": caller.process.pid,
                                           "the console's sleep": tmux.pane_pid})
                caller.wait_screen(lambda rows: check(
                    find_row(rows, "The Sysop has Returned from DOS") is not None,
                    "no return message"), 10, "the caller's return message")
                check(caller.process.poll() is None, "the door has ended")
                tmux.send("M-x")
                check(caller.finish(10) == 0, "exit code is not 0")
            check(alive(tmux.pane_pid), "the console's own process has ended")


if __name__ == "__main__":
    sys.exit(run_tests([test_shell_round_trip, test_bash_on_the_doors_own_terminal,
                        test_bash_on_a_console_another_process_holds]))
