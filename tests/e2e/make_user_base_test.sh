#!/usr/bin/env bash
# make-user-base: the same count and seed give the same file, the default
# name is SUSERS.BBS, and bad options are refused with a message and no file.
set -euo pipefail

build="${NOVRA_BIN_DIR:?NOVRA_BIN_DIR names the build directory}"
tool="$build/make-user-base"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
failed=0
fail() {
  echo "FAIL $*"
  failed=$((failed + 1))
}
ok() { echo "ok   $*"; }

"$tool" -n 50 -s 9 -o a.bbs >/dev/null
"$tool" -n 50 -s 9 -o b.bbs >/dev/null
"$tool" -n 50 -s 10 -o c.bbs >/dev/null
if cmp -s a.bbs b.bbs; then ok "same count and seed, same file"; else fail "files differ"; fi
if cmp -s a.bbs c.bbs; then fail "another seed gave the same file"; else ok "another seed, another file"; fi
size=$(stat -c %s a.bbs)
if [ "$size" -eq $((50 * 684)) ]; then ok "50 records of 684 bytes"; else fail "size $size"; fi

"$tool" -n 0 >/dev/null
if [ -f SUSERS.BBS ] && [ ! -s SUSERS.BBS ]; then ok "default file, 0 users"; else fail "no empty SUSERS.BBS"; fi

# The hosts' kinds: 50 listed users and a deleted or inactive one after
# every fifth, in each host's own file.
"$tool" -k synchronet -n 50 >/dev/null
size=$(stat -c %s user.tab)
if [ "$size" -eq $((60 * 1000)) ]; then ok "user.tab: 60 lines of 1000 bytes"; else fail "user.tab size $size"; fi
"$tool" -k synchronet-dat -n 50 >/dev/null
size=$(stat -c %s user.dat)
if [ "$size" -eq $((60 * 834)) ]; then ok "user.dat: 60 records of 834 bytes"; else fail "user.dat size $size"; fi
"$tool" -k wwiv -n 50 >/dev/null
size=$(stat -c %s user.lst)
if [ "$size" -eq $((61 * 1024)) ]; then ok "user.lst: an unused record and 60 of 1024 bytes"; else fail "user.lst size $size"; fi
if [ "$(head -c 1024 user.lst | tr -d '\0' | wc -c)" -eq 0 ]; then ok "user.lst: record 0 is zeros"; else fail "user.lst record 0"; fi
"$tool" -k wwiv -n 0 -o empty.lst >/dev/null
size=$(stat -c %s empty.lst)
if [ "$size" -eq 1024 ]; then ok "user.lst of no users: record 0 alone"; else fail "empty user.lst size $size"; fi
"$tool" -k mystic -n 50 >/dev/null
size=$(stat -c %s users.dat)
if [ "$size" -eq $((60 * 1536)) ]; then ok "users.dat: 60 records of 1536 bytes"; else fail "users.dat size $size"; fi
"$tool" -k enigma -n 50 >/dev/null
"$tool" -k enigma -n 50 >/dev/null  # written anew, not added to
if [ "$(head -c 15 user.sqlite3)" = "SQLite format 3" ]; then ok "user.sqlite3 is a database"; else fail "user.sqlite3"; fi
if command -v sqlite3 >/dev/null; then
  active=$(sqlite3 user.sqlite3 "SELECT count(*) FROM user_property WHERE prop_name = 'account_status' AND prop_value = '2'")
  if [ "$active" -eq 50 ]; then ok "50 active ENiGMA users"; else fail "$active active ENiGMA users"; fi
fi

for bad in "-n -5" "-n 12x" "-n" "-s abc" "--users 5" "-k wildcat"; do
  set +e
  # shellcheck disable=SC2086
  "$tool" $bad -o bad.bbs >out.txt 2>err.txt
  code=$?
  set -e
  if [ "$code" -eq 2 ] && [ -s err.txt ] && [ ! -e bad.bbs ]; then
    ok "refuses '$bad'"
  else
    fail "'$bad' gave exit $code, file $( [ -e bad.bbs ] && echo written || echo none )"
  fi
  rm -f bad.bbs
done

set +e
"$tool" -n 5 -o "$work/no/such/dir/x.bbs" >out.txt 2>err.txt
code=$?
set -e
if [ "$code" -eq 1 ] && grep -q "cannot create" err.txt; then ok "unwritable path reported"; else fail "unwritable path: exit $code"; fi

[ "$failed" -eq 0 ]
