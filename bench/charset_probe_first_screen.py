#!/usr/bin/env python3
"""Time to the first screen with NOVRA_CHARSET=auto, by the caller's distance.

Runs build/novra for one ANSI caller at 0, 150 and 1000 ms one way, on the
door's own telnet line (a TCP socket, as inetd hands it over) and on a
host's line (a pipe pair, with the host's telnet server between). The
script is the link and the caller: what the door sends reaches the
terminal one delay later, and what the terminal (and its telnet client)
answers reaches the door one delay later. The terminal answers the cursor
request, or is silent; the telnet client answers the door's timing mark
whatever its terminal does.

Each distance also runs NOVRA_CHARSET=cp437, which asks nothing, side by
side: the probe's cost is the difference, given in round trips (2 x one
way). An answering terminal should cost one round trip; a silent one on
telnet one round trip and a moment, on a host's line the three-second
wait.

    python3 bench/charset_probe_first_screen.py [BUILD_DIR]
"""

import heapq
import select
import os
import socket
import subprocess
import sys
import tempfile
import time

RECORD_SIZE = 684
IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
TIMING_MARK = 6
AGREED_REMOTE = (0, 1, 3)  # the door's BINARY, ECHO, SUPPRESS-GO-AHEAD
AGREED_LOCAL = (0,)        # our BINARY
CLEAR = b"\x1b[2J"
PROBE = b"\x1b[6n"
UTF8_ANSWER = b"\x1b[1;2R"


def prepare(directory):
    drop = [b"BENCH BBS", b"JOHN", b"DOE", b"COM1", b"38400 BAUD,N,8,1", b"0", b"JANE",
            b"SMITH", b"SPRINGFIELD, USA", b"1", b"100", b"45"]
    with open(os.path.join(directory, "DORINFO1.DEF"), "wb") as handle:
        handle.write(b"".join(line + b"\r\n" for line in drop))
    month = time.localtime().tm_mon
    record = bytes([10]) + b"Jane Smith".ljust(36, b"\0") + b"%02d-01-80" % month
    with open(os.path.join(directory, "SUSERS.BBS"), "wb") as handle:
        handle.write(record.ljust(RECORD_SIZE, b"\0"))


class Caller:
    """The far end: a telnet client (or none) with a terminal that answers
    the cursor request (or not), the door one delay away."""

    def __init__(self, telnet, answers, one_way):
        self.telnet, self.answers, self.one_way = telnet, answers, one_way
        self.state, self.verb = "data", 0
        self.shown = bytearray()  # what the terminal has shown, framing removed

    def take(self, chunk):
        """Bytes that reached the caller's end; gives what it sends back."""
        replies = bytearray()
        for byte in chunk:
            if not self.telnet:
                self.show(byte, replies)
            elif self.state == "data":
                if byte == IAC:
                    self.state = "iac"
                else:
                    self.show(byte, replies)
            elif self.state == "iac":
                if byte in (WILL, WONT, DO, DONT):
                    self.state, self.verb = "option", byte
                elif byte == SB:
                    self.state = "sb"
                else:
                    if byte == IAC:
                        self.show(byte, replies)
                    self.state = "data"
            elif self.state == "option":
                replies += self.negotiate(self.verb, byte)
                self.state = "data"
            elif self.state == "sb":
                self.state = "sb-iac" if byte == IAC else "sb"
            else:
                self.state = "data" if byte == SE else "sb"
        return bytes(replies)

    def show(self, byte, replies):
        self.shown.append(byte)
        if self.answers and self.shown.endswith(PROBE):
            replies += UTF8_ANSWER

    @staticmethod
    def negotiate(verb, option):
        if verb == WILL:
            return bytes([IAC, DO if option in AGREED_REMOTE else DONT, option])
        if verb == DO:
            # The timing mark is answered in the stream's order, whatever
            # the terminal does; this client does not keep it on.
            agreed = option in AGREED_LOCAL
            return bytes([IAC, WILL if agreed else WONT, option])
        return b""


def first_screen(novra, directory, charset, telnet, answers, one_way):
    """Seconds from the door's start to the first screen on the caller's
    terminal."""
    env = dict(os.environ, NOVRA_CHARSET=charset)
    for name in ("NOVRA_CONSOLE", "NO_COLOR"):
        env.pop(name, None)
    if telnet:
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        ours = socket.create_connection(listener.getsockname())
        theirs, _ = listener.accept()
        listener.close()
        door_in = door_out = theirs
        receive = lambda: ours.recv(65536)  # noqa: E731
        send = ours.sendall
        ours_fd = ours.fileno()
    else:
        to_door_read, to_door_write = os.pipe()
        from_door_read, from_door_write = os.pipe()
        door_in, door_out = to_door_read, from_door_write
        receive = lambda: os.read(from_door_read, 65536)  # noqa: E731
        send = lambda data: os.write(to_door_write, data)  # noqa: E731
        ours_fd = from_door_read
    started = time.monotonic()
    door = subprocess.Popen([novra, "DORINFO1.DEF"], cwd=directory, env=env, stdin=door_in,
                            stdout=door_out, stderr=subprocess.DEVNULL)
    for end in {door_in, door_out}:
        end.close() if hasattr(end, "close") else os.close(end)
    caller = Caller(telnet, answers, one_way)
    events = []  # (due, order, kind, bytes): arrivals at either end
    order = 0
    shown_at = None
    try:
        while shown_at is None:
            timeout = max(0.0, events[0][0] - time.monotonic()) if events else 10.0
            ready, _, _ = select.select([ours_fd], [], [], timeout)
            now = time.monotonic()
            if ready:
                chunk = receive()
                if not chunk:
                    raise RuntimeError("the door ended before its first screen")
                heapq.heappush(events, (now + one_way, order, "to caller", chunk))
                order += 1
            while events and events[0][0] <= time.monotonic():
                due, _, kind, chunk = heapq.heappop(events)
                if kind == "to door":
                    send(chunk)
                    continue
                replies = caller.take(chunk)
                if replies:
                    heapq.heappush(events, (due + one_way, order, "to door", replies))
                    order += 1
                probe_end = caller.shown.find(PROBE)
                if charset == "cp437" or probe_end >= 0:
                    if caller.shown.find(CLEAR, max(probe_end, 0)) >= 0:
                        shown_at = due - started
                        break
            if now - started > 30:
                raise RuntimeError("no first screen in 30 s")
    finally:
        door.kill()
        door.wait()
        if telnet:
            ours.close()
        else:
            os.close(to_door_write)
            os.close(from_door_read)
    return shown_at


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    novra = os.path.join(build, "novra")
    print("time to the first screen; the probe's cost is auto minus cp437 at the same "
          "distance, in round trips")
    print("%-10s %-9s %-10s %9s %9s %12s" % ("line", "one way", "terminal", "auto s", "cp437 s",
                                           "cost/trip"))
    with tempfile.TemporaryDirectory() as directory:
        prepare(directory)
        for telnet in (True, False):
            for one_way in (0.0, 0.150, 1.0):
                baseline = first_screen(novra, directory, "cp437", telnet, True, one_way)
                for answers in (True, False):
                    auto = first_screen(novra, directory, "auto", telnet, answers, one_way)
                    trip = 2 * one_way
                    cost = "%.2f" % ((auto - baseline) / trip) if trip else "-"
                    print("%-10s %6d ms %-10s %9.3f %9.3f %12s" % (
                        "telnet" if telnet else "host pipe", one_way * 1000,
                        "answering" if answers else "silent", auto, baseline, cost),
                        flush=True)


if __name__ == "__main__":
    main()
