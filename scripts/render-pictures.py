#!/usr/bin/python3
"""Renders the door's screens into the README's pictures (PNG).

The real binary runs one call on pipes with a sample user base and the
example drop file, with its sysop's screen on a pty of its own; pyte, a
terminal emulator, turns the bytes into cells, and each cell is drawn in the
IBM VGA code page 437 font of Debian's console-data
(scripts/install-deps.sh installs both).

    scripts/render-pictures.py [--build DIR] [--out DIR]

DIR defaults: build/ and docs/pictures/ in the source directory.
"""

import argparse
import fcntl
import gzip
import os
import pty
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import zlib

try:
    import pyte
except ImportError:
    sys.exit("render-pictures: python3-pyte is missing: scripts/install-deps.sh installs it")

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
FONT = "/usr/share/consolefonts/default8x16.psf.gz"
COLUMNS, ROWS = 80, 25
MENU = "(V/S/Q)?"

# The VGA palette; pyte names the eight base colours, bold makes them bright.
VGA = [(0x00, 0x00, 0x00), (0xAA, 0x00, 0x00), (0x00, 0xAA, 0x00), (0xAA, 0x55, 0x00),
       (0x00, 0x00, 0xAA), (0xAA, 0x00, 0xAA), (0x00, 0xAA, 0xAA), (0xAA, 0xAA, 0xAA),
       (0x55, 0x55, 0x55), (0xFF, 0x55, 0x55), (0x55, 0xFF, 0x55), (0xFF, 0xFF, 0x55),
       (0x55, 0x55, 0xFF), (0xFF, 0x55, 0xFF), (0x55, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF)]
BASE = {"black": 0, "red": 1, "green": 2, "brown": 3, "blue": 4, "magenta": 5, "cyan": 6,
        "white": 7}
# A terminal's own foreground and background: a dark theme, and a light one
# (black on white), as a caller's plain terminal may have.
DARK = (7, 0)
LIGHT = (0, 15)
# The terminal's margin around the cells, in its own background: it shows
# which theme the terminal has.
MARGIN = 8


class Font:
    """A PSF 1 console font with its Unicode table."""

    def __init__(self, path):
        with gzip.open(path) as handle:
            data = handle.read()
        if data[:2] != b"\x36\x04" or not data[2] & 2:
            sys.exit("render-pictures: %s is not a PSF 1 font with a Unicode table" % path)
        count = 512 if data[2] & 1 else 256
        self.height = data[3]
        self.glyphs = [data[4 + i * self.height:4 + (i + 1) * self.height] for i in range(count)]
        self.index = {}
        position = 4 + count * self.height
        for glyph in range(count):
            while True:
                (code,) = struct.unpack_from("<H", data, position)
                position += 2
                if code == 0xFFFF:
                    break
                if code != 0xFFFE:
                    self.index.setdefault(chr(code), glyph)

    def glyph(self, character):
        return self.glyphs[self.index.get(character, self.index["?"])]


class BrightScreen(pyte.Screen):
    """pyte's screen as a PC or xterm shows it: the bright colours 90 to 97
    taken as bold (the sysop's screen sends them; pyte would keep only the
    base colour), and an erase painting every cell it covers in the current
    background (pyte's leaves the cells never written in its default)."""

    def erase_in_display(self, how=0, *args, **kwargs):
        rows = {0: range(self.cursor.y + 1, self.lines), 1: range(self.cursor.y)}
        for y in rows.get(how, range(self.lines)):
            for x in range(self.columns):
                self.buffer[y][x] = self.cursor.attrs
        self.dirty.update(range(self.lines))
        if how in (0, 1):
            self.erase_in_line(how)

    def erase_in_line(self, how=0, private=False):
        columns = {0: range(self.cursor.x, self.columns), 1: range(self.cursor.x + 1)}
        for x in columns.get(how, range(self.columns)):
            self.buffer[self.cursor.y][x] = self.cursor.attrs
        self.dirty.add(self.cursor.y)

    def select_graphic_rendition(self, *attrs, private=False):
        translated = []
        for attr in attrs:
            if 90 <= attr <= 97:
                translated += [1, attr - 60]
            elif 100 <= attr <= 107:
                translated.append(attr - 60)
            else:
                translated.append(attr)
        super().select_graphic_rendition(*translated)


def colour(name, default):
    return BASE.get(name, default)


def png(screen, font, theme):
    """The screen's cells as a 4-bit palette PNG."""
    foreground, background = theme
    rows = []
    for row in range(ROWS):
        line = screen.buffer[row]
        cells = []
        for column in range(COLUMNS):
            cell = line[column]
            ink = colour(cell.fg, foreground)
            if cell.bold and ink < 8:
                ink += 8
            paper = colour(cell.bg, background)
            if cell.reverse:
                ink, paper = paper, ink
            cells.append((font.glyph(cell.data or " "), ink, paper))
        for scan in range(font.height):
            pixels = []
            for glyph, ink, paper in cells:
                bits = glyph[scan]
                pixels += [ink if bits & (0x80 >> x) else paper for x in range(8)]
            rows.append(pixels)
    width, height = COLUMNS * 8 + 2 * MARGIN, ROWS * font.height + 2 * MARGIN
    blank = [background] * width
    rows = ([blank] * MARGIN + [[background] * MARGIN + pixels + [background] * MARGIN
                                for pixels in rows] + [blank] * MARGIN)
    packed = [b"\x00" + bytes((pixels[i] << 4) | pixels[i + 1] for i in range(0, width, 2))
              for pixels in rows]

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 4, 3, 0, 0, 0))
            + chunk(b"PLTE", bytes(value for rgb in VGA for value in rgb))
            + chunk(b"IDAT", zlib.compress(b"".join(packed), 9))
            + chunk(b"IEND", b""))


def text(screen):
    return "\n".join(screen.display)


class Call:
    """The door for one caller on pipes, its sysop's screen on a pty."""

    def __init__(self, door, site, env):
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        environment = {key: value for key, value in os.environ.items()
                       if not key.startswith("NOVRA_")}
        environment.update(env, NOVRA_CONSOLE=os.ttyname(slave), TERM="xterm")
        self.process = subprocess.Popen([door, "DORINFO1.DEF"], cwd=site, env=environment,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        os.close(slave)
        self.caller = BrightScreen(COLUMNS, ROWS)
        self.sysop = BrightScreen(COLUMNS, ROWS)
        self.caller_stream = pyte.Stream(self.caller)
        self.sysop_stream = pyte.Stream(self.sysop)
        self.caller_decoder = None
        self.sysop_decoder = None

    def decoders(self, caller_encoding):
        import codecs
        self.caller_decoder = codecs.getincrementaldecoder(caller_encoding)(errors="replace")
        self.sysop_decoder = codecs.getincrementaldecoder("utf-8")(errors="replace")

    def pump(self, timeout):
        """Reads what comes within timeout; true when anything came."""
        streams = [self.process.stdout.fileno(), self.master]
        ready, _, _ = select.select(streams, [], [], timeout)
        for fd in ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                chunk = b""
            if fd == self.master:
                self.sysop_stream.feed(self.sysop_decoder.decode(chunk))
            else:
                self.caller_stream.feed(self.caller_decoder.decode(chunk))
        return bool(ready)

    def settle(self, what, seconds=20):
        """Waits for what on the caller's screen, then for a quiet half second."""
        deadline = time.monotonic() + seconds
        while what not in text(self.caller):
            if time.monotonic() > deadline or self.process.poll() is not None:
                sys.exit("render-pictures: the door never showed %r:\n%s"
                         % (what, text(self.caller)))
            self.pump(0.1)
        while self.pump(0.5):
            pass

    def send(self, keys):
        self.process.stdin.write(keys)
        self.process.stdin.flush()

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        os.close(self.master)


def render(build, out):
    font = Font(FONT)
    door = os.path.join(build, "novra")
    with tempfile.TemporaryDirectory() as site:
        subprocess.run([os.path.join(build, "make-user-base"), "-n", "300", "-o",
                        os.path.join(site, "SUSERS.BBS")], check=True, stdout=subprocess.DEVNULL)
        shutil.copy(os.path.join(ROOT, "examples", "DORINFO1.DEF"), site)
        pictures = {}

        call = Call(door, site, {})
        call.decoders("cp437")
        try:
            call.settle(MENU)
            pictures["month-listing.png"] = png(call.caller, font, DARK)
            pictures["sysop-screen.png"] = png(call.sysop, font, DARK)
            call.send(b"s")
            # The statistics screen replaces the listing, menu and all.
            call.settle("19")
            pictures["statistics.png"] = png(call.caller, font, DARK)
        finally:
            call.close()

        call = Call(door, site, {"NOVRA_CHARSET": "utf-8"})
        call.decoders("utf-8")
        try:
            call.settle(MENU)
            pictures["utf8-light-terminal.png"] = png(call.caller, font, LIGHT)
        finally:
            call.close()

    os.makedirs(out, exist_ok=True)
    for name, data in sorted(pictures.items()):
        with open(os.path.join(out, name), "wb") as handle:
            handle.write(data)
        print("render-pictures: %s (%d bytes)" % (os.path.join(out, name), len(data)))


def main():
    parser = argparse.ArgumentParser(description="Renders the door's screens into PNGs.")
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--out", default=os.path.join(ROOT, "docs", "pictures"))
    arguments = parser.parse_args()
    if not os.path.exists(FONT):
        sys.exit("render-pictures: %s is missing: scripts/install-deps.sh "
                 "installs console-data" % FONT)
    render(os.path.abspath(arguments.build), os.path.abspath(arguments.out))


if __name__ == "__main__":
    main()
