"""A telnet caller for the end-to-end tests: the door served on a loopback
port with the connection as its standard input and output, the way inetd or
a socket unit with Accept=yes hands it over, and a script client that speaks
telnet and renders what it receives on pyte, a terminal emulator none of us
wrote.

Needs Debian's pyte (python3-pyte, for /usr/bin/python3); pyte is None when
it is missing, and the tests say so.
"""

import codecs
import os
import select
import socket
import subprocess
import sys
import time

from e2e_support import ScreenCaller, check, need_command, program, wait_for

try:
    import pyte
except ImportError:
    pyte = None

# The drop file of the calls: an ANSI caller, Jane Smith, with 45 minutes.
BBS_NAME = b"NOVRA TEST BBS"
DROP_FILE = [BBS_NAME, b"JOHN", b"DOE", b"COM1", b"38400 BAUD,N,8,1", b"0", b"JANE",
             b"SMITH", b"SPRINGFIELD, USA", b"1", b"100", b"45"]
CONNECT_LINE = "38400 BAUD,N,8,1 (Fossil)"

IAC, DONT, DO, WONT, WILL, SB, SE, NOP = 255, 254, 253, 252, 251, 250, 240, 241
BINARY, ECHO, SGA, TTYPE, NAWS = 0, 1, 3, 24, 31
NAMES = {DONT: "DONT", DO: "DO", WONT: "WONT", WILL: "WILL"}



def exit_unless_pyte():
    """Ends a test program that cannot run without pyte, as one failure."""
    if pyte is None:
        print("pyte is missing (Debian's python3-pyte, for /usr/bin/python3); "
              "scripts/install-deps.sh installs it")
        print("0 passed, 1 failed")
        sys.exit(1)

class TelnetCaller(ScreenCaller):
    """The caller's end: a telnet client that wants the door to echo and to
    suppress go-ahead, takes binary both ways and refuses anything else, and
    renders the door's bytes on an 80 x 25 pyte screen. The terminal reads
    them in the given encoding (code page 437, as a BBS terminal does, or
    UTF-8, as a Linux one does); with answers, it answers a cursor position
    request as pyte places its cursor, as a real terminal would."""

    def __init__(self, sock, encoding="cp437", answers=False):
        self.sock = sock
        self.encoding = encoding
        self.decoder = codecs.getincrementaldecoder(encoding)(errors="replace")
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.Stream(self.screen)
        self.reports = 0
        if answers:
            def answer(text):
                self.reports += 1
                self.send(text.encode(encoding))
            self.screen.write_process_input = answer
        self.data = bytearray()        # the door's bytes, telnet framing removed
        self.negotiations = []          # (command, option) as received
        self.closed = False
        self._state, self._command = "data", None
        self._remote = set()            # options the door has on
        self._local = set()             # options we have on

    def send(self, data: bytes):
        self.sock.sendall(data)

    def _negotiate(self, command, option):
        """Answers as a modest client: the door may turn on binary, echo and
        go-ahead suppression on its side, and binary on ours; each change
        is answered once, anything else refused."""
        self.negotiations.append((command, option))
        if command in (WILL, WONT):
            enabled, accepted, yes, no = self._remote, (BINARY, ECHO, SGA), DO, DONT
        else:
            enabled, accepted, yes, no = self._local, (BINARY,), WILL, WONT
        if command in (WILL, DO):
            if option not in accepted:
                self.send(bytes([IAC, no, option]))
            elif option not in enabled:
                enabled.add(option)
                self.send(bytes([IAC, yes, option]))
        elif option in enabled:
            enabled.discard(option)
            self.send(bytes([IAC, no, option]))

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
        self.stream.feed(self.decoder.decode(bytes(text)))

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

    def ended_note(self, timeout):
        return "connection closed" if self.closed else "%d s" % timeout


class DoorOnTcp:
    """Serves one call: listens on a loopback port, accepts the caller and
    starts the door with the connection as its standard input and output."""

    def __init__(self, directory, arguments, console_tty, env=None, encoding="cp437",
                 answers=False):
        novra = program("novra")
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            caller = socket.create_connection(listener.getsockname(), timeout=5)
            connection, _ = listener.accept()
        finally:
            listener.close()
        env = dict(os.environ, NOVRA_CONSOLE=console_tty, **(env or {}))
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
        self.caller = TelnetCaller(caller, encoding, answers)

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


def check_sysop_status(rows):
    check(rows[23][65:72] == " (ANSI)", "no ANSI label at column 66 of the sysop's row 24")
    check(rows[24][:12] == " Jane Smith ", "the sysop's row 25 does not name the caller")
    check(rows[24][41:41 + len(CONNECT_LINE)] == CONNECT_LINE,
          "no connection line at column 42 of the sysop's row 25")
    check(rows[24][71:80].rstrip() == " 45 min.", "the sysop's row 25 does not show 45 minutes")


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


class DoorBehindSocat:
    """The door behind socat as the manual page shows it, one connection on
    a free loopback port; for a real telnet client as the caller."""

    def __init__(self, directory, env=None):
        need_command("socat")
        novra = program("novra")
        self.port = free_port()
        environment = dict(os.environ, **(env or {}))
        environment.pop("NOVRA_CONSOLE", None)
        with open(os.path.join(directory, "door.stderr"), "wb") as log:
            self.process = subprocess.Popen(
                ["socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr" % self.port,
                 "EXEC:%s DORINFO1.DEF,nofork" % novra],
                cwd=directory, env=environment, stdin=subprocess.DEVNULL, stdout=log,
                stderr=log)
        try:
            wait_for(lambda: listening(self.port), 5, "socat to listen")
        except BaseException:
            self.close()
            raise

    def telnet_command(self, directory):
        """A tmux pane's command: Debian's telnet client calling the door,
        its exit code in telnet.rc and a file named done once it ends."""
        need_command("telnet")
        return ("cd %s; telnet -8 -E 127.0.0.1 %d; echo $? > telnet.rc; : > done; "
                "exec sleep 300" % (directory, self.port))

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=10)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

