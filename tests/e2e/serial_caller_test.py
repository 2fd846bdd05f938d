"""A caller on a serial device that the door opens itself: options on the
command line choose it, NOVRA_COM1 names a pseudo-terminal standing in for
the device, and the test is the modem's side of the line. The sysop's side
is headless here. The caller views another month and quits; the device's
settings come back as they were, but for HUPCL, which the door leaves
cleared so that DTR stays raised after it ends.
"""

import os
import re
import select
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (MONTH_NAMES, MONTH_PROMPT, check, make_user_base,  # noqa: E402
                         program, run_tests, wait_for, write_drop_file)

DROP_FILE = [b"SERIAL BBS", b"JOHN", b"DOE", b"COM1", b"9600 BAUD,N,8,1", b"0", b"JANE",
             b"SMITH", b"SPRINGFIELD, USA", b"1", b"100", b"45"]


ANSI_SEQUENCE = re.compile(rb"\x1b\[[0-9;]*[A-Za-z]")


class Modem:
    """The caller's end of the pseudo-terminal: what the door sent so far."""

    def __init__(self, master):
        self.master = master
        self.received = b""

    def pump(self, timeout=0.05):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if ready:
            try:
                self.received += os.read(self.master, 65536)
            except OSError:  # the door closed its side
                pass

    def wait_for_text(self, text, since, timeout, what):
        def seen():
            self.pump()
            return text in ANSI_SEQUENCE.sub(b"", self.received[since:])
        wait_for(seen, timeout, what, interval=0)

    def send(self, data):
        os.write(self.master, data)


def caller_on_a_serial_device():
    this_month = time.localtime().tm_mon
    other = 2 if this_month != 2 else 3
    master, slave = os.openpty()
    device = os.ttyname(slave)
    # The device as the host left it: a line discipline with echo and HUPCL,
    # which the door must put back at its end (HUPCL excepted).
    mode = termios.tcgetattr(slave)
    mode[2] |= termios.HUPCL
    termios.tcsetattr(slave, termios.TCSANOW, mode)
    before = termios.tcgetattr(slave)
    try:
        with tempfile.TemporaryDirectory() as directory:
            make_user_base(directory, 60)
            write_drop_file(os.path.join(directory, "DORINFO1.DEF"), DROP_FILE)
            env = dict(os.environ, NOVRA_COM1=device)
            env.pop("NOVRA_CONSOLE", None)
            door = subprocess.Popen([program("novra"), "/PTHDORINFO1.DEF", "/HSK0"],
                                    cwd=directory, env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                modem = Modem(master)
                modem.wait_for_text(b"Birthdays for the Month of " +
                                    MONTH_NAMES[this_month - 1].encode(), 0, 15,
                                    "this month's listing on the device")
                modem.wait_for_text(b"}uit to BBS (V/S/Q)? ", 0, 10, "the menu")
                check(b"\x1b[" in modem.received, "an ANSI caller gets no escape sequences")

                mark = len(modem.received)
                modem.send(b"V")
                modem.wait_for_text(MONTH_PROMPT.encode(), mark, 10, "the month prompt")
                mark = len(modem.received)
                modem.send(str(other).encode() + b"\r")
                modem.wait_for_text(b"Birthdays for the Month of " +
                                    MONTH_NAMES[other - 1].encode(), mark, 15,
                                    "the other month's listing")
                modem.wait_for_text(b"}uit to BBS (V/S/Q)? ", mark, 10, "the menu again")

                mark = len(modem.received)
                modem.send(b"Q")
                wait_for(lambda: (modem.pump(), door.poll() is not None)[1], 15,
                         "the door to end after Q")
                check(door.returncode == 0, "exit code %r" % door.returncode)
                check(modem.received[mark:].count(b"\r\n") >= 27,
                      "the quit sends 27 line ends, not %d"
                      % modem.received[mark:].count(b"\r\n"))
            finally:
                if door.poll() is None:
                    door.kill()
                    door.wait(timeout=5)
            after = termios.tcgetattr(slave)
            check(after[3] == before[3] and after[0] == before[0] and after[1] == before[1],
                  "the device's modes are not given back")
            check(after[2] & termios.HUPCL == 0, "HUPCL is not left cleared: DTR would drop")
            check(after[2] | termios.HUPCL == before[2], "the device's format is changed")
            check(after[4:6] == before[4:6], "the device's speed is changed")
    finally:
        os.close(master)
        os.close(slave)


if __name__ == "__main__":
    sys.exit(run_tests([caller_on_a_serial_device]))
