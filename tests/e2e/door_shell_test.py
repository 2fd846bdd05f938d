"""The sysop's DOS shell in a real terminal: the door runs in local mode in
tmux, Alt-J starts a real interactive /bin/sh on the same terminal, the test
types a command and EXIT, and the door's screen comes back whole.
"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_support import (Tmux, check, make_user_base, pane_script, program,  # noqa: E402
                         read_file, run_tests, screen_text, wait_for)

SHELL_PROMPT = "sysop-shell> "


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


if __name__ == "__main__":
    sys.exit(run_tests([test_shell_round_trip]))
