"""A host that names the drop file by its absolute Linux path, as
Synchronet's %f and ENiGMA's {dropFilePath} do (/sbbs/node1/DORINFO1.DEF):
the door takes it as the drop file and serves the caller on its standard
input and output, whether that is a pipe pair or a pty. The ENiGMA-style run
also sets NOVRA_GRAPHICS=1 against a drop file whose line 10 says 2.

Run with Debian's python3 (/usr/bin/python3), where python3-pyte lives.
"""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (  # noqa: E402
    PipeCaller, Tmux, check, check_month_listing, end_pane_call, check_text_listing,
    make_user_base, pane_script, program, run_tests, screen_text, wait_rows, write_drop_file)

BBS_NAME = b"HOST PATH BBS"


def drop_file(graphics):
    return [BBS_NAME, b"JOHN", b"DOE", b"COM1", b"57600", b"0", b"JANE", b"SMITH",
            b"SPRINGFIELD", graphics, b"30", b"45"]


def prepare(directory, graphics=b"1"):
    """A host's layout: the user base in the door's directory, the drop file
    in a node directory; gives the users and the drop file's absolute path."""
    users = make_user_base(directory, 60)
    node = os.path.join(directory, "Node1")
    os.mkdir(node)
    path = os.path.join(node, "DORINFO1.DEF")
    write_drop_file(path, drop_file(graphics))
    return users, path


def pipes_call(graphics, env):
    this_month = time.localtime().tm_mon
    with tempfile.TemporaryDirectory() as directory:
        users, path = prepare(directory, graphics)
        with PipeCaller(directory, [program("novra"), path], env) as caller:
            caller.wait_screen(
                lambda rows: check_month_listing(rows, users, this_month, BBS_NAME, "vt"), 15,
                "this month's listing, frames included")
            check(caller.end(10) == 0, "exit code %r" % caller.process.returncode)
            check(caller.data.endswith(b"\x1b[0m"), "no colour reset at the end: %r"
                  % bytes(caller.data[-16:]))
            check(not caller.errors, "the door complained: %r" % bytes(caller.errors))
            check(not os.path.exists(os.path.join(directory, "Novra.ERR")), "a failure was logged")
            return bytes(caller.data)


def absolute_path_on_pipes():
    """An ANSI drop file named by its absolute path, the caller on pipes."""
    sent = pipes_call(b"1", {})
    check(b"\x16" not in sent, "AVATAR commands went to an ANSI caller")


def enigma_style_on_pipes():
    """ENiGMA's 2 (ANSI colour) with NOVRA_GRAPHICS=1: ANSI, no AVATAR byte."""
    sent = pipes_call(b"2", {"NOVRA_GRAPHICS": "1"})
    check(b"\x16" not in sent, "AVATAR commands went to an ANSI caller")
    check(b"\x1b[2J" in sent, "no ANSI clear screen")


def absolute_path_on_a_pty():
    """The drop file by absolute path, the caller on a pty (a tmux pane),
    the door in the drop file's directory's parent, as ENiGMA runs it with
    io: stdio and NOVRA_GRAPHICS=1 against its line 10 of 2."""
    novra = program("novra")
    this_month = time.localtime().tm_mon
    with tempfile.TemporaryDirectory() as directory:
        users, path = prepare(directory, b"2")
        script = pane_script(directory, novra, [path], env={"NOVRA_GRAPHICS": "1"})
        with Tmux(script) as pane:
            rows = wait_rows(pane.rows, lambda r: check_text_listing(r, users, this_month), 15,
                             "this month's listing on the pty")
            # The caller's screen: no sysop status rows (local mode would
            # draw them on this pty, after the /PTH complaint).
            check(not rows[23].strip() and not rows[24].strip(),
                  "status rows on the caller's screen:\n" + screen_text(rows))
            end_pane_call(directory, 15)
            check(not os.path.exists(os.path.join(directory, "Novra.ERR")), "a failure was logged")


if __name__ == "__main__":
    sys.exit(run_tests([absolute_path_on_pipes, enigma_style_on_pipes, absolute_path_on_a_pty]))
