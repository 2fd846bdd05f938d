"""The caller's character set with terminal engines none of us wrote: pyte
reading the door's bytes as UTF-8 (what a Linux, macOS or Windows terminal
does) or as code page 437 (what a BBS terminal does), answering the door's
cursor position request the way it places its own cursor, or not at all; and
Debian's telnet client in a tmux pane, a UTF-8 terminal that answers too.
Whatever the caller's terminal, the screen must be the one a code page 437
terminal shows today: the boxes, the columns and the accented names in
place. Last, the sysop's terminal at xterm's and tmux's usual 80 x 24.

Run with Debian's python3 (/usr/bin/python3), where python3-pyte lives.
"""

import os
import queue
import socket
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (  # noqa: E402
    MENU_LINE, RECORD_SIZE, Tmux, User, check, check_month_listing, check_statistics,
    end_call, end_pane_call, entry_columns, need_command, pane_script, program, run_tests, screen_text, wait_for, wait_rows,
    write_drop_file)
from telnet_support import (  # noqa: E402
    BBS_NAME, DROP_FILE, DoorBehindSocat, DoorOnTcp, check_sysop_status, exit_unless_pyte)

# Code page 437 names: é 82, ü 81, Ä 8E, ö 94, ç 87, è 8A, ñ A4, ß E1.
NAMES = [b"Jos\x82 M\x81ller", b"\x8eke Str\x94m", b"Fran\x87ois Cr\x8ate", b"Nu\xa4o Gro\xe1",
         b"Mary Smith", b"Zo\x89 L\x82vesque", b"Bj\x94rn Borg"]


def prepare(directory):
    """The drop file and a user base of accented names, all born this month
    (on days that keep the listing on one screen)."""
    write_drop_file(os.path.join(directory, "DORINFO1.DEF"), DROP_FILE)
    month = time.localtime().tm_mon
    records = []
    for number, name in enumerate(NAMES):
        record = bytes([len(name)]) + name.ljust(36, b"\0") + b"%02d-%02d-8%d" % (
            month, 3 * number + 1, number)
        records.append(record.ljust(RECORD_SIZE, b"\0"))
    with open(os.path.join(directory, "SUSERS.BBS"), "wb") as handle:
        handle.write(b"".join(records))
    return [User(record) for record in records], month


def sysop_pane(height=25):
    return Tmux("exec sleep 300", height=height)


def one_call(charset, encoding, answers):
    """One call: this month's listing up to the menu on the caller's pyte
    screen; with auto and a terminal that did not answer in time, its answer
    late, at the menu (it must not act as a key: any key there but V, S and
    Q brings the listing back).
    Gives the caller's rows, the sysop's rows 1 to 23, the caller's bytes,
    how many reports pyte sent and the users."""
    env = {"NOVRA_CHARSET": charset} if charset else {}
    with tempfile.TemporaryDirectory() as directory, sysop_pane() as sysop:
        users, month = prepare(directory)
        with DoorOnTcp(directory, ["DORINFO1.DEF"], sysop.tty(), env, encoding,
                       answers) as door:
            caller = door.caller
            caller.wait_screen(lambda r: check(r[22].rstrip() == MENU_LINE, "no menu"), 15,
                               "the menu (%s, %s)" % (charset, encoding))
            caller.pump(0.2)
            rows = caller.rows()
            sysop_rows = wait_rows(sysop.rows, lambda r: check(r[22].rstrip() == MENU_LINE,
                                                               "no menu on the sysop's row 23"),
                                   5, "the sysop's menu")
            check_sysop_status(sysop_rows)
            if charset == "auto" and not answers:
                before = len(caller.data)
                caller.send(b"\x1b[1;2R")
                caller.pump(0.7)
                check(len(caller.data) == before, "a cursor report at the menu acted as a key: %r"
                      % bytes(caller.data[before:]))
            return rows, sysop_rows[:23], bytes(caller.data), caller.reports, (users, month)


def same_screen(got, want, what):
    for number, (row, expected) in enumerate(zip(got, want)):
        check(row == expected, "%s: row %d is %r, the code page 437 terminal shows %r\n%s"
              % (what, number + 1, row, expected, screen_text(got)))


PROBE = b"\r\xc3\xa9\x1b[6n"


def utf8_terminals_see_the_cp437_screen():
    """A code page 437 terminal today; a UTF-8 terminal with today's bytes
    (the fault); the same UTF-8 terminal with NOVRA_CHARSET=utf-8; and auto
    with a UTF-8 terminal, a code page 437 one and a silent one."""
    reference, sysop_reference, sent, _, (users, month) = one_call(None, "cp437", True)
    check_month_listing(reference, users, month, BBS_NAME, "vt")
    entry_columns(reference, users, month, "vt")
    check(PROBE not in sent, "the door asked the terminal without NOVRA_CHARSET")
    shown = "\n".join(reference)
    check("José Müller" in shown and "Äke Ström" in shown, "no accented names:\n" + shown)

    broken, _, _, _, _ = one_call(None, "utf-8", True)
    check(broken != reference, "a UTF-8 terminal showed code page 437 bytes as they should be: "
          "the test cannot tell the sets apart")

    cases = [("utf-8", "utf-8", False, 0), ("auto", "utf-8", True, 1),
             ("auto", "cp437", True, 1), ("auto", "cp437", False, 0)]
    for charset, encoding, answers, reports in cases:
        what = "NOVRA_CHARSET=%s on a %s terminal%s" % (
            charset, encoding, "" if answers else " that never answers")
        rows, sysop_rows, sent, answered, _ = one_call(charset, encoding, answers)
        same_screen(rows, reference, what)
        same_screen(sysop_rows, sysop_reference, what + ", the sysop's screen")
        check(answered == reports, "%s: %d cursor reports" % (what, answered))
        check(sent.startswith(PROBE) == (charset == "auto"), "%s: the probe: %r"
              % (what, sent[:16]))
        if encoding == "utf-8":
            sent.decode("utf-8")  # every byte of it is UTF-8
        else:
            check(b"\xe2\x95" not in sent, "%s: UTF-8 boxes sent to a code page 437 terminal"
                  % what)


# xterm's own colours: black text on white. A colour the door never named is
# the terminal's.
DEFAULT_FOREGROUND, DEFAULT_BACKGROUND = "black", "white"


def unreadable_texts(screen):
    """The characters of the screen that a terminal with xterm's default
    colours shows in their background's colour: (row, column, glyph)."""
    hidden = []
    for row in range(screen.lines):
        line = screen.buffer[row]
        for column in range(screen.columns):
            char = line[column]
            if char.data.strip() == "":
                continue
            foreground = DEFAULT_FOREGROUND if char.fg == "default" else char.fg
            background = DEFAULT_BACKGROUND if char.bg == "default" else char.bg
            if char.reverse:
                foreground, background = background, foreground
            if foreground == background:
                hidden.append((row + 1, column + 1, char.data))
    return hidden


def readable_on_a_light_background(screen, what):
    hidden = unreadable_texts(screen)
    rows = {}
    for row, _, glyph in hidden:
        rows.setdefault(row, []).append(glyph)
    check(not hidden, "%s: text in its background's colour on a white terminal: %s"
          % (what, "; ".join("row %d: %r" % (row, "".join(glyphs))
                             for row, glyphs in sorted(rows.items()))))


def light_background_terminals_read_every_screen():
    """A UTF-8 terminal with xterm's black on white, chosen by utf-8 and by
    auto: every text of the month listing and of the statistics shows, and
    a code page 437 terminal gets no background it was not sent before."""
    for charset in ("utf-8", "auto"):
        with tempfile.TemporaryDirectory() as directory, sysop_pane() as sysop:
            users, month = prepare(directory)
            with DoorOnTcp(directory, ["DORINFO1.DEF"], sysop.tty(), {"NOVRA_CHARSET": charset},
                           "utf-8", True) as door:
                caller = door.caller
                listing = caller.wait_screen(
                    lambda r: check(r[22].rstrip() == MENU_LINE, "no menu"), 15, "the menu")
                check_month_listing(listing, users, month, BBS_NAME, "vt")
                readable_on_a_light_background(caller.screen, charset + ", the month listing")
                caller.send(b"S")
                caller.wait_screen(lambda r: check_statistics(r, users), 10, "the statistics")
                readable_on_a_light_background(caller.screen, charset + ", the statistics")
                check(b"\x1b[0;40;37m" in caller.data, "%s: no black background after a reset"
                      % charset)
    _, _, sent, _, _ = one_call(None, "cp437", False)
    check(b"\x1b[0;40;37m" not in sent, "a code page 437 terminal was sent a black background")


def see_the_listing_and_end(pane, door, directory, users, month, seconds, what):
    """The caller's terminal shows the whole listing, boxes and accented names
    included; the call ends and telnet sees the connection closed."""
    def listing(rows):
        check_month_listing(rows, users, month, BBS_NAME, "vt")
        entry_columns(rows, users, month, "vt")
    wait_rows(pane.rows, listing, seconds, what)
    end_call(door.process.pid)
    wait_for(lambda: os.path.exists(os.path.join(directory, "done")), seconds - 5,
             "telnet to see the connection closed")


def real_telnet_in_tmux():
    """Debian's telnet client in a tmux pane, the door behind socat with
    NOVRA_CHARSET=auto: tmux answers the probe, and shows the whole listing,
    boxes and accented names included."""
    with tempfile.TemporaryDirectory() as directory:
        users, month = prepare(directory)
        with DoorBehindSocat(directory, {"NOVRA_CHARSET": "auto"}) as door, \
                Tmux(door.telnet_command(directory)) as pane:
            see_the_listing_and_end(pane, door, directory, users, month, 15,
                                     "the listing in telnet in tmux")
            check(door.process.wait(timeout=5) == 0, "exit code %r" % door.process.returncode)


class DelayingRelay:
    """A loopback port that forwards one connection to another port, each
    way one delay later, as a caller far away would see it."""

    def __init__(self, target_port, one_way):
        self.target_port, self.one_way = target_port, one_way
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.sockets = [self.listener]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        try:
            near, _ = self.listener.accept()
            far = socket.create_connection(("127.0.0.1", self.target_port))
        except OSError:
            return
        self.sockets += [near, far]
        for source, sink in ((near, far), (far, near)):
            pending = queue.Queue()
            threading.Thread(target=self._read, args=(source, pending), daemon=True).start()
            threading.Thread(target=self._write, args=(sink, pending), daemon=True).start()

    def _read(self, source, pending):
        while True:
            try:
                chunk = source.recv(65536)
            except OSError:
                chunk = b""
            pending.put((time.monotonic() + self.one_way, chunk))
            if not chunk:
                return

    @staticmethod
    def _write(sink, pending):
        while True:
            due, chunk = pending.get()
            time.sleep(max(0.0, due - time.monotonic()))
            try:
                if not chunk:
                    sink.shutdown(socket.SHUT_WR)
                    return
                sink.sendall(chunk)
            except OSError:
                return

    def close(self):
        for sock in self.sockets:
            sock.close()


def real_telnet_far_away():
    """Debian's telnet client in a UTF-8 tmux pane, 400 ms away each way:
    with auto the door's timing mark waits for it, and the listing comes in
    UTF-8, boxes and accented names included."""
    with tempfile.TemporaryDirectory() as directory:
        users, month = prepare(directory)
        with DoorBehindSocat(directory, {"NOVRA_CHARSET": "auto"}) as door:
            relay = DelayingRelay(door.port, 0.4)
            try:
                command = door.telnet_command(directory).replace(
                    "127.0.0.1 %d" % door.port, "127.0.0.1 %d" % relay.port)
                with Tmux(command) as pane:
                    see_the_listing_and_end(pane, door, directory, users, month, 20,
                                             "the listing in telnet 400 ms away")
            finally:
                relay.close()


def sysop_terminal_of_24_rows():
    """The door in local mode on an 80 x 24 tmux pane: rows 2 to 25 are
    shown, both status rows among them, with the notice over the top row."""
    novra = program("novra")
    with tempfile.TemporaryDirectory() as directory:
        users, month = prepare(directory)
        os.remove(os.path.join(directory, "DORINFO1.DEF"))
        with Tmux(pane_script(directory, novra, []), height=24) as tmux:
            def bottom_rows(rows):
                check(rows[0].startswith(" Screen needs 80 x 25: top row not shown "),
                      "no notice over the top row")
                check(rows[2].startswith("║ Total Users found: %d" % len(users)),
                      "row 4 of the screen is not on the pane's row 3")
                check(rows[21].rstrip() == MENU_LINE, "the menu is not on the pane's row 22")
                check(rows[22].startswith(" ALT: H/Hangup  X/Xit to BBS"),
                      "the help row is not on the pane's row 23")
                check(rows[23].startswith(" Unknown ") and rows[23][41:51] == "Local Mode",
                      "the caller's status row is not on the pane's row 24")
            wait_rows(tmux.rows, bottom_rows, 15, "the bottom 24 rows")
            end_pane_call(directory, 10)


if __name__ == "__main__":
    exit_unless_pyte()
    need_command("tmux")
    sys.exit(run_tests([utf8_terminals_see_the_cp437_screen,
                        light_background_terminals_read_every_screen, real_telnet_in_tmux,
                        real_telnet_far_away,
                        sysop_terminal_of_24_rows]))
