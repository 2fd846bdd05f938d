"""Shared pieces of the end-to-end tests: the built programs, a tmux server of
our own, bounded waits, and what the door's screens must show for a given
user base (computed here from the file itself, independently of the door).

Standard library only, so that it runs under any python3; the telnet test
adds Debian's pyte on top.
"""

import fcntl
import itertools
import os
import re
import select
import shlex
import shutil
import signal
import subprocess
import tempfile
import time

RECORD_SIZE = 684

MONTH_NAMES = [
    "January", "February", "March", "April", "May", "June", "July",
    "August", "September", "October", "November", "December",
]
MONTH_LABELS = [
    "Users born in %s.:" % short
    for short in ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug",
                  "Sep", "Oct", "Nov", "Dec")
]

MENU_LINE = ("     {V}iew another month .. {S}tatistics .. "
             "{Q}uit to BBS (V/S/Q)?")
MONTH_PROMPT = "Input the NUMBER of the month you wish to view:"
GREETING = "  H A P P Y   B I R T H D A Y   to  You  from  "
UNDERLINE = "  ~~~~~~~~~~~~~~~~~~~~~~~~~~~"

# Code page 437 glyphs of the bytes below 32 and of 127, as the sysop's
# display draws them; 128 to 255 come from Python's cp437 codec.
_LOW_GLYPHS = (" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼")


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def glyphs(text: bytes) -> str:
    out = []
    for byte in text:
        if byte < 32:
            out.append(_LOW_GLYPHS[byte])
        elif byte == 127:
            out.append("⌂")
        else:
            out.append(bytes([byte]).decode("cp437"))
    return "".join(out)


def build_dir():
    path = os.environ.get("NOVRA_BIN_DIR")
    if not path:
        here = os.path.dirname(os.path.abspath(__file__))
        path = os.path.join(here, "..", "..", "build")
    return os.path.abspath(path)


def source_dir():
    """The source tree the tests read (the README, the man pages)."""
    path = os.environ.get("NOVRA_SOURCE_DIR")
    if not path:
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    return os.path.abspath(path)


def program(name):
    path = os.path.join(build_dir(), name)
    check(os.access(path, os.X_OK), "%s is not built (looked for %s)" % (name, path))
    return path


def need_command(name):
    check(shutil.which(name) is not None,
          "%s is missing: scripts/install-deps.sh installs it" % name)


def wait_for(predicate, timeout, what, interval=0.05):
    """Polls predicate until it gives a true value (returned) or the time is
    up (a failure naming what was awaited and the last value seen)."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        last = predicate()
        if last:
            return last
        if time.monotonic() >= deadline:
            raise Failure("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


# --- Numbers the way the door reads them ---------------------------------

_NUMBER = re.compile(rb"^ *([+-]?)(\d*)(?:\.(\d*))?")


def numeric_value(text: bytes) -> int:
    """The decimal number a text begins with, rounded half to even; 0 when
    it does not begin with one."""
    match = _NUMBER.match(text)
    whole, fraction = match.group(2), match.group(3) or b""
    if not whole and not fraction:
        return 0
    value = float((whole or b"0") + b"." + (fraction or b"0"))
    value = round(value)
    return -value if match.group(1) == b"-" else value


# --- The user base -------------------------------------------------------

class User:
    def __init__(self, record: bytes):
        length = record[0]
        self.name = record[1:1 + min(length, 36)]
        birth = record[37:45]
        self.month, self.day, self.year = birth[0:2], birth[3:5], birth[6:8]


def read_users(path):
    with open(path, "rb") as handle:
        data = handle.read()
    count = round(len(data) / RECORD_SIZE)
    data = data.ljust(count * RECORD_SIZE, b"\0")
    return [User(data[k * RECORD_SIZE:(k + 1) * RECORD_SIZE]) for k in range(count)]


def write_drop_file(path, lines):
    """A DORINFO1.DEF of these lines, each CR LF ended."""
    with open(path, "wb") as handle:
        handle.write(b"".join(line + b"\r\n" for line in lines))


def make_user_base(directory, count):
    path = os.path.join(directory, "SUSERS.BBS")
    subprocess.run([program("make-user-base"), "-n", str(count), "-o", path],
                   check=True, timeout=30, stdout=subprocess.DEVNULL)
    check(os.path.getsize(path) == count * RECORD_SIZE,
          "make-user-base -n %d wrote %d bytes" % (count, os.path.getsize(path)))
    return read_users(path)


def as_mystic_keeps(users):
    """The users with the birthdays Mystic's day numbers can hold: the
    generator gives a 29th of February of a year without one the 28th."""
    for user in users:
        if user.month == b"02" and user.day == b"29" and int(user.year) % 4 != 0:
            user.day = b"28"
    return users


def month_entries(users, month):
    """The listing's entries for a month: at most 130 (the last match of the
    file in the last one), stable-sorted by day."""
    wanted = b"%02d" % month
    entries = []
    for user in users:
        if user.month != wanted:
            continue
        entry = (user.name, user.day)
        if len(entries) < 130:
            entries.append(entry)
        else:
            entries[129] = entry
    return sorted(entries, key=lambda entry: numeric_value(entry[1]))


def listing_lines(entries):
    """The printed lines of one page of entries, three to a row: five blanks,
    then each entry's day, " - " and its name, the first two names filled
    with blanks to 20 characters (an empty position too, so that a short
    row carries trailing blanks)."""
    lines = []
    for first in range(0, len(entries), 3):
        positions = entries[first:first + 3]
        positions += [(b"", None)] * (3 - len(positions))
        line = "     "
        for place, (name, day) in enumerate(positions):
            if day is not None:
                line += glyphs(day) + " - "
            line += glyphs(name)
            if place < 2:
                line += " " * max(0, 20 - len(name))
        lines.append(line)
    return lines


def screen_rows(line, wrap):
    """The rows that one printed line (then CR LF) takes on an 80-column
    screen. "pc": the local screen wraps as soon as column 80 is written, so
    a line of exactly 80 leaves an empty row after it. "vt": a terminal
    emulator wraps only when the next character comes."""
    count = len(line) // 80 + 1 if wrap == "pc" else max(1, -(-len(line) // 80))
    return [line[80 * k:80 * (k + 1)].rstrip() for k in range(count)]


def year_table(users):
    slots = []
    counts = {}
    for user in users:
        if user.year in counts:
            counts[user.year] += 1
        elif len(slots) < 60:
            slots.append(user.year)
            counts[user.year] = 1
    table = [(text, counts[text]) for text in slots]
    table += [(b"", 0)] * (60 - len(table))
    table.sort(key=lambda slot: -numeric_value(slot[0]))
    return [(text if numeric_value(text) >= 1 else b"NA", count) for text, count in table]


def month_counts(users):
    counts = [0] * 13
    for user in users:
        value = numeric_value(user.month)
        if 1 <= value <= 12:
            counts[value] += 1
    return counts


# --- Screen checks shared by the sysop's pane and the caller's terminal ---

def pad(rows, height=25):
    rows = [row.rstrip() for row in rows][:height]
    return [row.ljust(80) for row in rows + [""] * (height - len(rows))]


def screen_text(rows):
    return "\n".join("%2d|%s" % (number + 1, row.rstrip()) for number, row in enumerate(rows))


def check_header(rows, user_count):
    expect = [
        (1, "╔" + "═" * 77 + "╗"),
        (3, "╠" + "═" * 77 + "╣"),
        (5, "╚" + "═" * 77 + "╝"),
    ]
    for row, text in expect:
        check(rows[row - 1].rstrip() == text, "row %d is not the box's line" % row)
    for row in (2, 4):
        check(rows[row - 1][0] == "║" and rows[row - 1][78] == "║",
              "row %d lacks the box's sides in columns 1 and 79" % row)
    check(rows[1][:78].rstrip() == "║ NOVRA v4.2 for SBBS (tm) by Brenholt",
          "row 2 is not the title line")
    check(rows[3][:78].rstrip() == "║ Total Users found: %d" % user_count,
          "row 4 does not show %d users" % user_count)


def check_month_listing(rows, users, month, bbs_name, wrap):
    """A whole month listing that fits on one page, rows 1 to 23."""
    check_header(rows, len(users))
    check(rows[5].rstrip() == "  Birthdays for the Month of " + MONTH_NAMES[month - 1],
          "row 6 is not the heading of %s" % MONTH_NAMES[month - 1])
    check(rows[6].rstrip() == "─" * 79, "row 7 is not the single line")
    entries = month_entries(users, month)
    expected = [row for line in listing_lines(entries) for row in screen_rows(line, wrap)]
    check(len(expected) <= 12, "the sample has too many users born in %s for one screen"
          % MONTH_NAMES[month - 1])
    row = 8
    for text in expected:
        check(rows[row - 1].rstrip() == text,
              "row %d: expected %r, got %r" % (row, text, rows[row - 1].rstrip()))
        row += 1
    check(rows[row - 1].rstrip() == "─" * 79, "row %d is not the line under the list" % row)
    if entries:
        check(rows[row].rstrip() == (GREETING + glyphs(bbs_name)).rstrip(),
              "row %d is not the greeting" % (row + 1))
        check(rows[row + 1].rstrip() == UNDERLINE, "row %d is not the underline" % (row + 2))
    else:
        check(rows[row].rstrip() == "I can't find any users, in the data base, who were born in "
              + MONTH_NAMES[month - 1] + ".", "row %d is not the not-found text" % (row + 1))
    check(rows[22].rstrip() == MENU_LINE, "row 23 is not the menu line")


def entry_columns(rows, users, month, wrap):
    """Each entry's day stands in column 6, 31 or 56 when the names before
    it in its row are no longer than 20 characters; gives how many entries
    were checked."""
    entries = month_entries(users, month)
    row, checked = 8, 0
    for first, line in zip(range(0, len(entries), 3), listing_lines(entries)):
        for place, (name, day) in enumerate(entries[first:first + 3]):
            if any(len(before) > 20 for before, _ in entries[first:first + place]):
                break
            column = (6, 31, 56)[place]
            cell = glyphs(day) + " - " + glyphs(name)
            check(rows[row - 1][column - 1:column - 1 + len(cell)] == cell,
                  "entry %r is not at column %d of row %d" % (cell, column, row))
            checked += 1
        row += len(screen_rows(line, wrap))
    return checked


def check_text_listing(rows, users, month):
    """The plain-text parts of a month listing on a terminal emulator that
    takes the door's bytes as UTF-8 (tmux), where the code page 437 frames
    do not survive: the title, the count, the heading, the rows, the menu."""
    check("NOVRA v4.2 for SBBS (tm) by Brenholt" in rows[1], "no title on row 2")
    check("Total Users found: %d" % len(users) in rows[3], "no user count on row 4")
    check(rows[5].rstrip() == "  Birthdays for the Month of " + MONTH_NAMES[month - 1],
          "no heading of %s on row 6" % MONTH_NAMES[month - 1])
    expected = [row for line in listing_lines(month_entries(users, month))
                for row in screen_rows(line, "vt")]
    check([row.rstrip() for row in rows[7:7 + len(expected)]] == expected,
          "the rows of %s are not in place" % MONTH_NAMES[month - 1])
    check(rows[22].rstrip() == MENU_LINE, "no menu on row 23")


def end_call(pid):
    """Ends a call whose screens are checked, as a host ends a door whose
    caller has gone: SIGTERM takes the door's orderly way out (exit code 0,
    terminals given back) at once, where Q would wait out its two-second
    pause and a hang-up its second. The tests of the quit keep the Q."""
    os.kill(pid, signal.SIGTERM)


def fast_clock(factor):
    """The environment that runs the door's clocks and waits factor times
    faster (fast_clock.c, preloaded), for a call that reaches the door's
    limits of minutes; factor 1 is the real clock."""
    if factor == 1:
        return {}
    shim = os.path.join(build_dir(), "fast_clock.so")
    check(os.path.exists(shim), "the fast clock is not built (looked for %s)" % shim)
    return {"LD_PRELOAD": shim, "FAST_CLOCK_FACTOR": str(factor)}


def check_fast_clock(what, pid, environment):
    """The door really has the fast clock loaded: without it a call would
    sit out its limit and fail only on the test's timeout, or a wait meant
    to span seconds of the door's time would span a fraction of one."""
    if not environment:
        return
    with open("/proc/%d/maps" % pid) as maps:
        check(environment["LD_PRELOAD"] in maps.read(),
              "%s: the door runs without %s" % (what, environment["LD_PRELOAD"]))


def wait_rows(read_rows, checker, timeout, what):
    """Waits until checker(rows) passes for the rows read_rows() gives; a
    timeout reports the last complaint and the screen."""
    last = {}

    def attempt():
        rows = read_rows()
        try:
            checker(rows)
        except Failure as failure:
            last["why"], last["rows"] = str(failure), rows
            return None
        return rows

    try:
        return wait_for(attempt, timeout, what)
    except Failure as failure:
        raise Failure("%s; last: %s\n%s" % (failure, last.get("why"),
                                             screen_text(last.get("rows", [])))) from None


def check_statistics(rows, users):
    check_header(rows, len(users))
    for column in (31, 41, 51, 61, 71):
        check(rows[5][column - 1:column + 5] == "Year-#", "no Year-# head at column %d" % column)
    check(rows[6].rstrip() == "─" * 28 + "┬" + "─" * 50, "row 7 is not the frame's top")
    check(rows[19].rstrip() == "─" * 28 + "┴" + "─" * 50, "row 20 is not the frame's bottom")
    counts = month_counts(users)
    years = year_table(users)
    for month in range(1, 13):
        row = rows[6 + month]
        check(row[:28].rstrip() == "%s %d" % (MONTH_LABELS[month - 1], counts[month]),
              "row %d: expected %s %d, got %r" % (6 + month + 1, MONTH_LABELS[month - 1],
                                                  counts[month], row[:28]))
        check(row[28] == "│", "row %d has no frame line in column 29" % (7 + month))
        for column in range(5):
            text, count = years[month - 1 + 12 * column]
            cell = row[30 + 10 * column:40 + 10 * column].rstrip()
            check(cell == "%s - %d" % (glyphs(text), count),
                  "row %d, year column %d: expected %s - %d, got %r"
                  % (7 + month, column + 1, glyphs(text), count, cell))
    check(rows[20].rstrip() == " Total Users by month         Total Users by year",
          "row 21 is not the totals label")
    check(rows[22].rstrip() == "  *  press a key to continue  *", "row 23 is not the prompt")


# --- A tmux server of our own --------------------------------------------

class Tmux:
    """One tmux server on its own socket with one window, size fixed from the
    start (no status bar), killed with everything in it on close."""

    serial = itertools.count()

    def __init__(self, command, width=80, height=25, cwd=None, env=None):
        need_command("tmux")
        # The serial keeps servers started in the same millisecond apart.
        self.socket = "novra-e2e-%d-%d-%d" % (os.getpid(), int(time.monotonic() * 1000),
                                              next(Tmux.serial))
        self.config = tempfile.NamedTemporaryFile("w", suffix=".conf", delete=False)
        self.config.write("set -g status off\nset -g default-size %dx%d\n"
                          "set -g remain-on-exit off\nset -g history-limit 0\n"
                          % (width, height))
        self.config.close()
        self.pane_pid = self.socket_path = None
        try:
            self._run(["new-session", "-d", "-s", "e2e", "-x", str(width), "-y", str(height),
                       "-c", cwd or os.getcwd(), command], env=env)
            self.socket_path = self.query("#{socket_path}")
            self.pane_pid = int(self.query("#{pane_pid}"))
        except BaseException:
            self.close()
            raise

    def _run(self, args, env=None, check_rc=True):
        env = dict(env if env is not None else os.environ)
        env.pop("TMUX", None)  # a server of our own, even when run inside tmux
        # -u: the screens are read as UTF-8 whatever the locale says.
        result = subprocess.run(["tmux", "-u", "-L", self.socket, "-f", self.config.name] + args,
                                capture_output=True, encoding="utf-8", errors="replace",
                                timeout=10, env=env)
        if check_rc and result.returncode != 0:
            raise Failure("tmux %s failed: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout

    def query(self, fmt):
        return self._run(["display-message", "-p", "-t", "e2e", fmt]).strip()

    def tty(self):
        return self.query("#{pane_tty}")

    def rows(self):
        text = self._run(["capture-pane", "-p", "-t", "e2e"])
        return pad(text.split("\n"))

    def colours_at(self, row):
        """The foreground and background SGR codes in force at the first
        character of a row, read from tmux's own report of the screen."""
        lines = self._run(["capture-pane", "-p", "-e", "-t", "e2e"]).split("\n")
        text = "\n".join(lines[:row - 1] + [re.match(r"(?:\x1b\[[0-9;]*m)*", lines[row - 1])
                                               .group(0)])
        foreground = background = None
        for match in re.finditer(r"\x1b\[([0-9;]*)m", text):
            for code in (match.group(1) or "0").split(";"):
                number = int(code or 0)
                if number == 0:
                    foreground = background = None
                elif 30 <= number <= 37 or 90 <= number <= 97:
                    foreground = number
                elif 40 <= number <= 47 or 100 <= number <= 107:
                    background = number
        return foreground, background

    def send(self, *keys, literal=False):
        self._run(["send-keys", "-t", "e2e"] + (["-l"] if literal else []) + list(keys))

    def close(self):
        self._run(["kill-server"], check_rc=False)
        if self.socket_path and os.path.exists(self.socket_path):
            os.unlink(self.socket_path)
        # The pane's shell leads its own process group: end whatever of it
        # is left, the door included.
        if self.pane_pid:
            try:
                os.killpg(self.pane_pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        os.unlink(self.config.name)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class ScreenCaller:
    """A caller whose terminal is a pyte screen fed by pump(timeout); sets
    closed when the door's side is gone."""

    def rows(self):
        return [row.ljust(80) for row in self.screen.display]

    def ended_note(self, timeout):
        return ""

    def wait_screen(self, checker, timeout, what):
        """Pumps until checker(rows) passes; gives the rows. A timeout or the
        door's end reports the last complaint and the screen."""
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
                              % (what, self.ended_note(timeout), why, screen_text(self.rows())))
            self.pump(0.1)


class PipeCaller(ScreenCaller):
    """A door (the whole command line argv) on a pipe pair, its bytes rendered
    on an 80 x 25 pyte screen; standard error is kept apart, as a host's log
    would have it. With answers, the screen answers a cursor position
    request as a code page 437 terminal would."""

    def __init__(self, directory, argv, env=None, answers=False):
        try:
            import pyte
        except ImportError:
            raise Failure("python3-pyte is missing: scripts/install-deps.sh installs it")
        environment = dict(os.environ)
        environment.pop("NOVRA_CONSOLE", None)
        environment.update(env or {})
        self.started = time.monotonic()
        self.process = subprocess.Popen(argv, cwd=directory, env=environment,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        self.open_streams = [self.process.stdout, self.process.stderr]
        for stream in self.open_streams:
            flags = fcntl.fcntl(stream, fcntl.F_GETFL)
            fcntl.fcntl(stream, fcntl.F_SETFL, flags | os.O_NONBLOCK)
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.Stream(self.screen)
        if answers:
            self.screen.write_process_input = lambda text: self.send(text.encode("cp437"))
        self.data = bytearray()
        self.errors = bytearray()
        self.closed = False

    def pump(self, timeout):
        if not self.open_streams:
            time.sleep(timeout)
            return
        ready, _, _ = select.select(self.open_streams, [], [], timeout)
        for stream in ready:
            chunk = os.read(stream.fileno(), 65536)
            if not chunk:
                self.open_streams.remove(stream)
                if stream is self.process.stdout:
                    self.closed = True
            elif stream is self.process.stderr:
                self.errors += chunk
            else:
                self.data += chunk
                self.stream.feed(chunk.decode("cp437"))

    def ended_note(self, timeout):
        return "stderr: %r" % bytes(self.errors)

    def send(self, data):
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def hang_up(self):
        self.process.stdin.close()

    def end(self, timeout):
        """Ends the call (end_call) and waits for the door; gives its exit
        code."""
        end_call(self.process.pid)
        return self.finish(timeout)

    def finish(self, timeout):
        """Waits for the door to end; gives its exit code."""
        deadline = time.monotonic() + timeout
        while self.open_streams and time.monotonic() < deadline:
            self.pump(0.1)
        return self.process.wait(timeout=max(0.1, deadline - time.monotonic()))

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=10)
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            try:
                stream.close()
            except (BrokenPipeError, ValueError):
                pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def pane_script(directory, door, arguments, env=None):
    """A shell command for a tmux pane that records the terminal's settings
    before and after one run of the door, its exit code and its times, then
    idles without touching the screen."""
    exports = "".join("export %s=%s; " % (key, shlex.quote(value))
                      for key, value in (env or {}).items())
    args = " ".join(shlex.quote(argument) for argument in arguments)
    q = shlex.quote
    return ("cd %s; unset NOVRA_CONSOLE; %sstty -g > stty.before; date +%%s.%%N > t.start; "
            "sh -c 'echo $$ > door.pid; exec \"$0\" \"$@\"' %s %s; "
            "echo $? > rc; date +%%s.%%N > t.end; stty -g > stty.after; : > done; "
            "exec sleep 300" % (q(directory), exports, q(door), args))


def read_file(directory, name):
    with open(os.path.join(directory, name), "rb") as handle:
        return handle.read()


def check_pane_door_ended(directory, timeout):
    """After a pane_script run: the door ended within the timeout with exit
    code 0 and gave the terminal its settings back."""
    wait_for(lambda: os.path.exists(os.path.join(directory, "done")), timeout, "the door to end")
    check(read_file(directory, "rc").strip() == b"0",
          "exit code %r" % read_file(directory, "rc").strip())
    check(read_file(directory, "stty.after") == read_file(directory, "stty.before"),
          "the pty's settings are not given back")


def end_pane_call(directory, timeout):
    """After a pane_script run's screens are checked: end_call on the door,
    then check_pane_door_ended."""
    end_call(int(read_file(directory, "door.pid")))
    check_pane_door_ended(directory, timeout)


def run_tests(tests):
    """Runs each test, prints a closing line and gives the exit status."""
    passed = failed = 0
    for test in tests:
        started = time.monotonic()
        try:
            test()
        except Exception as failure:  # report every kind, keep going
            failed += 1
            print("FAIL %s (%.1f s): %s: %s" % (test.__name__, time.monotonic() - started,
                                                type(failure).__name__, failure), flush=True)
        else:
            passed += 1
            print("ok   %s (%.1f s)" % (test.__name__, time.monotonic() - started), flush=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0
