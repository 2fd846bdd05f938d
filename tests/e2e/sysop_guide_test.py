"""The recipes of the README's sysop's guide, run as the README writes them.

Each recipe is read from the README (the block after its "<!-- recipe: NAME
-->" mark); only its paths are changed, to a temporary site, and its port.
The host's own part is played by the test: Synchronet's, WWIV's and
Mystic's codes and ENiGMA's argument variables are replaced as the hosts
replace them, the command run as the host runs it (WWIV: /bin/bash -c,
Mystic: /bin/sh -c in the BBS's root), on the line the host gives (WWIV's
socket mode: the caller's socket as a descriptor the door inherits), and
inetd's and systemd's accept by a loopback listener that hands the
connection over as standard input and output. The man page must show every
recipe line as the README does.

Run with Debian's python3 (/usr/bin/python3), where python3-pyte lives.
"""

import fcntl
import os
import re
import select
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (  # noqa: E402
    MENU_LINE, Failure, PipeCaller, ScreenCaller, Tmux, as_mystic_keeps, check,
    check_fast_clock, check_month_listing, check_statistics, check_text_listing, end_call,
    end_pane_call, fast_clock, make_user_base, need_command, pane_script, program, read_file,
    read_users, run_tests, screen_text, source_dir, wait_for, wait_rows, write_drop_file)
from telnet_support import TelnetCaller, free_port  # noqa: E402

BBS_NAME = b"GUIDE BBS"
IAC, WILL, ECHO = 255, 251, 1
NOVRA = "/usr/bin/novra"
# Where a hand install puts it; an entry may name either.
NOVRA_BY_HAND = "/usr/local/bin/novra"


def recipe(name):
    """The lines of the README's block marked with this name."""
    with open(os.path.join(source_dir(), "README.md"), encoding="utf-8") as handle:
        lines = handle.read().split("\n")
    mark = "<!-- recipe: %s -->" % name
    check(mark in lines, "the README has no recipe %r" % name)
    block = []
    for line in lines[lines.index(mark) + 1:]:
        if line.startswith("    ") or (line == "" and block):
            block.append(line[4:])
        else:
            break
    while block and block[-1] == "":
        block.pop()
    check(block, "the README's recipe %r is empty" % name)
    return block


def on_site(text, site, prefix="/srv/bbs"):
    """A recipe's text with the site's directory and the built door in place."""
    door = program("novra")
    # The folder first: the door's own path may hold the prefix ("/sbbs").
    text = text.replace(prefix, site)
    return text.replace(NOVRA_BY_HAND, door).replace(NOVRA, door)


def drop_file(path, graphics=b"1", lines=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    body = lines or [BBS_NAME, b"JOHN", b"DOE", b"COM1", b"57600", b"0", b"JANE", b"SMITH",
                     b"SPRINGFIELD", graphics, b"30", b"45"]
    write_drop_file(path, body)
    return path


def aliases(kind, path):
    """Each user's alias by real name, as the host's file keeps them."""
    if kind == "enigma":
        import sqlite3
        with sqlite3.connect("file:%s?mode=ro" % path, uri=True) as database:
            rows = database.execute(
                "SELECT u.user_name, p.prop_value FROM user u JOIN user_property p"
                " ON p.user_id = u.id AND p.prop_name = 'real_name'").fetchall()
        return {real.encode(): alias.encode() for alias, real in rows}
    with open(path, "rb") as handle:
        data = handle.read()
    if kind == "wwiv":
        # After the unused record 0: NUL-ended names, the inact byte.
        records = [data[k:k + 1024] for k in range(1024, len(data) - 1023, 1024)]
        return {r[31:52].split(b"\0")[0]: r[0:31].split(b"\0")[0] for r in records
                if not r[576] & 3}
    if kind == "mystic":
        # String[30] names; the flags' Deleted bit.
        records = [data[k:k + 1536] for k in range(0, len(data) - 1535, 1536)]
        return {r[40:40 + min(r[39], 30)]: r[9:9 + min(r[8], 30)] for r in records
                if not int.from_bytes(r[4:8], "little") & 4}
    return {fields[2]: fields[1] for fields in (line.split(b"\t") for line in data.split(b"\n"))
            if len(fields) > 2}


# What a host keeps of a real name.
REAL_NAME_FIELDS = {"wwiv": 20, "mystic": 30}


def host_user_base(kind, path, count=60):
    """A host's user base of the sample users, and those users as the door
    lists them: the sample SUSERS.BBS's users under their aliases."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run([program("make-user-base"), "-k", kind, "-n", str(count), "-o", path],
                   check=True, timeout=30, stdout=subprocess.DEVNULL)
    with tempfile.TemporaryDirectory() as plain:
        users = make_user_base(plain, count)
    by_real_name = aliases(kind, path)
    for user in users:
        real_name = user.name[:REAL_NAME_FIELDS.get(kind, 36)]
        check(real_name in by_real_name, "%r is not in the host's base" % real_name)
        user.name = by_real_name[real_name]
    return as_mystic_keeps(users) if kind == "mystic" else users


def this_month():
    return time.localtime().tm_mon


def call_on_pipes(directory, argv, users, env=None, bbs_name=BBS_NAME, quit=False,
                  answers=False):
    """One call: this month's listing with its frames, then its end (Q with
    quit); gives the caller's bytes and the door's standard error. With
    answers the caller's terminal answers the door's question, as a
    terminal does."""
    with PipeCaller(directory, argv, env, answers) as caller:
        caller.wait_screen(
            lambda rows: check_month_listing(rows, users, this_month(), bbs_name, "vt"), 15,
            "this month's listing")
        if quit:
            caller.send(b"q")
            check(caller.finish(10) == 0, "exit code %r" % caller.process.returncode)
        else:
            check(caller.end(10) == 0, "exit code %r" % caller.process.returncode)
        return bytes(caller.data), bytes(caller.errors)


class Acceptor:
    """inetd's and systemd's part: accept one connection on a loopback port
    and start the program with it as standard input and output."""

    def __init__(self, executable, argv, cwd):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.executable, self.argv, self.cwd = executable, argv, cwd
        self.process = None

    def serve_one(self):
        connection, _ = self.listener.accept()
        env = dict(os.environ)
        env.pop("NOVRA_CONSOLE", None)
        with open(os.devnull, "wb") as log:
            self.process = subprocess.Popen(self.argv, executable=self.executable, cwd=self.cwd,
                                            env=env, stdin=connection, stdout=connection,
                                            stderr=log)
        connection.close()

    def close(self):
        self.listener.close()
        if self.process and self.process.poll() is None:
            self.process.kill()
        if self.process:
            self.process.wait(timeout=10)


def the_door(acceptor):
    """The acceptor's process, once its thread has started it."""
    return wait_for(lambda: acceptor.process, 5, "the door to start").pid


def serve_and_call(acceptor, users, end=None):
    """A telnet_call to the acceptor's door, ended by end (by default the
    host ending the door)."""
    import threading
    thread = threading.Thread(target=acceptor.serve_one)
    thread.start()
    try:
        received = telnet_call(acceptor.port, users,
                               end or (lambda _: end_call(the_door(acceptor))))
    finally:
        thread.join(timeout=10)
    check(offers_telnet(received), "no telnet offer on the socket: %r" % received[:32])
    check(acceptor.process.wait(timeout=10) == 0, "exit code %r" % acceptor.process.returncode)


# --- The first call ------------------------------------------------------

def listening_addresses(port):
    """The local addresses (as the kernel writes them) listening on a TCP port."""
    found = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as handle:
            for row in handle.read().split("\n")[1:]:
                fields = row.split()
                if len(fields) > 3 and fields[3] == "0A":  # LISTEN
                    address, _, hex_port = fields[1].partition(":")
                    if int(hex_port, 16) == port:
                        found.add(address)
    return found


def first_call():
    """The five-minute section: a sample base and the example drop file in
    a directory of their own, socat, and a telnet caller who gets this
    month's listing from the example's BBS."""
    need_command("socat")
    with tempfile.TemporaryDirectory() as home:
        site = os.path.join(home, "novra-try")
        script = "\n".join(recipe("first-call")).replace("~/novra-try", site)
        script = script.replace("make-user-base ", program("make-user-base") + " ")
        script = script.replace("/usr/share/doc/novra/examples/", os.path.join(source_dir(), "examples/"))
        subprocess.run(["sh", "-e", "-c", script], check=True, timeout=30,
                       stdout=subprocess.DEVNULL)
        users = read_users(os.path.join(site, "SUSERS.BBS"))
        # The first screen is tidy: no name of this month's listing wraps its row.
        long_names = [user.name for user in users
                      if user.month == b"%02d" % this_month() and len(user.name) > 20]
        check(not long_names, "this month's names too long for their column: %r" % long_names)
        line = recipe("first-call-socat")
        check(len(line) == 1, "the first call's socat line is one line")
        check(line[0].startswith("NOVRA_CHARSET=auto socat TCP-LISTEN:2323,bind=127.0.0.1,"),
              "the first call does not listen on 127.0.0.1 with NOVRA_CHARSET=auto: %r" % line[0])
        command = line[0].replace('EXEC:"novra ', 'EXEC:"%s ' % program("novra"))
        port = free_port()
        command = command.replace("TCP-LISTEN:2323", "TCP-LISTEN:%d" % port)
        server = subprocess.Popen(["bash", "-c", command], cwd=site, start_new_session=True,
                                  env={k: v for k, v in os.environ.items() if k != "NOVRA_CONSOLE"},
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        try:
            # A Linux terminal: it reads UTF-8 and answers where its cursor is.
            sock = connect(port)
            caller = TelnetCaller(sock, "utf-8", answers=True)
            try:
                rows = caller.wait_screen(
                    lambda r: check_month_listing(r, users, this_month(), b"NOVRA BBS", "vt"),
                    20, "this month's listing on a UTF-8 terminal")
                check("\u2550" in "".join(rows) or "\u2500" in "".join(rows),
                      "no box drawn in UTF-8:\n" + screen_text(rows))
                check(b"\xe2\x95" in caller.data or b"\xe2\x94" in caller.data,
                      "the boxes did not come as UTF-8")
            finally:
                sock.close()
            # The network cannot call: only the loopback address listens.
            addresses = listening_addresses(port)
            check(addresses == {"0100007F"}, "the first call listens on %r" % addresses)
        finally:
            os.killpg(server.pid, signal.SIGTERM)
            server.wait(timeout=10)


# --- The hosts' door entries ---------------------------------------------

# Synchronet keeps this much of a command line (LEN_CMD) and cuts the rest.
SYNCHRONET_LEN_CMD = 100


def synchronet_command(site):
    """The README's command line as Synchronet runs it for node 1: %f the
    drop file's path, through $SHELL -c (the line's 2>> asks for a shell),
    in the start-up directory, with SBBSDATA and SBBSNODE set."""
    line = recipe("synchronet")
    check(len(line) == 1, "the Synchronet command line is one line")
    check(len(line[0]) <= SYNCHRONET_LEN_CMD - 20,
          "the Synchronet command line has %d characters: Synchronet keeps %d"
          % (len(line[0]), SYNCHRONET_LEN_CMD))
    bbs = os.path.join(site, "sbbs")
    drop = drop_file(os.path.join(bbs, "node1", "DORINFO1.DEF"))
    start_up = os.path.join(bbs, "xtrn", "novra")
    os.makedirs(start_up)
    command = on_site(line[0], bbs, "/sbbs").replace("%f", drop)
    env = {"SBBSDATA": os.path.join(bbs, "data") + "/", "SBBSNODE": os.path.join(bbs, "node1") + "/"}
    return ["/bin/sh", "-c", command], start_up, env


def synchronet_entry():
    """The door's standard error goes to novra.log in the start-up
    directory, Novra.ERR beside it; nothing of either reaches the caller."""
    with tempfile.TemporaryDirectory() as site:
        users = host_user_base("synchronet", os.path.join(site, "sbbs/data/user/user.tab"))
        argv, start_up, env = synchronet_command(site)
        sent, errors = call_on_pipes(start_up, argv, users, env)
        check(not errors, "the door wrote to standard error: %r" % errors)
        check(b"\x16" not in sent, "AVATAR commands went to an ANSI caller")
        check(read_file(start_up, "novra.log") == b"", "novra.log: %r" % read_file(start_up, "novra.log"))

        with PipeCaller(start_up, argv, dict(env, NOVRA_GRAPHICS="x")) as caller:
            check(caller.finish(10) == 0, "exit code %r" % caller.process.returncode)
            check(b"INVALID" not in caller.data + caller.errors,
                  "the complaint reached the caller: %r" % bytes(caller.data + caller.errors))
        check(b"INVALID NOVRA_GRAPHICS SETTING" in read_file(start_up, "novra.log"),
              "novra.log: %r" % read_file(start_up, "novra.log"))

        os.remove(os.path.join(site, "sbbs/data/user/user.tab"))
        with PipeCaller(start_up, argv, env) as caller:
            check(caller.finish(10) == 0, "exit code %r" % caller.process.returncode)
            check(not caller.errors, "the failure wrote %r to the caller" % bytes(caller.errors))
        check(b"user.tab: No such file or directory" in read_file(start_up, "novra.log"),
              "novra.log: %r" % read_file(start_up, "novra.log"))
        check(os.path.exists(os.path.join(start_up, "Novra.ERR")),
              "no Novra.ERR in the start-up directory: %r" % os.listdir(start_up))


def enigma_config(site):
    """cmd, args, cwd and env of the README's ENiGMA entry, on the site."""
    text = "\n".join(recipe("enigma"))
    check(re.search(r"^\s*module: abracadabra$", text, re.M), "not an abracadabra entry")
    check(re.search(r"^\s*dropFileType: DORINFO$", text, re.M), "no DORINFO drop file")
    check(re.search(r"^\s*io: stdio$", text, re.M), "not io: stdio")
    check(re.search(r"^\s*encoding: utf8$", text, re.M), "not encoding: utf8")
    home = "/home/enigma/enigma-bbs"
    text = text.replace(home, site).replace(NOVRA, program("novra"))
    cmd = re.search(r"^\s*cmd: (\S+)$", text, re.M).group(1)
    args = re.findall(r'"([^"]*)"', re.search(r"^\s*args: \[(.*)\]$", text, re.M).group(1))
    cwd = re.search(r"^\s*cwd: (\S+)$", text, re.M).group(1)
    env_block = re.search(r"env: \{\n(.*?)\n\s*\}", text, re.S).group(1)
    env = {}
    for entry in env_block.split("\n"):
        key, value = entry.strip().split(": ", 1)
        env[key] = value.strip('"')
    check(args == ["{dropFilePath}"], "args are %r" % args)
    check(env.get("NOVRA_GRAPHICS") == "1", "no NOVRA_GRAPHICS: \"1\" in env")
    check(env.get("NOVRA_CHARSET") == "auto", "no NOVRA_CHARSET: auto in env")
    return cmd, args, cwd, env


# What ENiGMA wrote in a test run: 2 on line 10 for an ANSI caller.
ENIGMA_DROP_FILE = [b"Novra Test BBS", b"Jane", b"Jane", b"COM1", b"57600", b"0", b"John",
                    b"John", b"Springfield", b"2", b"30", b"546", b"-1"]


def prepare_enigma(site):
    users = host_user_base("enigma", os.path.join(site, "db/user.sqlite3"))
    drop = drop_file(os.path.join(site, "drop/node1/DORINFO1.DEF"), lines=ENIGMA_DROP_FILE)
    cmd, args, cwd, env = enigma_config(site)
    argv = [cmd] + [arg.replace("{dropFilePath}", drop) for arg in args]
    return users, argv, cwd, env


def enigma_entry_bytes():
    """The entry's bytes for a drop file that says 2: ANSI, not AVATAR."""
    with tempfile.TemporaryDirectory() as site:
        users, argv, cwd, env = prepare_enigma(site)
        # The entry asks the terminal (NOVRA_CHARSET=auto): this one answers.
        sent, _ = call_on_pipes(cwd, argv, users, env, bbs_name=b"Novra Test BBS", answers=True)
        check(sent.startswith(b"\r\xc3\xa9\x1b[6n"), "the entry did not ask: %r" % sent[:16])
        check(b"\x16" not in sent, "AVATAR commands went to an ANSI caller")
        check(b"\x1b[2J" in sent, "no ANSI clear screen")


def enigma_entry_on_a_pty():
    """io: stdio as ENiGMA runs it: one pty for all three streams."""
    with tempfile.TemporaryDirectory() as site:
        users, argv, cwd, env = prepare_enigma(site)
        script = pane_script(cwd, argv[0], argv[1:], env=env)
        with Tmux(script) as pane:
            rows = wait_rows(pane.rows, lambda r: check_text_listing(r, users, this_month()),
                             15, "this month's listing on the pty")
            check(not rows[23].strip() and not rows[24].strip(),
                  "sysop's status rows on the caller's screen:\n" + screen_text(rows))
            end_pane_call(cwd, 15)


def enigma_utf8_reads_whole():
    """The entry on a pty read as ENiGMA's encoding: utf8 reads it: each
    read decoded on its own, for a caller whose terminal answers the door's
    question through ENiGMA (as every one does: ENiGMA shows "é" as one
    character). The door sends UTF-8, and no read holds a cut character,
    even when a whole screen piles up behind the reader."""
    import pyte
    with tempfile.TemporaryDirectory() as site:
        users, argv, cwd, env = prepare_enigma(site)
        environment = {k: v for k, v in os.environ.items() if k != "NOVRA_CONSOLE"}
        environment.update(env)
        master, slave = os.openpty()
        door = subprocess.Popen(argv, cwd=cwd, env=environment, stdin=slave, stdout=slave,
                                stderr=slave, start_new_session=True)
        os.close(slave)
        screen = pyte.Screen(80, 25)
        stream = pyte.Stream(screen)
        screen.write_process_input = lambda text: os.write(master, text.encode())
        reads, step = [], "listing"
        deadline = time.monotonic() + 20
        try:
            while time.monotonic() < deadline:
                ready, _, _ = select.select([master], [], [], 0.1)
                if not ready:
                    continue
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                reads.append(chunk)
                stream.feed(chunk.decode("utf-8", errors="replace"))
                rows = [row.ljust(80) for row in screen.display]
                if step == "listing" and rows[22].rstrip() == MENU_LINE:
                    check_text_listing(rows, users, this_month())
                    os.write(master, b"s")  # the statistics: the biggest screen
                    time.sleep(0.3)  # reads pile up behind the door, as a busy host's do
                    step = "statistics"
                elif step == "statistics" and "press a key to continue" in rows[22]:
                    check_statistics(rows, users)
                    os.write(master, b" ")
                    step = "menu"
                elif step == "menu" and rows[22].rstrip() == MENU_LINE:
                    end_call(door.pid)
                    step = "ended"
            check(step == "ended", "the call stopped at the %s" % step)
            check(door.wait(timeout=10) == 0, "exit code %r" % door.returncode)
        finally:
            if door.poll() is None:
                door.kill()
            os.close(master)
        sent = b"".join(reads)
        check(b"\xe2\x95" in sent, "the door did not send UTF-8 boxes behind ENiGMA")
        cut = [i for i, chunk in enumerate(reads) if "\ufffd" in chunk.decode("utf-8", "replace")]
        check(not cut, "reads %r of %d hold a cut character" % (cut, len(reads)))


class EnigmaPty(ScreenCaller):
    """ENiGMA's io: stdio as node-pty starts a door: a pty of its own, the
    door the leader of a new session with the pty as its controlling
    terminal, the entry's env and TERM as its whole environment. ENiGMA
    reads the pty's master and passes it on to the caller's connection,
    which the door never holds: the test reads the master in its place."""

    def __init__(self, cwd, argv, env):
        import pyte
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.process = subprocess.Popen(
            argv, cwd=cwd, env=dict(env, TERM="xterm"), stdin=slave, stdout=slave, stderr=slave,
            start_new_session=True, preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.Stream(self.screen)
        # The caller's terminal answers the door's question through ENiGMA.
        self.screen.write_process_input = lambda text: os.write(self.master, text.encode())
        self.closed = False

    def pump(self, timeout):
        if self.master is None:
            time.sleep(timeout)
            return
        ready, _, _ = select.select([self.master], [], [], timeout)
        if ready:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # EIO: the door has closed its side
                chunk = b""
            if chunk:
                self.stream.feed(chunk.decode("utf-8", errors="replace"))
            else:
                self.closed = True

    def close_master(self):
        if self.master is not None:
            os.close(self.master)
            self.master = None

    def ended_within(self, seconds):
        """Keeps reading the pty, as the host does; whether the door ended."""
        deadline = time.monotonic() + seconds
        while self.process.poll() is None and time.monotonic() < deadline:
            self.pump(0.05)
        return self.process.poll() is not None

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=10)
        self.close_master()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def enigma_caller_gone_behind_the_host():
    """What the door has of a caller who hangs up behind ENiGMA: only its
    pty. ENiGMA's kill on the caller's disconnect (node-pty's kill(), a
    SIGHUP) or a closed pty ends the call within the second a hang-up takes.
    When another caller's disconnect has used up ENiGMA's one-shot listener,
    the pty stays open and read, as for a caller who only sits silent, and
    the door runs on to its inactivity limit (its in-process tests time
    that); the sysop's kill ends it. The door that must run on is watched
    for four seconds of its own time, four times what a hang-up takes, on a
    clock eight times faster."""
    cases = (  # what the host does when the caller leaves, the sysop's signal later, the
        # door's clock factor
        ("ENiGMA's kill on the disconnect", lambda pty: pty.process.send_signal(signal.SIGHUP),
         None, 1),
        ("the pty closed", EnigmaPty.close_master, None, 1),
        ("nothing: another caller's disconnect used up the listener", lambda pty: None,
         signal.SIGTERM, 8),
    )
    for what, host_at_hang_up, sysop_signal, factor in cases:
        with tempfile.TemporaryDirectory() as site:
            users, argv, cwd, env = prepare_enigma(site)
            clock = fast_clock(factor)
            with EnigmaPty(cwd, argv, dict(env, **clock)) as pty:
                pty.wait_screen(lambda r: check_text_listing(r, users, this_month()), 15,
                                "this month's listing (%s)" % what)
                check_fast_clock(what, pty.process.pid, clock)
                host_at_hang_up(pty)
                if sysop_signal is None:
                    check(pty.ended_within(3), "the door runs on after %s" % what)
                else:
                    check(not pty.ended_within(4 / factor), "the door ended after %s" % what)
                    pty.process.send_signal(sysop_signal)
                    check(pty.ended_within(3), "the door runs on after the sysop's %s"
                          % signal.Signals(sysop_signal).name)
                check(pty.process.returncode == 0,
                      "exit code %r after %s" % (pty.process.returncode, what))


# What WWIV wrote for a caller (aliases allowed): the handle in upper case
# and a blank, COM1, 1 for ANSI.
WWIV_DROP_FILE = [BBS_NAME, b"SYSOP", b"", b"COM1", b"57600 BAUD,N,8,1", b"0", b"JANE", b"",
                  b"SPRINGFIELD", b"1", b"30", b"45"]


def wwiv_site(site):
    """A WWIV BBS in site/wwiv: its user.lst and node 1's drop file."""
    bbs = os.path.join(site, "wwiv")
    users = host_user_base("wwiv", os.path.join(bbs, "data", "user.lst"))
    drop = drop_file(os.path.join(bbs, "e", "1", "temp", "dorinfo1.def"), lines=WWIV_DROP_FILE)
    return bbs, users, drop


def wwiv_command(line, bbs, drop):
    """The chain's command with WWIV's codes replaced, as WWIV hands it to
    /bin/bash -c."""
    return on_site(line, bbs, "/home/wwiv").replace("%D", drop).replace("%N", "1")


class WwivSocketHandOver(Acceptor):
    """WWIV's DOOR32 socket mode: the caller's socket is a descriptor the
    command inherits (%H); standard input and output are not the caller's,
    standard error is WWIV's log."""

    def __init__(self, line, bbs, drop, log):
        super().__init__("/bin/bash", [], bbs)
        self.line, self.drop, self.log = line, drop, log

    def serve_one(self):
        connection, _ = self.listener.accept()
        socket_fd = connection.fileno()
        command = wwiv_command(self.line, self.cwd, self.drop).replace("%H", str(socket_fd))
        env = dict(os.environ, WWIV_INSTANCE="1")
        env.pop("NOVRA_CONSOLE", None)
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen(["/bin/bash", "-c", command], cwd=self.cwd, env=env,
                                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=log, pass_fds=(socket_fd,))
        connection.close()


def wwiv_socket_entry():
    """The recommended chain: DOOR32 socket mode, the socket made the
    door's standard input and output; the door speaks telnet with the
    caller and lists user.lst's users."""
    line = recipe("wwiv")
    check(len(line) == 1, "the WWIV command is one line")
    check(line[0].endswith(" <&%H >&%H"), "the socket is not the door's input and output")
    with tempfile.TemporaryDirectory() as site:
        bbs, users, drop = wwiv_site(site)
        log = os.path.join(site, "wwiv.log")
        acceptor = WwivSocketHandOver(line[0], bbs, drop, log)
        try:
            # bash stands between the host and the door: the caller hangs up.
            serve_and_call(acceptor, users, hang_up)
        finally:
            acceptor.close()
        with open(log, "rb") as handle:
            check(handle.read() == b"", "the door wrote to WWIV's log")


def wwiv_stdio_entry():
    """Exec mode STDIO: WWIV's fresh pty on all three streams."""
    line = recipe("wwiv-stdio")
    check(len(line) == 1, "the WWIV STDIO command is one line")
    with tempfile.TemporaryDirectory() as site:
        bbs, users, drop = wwiv_site(site)
        script = pane_script(bbs, "/bin/bash", ["-c", wwiv_command(line[0], bbs, drop)],
                             env={"WWIV_INSTANCE": "1"})
        with Tmux(script) as pane:
            wait_rows(pane.rows, lambda r: check_text_listing(r, users, this_month()), 15,
                      "this month's listing from user.lst")
            end_pane_call(bbs, 15)


def mystic_entry():
    """DD's data as Mystic runs it: /bin/sh -c in the BBS's root, on the
    node's pty, %P the node's folder with its slash, DORINFO1.DEF on every
    node with LF line ends; within the 160 characters Mystic keeps, with no
    /DOS for Mystic to delete."""
    line = recipe("mystic")
    check(len(line) == 1, "the Mystic command is one line")
    check(len(line[0]) <= 160, "Mystic keeps 160 characters of %d" % len(line[0]))
    check("/dos" not in line[0].lower(), "Mystic would delete /DOS from the command")
    with tempfile.TemporaryDirectory() as site:
        root = os.path.join(site, "mystic")
        users = host_user_base("mystic", os.path.join(root, "data", "users.dat"))
        os.makedirs(os.path.join(root, "doors", "novra"))
        node = os.path.join(root, "temp2")
        os.makedirs(node)
        with open(os.path.join(node, "DORINFO1.DEF"), "wb") as handle:
            handle.write(b"".join(field + b"\n" for field in WWIV_DROP_FILE))
        command = on_site(line[0], root, "/mystic").replace("%P", node + "/")
        script = pane_script(root, "/bin/sh", ["-c", command])
        with Tmux(script) as pane:
            wait_rows(pane.rows, lambda r: check_text_listing(r, users, this_month()), 15,
                      "this month's listing from users.dat")
            end_pane_call(root, 15)
        # The command's own cd decides where the door's Novra.ERR goes.
        for folder in (root, os.path.join(root, "doors", "novra")):
            check(not os.path.exists(os.path.join(folder, "Novra.ERR")),
                  "a failure was logged in %s" % folder)


# --- Without a host ------------------------------------------------------

def connect(port, timeout=10):
    deadline = time.monotonic() + timeout
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=5)
        except OSError:
            if time.monotonic() >= deadline:
                raise Failure("nothing listens on port %d" % port)
            time.sleep(0.05)


def hang_up(sock):
    sock.shutdown(socket.SHUT_WR)


def telnet_call(port, users, end, bbs_name=BBS_NAME):
    """A raw TCP caller: what the door sends first, then this month's
    listing (telnet commands taken out); then end(the caller's socket) ends
    the call, and the door closes the connection."""
    import pyte
    sock = connect(port)
    screen = pyte.Screen(80, 25)
    stream = pyte.Stream(screen)
    received = bytearray()
    listing_seen = False
    deadline = time.monotonic() + 20
    try:
        while time.monotonic() < deadline:
            try:
                chunk = sock.recv(65536)
            except socket.timeout:
                continue
            if not chunk:
                break
            received += chunk
            text = re.sub(rb"\xff[\xfb-\xfe].", b"", bytes(received)).replace(b"\xff\xff", b"\xff")
            screen.reset()
            stream.feed(text.decode("cp437"))
            rows = [row.ljust(80) for row in screen.display]
            if not listing_seen:
                try:
                    check_month_listing(rows, users, this_month(), bbs_name, "vt")
                except Failure:
                    continue
                end(sock)
                listing_seen = True
        check(listing_seen, "no listing came:\n" + screen_text(rows))
        return bytes(received)
    finally:
        sock.close()


def offers_telnet(received):
    return bytes([IAC, WILL, ECHO]) in received[:64]


def run_socat(site, port, line, users):
    command = on_site(line, site).replace("TCP-LISTEN:2323", "TCP-LISTEN:%d,bind=127.0.0.1" % port)
    env = dict(os.environ)
    env.pop("NOVRA_CONSOLE", None)
    server = subprocess.Popen(["bash", "-c", command], env=env, start_new_session=True,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        return telnet_call(port, users, lambda _: os.killpg(server.pid, signal.SIGTERM))
    finally:
        os.killpg(server.pid, signal.SIGTERM)
        server.wait(timeout=10)


def socat_needs_nofork():
    """With nofork the socket is the door's standard input and output and
    the door offers telnet; without it the door sees pipes and offers
    nothing (the listing still comes, in the client's line mode)."""
    need_command("socat")
    line = recipe("socat")
    check(len(line) == 1 and line[0].endswith(",nofork"), "the socat line lacks nofork")
    with tempfile.TemporaryDirectory() as site:
        users = make_user_base(site, 60)
        drop_file(os.path.join(site, "DORINFO1.DEF"))
        received = run_socat(site, free_port(), line[0], users)
        check(offers_telnet(received), "no telnet offer with nofork: %r" % received[:32])
        received = run_socat(site, free_port(), line[0][:-len(",nofork")], users)
        check(not offers_telnet(received) and b"\xff" not in received[:64],
              "telnet offered through socat's pipes: %r" % received[:32])


def inetd_entry():
    """inetd.conf: service, socket type, protocol, wait, user, program, argv."""
    line = recipe("inetd")
    check(len(line) == 1, "the inetd.conf entry is one line")
    with tempfile.TemporaryDirectory() as site:
        users = make_user_base(site, 60)
        drop_file(os.path.join(site, "DORINFO1.DEF"))
        fields = on_site(line[0], site).split()
        check(fields[:4] == ["novra", "stream", "tcp", "nowait"], "entry %r" % fields[:4])
        acceptor = Acceptor(fields[5], fields[6:], "/")
        try:
            serve_and_call(acceptor, users)
        finally:
            acceptor.close()


def unit_settings(lines):
    """A unit's KEY=VALUE lines: each key's values, in order."""
    settings = {}
    for line in lines:
        if "=" in line and not line.startswith(("#", "[")):
            key, value = line.split("=", 1)
            settings.setdefault(key, []).append(value)
    return settings


def syscall_group(name):
    """The system calls of a systemd-analyze syscall-filter group, its
    groups within opened."""
    text = subprocess.run(["systemd-analyze", "syscall-filter", name], capture_output=True,
                          text=True, check=True, timeout=30).stdout
    calls = set()
    for line in text.split("\n")[1:]:
        line = line.strip()
        if line.startswith("@"):
            calls |= syscall_group(line)
        elif line and not line.startswith("#"):
            calls.add(line)
    return calls


def refused_calls(trace, filters):
    """The system calls of an strace -f log that a unit's SystemCallFilter=
    lines refuse."""
    with open(trace) as handle:
        made = set(re.findall(r"^\d+ +(?:<\.\.\. )?([a-z0-9_]+)[( ]", handle.read(), re.M))
    allowed, denied = set(), set()
    for value in filters:
        names = set().union(*(syscall_group(n) if n.startswith("@") else {n}
                              for n in value.lstrip("~").split()))
        (denied if value.startswith("~") else allowed).update(names)
    return sorted(made - (allowed - denied) - {"exit", "restart_syscall"})


def sandbox_exposure(service_text):
    """systemd-analyze security's overall rating of the service."""
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "novra@.service")
        with open(path, "w") as handle:
            handle.write(service_text + "\n")
        result = subprocess.run(["systemd-analyze", "security", "--offline=true",
                                 "--no-pager", path], capture_output=True, text=True,
                                timeout=60, cwd=directory)
    found = re.search(r"Overall exposure level for \S+: ([0-9.]+)", result.stdout)
    check(found, "no rating from systemd-analyze security:\n" + result.stdout + result.stderr)
    return float(found.group(1))


def systemd_units():
    """The socket unit accepts each connection (Accept=yes) and the service
    runs ExecStart in WorkingDirectory with the socket as its standard
    input and output, sandboxed to a rating of 4.0 or less. The package's
    sysusers.d and tmpfiles.d files make its User= and its directory, run
    as the README says (on a scratch root); systemd-socket-activate plays
    the socket unit for one call, and every system call the door makes is
    one the service's filter lets through."""
    need_command("systemd-analyze")
    need_command("systemd-socket-activate")
    text = "\n".join(recipe("systemd"))
    for setting in ("ListenStream=2323", "Accept=yes", "StandardInput=socket",
                    "StandardOutput=socket"):
        check(re.search("^%s$" % re.escape(setting), text, re.M), "no %s" % setting)
    service = text[text.index("# /usr/lib/systemd/system/novra@.service"):]
    settings = unit_settings(service.split("\n"))
    home = settings["WorkingDirectory"][0]
    check(settings.get("ReadWritePaths") == [home] and settings.get("ProtectSystem") == ["strict"],
          "the service may write elsewhere than %s: %r" % (home, settings.get("ReadWritePaths")))
    exposure = sandbox_exposure(service)
    check(exposure <= 4.0, "systemd-analyze security rates the service %.1f" % exposure)

    with tempfile.TemporaryDirectory() as scratch:
        root = os.path.join(scratch, "root")
        for kind in ("sysusers", "tmpfiles"):
            os.makedirs(os.path.join(root, "usr/lib/%s.d" % kind))
            shutil.copy(os.path.join(source_dir(), "packaging", "novra." + kind),
                        os.path.join(root, "usr/lib/%s.d/novra.conf" % kind))
        os.makedirs(os.path.join(root, "etc"))
        site = root + home
        steps = recipe("systemd-start")
        check(steps[-1] == "systemctl enable --now novra.socket", "the last step is %r" % steps[-1])
        for step in steps[:-1]:
            step = re.sub(r"^(systemd-sysusers|systemd-tmpfiles) ", r"\1 --root=%s " % root, step)
            step = step.replace("make-user-base ", program("make-user-base") + " ")
            step = step.replace("/usr/share/doc/novra/examples/",
                                os.path.join(source_dir(), "examples/"))
            subprocess.run(["sh", "-e", "-c", step.replace(home, site)], check=True, timeout=30,
                           capture_output=True)
        user = settings["User"][0]
        with open(os.path.join(root, "etc/passwd")) as passwd:
            entry = [line.split(":") for line in passwd.read().split("\n")
                     if line.startswith(user + ":")]
        check(entry and entry[0][5] == home and entry[0][6].endswith("nologin"),
              "sysusers.d makes no user %s at home in %s: %r" % (user, home, entry))
        check(os.path.isdir(site), "tmpfiles.d makes no %s" % home)
        if os.geteuid() == 0:
            check(os.stat(site).st_uid == int(entry[0][2]), "%s is not %s's" % (home, user))

        argv = shlex.split(on_site(settings["ExecStart"][0], site))
        port = free_port()
        trace = os.path.join(scratch, "calls")
        strace = ["strace", "-f", "-q", "-o", trace] if shutil.which("strace") else []
        env = {k: v for k, v in os.environ.items() if k != "NOVRA_CONSOLE"}
        server = subprocess.Popen(
            ["systemd-socket-activate", "-l", "127.0.0.1:%d" % port, "-a", "--inetd"]
            + ["-E" + value for value in settings.get("Environment", [])] + strace + argv,
            cwd=site, env=env, start_new_session=True, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            users = read_users(os.path.join(site, "SUSERS.BBS"))
            # The caller hangs up: strace stands between the host and the
            # door, and sees the whole of its way out.
            received = telnet_call(port, users, hang_up, b"NOVRA BBS")
            check(offers_telnet(received), "no telnet offer on the socket: %r" % received[:32])
            if strace:
                wait_for(lambda: os.path.exists(trace) and "+++ exited" in open(trace).read(),
                         10, "the door to end")
        finally:
            os.killpg(server.pid, signal.SIGTERM)
            server.wait(timeout=10)
        if strace:
            refused = refused_calls(trace, settings["SystemCallFilter"])
            check(not refused, "the service's filter refuses the door's %s" % refused)


# --- A console for each node ---------------------------------------------

class TmuxOfTheRecipe:
    """The tmux server the recipe starts, on a socket of its own (TMUX_TMPDIR)."""

    def __init__(self, directory):
        need_command("tmux")
        self.env = dict(os.environ, TMUX_TMPDIR=directory)
        self.env.pop("TMUX", None)

    def run(self, *args):
        return subprocess.run(["tmux", "-u"] + list(args), env=self.env, capture_output=True,
                              encoding="utf-8", errors="replace", timeout=10).stdout

    def rows(self, target):
        return self.run("capture-pane", "-p", "-t", target).split("\n")

    def close(self):
        self.run("kill-server")


def consoles_for_each_node():
    """The recipe gives each node a window of its own that reads no keys;
    node 2's door, started by the wrapper, draws on node 2's window alone
    and takes its Alt-X; a node without its console runs headless."""
    with tempfile.TemporaryDirectory() as site:
        tmux = TmuxOfTheRecipe(site)
        try:
            script = on_site("\n".join(recipe("tmux-consoles")), site)
            subprocess.run(["sh", "-e", "-c", script], env=tmux.env, check=True, timeout=20)
            for node in range(1, 5):
                link = os.path.join(site, "consoles", "node%d" % node)
                check(os.path.islink(link) and os.readlink(link).startswith("/dev/pts/"),
                      "consoles/node%d does not lead to a pty" % node)
                size = tmux.run("display-message", "-p", "-t", "novra:node%d" % node,
                                "#{pane_width}x#{pane_height} #{pane_current_command}").split()
                width, height = (int(n) for n in size[0].split("x"))
                check(width >= 80 and height >= 25, "node %d's window is %s" % (node, size[0]))
                check(size[1] == "sleep", "node %d's window runs %s" % (node, size[1]))
            # A key pressed on an idle console between calls ends nothing.
            tmux.run("send-keys", "-t", "novra:node3", "C-c", "C-\\", "C-z")
            time.sleep(0.5)
            windows = tmux.run("list-windows", "-t", "novra", "-F", "#{window_name}").split()
            check(windows == ["node1", "node2", "node3", "node4"],
                  "the windows after Ctrl-C on node 3: %r" % windows)

            wrapper = os.path.join(site, "novra-node")
            with open(wrapper, "w") as handle:
                handle.write(on_site("\n".join(recipe("novra-node")), site) + "\n")
            os.chmod(wrapper, 0o755)
            users = make_user_base(site, 60)
            drop = drop_file(os.path.join(site, "node2", "DORINFO1.DEF"))
            with PipeCaller(site, [wrapper, "2", drop]) as caller:
                caller.wait_screen(
                    lambda r: check_month_listing(r, users, this_month(), BBS_NAME, "vt"), 15,
                    "node 2's listing")
                wait_for(lambda: "ALT: H/Hangup" in tmux.rows("novra:node2")[23], 5,
                         "node 2's status rows on node 2's window")
                check(not any(row.strip() for row in tmux.rows("novra:node1")),
                      "node 1's window shows something")
                tmux.run("send-keys", "-t", "novra:node2", "M-x")
                check(caller.finish(10) == 0, "exit code %r" % caller.process.returncode)
                check(caller.process.returncode == 0 and caller.closed, "Alt-X did not end it")

            # Node 5 has no window: a pty number's link must not outlive its
            # window either, since the number soon goes to another terminal.
            with PipeCaller(site, [wrapper, "5", drop]) as caller:
                caller.wait_screen(
                    lambda r: check_month_listing(r, users, this_month(), BBS_NAME, "vt"), 15,
                    "node 5's listing without its console")
                check(caller.end(10) == 0, "exit code %r" % caller.process.returncode)
                expected = ("NOVRA_CONSOLE=%s/consoles/node5: No such file or directory; "
                            "running without a sysop terminal\n" % site).encode()
                check(bytes(caller.errors) == expected, "standard error: %r" % caller.errors)
        finally:
            tmux.close()


# --- What the host's log shows -------------------------------------------

TRAP = (b"\n\n\n<ERROR><ERROR><ERROR><ERROR><ERROR><ERROR><ERROR>\n"
        b"Please notify SYSOP: Pgm failure in Novra\nError  53 in line  0\n")


def endings_in_the_log():
    """Exit status 0 every time; a quit and a hang-up write nothing; the
    failures write the lines the guide quotes."""
    with tempfile.TemporaryDirectory() as site:
        users = make_user_base(site, 60)
        drop = drop_file(os.path.join(site, "node1", "DORINFO1.DEF"))
        door = program("novra")

        _, errors = call_on_pipes(site, [door, drop], users, quit=True)
        check(errors == b"", "the quit wrote %r" % errors)

        with PipeCaller(site, [door, drop]) as caller:
            caller.wait_screen(lambda r: check("(V/S/Q)?" in r[22], "no menu"), 15, "the menu")
            hung_up = time.monotonic()
            caller.hang_up()
            check(caller.finish(10) == 0, "exit code %r" % caller.process.returncode)
            after = time.monotonic() - hung_up
            check(0.5 < after < 3, "the door ended %.2f s after the hang-up" % after)
            check(not caller.errors, "the hang-up wrote %r" % caller.errors)

        def ending(argv, env=None):
            with PipeCaller(site, argv, env) as caller:
                check(caller.finish(10) == 0, "exit code %r" % caller.process.returncode)
                return bytes(caller.errors)

        check(ending([door, "/srv/none/DORINFO1.DEF"]) ==
              b"\nERROR: \\SRV\\NONE\\DORINFO1.DEF not found or BBS type not recognized\n\n"
              b"Novra is a SuperBBS door and is designed for SuperBBS.\n\n"
              b"example:   NOVRA C:\\BBS\\DORINFO1.DEF\n", "the drop-file error")
        check(ending([door, drop], {"NOVRA_GRAPHICS": "vt100"}) ==
              b"\n\n * INVALID NOVRA_GRAPHICS SETTING: USE 0 OR ASCII, 1 OR ANSI, 2 OR AVATAR * "
              b"\n\n", "the NOVRA_GRAPHICS complaint")
        os.rename(os.path.join(site, "SUSERS.BBS"), os.path.join(site, "users.old"))
        trapped = ending([door, drop])
        check(trapped.startswith(TRAP), "the error trap's lines: %r" % trapped)
        # and the reason, naming the file that is missing
        reason = trapped[len(TRAP):]
        check(reason.startswith(b"Novra: open ") and
              reason.endswith(b"SUSERS.BBS: No such file or directory\n") and
              reason.count(b"\n") == 1, "the reason: %r" % reason)
        log = read_file(site, "Novra.ERR")
        check(re.fullmatch(rb"Novra ERROR  53  AT LINE  0  ON \d\d-\d\d-\d{4} AT \d\d:\d\d:\d\d\r\n",
                           log), "Novra.ERR: %r" % log)


def stderr_to_a_log():
    """A host that puts the caller on all three streams: the door writes
    nothing there, and the guide's shell line keeps the lines in a file."""
    with tempfile.TemporaryDirectory() as site:
        drop = drop_file(os.path.join(site, "node1", "DORINFO1.DEF"))
        words = shlex.split(on_site(recipe("stderr-log")[0], site))
        script = pane_script(site, words[0], words[1:] + [drop], env={"NOVRA_GRAPHICS": "x"})
        with Tmux(script) as pane:
            wait_for(lambda: os.path.exists(os.path.join(site, "done")), 15, "the door to end")
            check(read_file(site, "rc").strip() == b"0", "exit code %r" % read_file(site, "rc"))
            check(read_file(site, "novra.log") ==
                  b"\n\n * INVALID NOVRA_GRAPHICS SETTING: USE 0 OR ASCII, 1 OR ANSI, 2 OR "
                  b"AVATAR * \n\n", "novra.log: %r" % read_file(site, "novra.log"))
            check("INVALID" not in "\n".join(pane.rows()),
                  "the complaint reached the caller's screen")


# --- The logon bulletin --------------------------------------------------

def drop_in(lines):
    """A systemd override's working directory, environment and commands."""
    settings = {"Environment": [], "ExecStart": []}
    for line in lines:
        key, _, value = line.partition("=")
        if key in settings:
            if value:
                settings[key].append(value)
        elif key == "WorkingDirectory":
            settings[key] = value
    return settings


def shown_bulletin(path):
    """The bulletin as a caller's terminal of 80 x 24 shows it."""
    import pyte
    screen = pyte.Screen(80, 24)
    stream = pyte.ByteStream(screen)
    with open(path, "rb") as handle:
        data = handle.read()
    # pyte reads UTF-8: the code page 437 bytes as their characters.
    stream.feed(data.decode("cp437").encode("utf-8"))
    return screen, data


def check_bulletin(path, users, bbs_name):
    """Today's users in the day's order, the greeting, nothing scrolled."""
    screen, data = shown_bulletin(path)
    rows = [row.rstrip() for row in screen.display]
    today = time.localtime()
    wanted = [b"".join(b"?" if c in b"@|%" else bytes([c]) for c in user.name[:19]).decode("cp437")
              for user in users
              if user.month == b"%02d" % today.tm_mon and user.day == b"%02d" % today.tm_mday]
    check(data.endswith(b"\x1b[0m") or b"\x1b" not in data, "the colours are not reset at the end")
    check(screen.cursor.y <= 23 and screen.cursor.x == 0, "the cursor ends at %r"
          % ((screen.cursor.y, screen.cursor.x),))
    if not wanted:
        check(rows[0] == "Nobody has a birthday today.", "row 1: %r" % rows[0])
        return
    check(rows[0].startswith("Birthdays Today: "), "row 1: %r" % rows[0])
    shown = [name.strip() for row in rows[2:] for name in re.findall(r"\d\d - (.{1,19})", row)]
    check(shown[:len(wanted)] == [name.strip() for name in wanted[:51]],
          "the names %r, not %r" % (shown, wanted))
    check(any(row.endswith("from  " + bbs_name) for row in rows), "no greeting from %s:\n%s"
          % (bbs_name, "\n".join(rows)))


def run_drop_in(settings, env=None):
    for command in settings["ExecStart"]:
        words = shlex.split(command)
        result = subprocess.run(words, cwd=settings["WorkingDirectory"], env=env,
                                capture_output=True, timeout=30)
        check(result.returncode == 0, "%s: exit %d, %r" % (command, result.returncode,
                                                             result.stderr))
        check(result.stdout == b"" and result.stderr == b"", "%s said %r" % (command, result))
        yield words[words.index("-o") + 1]


def bulletin_units():
    """The package's service writes bulletin.ans in /srv/bbs from SUSERS.BBS,
    with the drop file's BBS name."""
    units = recipe_units("bulletin-units")
    with tempfile.TemporaryDirectory() as site:
        users = make_user_base(site, 400)
        drop_file(os.path.join(site, "DORINFO1.DEF"))
        settings = drop_in(on_site("\n".join(units["novra-bulletin.service"]), site).split("\n"))
        check(settings["WorkingDirectory"] == site, "the service runs in %r"
              % settings["WorkingDirectory"])
        for output in run_drop_in(settings):
            check_bulletin(os.path.join(site, output), users, BBS_NAME.decode())
        service = units["novra-bulletin.service"]
        exposure = sandbox_exposure("\n".join(service))
        check(exposure <= 2.0, "systemd-analyze security rates the service %.1f" % exposure)
        if shutil.which("strace") and shutil.which("systemd-analyze"):
            trace = os.path.join(site, "strace.log")
            subprocess.run(["strace", "-f", "-q", "-o", trace]
                           + shlex.split(settings["ExecStart"][0]), cwd=site, check=True,
                           capture_output=True, timeout=60)
            refused = refused_calls(trace, unit_settings(service)["SystemCallFilter"])
            check(not refused, "the service's filter refuses the bulletin's %s" % refused)
        door = shlex.split(settings["ExecStart"][0])[0]
        with open(os.path.join(site, "bulletin.ans"), "rb") as handle:
            written = handle.read()
        shown = subprocess.run([door, "--bulletin", "--drop-file", "DORINFO1.DEF"], cwd=site,
                               capture_output=True, timeout=30, stdin=subprocess.DEVNULL)
        check(shown.returncode == 0 and shown.stdout == written,
              "standard output is not the file: %r" % (shown,))
        os.rename(os.path.join(site, "SUSERS.BBS"), os.path.join(site, "gone"))
        failed = subprocess.run(shlex.split(settings["ExecStart"][0]), cwd=site,
                                capture_output=True, timeout=30)
        check(failed.returncode == 1 and failed.stdout == b"" and
              b"SUSERS.BBS: No such file or directory (error 53)" in failed.stderr,
              "without a base: %r" % (failed,))
        with open(os.path.join(site, "bulletin.ans"), "rb") as handle:
            check(handle.read() == written, "the earlier bulletin is gone")


# Each host's recipe: the folder it is written for, the kind of base and
# the files the host shows at logon.
BULLETIN_HOSTS = [
    ("bulletin-synchronet", "/sbbs", "synchronet", "data/user/user.tab",
     ["text/menu/logon1.ans", "text/menu/logon1.asc"]),
    ("bulletin-enigma", "/home/enigma/enigma-bbs", "enigma", "db/user.sqlite3",
     ["art/general/BIRTHDAY.ANS"]),
    ("bulletin-wwiv", "/home/wwiv", "wwiv", "data/user.lst",
     ["gfiles/logon.ans", "gfiles/logon.msg"]),
    ("bulletin-mystic", "/mystic", "mystic", "data/users.dat",
     ["text/birthday.ans", "text/birthday.asc"]),
]


def bulletins_for_each_host():
    """Each host's override writes the files that host shows at logon, from
    its own base; the ASCII ones have no codes. The hosts' showing them is
    not run here."""
    check("art: BIRTHDAY" in "\n".join(recipe("bulletin-enigma-menu")), "the menu entry shows no BIRTHDAY")
    for name, prefix, kind, base, files in BULLETIN_HOSTS:
        with tempfile.TemporaryDirectory() as site:
            users = host_user_base(kind, os.path.join(site, base), 400)
            settings = drop_in(on_site("\n".join(recipe(name)), site, prefix).split("\n"))
            env = dict(os.environ)
            for assignment in settings["Environment"]:
                key, _, value = assignment.partition("=")
                env[key] = value
            check(env.get("NOVRA_USER_BASE") == os.path.join(site, base), "%s: the base %r"
                  % (name, env.get("NOVRA_USER_BASE")))
            for directory in {os.path.dirname(os.path.join(site, f)) for f in files}:
                os.makedirs(directory, exist_ok=True)
            written = list(run_drop_in(settings, env))
            check(written == [os.path.join(site, f) for f in files], "%s writes %r" % (name, written))
            for path in written:
                check_bulletin(path, users, "My BBS")
                if not path.endswith(".ANS") and not path.endswith(".ans"):
                    with open(path, "rb") as handle:
                        check(b"\x1b" not in handle.read(), "%s has codes" % path)


# --- The files the package ships -----------------------------------------

def shipped(path):
    """A file of the source tree as the package installs it."""
    with open(os.path.join(source_dir(), path), encoding="utf-8") as handle:
        return handle.read().replace("@NOVRA_BINDIR@", "/usr/bin").rstrip("\n").split("\n")


def recipe_units(name):
    """The units of a recipe, each after the comment that names its path."""
    units, unit = {}, None
    for line in recipe(name):
        if line.startswith("# /usr/lib/systemd/system/"):
            unit = line.rsplit("/", 1)[1]
            units[unit] = []
        else:
            check(unit, "the %s recipe does not begin with a unit's path" % name)
            units[unit].append(line)
    return units


def shipped_files_match_the_recipes():
    """The units, the wrapper and the examples are the README's recipes."""
    units = recipe_units("systemd")
    check(sorted(units) == ["novra.socket", "novra@.service"], "units %r" % sorted(units))
    bulletin = recipe_units("bulletin-units")
    check(sorted(bulletin) == ["novra-bulletin.service", "novra-bulletin.timer"], "units %r"
          % sorted(bulletin))
    units.update(bulletin)
    for unit, lines in units.items():
        while lines and lines[-1] == "":
            lines.pop()
        source = "packaging/%s%s" % (unit, ".in" if unit.endswith(".service") else "")
        check(lines == shipped(source), "%s differs from the README's recipe" % source)
    check(recipe("novra-node") == shipped("packaging/novra-node.in"),
          "packaging/novra-node.in differs from the README's recipe")
    script = [line for line in shipped("examples/tmux-consoles") if not line.startswith("#")]
    check(recipe("tmux-consoles") == script,
          "examples/tmux-consoles differs from the README's recipe")
    words = shlex.split(recipe("stderr-log")[0])
    check(words[:2] == ["/bin/sh", "-c"] and shipped("examples/novra-stderr-log.in")[-1]
          == words[2], "examples/novra-stderr-log.in does not run the README's line")


# --- The man page --------------------------------------------------------

def man_page_has_the_recipes():
    """Every line of every recipe appears in the rendered man page as the
    README writes it (a line the page breaks to fit joined again)."""
    need_command("groff")
    page = os.path.join(source_dir(), "docs", "novra.1")
    text = subprocess.run(["groff", "-man", "-Tutf8", "-P-cbou", page], capture_output=True,
                          check=True, timeout=30).stdout.decode("utf-8")
    text = text.replace("\u2010", "-").replace("\u2212", "-").replace("\u2019", "'")
    text = text.replace("\u2018", "'").replace("\u201c", '"').replace("\u201d", '"')
    # A long line is broken with a backslash to fit the page: join it again.
    text = re.sub(r" \\\n\s+", " ", text)
    shown = {line.strip() for line in text.split("\n")}
    with open(os.path.join(source_dir(), "README.md"), encoding="utf-8") as handle:
        names = re.findall(r"<!-- recipe: (\S+) -->", handle.read())
    missing = []
    for name in names:
        for line in recipe(name):
            if line.strip() and line.strip() not in shown:
                missing.append("%s: %s" % (name, line.strip()))
    check(not missing, "lines of the README's recipes missing from the man page:\n"
          + "\n".join(missing))


if __name__ == "__main__":
    sys.exit(run_tests([first_call, synchronet_entry, enigma_entry_bytes, enigma_entry_on_a_pty,
                        enigma_utf8_reads_whole,
                        enigma_caller_gone_behind_the_host,
                        wwiv_socket_entry, wwiv_stdio_entry, mystic_entry, socat_needs_nofork, inetd_entry, systemd_units,
                        consoles_for_each_node, endings_in_the_log, stderr_to_a_log,
                        bulletin_units, bulletins_for_each_host,
                        shipped_files_match_the_recipes, man_page_has_the_recipes]))
