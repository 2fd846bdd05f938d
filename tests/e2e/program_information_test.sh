#!/usr/bin/env bash
# --help and --version as the whole command line: answered on standard
# output, exit 0, nothing else done; with anything more the door runs.
set -euo pipefail
bin=$(cd "${NOVRA_BIN_DIR:-build}" && pwd)
novra="$bin/novra"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
unset NOVRA_CONSOLE

fail() { echo "FAIL: $*"; exit 1; }

out=$("$novra" --version </dev/null 2>err) || fail "--version exit code $?"
[ "$out" = "novra 4.2" ] || fail "--version printed '$out'"
[ ! -s err ] || fail "--version wrote to standard error: $(cat err)"

"$novra" --help </dev/null >help 2>err || fail "--help exit code $?"
head -1 help | grep -q '^usage: novra ' || fail "--help does not begin with usage: $(head -1 help)"
grep -q 'NOVRA_GRAPHICS' help || fail "--help does not name NOVRA_GRAPHICS"
grep -q 'man novra' help || fail "--help does not point at the man page"
[ ! -s err ] || fail "--help wrote to standard error: $(cat err)"
[ "$(ls -A)" = "$(printf 'err\nhelp')" ] || fail "--help left files behind: $(ls -A)"

# More than the one word: the door's own reading, its drop-file complaint on
# standard error (headless), exit 0.
"$novra" --help DORINFO1.DEF </dev/null >out 2>err || fail "the door's exit code $?"
grep -q 'ERROR: --HELP DORINFO1.DEF not found or BBS type not recognized' err ||
  fail "--help with more is not the door's command line: $(cat err)"
echo "ok   program_information"
