"""One answer everywhere: the README, the man pages and --help name the
same environment variables (the ones the door's code reads) and the same
user-base kinds; the README's contents list its headings; and the facts
the README gives in two places read the same in the man page.
"""

import os
import re
import subprocess
import sys
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import check, need_command, program, run_tests, source_dir  # noqa: E402

# Each kind of user base: make-user-base's -k keyword, the host, its file.
BASE_KINDS = [
    ("susers", "SuperBBS", "SUSERS.BBS"),
    ("synchronet", "Synchronet", "user.tab"),
    ("synchronet-dat", "Synchronet", "user.dat"),
    ("enigma", "ENiGMA", "user.sqlite3"),
    ("wwiv", "WWIV", "user.lst"),
    ("mystic", "Mystic", "users.dat"),
]


def read(path):
    with open(os.path.join(source_dir(), path), encoding="utf-8") as handle:
        return handle.read()


def man_text(page):
    """A man page as groff shows it, in plain UTF-8."""
    need_command("groff")
    # No hyphenation: a word broken at a line end would not be found.
    text = subprocess.run(["groff", "-man", "-Tutf8", "-P-cbou", "-rHY=0",
                           os.path.join(source_dir(), "docs", page)],
                          capture_output=True, check=True, timeout=30).stdout.decode("utf-8")
    for fancy, plain in (("\u2010", "-"), ("\u2212", "-"), ("\u2019", "'"), ("\u2018", "'")):
        text = text.replace(fancy, plain)
    return re.sub(r"-\n\s+", "-", re.sub(r"\u00ad\n\s*", "", text))


def section(text, start, end_pattern):
    """The text from the line that is start to the next line matching
    end_pattern."""
    lines = text.split("\n")
    check(start in lines, "no line %r" % start)
    rest = lines[lines.index(start) + 1:]
    for number, line in enumerate(rest):
        if re.match(end_pattern, line):
            rest = rest[:number]
            break
    return "\n".join(rest)


VARIABLE = r"NOVRA_[A-Z0-9_]+|COMSPEC|SHELL|NO_COLOR"


def normal(name):
    # NOVRA_COM1 ... NOVRA_COM9 are one entry.
    return "NOVRA_COMn" if re.fullmatch(r"NOVRA_COM\d?", name) else name


def variables_read():
    """The variables the door's code asks for by name."""
    found = set()
    for directory, _, files in os.walk(os.path.join(source_dir(), "src")):
        for name in files:
            if not name.endswith(".cpp") or name == "program_information.cpp":
                continue
            with open(os.path.join(directory, name), encoding="utf-8") as handle:
                found |= {normal(m) for m in re.findall(r'"(%s)"' % VARIABLE, handle.read())}
    return found


def help_text():
    return subprocess.run([program("novra"), "--help"], capture_output=True, text=True,
                          timeout=10, stdin=subprocess.DEVNULL).stdout


def documented_variables():
    """Each place that lists the variables, and the names it lists."""
    readme = section(read("README.md"), "### Environment", r"^#")
    rows = [line for line in readme.split("\n") if line.startswith("| `")]
    in_readme = {normal(n) for row in rows for n in re.findall(r"`(%s)`" % VARIABLE,
                                                              row.split("|")[1])}
    page = section(man_text("novra.1"), "ENVIRONMENT", r"^[A-Z]")
    in_man = {normal(n) for line in page.split("\n") if re.match(r"^ {7}\S", line)
              for n in re.findall(VARIABLE, line.split("  ")[0] if "  " in line.strip()
                                  else line)}
    block = help_text().split("Environment:\n", 1)[1].split("\n\n", 1)[0]
    in_help = {normal(n) for line in block.split("\n") if re.match(r"^  \S", line)
               for n in re.findall(VARIABLE, line[:20])}
    return {"the README's Environment table": in_readme, "novra(1)'s ENVIRONMENT": in_man,
            "novra --help": in_help}


def the_same_variables_everywhere():
    """Every variable the door reads is listed in the README's table, in
    novra(1) and in --help, and none of them lists one it does not read."""
    truth = variables_read()
    check({"NOVRA_CONSOLE", "NOVRA_TRACE", "NOVRA_COMn", "COMSPEC"} <= truth,
          "the variables read by the code were not found: %r" % sorted(truth))
    for place, names in documented_variables().items():
        check(names == truth, "%s lists %r; the door reads %r (missing %r, extra %r)"
              % (place, sorted(names), sorted(truth), sorted(truth - names),
                 sorted(names - truth)))


def every_base_kind_everywhere():
    """make-user-base's -k and -o in its --help and its man page, the door's
    --help and man page (its NAME line too) and the README's section on the
    host's user base name every kind of user base."""
    tool = subprocess.run([program("make-user-base"), "--help"], capture_output=True,
                          text=True, timeout=10).stdout
    tool_page = man_text("make-user-base.1")
    door_page = man_text("novra.1")
    name_line = section(door_page, "NAME", r"^[A-Z]")
    user_base = section(door_page, "ENVIRONMENT", r"^[A-Z]")
    user_base = user_base[user_base.index("NOVRA_USER_BASE"):]
    user_base = user_base[:user_base.index("NOVRA_USER_NAME")]
    readme = section(read("README.md"), "### The host's own user base", r"^#")
    door_help = help_text()
    missing = []
    for keyword, host, file_name in BASE_KINDS:
        for place, text, words in (
                ("make-user-base --help", tool, (keyword, file_name)),
                ("make-user-base(1)", tool_page, (keyword, file_name)),
                ("novra --help", door_help, (host, file_name)),
                ("novra(1)'s NAME line", name_line, (host,)),
                ("novra(1)'s NOVRA_USER_BASE", user_base, (host, file_name)),
                ("the README's host's user base", readme, (host, file_name))):
            for word in words:
                if not re.search(r"(?<![A-Za-z0-9_-])%s(?![A-Za-z0-9_-])" % re.escape(word),
                                 text):
                    missing.append("%s: %s" % (place, word))
    check(not missing, "not named:\n" + "\n".join(missing))


def anchor(title):
    """GitHub's link to a heading: letters, marks, digits, "_", "-" and
    blanks kept ("½" is none of them), blanks made "-"."""
    kept = [c for c in title.strip().lower()
            if c in "-_ " or unicodedata.category(c)[0] in "LM" or unicodedata.category(c) == "Nd"]
    return "".join(kept).replace(" ", "-")


def contents_list_the_headings():
    """The README's Contents has every heading, in order, as a working link."""
    text = read("README.md")
    headings = re.findall(r"^(##|###) (.*)$", text, re.M)
    listed = re.findall(r"^( *)- \[(.*)\]\(#(.*)\)$", section(text, "## Contents", r"^#"), re.M)
    expected = [("" if level == "##" else "  ", title, anchor(title))
                for level, title in headings if title != "Contents"]
    check(listed == expected, "the README's Contents does not list its headings; it should be:\n"
          + "\n".join("%s- [%s](#%s)" % entry for entry in expected))


def one_answer_in_each_place():
    """What the README says twice the man page says the same way: the
    programs' path after a hand install, and what xterm needs."""
    readme = read("README.md")
    check("after a hand install, write\n`/usr/local/bin/novra`" in readme,
          "the README does not name /usr/local/bin/novra for a hand install")
    terminal = section(readme, "### The sysop's terminal", r"^#")
    page = section(man_text("novra.1"), "   The sysop's terminal", r"^   \S")
    keys_row = [row for row in readme.split("\n") if row.startswith("| xterm |")]
    check(len(keys_row) == 1, "no xterm row in the README's table of terminals")
    for place, text in (("README, the sysop's terminal", terminal),
                        ("novra(1), the sysop's terminal", page),
                        ("README, the table of terminals", keys_row[0])):
        flat = " ".join(text.split())
        check(re.search(r"[Aa] plain xterm needs nothing|xterm \| nothing", flat) and
              "Under tmux or screen" in flat and "metaSendsEscape: true" in flat,
              "%s does not say: plain xterm needs nothing, under tmux set metaSendsEscape:\n%s"
              % (place, flat))


if __name__ == "__main__":
    sys.exit(run_tests([the_same_variables_everywhere, every_base_kind_everywhere,
                        contents_list_the_headings, one_answer_in_each_place]))
