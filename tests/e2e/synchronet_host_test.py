"""The README's Synchronet entry under a live Synchronet.

NOVRA_SYNCHRONET names a Synchronet BBS built on this machine: its exec/
with sbbs, makeuser, jsexec and the Baja modules, its ctrl/ and text/. The
test copies its configuration to a temporary BBS, adds the README's door
entry as printed, makes the users with Synchronet's own makeuser and jsexec,
runs the terminal server in a private network namespace (loopback only) and
calls it over telnet. Arguments name the tests to run (all by default).
Without NOVRA_SYNCHRONET, or where no network
namespace can be made, it is skipped (exit code 77).

Run with Debian's python3 (/usr/bin/python3), where python3-pyte lives.
"""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import types

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (  # noqa: E402
    Failure, PipeCaller, check, check_month_listing, program, read_file, run_tests, screen_text,
    wait_for)
from sysop_guide_test import (  # noqa: E402
    SYNCHRONET_LEN_CMD, drop_in, on_site, recipe, run_drop_in, this_month)
from telnet_support import TelnetCaller, exit_unless_pyte  # noqa: E402

SKIPPED = 77
PORT = 2323
BBS_NAME = "NOVRA LIVE"
NAMESPACE_MARK = "NOVRA_SYNCHRONET_NAMESPACE"
# The program list's name of the entry (the built BBS may have a Novra).
PROGRAM = "Novra under test"


def built_synchronet():
    bbs = os.environ.get("NOVRA_SYNCHRONET", "")
    if bbs and all(os.access(os.path.join(bbs, "exec", name), os.X_OK)
                   for name in ("sbbs", "makeuser", "jsexec", "upgrade_to_v320")):
        return os.path.abspath(bbs)
    return None


def unshare_command():
    return ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-rn"]


# --- The BBS -------------------------------------------------------------

def set_ini(path, section, key, value):
    """Sets key in [section] of a Synchronet .ini file (added when missing)."""
    with open(path, encoding="latin-1") as handle:
        lines = handle.read().split("\n")
    start = next(i for i, line in enumerate(lines) if line.split("\t")[0].strip() == section)
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("[")), len(lines))
    for i in range(start + 1, end):
        if re.match(r"\s*%s\s*=" % re.escape(key), lines[i]):
            lines[i] = "\t%s = %s" % (key, value)
            break
    else:
        lines.insert(start + 1, "\t%s = %s" % (key, value))
    with open(path, "w", encoding="latin-1") as handle:
        handle.write("\n".join(lines))


class Site:
    """A copy of the built BBS in a temporary directory, its door entry the
    README's command line, its users made by makeuser."""

    def __init__(self, built, root):
        self.root = root
        for part in ("ctrl", "text"):
            shutil.copytree(os.path.join(built, part), os.path.join(root, part), symlinks=True,
                            ignore=shutil.ignore_patterns("*.sock"))
        os.symlink(os.path.join(built, "exec"), os.path.join(root, "exec"))
        for node in (1, 2):
            os.makedirs(os.path.join(root, "node%d" % node))
            shutil.copy(os.path.join(built, "node1", "node.ini"), os.path.join(root, "node%d" % node))
        os.makedirs(os.path.join(root, "data", "user"))
        self.start_up = os.path.join(root, "xtrn", "novra")
        os.makedirs(self.start_up)
        self.ctrl = os.path.join(root, "ctrl")
        ini = os.path.join(self.ctrl, "sbbs.ini")
        set_ini(ini, "[Global]", "Interface", "127.0.0.1")
        set_ini(ini, "[BBS]", "TelnetPort", str(PORT))
        set_ini(ini, "[BBS]", "Options", "XTRN_MINIMIZED")
        for section in ("[Mail]", "[FTP]", "[Web]", "[Services]"):
            set_ini(ini, section, "AutoStart", "false")
        main = os.path.join(self.ctrl, "main.ini")
        set_ini(main, "[newuser]", "questions", "0")
        with open(main, encoding="latin-1") as handle:
            text = handle.read()
        text = re.sub(r"(?m)^new_install\s*=.*$", "new_install=false", text)
        text = re.sub(r"(?m)^name\s*=.*$", "name=" + BBS_NAME, text, count=1)
        with open(main, "w", encoding="latin-1") as handle:
            handle.write(text)
        self.command = self.door_command()
        with open(os.path.join(self.ctrl, "xtrn.ini"), "a", encoding="latin-1") as handle:
            handle.write("[prog:MAIN:NOVRATST]\n\tname=%s\n\tars=\n\texecution_ars=\n\ttype=4\n"
                         "\tsettings=%d\n\tevent=0\n\tcost=0\n\tcmd=%s\n\tclean_cmd=\n"
                         "\tstartup_dir=../xtrn/novra\n\ttextra=0\n\tmax_time=0\n"
                         "\tmax_inactivity=0\n" % (PROGRAM, self.SETTINGS, self.command))
        self.env = dict(os.environ, SBBSCTRL=self.ctrl + "/")
        self.server = None

    # Native Executable, I/O Method Standard, Multiple Concurrent Users.
    SETTINGS = 0x4000 | 0x4 | 0x1

    def door_command(self):
        """The README's line with the built door in /usr/bin/novra's place
        (a link in the site, whose path is as short as the test can make it)."""
        line = recipe("synchronet")
        link = os.path.join(self.root, "novra")
        os.symlink(program("novra"), link)
        command = line[0].replace("/usr/bin/novra", link)
        check(len(command) <= SYNCHRONET_LEN_CMD,
              "the command line with the site's door has %d characters" % len(command))
        return command

    def makeuser(self, alias, birth, *options):
        subprocess.run([os.path.join(self.root, "exec", "makeuser"), alias, "-P", alias.lower() + "pw",
                        "-N", alias.lower() + "@example.com", "-B", birth] + list(options),
                       env=self.env, check=True, timeout=30, capture_output=True)

    def set_settings(self, number, flags):
        """Sets user number's settings bits with Synchronet's own jsexec."""
        script = os.path.join(self.root, "flags.js")
        with open(script, "w") as handle:
            handle.write('require("userdefs.js", "USER_DELETED");\n'
                         "var u = new User(%d); u.settings |= %s;\n" % (number, flags))
        subprocess.run([os.path.join(self.root, "exec", "jsexec"), "-n", script], env=self.env,
                       check=True, timeout=60, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def user_tab(self):
        return os.path.join(self.root, "data", "user", "user.tab")

    def start(self, **env):
        self.log = open(os.path.join(self.root, "sbbs.log"), "ab")
        self.server = subprocess.Popen([os.path.join(self.root, "exec", "sbbs"), "nh", "ne", "t!"],
                                       cwd=self.root, env=dict(self.env, **env), stdin=subprocess.DEVNULL,
                                       stdout=self.log, stderr=subprocess.STDOUT,
                                       start_new_session=True)

        def listening():
            try:
                socket.create_connection(("127.0.0.1", PORT), timeout=1).close()
                return True
            except OSError:
                return False
        try:
            wait_for(listening, 60, "Synchronet's telnet server")
        except Failure:
            raise Failure("Synchronet's telnet server does not answer; its log ends:\n"
                          + self.server_log()[-2000:])

    def server_log(self):
        with open(os.path.join(self.root, "sbbs.log"), "rb") as handle:
            return handle.read().decode("latin-1")

    def stop(self):
        if self.server and self.server.poll() is None:
            os.killpg(self.server.pid, signal.SIGTERM)
            try:
                self.server.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(self.server.pid, signal.SIGKILL)
                self.server.wait(timeout=10)
        if self.server:
            self.log.close()


# --- The caller ----------------------------------------------------------

class Call:
    """A telnet caller that answers Synchronet's terminal probes, logs on
    and goes through the log-on screens to the main prompt."""

    def __init__(self, alias):
        self.caller = TelnetCaller(socket.create_connection(("127.0.0.1", PORT), timeout=10),
                                   "cp437", answers=True)
        self.caller.sock.settimeout(None)
        self.wait("Login:", 30)
        self.caller.send(alias.encode() + b"\r")
        self.wait("Password:", 15)
        self.caller.send(alias.lower().encode() + b"pw\r")
        # The log-on's pauses and questions, up to the main prompt.
        deadline = time.monotonic() + 60
        while not self.shows("■ Main ■"):
            check(time.monotonic() < deadline and not self.caller.closed,
                  "no main prompt:\n" + screen_text(self.caller.rows()))
            for prompt, key in self.LOG_ON_PROMPTS:
                if self.shows(prompt):
                    self.caller.send(key)
                    gone = time.monotonic() + 3
                    while self.shows(prompt) and time.monotonic() < gone:
                        self.caller.pump(0.1)
                    break
            else:
                self.caller.pump(0.5)

    LOG_ON_PROMPTS = [("[Hit a key]", b"\r"), ("Enter number of bulletin", b"\r"),
                      ("Search all groups for new messages", b"n")]

    def text(self):
        return "\n".join(self.caller.rows())

    def shows(self, what):
        return what in self.text()

    def wait(self, what, timeout):
        deadline = time.monotonic() + timeout
        while not self.shows(what):
            if self.caller.closed or time.monotonic() > deadline:
                raise Failure("caller: no %r (%s)\n%s" % (what, "connection closed" if
                              self.caller.closed else "%d s" % timeout, screen_text(self.caller.rows())))
            self.caller.pump(0.2)

    def open_door(self, ready="(V/S/Q)?"):
        """X, the Main section, then the door's number in the program list;
        waits until the door's bytes include ready."""
        self.caller.send(b"x")
        self.wait("Which, Quit", 15)
        self.caller.send(b"\r")
        self.wait("Which or Quit:", 15)
        number = next(re.match(r"\s*(\d+)", row).group(1) for row in self.caller.rows()
                      if re.match(r"\s*\d+ │ %s\s*$" % PROGRAM, row))
        self.caller.send(number.encode() + b"\r")
        if ready:
            wait_for(lambda: (self.caller.pump(0.05), ready.encode() in self.caller.data)[1], 20,
                     "the door's %r" % ready)

    def close(self):
        self.caller.sock.close()


def listed(users):
    """The users the door counts, as the listing checks take them: (name,
    month, day)."""
    return [types.SimpleNamespace(name=name.encode(), month=b"%02d" % month, day=b"%02d" % day,
                                  year=b"85") for name, month, day in users]


# --- The tests -----------------------------------------------------------

SITE = {}


def user_base_as_makeuser_writes():
    """makeuser's user.tab has the record form of make-user-base's (the
    fixtures' form): 1000 bytes, tab-padded, a line end last; the door reads
    its aliases and real names, and none of the users Synchronet's own
    birthday list leaves out."""
    site = SITE["site"]
    with open(site.user_tab(), "rb") as handle:
        hosts = handle.read()
    with tempfile.TemporaryDirectory() as directory:
        sample = os.path.join(directory, "user.tab")
        subprocess.run([program("make-user-base"), "-k", "synchronet", "-n", "3", "-o", sample],
                       check=True, timeout=30, stdout=subprocess.DEVNULL)
        with open(sample, "rb") as handle:
            ours = handle.read()
    for name, data in (("makeuser's", hosts), ("make-user-base's", ours)):
        check(len(data) % 1000 == 0, "%s user.tab has %d bytes" % (name, len(data)))
        for start in range(0, len(data), 1000):
            record = data[start:start + 1000]
            check(record.endswith(b"\t\n"), "%s record %d ends %r" % (name, start // 1000 + 1,
                                                                       record[-2:]))
    drop = os.path.join(site.root, "node2", "DORINFO1.DEF")
    with open(drop, "wb") as handle:
        handle.write(b"\r\n".join([BBS_NAME.encode(), b"SAM", b"SYSOP", b"COM1", b"38400 BAUD,N,8,1",
                                   b"0", b"ALICE", b"", b"", b"1", b"50", b"60"]) + b"\r\n")
    for choice, names in (("alias", SITE["aliases"]), ("real", SITE["real_names"])):
        with PipeCaller(site.start_up, [program("novra"), drop],
                        {"NOVRA_USER_BASE": site.user_tab(), "NOVRA_USER_NAME": choice,
                         "SBBSCTRL": site.ctrl + "/"}) as caller:
            caller.wait_screen(lambda rows: check_month_listing(
                rows, listed(names), this_month(), BBS_NAME.encode(), "vt"), 15, "the listing")
            caller.send(b"q")
            check(caller.finish(10) == 0, "exit code %r" % caller.process.returncode)


def door_screens(directory, base, drop):
    """The door's month listing and statistics over a user base, as the
    caller's screen shows them."""
    screens = []
    with PipeCaller(directory, [program("novra"), drop], {"NOVRA_USER_BASE": base}) as caller:
        for key, ready in ((None, "(V/S/Q)?"), (b"s", "press a key to continue")):
            if key:
                caller.send(key)
            caller.wait_screen(lambda rows: check(any(ready in row for row in rows), "no %s" % ready),
                               15, ready)
            screens.append(caller.rows())
        caller.send(b"q")
    return screens


def user_dat_as_synchronet_converts_it():
    """make-user-base's user.dat (the fixtures' form of Synchronet 3.19's
    base), converted to user.tab by Synchronet's own upgrade_to_v320: the
    door shows the same screens from either file."""
    built = built_synchronet()
    with tempfile.TemporaryDirectory() as root:
        shutil.copytree(os.path.join(built, "ctrl"), os.path.join(root, "ctrl"), symlinks=True,
                        ignore=shutil.ignore_patterns("*.sock"))
        users = os.path.join(root, "data", "user")
        os.makedirs(users)
        old = os.path.join(root, "old", "user.dat")
        os.makedirs(os.path.dirname(old))
        subprocess.run([program("make-user-base"), "-k", "synchronet-dat", "-n", "40", "-o", old],
                       check=True, timeout=30, stdout=subprocess.DEVNULL)
        shutil.copy(old, users)
        converted = subprocess.run([os.path.join(built, "exec", "upgrade_to_v320")],
                                   env=dict(os.environ, SBBSCTRL=os.path.join(root, "ctrl") + "/"),
                                   capture_output=True, timeout=60)
        check(converted.returncode == 0 and b"Upgrade successful" in converted.stdout,
              "upgrade_to_v320: %r" % (converted.stdout + converted.stderr))
        drop = os.path.join(root, "DORINFO1.DEF")
        with open(drop, "wb") as handle:
            handle.write(b"\r\n".join([BBS_NAME.encode(), b"SAM", b"SYSOP", b"COM1",
                                         b"38400 BAUD,N,8,1", b"0", b"ALICE", b"", b"", b"1",
                                         b"50", b"60"]) + b"\r\n")
        from_dat = door_screens(root, old, drop)
        from_tab = door_screens(root, os.path.join(users, "user.tab"), drop)
        check(from_dat == from_tab, "user.dat and Synchronet's user.tab of it differ:\n%s\n%s"
              % (screen_text(from_dat[0]), screen_text(from_tab[0])))


def listing_and_quit():
    """This month's users, the header's count without the guest, the QWK
    node, the deleted and the inactive user; Q back to the program list;
    nothing in novra.log, no Novra.ERR in ctrl/."""
    site = SITE["site"]
    call = Call("Alice")
    try:
        call.open_door()
        check_month_listing(call.caller.rows(), listed(SITE["aliases"]), this_month(),
                            BBS_NAME.encode(), "vt")
        call.caller.send(b"q")
        quit_at = time.monotonic()
        call.wait("Which or Quit:", 10)
        back = time.monotonic() - quit_at
        check(back < 5, "back at the program list %.1f s after the Q" % back)
    finally:
        call.close()
    with open(os.path.join(site.start_up, "novra.log"), "rb") as handle:
        check(handle.read() == b"", "novra.log is not empty")
    check(not os.path.exists(os.path.join(site.ctrl, "Novra.ERR")), "Novra.ERR in ctrl/")


def idle_caller_is_hung_up():
    """No key for two minutes: the door's hang-up, then Synchronet's: the
    connection closes and the host's log says the program asked for it."""
    site = SITE["site"]
    call = Call("Carol")
    try:
        call.open_door()
        call.wait("Hanging Up", 140)
        said = time.monotonic()
        wait_for(lambda: (call.caller.pump(0.2), call.caller.closed)[1], 15,
                 "Synchronet to hang up")
        check(time.monotonic() - said < 10, "the connection closed %.1f s after the hang-up"
              % (time.monotonic() - said))
    finally:
        call.close()
    check("External program requested hangup" in site.server_log(),
          "Synchronet's log does not show the requested hang-up")


def complaint_goes_to_novra_log():
    """A start-up complaint (a bad NOVRA_GRAPHICS in Synchronet's own
    environment) lands in novra.log in the door's folder, which is the
    door's working directory (Novra.ERR's too), and never on the caller's
    screen: the caller is back at the program list."""
    site = SITE["site"]
    site.stop()
    site.start(NOVRA_GRAPHICS="x")
    call = Call("Alice")
    try:
        call.open_door(ready=None)
        log = os.path.join(site.start_up, "novra.log")
        wait_for(lambda: os.path.exists(log) and b"INVALID NOVRA_GRAPHICS SETTING" in
                 read_file(site.start_up, "novra.log"), 15, "the complaint in novra.log")
        # The program list again, drawn after the door's end.
        wait_for(lambda: (call.caller.pump(0.05),
                          call.caller.data.count(b"Which or ") >= 2)[1],
                 15, "the program list again")
        check(b"INVALID" not in call.caller.data, "the complaint reached the caller")
    finally:
        call.close()
    check(not os.path.exists(os.path.join(site.ctrl, "novra.log")), "novra.log in ctrl/")
    site.stop()
    site.start()


def bulletin_at_logon():
    """The README's bulletin override, run on the site's own user.tab, writes
    text/menu/logon1.*; Synchronet's logon shows the .ans file to an ANSI
    caller as written: today's user and the greeting."""
    site = SITE["site"]
    settings = drop_in(on_site("\n".join(recipe("bulletin-synchronet")), site.root,
                               "/sbbs").split("\n"))
    env = dict(os.environ)
    for assignment in settings["Environment"]:
        key, _, value = assignment.partition("=")
        env[key] = value
    check(env.get("NOVRA_USER_BASE") == site.user_tab(), "the base %r" % env.get("NOVRA_USER_BASE"))
    menu = os.path.join(site.root, "text", "menu")
    written = list(run_drop_in(settings, env))
    check(written == [os.path.join(menu, name) for name in ("logon1.ans", "logon1.asc")],
          "the override writes %r" % written)
    try:
        bulletin = read_file(menu, "logon1.ans")
        check(b"Tess" in bulletin and b"My BBS" in bulletin, "the bulletin: %r" % bulletin)
        call = Call("Alice")
        try:
            check(bulletin in call.caller.data, "the caller was not sent logon1.ans as written")
        finally:
            call.close()
    finally:
        for path in written:
            os.remove(path)


TESTS = ["user_base_as_makeuser_writes", "user_dat_as_synchronet_converts_it", "listing_and_quit", "complaint_goes_to_novra_log",
         "bulletin_at_logon", "idle_caller_is_hung_up"]


def in_the_namespace(names):
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True, timeout=10)
    with tempfile.TemporaryDirectory(prefix="sb") as root:
        site = Site(built_synchronet(), root)
        today = time.localtime()
        month = this_month()
        other = month % 12 + 1
        site.makeuser("Sysop", "1970%02d15" % other, "-R", "Sam Sysop", "-S", "90")
        site.makeuser("Alice", "1988%02d20" % month, "-R", "Alice Able")
        site.makeuser("Bob", "%02d/85" % month, "-R", "Bob Baker")
        site.makeuser("Carol", "%02d/21/88" % month, "-R", "Carol Cole")
        site.makeuser("Gus", "1990%02d05" % month, "-R", "Gus Guest", "-FR", "G")
        site.makeuser("Quin", "1991%02d06" % month, "-R", "Quin Node", "-FR", "Q")
        site.makeuser("Dora", "1992%02d07" % month, "-R", "Dora Deleted")
        site.makeuser("Ed", "1993%02d08" % month, "-R", "Ed Inactive")
        site.makeuser("Tess", "1995%02d%02d" % (month, today.tm_mday), "-R", "Tess Today")
        site.set_settings(7, "USER_DELETED")
        site.set_settings(8, "USER_INACTIVE")
        # Bob's birth date has no day: the first of the month.
        SITE.update(site=site,
                    aliases=[("Sysop", other, 15), ("Alice", month, 20), ("Bob", month, 1),
                             ("Carol", month, 21), ("Tess", month, today.tm_mday)],
                    real_names=[("Sam Sysop", other, 15), ("Alice Able", month, 20),
                                ("Bob Baker", month, 1), ("Carol Cole", month, 21),
                                ("Tess Today", month, today.tm_mday)])
        site.start()
        try:
            return run_tests([globals()[name] for name in names])
        finally:
            site.stop()


def main():
    names = sys.argv[1:] or TESTS
    check(all(name in TESTS for name in names), "tests: %s" % ", ".join(TESTS))
    if os.environ.get(NAMESPACE_MARK) == "1":
        return in_the_namespace(names)
    if built_synchronet() is None:
        print("skipped: NOVRA_SYNCHRONET names no built Synchronet BBS (exec/sbbs, makeuser, jsexec, "
              "upgrade_to_v320)")
        return SKIPPED
    exit_unless_pyte()
    if shutil.which("ip") is None or subprocess.run(
            unshare_command() + ["true"], capture_output=True, timeout=10).returncode != 0:
        print("skipped: no private network namespace can be made here (unshare -n)")
        return SKIPPED
    return subprocess.run(unshare_command() + [sys.executable, os.path.abspath(__file__)] + names,
                          env=dict(os.environ, **{NAMESPACE_MARK: "1"})).returncode


if __name__ == "__main__":
    sys.exit(main())
