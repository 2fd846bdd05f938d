#!/usr/bin/env bash
# Builds the door and runs it in local mode in this terminal, on a sample
# user base that the project makes itself (in a scratch directory, so no file
# of yours is touched). Extra arguments go to make-user-base (e.g. -n 500).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

NOVRA_SKIP_TEST_DEPS=1 scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target novra make-user-base

work="${NOVRA_RUN_DIR:-$root/build/local-run}"
mkdir -p "$work"
cd "$work"
[ -f SUSERS.BBS ] || "$root/build/make-user-base" -o SUSERS.BBS "$@"
exec "$root/build/novra" --local
