"""A caller behind TCP: the door is served on a loopback port with the
connection as its standard input and output, the way inetd or a socket unit
with Accept=yes hands it over. A script client speaks telnet and feeds what
it receives, decoded as code page 437, into pyte, a terminal emulator none of
us wrote; the sysop's side is a tmux pane named by NOVRA_CONSOLE.

Run with Debian's python3 (/usr/bin/python3), where python3-pyte lives.
"""

import os
import select
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (  # noqa: E402
    MENU_LINE, MONTH_NAMES, MONTH_PROMPT, Failure, Tmux, check, check_month_listing,
    check_text_listing,
    entry_columns, glyphs, make_user_base, month_entries, need_command, program,
    run_tests, screen_text, wait_for, wait_rows)

try:
    import pyte
except ImportError:
    pyte = None

IAC, DONT, DO, WONT, WILL, SB, SE, NOP = 255, 254, 253, 252, 251, 250, 240, 241
BINARY, ECHO, SGA, TTYPE, NAWS = 0, 1, 3, 24, 31
NAMES = {DONT: "DONT", DO: "DO", WONT: "WONT", WILL: "WILL"}
BBS_NAME = b"NOVRA TEST BBS"
DROP_FILE = [BBS_NAME, b"JOHN", b"DOE", b"COM1", b"38400 BAUD,N,8,1", b"0", b"JANE",
             b"SMITH", b"SPRINGFIELD, USA", b"1", b"100", b"45"]
CONNECT_LINE = "38400 BAUD,N,8,1 (Fossil)"
NO_CARRIER = "No Carrier, Communication Lost."
RETURNING = "  Returning to BBS..."
HANGING_UP = " Hanging Up..."


class TelnetCaller:
    """The caller's end: a telnet client that wants the door to echo and to
    suppress go-ahead, takes binary both ways and refuses anything else, and
    renders the door's bytes on an 80 x 25 pyte screen."""

    def __init__(self, sock):
        self.sock = sock
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.Stream(self.screen)
        self.data = bytearray()        # the door's bytes, telnet framing removed
        self.negotiations = []          # (command, option) as received
        self.closed = False
        self._state, self._command = "data", None
        self._remote = set()            # options the door has on
        self._local = set()             # options we have on

    def send(self, data: bytes):
        self.sock.sendall(data)

    def _negotiate(self, command, option):
        self.negotiations.append((command, option))
        if command == WILL:
            if option in (BINARY, ECHO, SGA):
                if option not in self._remote:
                    self._remote.add(option)
                    self.send(bytes([IAC, DO, option]))
            else:
                self.send(bytes([IAC, DONT, option]))
        elif command == WONT and option in self._remote:
            self._remote.discard(option)
            self.send(bytes([IAC, DONT, option]))
        elif command == DO:
            if option == BINARY:
                if option not in self._local:
                    self._local.add(option)
                    self.send(bytes([IAC, WILL, option]))
            else:
                self.send(bytes([IAC, WONT, option]))
        elif command == DONT and option in self._local:
            self._local.discard(option)
            self.send(bytes([IAC, WONT, option]))

    def _take(self, chunk):
        text = bytearray()
        for byte in chunk:
            if self._state == "data":
                if byte == IAC:
                    self._state = "iac"
                else:
                    text.append(byte)
            elif self._state == "iac":
                if byte == IAC:
                    text.append(IAC)
                    self._state = "data"
                elif byte in NAMES:
                    self._command, self._state = byte, "option"
                elif byte == SB:
                    self._state = "sb"
                else:
                    self._state = "data"
            elif self._state == "option":
                self._negotiate(self._command, byte)
                self._state = "data"
            elif self._state == "sb":
                self._state = "sb-iac" if byte == IAC else "sb"
            elif self._state == "sb-iac":
                self._state = "data" if byte == SE else "sb"
        self.data += text
        self.stream.feed(bytes(text).decode("cp437"))

    def pump(self, timeout):
        """Takes what arrives within timeout seconds (less when the door
        closes the connection)."""
        deadline = time.monotonic() + timeout
        while not self.closed:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            ready, _, _ = select.select([self.sock], [], [], left)
            if not ready:
                return
            try:
                chunk = self.sock.recv(65536)
            except ConnectionResetError:
                chunk = b""
            if not chunk:
                self.closed = True
                return
            self._take(chunk)

    def rows(self):
        return [row.ljust(80) for row in self.screen.display]

    def wait_screen(self, checker, timeout, what):
        deadline = time.monotonic() + timeout
        why = None
        while True:
            try:
                checker(self.rows())
                return self.rows()
            except Failure as failure:
                why = str(failure)
            if self.closed or time.monotonic() >= deadline:
                raise Failure("caller: timed out waiting for %s (%s); last: %s\n%s"
                              % (what, "connection closed" if self.closed else "%d s" % timeout,
                                 why, screen_text(self.rows())))
            self.pump(0.1)


class DoorOnTcp:
    """Serves one call: listens on a loopback port, accepts the caller and
    starts the door with the connection as its standard input and output."""

    def __init__(self, directory, arguments, console_tty):
        novra = program("novra")
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            caller = socket.create_connection(listener.getsockname(), timeout=5)
            connection, _ = listener.accept()
        finally:
            listener.close()
        env = dict(os.environ, NOVRA_CONSOLE=console_tty)
        env.pop("NO_COLOR", None)
        self.log = open(os.path.join(directory, "door.stderr"), "wb")
        try:
            self.process = subprocess.Popen([novra] + arguments, cwd=directory, env=env,
                                            stdin=connection, stdout=connection,
                                            stderr=self.log)
        finally:
            connection.close()
        caller.setblocking(True)
        caller.settimeout(None)
        self.caller = TelnetCaller(caller)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=10)
        self.caller.sock.close()
        self.log.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def prepare(directory, users):
    with open(os.path.join(directory, "DORINFO1.DEF"), "wb") as handle:
        handle.write(b"".join(line + b"\r\n" for line in DROP_FILE))
    return make_user_base(directory, users)


def check_sysop_status(rows):
    check(rows[23][65:72] == " (ANSI)", "no ANSI label at column 66 of the sysop's row 24")
    check(rows[24][:12] == " Jane Smith ", "the sysop's row 25 does not name the caller")
    check(rows[24][41:41 + len(CONNECT_LINE)] == CONNECT_LINE,
          "no connection line at column 42 of the sysop's row 25")
    check(rows[24][71:80].rstrip() == " 45 min.", "the sysop's row 25 does not show 45 minutes")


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


def free_port():
    probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


def listening(port):
    """Whether something listens on 127.0.0.1:port (without connecting,
    which would take socat's one connection)."""
    with open("/proc/net/tcp") as table:
        for line in table.readlines()[1:]:
            fields = line.split()
            if fields[1] == "0100007F:%04X" % port and fields[3] == "0A":
                return True
    return False


def real_telnet_client():
    """The door behind socat as the manual page shows it, and Debian's telnet
    client in a tmux pane as the caller. tmux takes the pane's output as
    UTF-8, so only the ASCII parts of the screen are checked here."""
    need_command("socat")
    need_command("telnet")
    novra = program("novra")
    this_month = time.localtime().tm_mon
    other = 2 if this_month != 2 else 3
    with tempfile.TemporaryDirectory() as directory:
        users = prepare(directory, 60)
        port = free_port()
        env = dict(os.environ)
        env.pop("NOVRA_CONSOLE", None)
        with open(os.path.join(directory, "door.stderr"), "wb") as log:
            door = subprocess.Popen(
                ["socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr" % port,
                 "EXEC:%s DORINFO1.DEF,nofork" % novra],
                cwd=directory, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        try:
            wait_for(lambda: listening(port), 5, "socat to listen")
            command = ("cd %s; telnet -8 -E 127.0.0.1 %d; echo $? > telnet.rc; : > done; "
                       "exec sleep 300" % (directory, port))
            with Tmux(command) as pane:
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
                pane.send("Q")
                wait_for(lambda: os.path.exists(os.path.join(directory, "done")), 10,
                         "telnet to see the connection closed")
                check(door.wait(timeout=5) == 0, "exit code %r" % door.returncode)
                text = "\n".join(pane.rows())
                check("Connection closed by foreign host." in text,
                      "telnet did not report the door's close:\n" + text)
        finally:
            if door.poll() is None:
                door.kill()
            door.wait(timeout=10)


if __name__ == "__main__":
    if pyte is None:
        print("pyte is missing (Debian's python3-pyte, for /usr/bin/python3); "
              "scripts/install-deps.sh installs it")
        print("0 passed, 1 failed")
        sys.exit(1)
    need_command("tmux")
    sys.exit(run_tests([caller_dialogue, caller_hangs_up, sysop_hangs_up, real_telnet_client]))
