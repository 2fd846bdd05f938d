"""scripts/render-pictures.py still renders the README's pictures from the
built door (into a scratch directory: the checked-in ones stay as they
are), each a PNG of the 80 x 25 screen under 40 KB, and the README shows
every checked-in picture."""

import os
import re
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import build_dir, check, run_tests  # noqa: E402
from sysop_guide_test import source_dir  # noqa: E402

PICTURES = ["month-listing.png", "statistics.png", "sysop-screen.png",
            "utf8-light-terminal.png"]
# 80 x 25 cells of the 8 x 16 font, and the terminal's margin of 8.
SIZE = (80 * 8 + 16, 25 * 16 + 16)


def check_picture(path):
    with open(path, "rb") as handle:
        data = handle.read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "%s is not a PNG" % path)
    check(struct.unpack(">II", data[16:24]) == SIZE, "%s is %r" % (path, data[16:24]))
    check(len(data) < 40 * 1024, "%s has %d bytes" % (path, len(data)))


def pictures_render():
    checked_in = os.path.join(source_dir(), "docs", "pictures")
    before = {name: os.stat(os.path.join(checked_in, name)).st_mtime_ns for name in PICTURES}
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([sys.executable, os.path.join(source_dir(), "scripts", "render-pictures.py"),
                        "--build", build_dir(), "--out", out], check=True, timeout=60,
                       stdout=subprocess.DEVNULL)
        check(sorted(os.listdir(out)) == sorted(PICTURES), "rendered %r" % os.listdir(out))
        for name in PICTURES:
            check_picture(os.path.join(out, name))
    after = {name: os.stat(os.path.join(checked_in, name)).st_mtime_ns for name in PICTURES}
    check(before == after, "the checked-in pictures were rewritten")


def readme_shows_the_pictures():
    with open(os.path.join(source_dir(), "README.md"), encoding="utf-8") as handle:
        shown = re.findall(r"!\[[^\]]*\]\(docs/pictures/([^)]+)\)", handle.read())
    check(sorted(shown) == sorted(PICTURES), "the README shows %r" % shown)
    for name in PICTURES:
        check_picture(os.path.join(source_dir(), "docs", "pictures", name))


if __name__ == "__main__":
    sys.exit(run_tests([pictures_render, readme_shows_the_pictures]))
