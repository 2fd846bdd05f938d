"""The host's own user base: make-user-base writes Synchronet's user.tab and
user.dat, ENiGMA's user.sqlite3, WWIV's user.lst and Mystic's users.dat, and
the door, given one of them in
NOVRA_USER_BASE, shows a caller on a pty the listing of the SUSERS.BBS with
the same users (the real names, cut to what each host keeps), never the
deleted and inactive users among them. A file of no known kind ends the
call in the error trap with code 54."""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (  # noqa: E402
    Tmux, as_mystic_keeps, check, check_text_listing, end_pane_call, make_user_base, pane_script,
    program, read_file, run_tests, wait_for, wait_rows, write_drop_file)
import subprocess  # noqa: E402

DROP_FILE = [b"HOST BBS", b"JOHN", b"DOE", b"COM1", b"115200 BAUD,N,8,1", b"0", b"ANN",
             b"LEE", b"NOWHERE", b"1", b"10", b"30"]
# A zone with summer time, given as a rule so that no zone files are needed:
# ENiGMA's dates carry the offset of their own day.
ZONE = "EST5EDT,M3.2.0,M11.1.0"


def write_host_drop_file(directory):
    write_drop_file(os.path.join(directory, "dorinfo1.def"), DROP_FILE)


def run_door(directory, env, check_screen):
    novra = program("novra")
    with Tmux(pane_script(directory, novra, ["DORINFO1.DEF"], env)) as pane:
        check_screen(pane)
        end_pane_call(directory, 15)


def host_kind(kind, file_name, name_field):
    def test():
        os.environ["TZ"] = ZONE
        time.tzset()
        this_month = time.localtime().tm_mon
        with tempfile.TemporaryDirectory() as directory:
            users = make_user_base(directory, 80)
            for user in users:
                user.name = user.name[:name_field]
            if kind == "mystic":
                as_mystic_keeps(users)
            os.remove(os.path.join(directory, "SUSERS.BBS"))
            base = os.path.join(directory, "data", file_name)
            os.mkdir(os.path.join(directory, "data"))
            subprocess.run([program("make-user-base"), "-k", kind, "-n", "80", "-o", base],
                           check=True, timeout=30, stdout=subprocess.DEVNULL,
                           env=dict(os.environ, TZ=ZONE))
            write_host_drop_file(directory)

            def listing(pane):
                wait_rows(pane.rows, lambda r: check_text_listing(r, users, this_month), 15,
                          "this month's listing from %s" % file_name)
                rows = "\n".join(pane.rows())
                check("Deleted" not in rows and "Inactive" not in rows,
                      "a deleted or inactive user is listed")

            run_door(directory, {"NOVRA_USER_BASE": base, "NOVRA_USER_NAME": "real",
                                 "TZ": ZONE}, listing)
            check(not os.path.exists(os.path.join(directory, "Novra.ERR")), "a failure was logged")
    test.__name__ = "listing_from_" + file_name.replace(".", "_")
    return test


def unknown_kind():
    with tempfile.TemporaryDirectory() as directory:
        with open(os.path.join(directory, "notes.txt"), "wb") as handle:
            handle.write(b"not a user base\n")
        write_host_drop_file(directory)
        novra = program("novra")
        with Tmux(pane_script(directory, novra, ["DORINFO1.DEF"],
                              {"NOVRA_USER_BASE": "notes.txt"})):
            wait_for(lambda: os.path.exists(os.path.join(directory, "done")), 15,
                     "the door to end")
        check(read_file(directory, "rc").strip() == b"0", "exit code")
        log = read_file(directory, "Novra.ERR")
        check(log.startswith(b"Novra ERROR  54  AT LINE "), "log line %r" % log)


if __name__ == "__main__":
    sys.exit(run_tests([host_kind("synchronet", "user.tab", 36),
                        host_kind("synchronet-dat", "user.dat", 25),
                        host_kind("enigma", "user.sqlite3", 36),
                        host_kind("wwiv", "user.lst", 20),
                        host_kind("mystic", "users.dat", 30),
                        unknown_kind]))
