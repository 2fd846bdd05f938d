#!/usr/bin/env bash
# `cmake --install` puts the door, the user-base tool, the wrapper, the
# systemd units, the man pages and the examples into the prefix; the
# installed programs run from there; `--strip` strips them; the README's
# uninstall (the manifest's files removed) leaves nothing.
set -euo pipefail

build="${NOVRA_BIN_DIR:?NOVRA_BIN_DIR names the build directory}"
cmake_cmd="${NOVRA_CMAKE:-cmake}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
fail() {
  echo "FAIL $*"
  failed=$((failed + 1))
}
ok() {
  echo "ok   $*"
  passed=$((passed + 1))
}

prefix="$work/prefix"
if "$cmake_cmd" --install "$build" --prefix "$prefix" --strip >"$work/install.log" 2>&1; then
  ok "cmake --install --strip"
else
  cat "$work/install.log"
  fail "cmake --install --strip"
fi

for file in bin/novra bin/make-user-base bin/novra-node share/man/man1/novra.1 \
  share/man/man1/make-user-base.1 share/man/man1/novra-node.1 lib/systemd/system/novra.socket \
  lib/systemd/system/novra@.service lib/systemd/system/novra-bulletin.service \
  lib/systemd/system/novra-bulletin.timer share/doc/novra/README.md share/doc/novra/copyright \
  share/doc/novra/examples/DORINFO1.DEF share/doc/novra/examples/tmux-consoles \
  share/doc/novra/examples/novra-stderr-log share/doc/novra/docs/pictures/month-listing.png; do
  if [ -f "$prefix/$file" ]; then ok "installs $file"; else fail "no $file in the prefix"; fi
done
for program in novra make-user-base novra-node; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
done
for program in novra make-user-base; do
  if file -b "$prefix/bin/$program" | grep -q ', stripped'; then
    ok "bin/$program is stripped"
  else
    fail "bin/$program is not stripped"
  fi
done
# The wrapper and the service name the door where this install put it.
grep -qF "exec $prefix/bin/novra " "$prefix/bin/novra-node" || fail "novra-node: $(cat "$prefix/bin/novra-node")"
grep -qx "ExecStart=$prefix/bin/novra DORINFO1.DEF" "$prefix/lib/systemd/system/novra@.service" ||
  fail "novra@.service: $(cat "$prefix/lib/systemd/system/novra@.service")"
grep -qx "ExecStart=$prefix/bin/novra --bulletin --drop-file DORINFO1.DEF -o bulletin.ans" \
  "$prefix/lib/systemd/system/novra-bulletin.service" ||
  fail "novra-bulletin.service: $(cat "$prefix/lib/systemd/system/novra-bulletin.service")"
if command -v systemd-analyze >/dev/null; then
  # The units as systemd reads them (the user bbs need not exist here).
  verify="$(cd "$prefix/lib/systemd/system" && systemd-analyze verify --man=no \
    novra-bulletin.timer novra-bulletin.service 2>&1 | grep -v "bbs" || true)"
  [ -z "$verify" ] && ok "systemd-analyze verify: the bulletin's units" ||
    fail "systemd-analyze verify: $verify"
  next="$(systemd-analyze calendar '*-*-* 00:00:30' 2>&1 | sed -n 's/^ *Next elapse: //p')"
  case "$next" in *" 00:00:30 "*) ok "the timer fires just after midnight" ;;
    *) fail "the timer's next elapse: $next" ;; esac
fi
for page in make-user-base novra-node; do
  warnings="$(groff -man -ww -z -Tutf8 "$prefix/share/man/man1/$page.1" 2>&1)" && [ -z "$warnings" ] ||
    fail "groff warns about $page(1): $warnings"
done

# The man page renders without a warning and has every section.
page="$prefix/share/man/man1/novra.1"
if [ -f "$page" ]; then
  if warnings="$(groff -man -ww -z -Tutf8 "$page" 2>&1)" && [ -z "$warnings" ]; then
    ok "the man page renders cleanly"
  else
    fail "groff warns about the man page: $warnings"
  fi
  text="$(groff -man -Tutf8 -P-cbou "$page" 2>/dev/null)"
  for section in NAME SYNOPSIS DESCRIPTION ENVIRONMENT "SYSOP KEYS" FILES "EXIT STATUS" EXAMPLES; do
    grep -qx "$section" <<<"$text" || fail "the man page has no $section section"
  done
  for word in NOVRA_CONSOLE NOVRA_COM1 COMSPEC NO_COLOR Alt-H Alt-X Alt-R Alt-J Alt-minus Alt-= \
    DORINFO1.DEF SUSERS.BBS Novra.ERR Accept=yes /PTH /HSK /IRQ; do
    grep -qF -- "$word" <<<"$text" || fail "the man page does not mention $word"
  done
fi

# The installed programs work from the prefix: a user base of three
# records, and the door's drop-file error on standard error when it has no
# terminal (headless), exit code 0.
if [ -x "$prefix/bin/make-user-base" ] && [ -x "$prefix/bin/novra" ]; then
  mkdir "$work/run"
  cd "$work/run"
  "$prefix/bin/make-user-base" -n 3 -o SUSERS.BBS >/dev/null
  size="$(stat -c %s SUSERS.BBS)"
  if [ "$size" -eq $((3 * 684)) ]; then ok "installed make-user-base"; else fail "3 users in $size bytes"; fi
  set +e
  timeout 10 "$prefix/bin/novra" 'NODE9\DORINFO1.DEF' </dev/null >"$work/out" 2>"$work/err"
  rc=$?
  set -e
  if [ "$rc" -eq 0 ] && grep -qF 'ERROR: NODE9\DORINFO1.DEF not found or BBS type not recognized' "$work/err"; then
    ok "installed novra reports a missing drop file"
  else
    fail "installed novra: exit $rc, stderr: $(cat "$work/err")"
  fi
  [ ! -s "$work/out" ] || fail "headless novra wrote to standard output: $(cat "$work/out")"
fi

# The README's uninstall of a hand install.
cd "$work"
xargs rm <"$build/install_manifest.txt"
left="$(find "$prefix" ! -type d)"
if [ -z "$left" ]; then ok "the manifest's files are all it installed"; else fail "left after the uninstall: $left"; fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
