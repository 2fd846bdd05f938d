#!/usr/bin/env bash
# Builds the door and runs every test (unit, in-process and end-to-end),
# installing what it needs first. Exits non-zero when any test fails.
#
# With --ci (what .ci/run uses) warnings are errors, and CI's further steps
# follow the tests: sanitizers, clang-tidy, fuzzing, the kernel boundary
# (scripts/ci.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

ci=OFF
case "${1:-}" in
  --ci) ci=ON ;;
  "") ;;
  *) echo "usage: scripts/test.sh [--ci]" >&2; exit 2 ;;
esac

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOVRA_WERROR="$ci"
cmake --build build -j"$(nproc)"
# The end-to-end tests run alone (RUN_SERIAL): their real-time checks do not
# share the machine with unit tests.
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300

if [ "$ci" = ON ]; then
  exec scripts/ci.sh
fi
