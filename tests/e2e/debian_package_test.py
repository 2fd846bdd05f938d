"""The Debian package: scripts/package.sh packs the programs built here,
apt-get installs the package into a scratch root (dpkg's --root, with the
machine's package database copied there so that its dependencies count as
installed), the installed door answers --version and serves one telnet call
through socat with the example drop file, and apt-get remove leaves nothing
behind. lintian, when it is installed, finds no error.

With --deb PATH --arch arm64|armhf the same checks run on a package built
for that architecture (scripts/cross-test.sh), its programs under
qemu-user-static; the machine must know the architecture (dpkg
--add-architecture) and have its libc6 (libsqlite3-dev:ARCH brings it).

Needs root (dpkg unpacks as root) and Debian's dpkg-dev, apt and socat.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (  # noqa: E402
    build_dir, check, end_call, make_user_base, need_command, run_tests)
from sysop_guide_test import source_dir, telnet_call, offers_telnet  # noqa: E402
from telnet_support import free_port  # noqa: E402

EXAMPLE_BBS_NAME = b"NOVRA BBS"


def run(argv, **kwargs):
    result = subprocess.run(argv, capture_output=True, timeout=120, **kwargs)
    check(result.returncode == 0, "%s failed (%d):\n%s%s" % (
        " ".join(argv), result.returncode, result.stdout.decode(errors="replace"),
        result.stderr.decode(errors="replace")))
    return result.stdout.decode(errors="replace")


class ScratchRoot:
    """apt-get and dpkg on a directory of their own, not on the machine."""

    def __init__(self, directory):
        self.path = os.path.join(directory, "root")
        for sub in ("var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/apt/lists/partial",
                    "var/cache/apt/archives/partial", "var/log/apt", "etc/apt/sources.list.d"):
            os.makedirs(os.path.join(self.path, sub))
        shutil.copy("/var/lib/dpkg/status", os.path.join(self.path, "var/lib/dpkg/status"))
        # The foreign architectures the machine's database knows.
        if os.path.exists("/var/lib/dpkg/arch"):
            shutil.copy("/var/lib/dpkg/arch", os.path.join(self.path, "var/lib/dpkg/arch"))
        open(os.path.join(self.path, "etc/apt/sources.list"), "w").close()
        self.options = []
        for key, value in (("Dir::State::status", "var/lib/dpkg/status"),
                           ("Dir::State", "var/lib/apt"), ("Dir::Cache", "var/cache/apt"),
                           ("Dir::Log", "var/log/apt"), ("Dir::Etc::SourceList",
                                                         "etc/apt/sources.list"),
                           ("Dir::Etc::SourceParts", "etc/apt/sources.list.d")):
            self.options += ["-o", "%s=%s" % (key, os.path.join(self.path, value))]
        self.options += ["-o", "DPkg::Options::=--root=" + self.path, "-o", "Debug::NoLocking=1"]

    def apt_get(self, *args):
        return run(["apt-get", "-y", "-q"] + self.options + list(args),
                   env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))

    def status(self, package):
        result = subprocess.run(["dpkg-query", "--admindir",
                                 os.path.join(self.path, "var/lib/dpkg"), "-W",
                                 "-f=${db:Status-Abbrev}", package], capture_output=True)
        return result.stdout.decode().strip()

    def files(self):
        """Everything in the root but apt's and dpkg's own state."""
        own = ("var", "etc/apt")
        found = []
        for top, dirs, names in os.walk(self.path):
            for name in dirs + names:
                relative = os.path.relpath(os.path.join(top, name), self.path)
                if relative != "etc" and relative not in own:
                    found.append(relative)
            dirs[:] = [name for name in dirs
                       if os.path.relpath(os.path.join(top, name), self.path) not in own]
        return sorted(found)


def build_package(directory):
    run([os.path.join(source_dir(), "scripts", "package.sh"), "--from-build", build_dir(),
         "--out", directory, "--no-lintian"])
    debs = [name for name in os.listdir(directory) if name.endswith(".deb")]
    check(debs == ["novra_4.2-1_amd64.deb"], "package.sh wrote %r" % debs)
    return os.path.join(directory, debs[0])


# The emulator of each foreign architecture; the installed door's libc is the
# machine's own package of that architecture (multiarch).
EMULATORS = {"arm64": ["qemu-aarch64-static"], "armhf": ["qemu-arm-static"]}


def socat_call(root, site, emulator=()):
    """The README's first call: a sample base, the example drop file, socat."""
    need_command("socat")
    door = " ".join(list(emulator) + [os.path.join(root, "usr/bin/novra")])
    shutil.copy(os.path.join(root, "usr/share/doc/novra/examples/DORINFO1.DEF"), site)
    users = make_user_base(site, 60)
    port = free_port()
    server = subprocess.Popen(
        ["socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr" % port,
         'EXEC:"%s DORINFO1.DEF",nofork' % door], cwd=site, stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        received = telnet_call(port, users, lambda _: end_call(server.pid), EXAMPLE_BBS_NAME)
        check(offers_telnet(received), "no telnet offer: %r" % received[:32])
        check(server.wait(timeout=15) == 0, "socat ended with %r" % server.returncode)
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()


def install_call_remove():
    check(os.geteuid() == 0, "dpkg unpacks the package as root: run this test as root")
    for command in ("apt-get", "dpkg-deb", "dpkg-shlibdeps"):
        need_command(command)
    with tempfile.TemporaryDirectory() as directory:
        native = run(["dpkg", "--print-architecture"]).strip()
        check_package(directory, build_package(directory), native, [])


def check_package(directory, deb, arch, emulator):
    """Lintian, the install, the installed door's answers, the removal."""
    check(run(["dpkg-deb", "-f", deb, "Architecture"]).strip() == arch,
          "the package is for %s" % run(["dpkg-deb", "-f", deb, "Architecture"]))
    if shutil.which("lintian"):
        report = run(["lintian", "--fail-on", "error", deb])
        # Every warning left is one the README names and explains.
        warnings = set(re.findall(r"^W: novra: (\S+)", report, re.M))
        with open(os.path.join(source_dir(), "README.md"), encoding="utf-8") as handle:
            readme = handle.read()
        unnamed = sorted(w for w in warnings if "`%s`" % w not in readme)
        check(not unnamed, "lintian warns %s, which the README does not name" % unnamed)
    root = ScratchRoot(directory)
    root.apt_get("install", "--no-install-recommends", deb)
    check(root.status("novra") == "ii", "novra is %r after the install" % root.status("novra"))
    # Computed from the programs: libc6, and libsqlite3-0 unless SQLite is linked in.
    needed = run(["readelf", "-d", os.path.join(root.path, "usr/bin/novra")])
    expected = ["libc6"] + (["libsqlite3-0"] if "[libsqlite3.so" in needed else [])
    depends = run(["dpkg-deb", "-f", deb, "Depends"])
    names = sorted(entry.split()[0] for entry in depends.split(","))
    check(names == expected, "the package depends on %s" % depends)
    for path in ("usr/bin/novra", "usr/bin/make-user-base", "usr/bin/novra-node",
                 "usr/lib/systemd/system/novra.socket",
                 "usr/lib/systemd/system/novra@.service",
                 "usr/lib/systemd/system/novra-bulletin.service",
                 "usr/lib/systemd/system/novra-bulletin.timer",
                 "usr/lib/sysusers.d/novra.conf", "usr/lib/tmpfiles.d/novra.conf",
                 "usr/share/man/man1/novra.1.gz", "usr/share/man/man1/make-user-base.1.gz",
                 "usr/share/doc/novra/copyright", "usr/share/doc/novra/examples/DORINFO1.DEF"):
        check(os.path.isfile(os.path.join(root.path, path)), "the package has no /" + path)
    for program in ("novra", "make-user-base"):
        kind = run(["file", "-b", os.path.join(root.path, "usr/bin", program)])
        check(", stripped" in kind, "/usr/bin/%s is not stripped: %s" % (program, kind))
    service = open(os.path.join(root.path, "usr/lib/systemd/system/novra@.service")).read()
    check("ExecStart=/usr/bin/novra DORINFO1.DEF\n" in service, "the service runs " + service)
    version = run(emulator + [os.path.join(root.path, "usr/bin/novra"), "--version"])
    check(version == "novra 4.2\n", "--version says %r" % version)
    site = os.path.join(directory, "site")
    os.mkdir(site)
    socat_call(root.path, site, emulator)

    root.apt_get("remove", "novra")
    check(root.status("novra") in ("", "un"), "novra is %r after the removal"
          % root.status("novra"))
    left = root.files()
    check(not left, "apt-get remove left %s" % ", ".join(left))


def foreign_package(deb, arch):
    """The checks of install_call_remove on a package of another architecture."""
    def install_call_remove_foreign():
        check(os.geteuid() == 0, "dpkg unpacks the package as root: run this test as root")
        need_command(EMULATORS[arch][0])
        with tempfile.TemporaryDirectory() as directory:
            check_package(directory, os.path.abspath(deb), arch, EMULATORS[arch])
    install_call_remove_foreign.__name__ = "install_call_remove_" + arch
    return install_call_remove_foreign


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--deb")
    parser.add_argument("--arch", choices=sorted(EMULATORS))
    options = parser.parse_args()
    if options.deb:
        sys.exit(run_tests([foreign_package(options.deb, options.arch)]))
    sys.exit(run_tests([install_call_remove]))
