#!/usr/bin/env bash
# CI's steps beyond the tests (scripts/test.sh --ci runs the tests, then
# this). Each step prints its name and how long it took; the first that
# fails ends the run.
#   1. the kernel boundary: no system header outside src/posix/
#   2. a clang build with AddressSanitizer, UndefinedBehaviorSanitizer and
#      libFuzzer's coverage, warnings as errors (build-ci/)
#   3. the unit and in-process tests under the sanitizers
#   4. clang-tidy (.clang-tidy) over src/ (the tools included): no finding
#   5. every fuzz harness for NOVRA_FUZZ_SECONDS (20) seconds, from its seeds;
#      a crash prints the input and keeps it under build-ci/fuzz-crashes/
#   6. the arm64 and armhf builds (scripts/cross-test.sh): the unit tests
#      under qemu-user-static, the packages with lintian and one call each
#      through the installed binary (needs the native build/ of
#      scripts/test.sh for make-user-base)
# NOVRA_JOBS sets the parallel jobs (default: the cores this process may use).
#   scripts/ci.sh [boundary] [sanitizers] [tidy] [fuzz] [cross]   (default: all
#   steps; the clang build runs before sanitizers, tidy and fuzz)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

jobs=${NOVRA_JOBS:-$(nproc)}
fuzz_seconds=${NOVRA_FUZZ_SECONDS:-20}
build=build-ci

chosen=" ${*:-boundary sanitizers tidy fuzz cross} "
for name in $chosen; do
  case "$name" in
    boundary | sanitizers | tidy | fuzz | cross) ;;
    *) echo "ci: no step named $name" >&2; exit 2 ;;
  esac
done
wants() { [[ "$chosen" == *" $1 "* ]]; }

step_start=0
step() {
  step_start=$(date +%s)
  echo "== ci: $1"
}
step_done() { echo "== ci: done in $(($(date +%s) - step_start)) s"; }

NOVRA_CI_DEPS=1 scripts/install-deps.sh

if wants boundary; then
  step "kernel boundary"
  scripts/check-kernel-boundary.sh
  step_done
fi
# The clang build the next three steps use.
if wants sanitizers || wants tidy || wants fuzz; then
  step "sanitizer and fuzzer build (clang)"
  CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNOVRA_SANITIZE=ON -DNOVRA_FUZZ=ON -DNOVRA_WERROR=ON \
    -DNOVRA_BUILD_BENCHMARKS=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
  cmake --build "$build" -j"$jobs"
  step_done
fi

if wants sanitizers; then
  step "unit and in-process tests under the sanitizers"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  "$build/novra_tests" --gtest_brief=1
  ctest --test-dir "$build" -L fuzz -j"$jobs" --output-on-failure >/dev/null
  step_done
fi

if wants tidy; then
  step "clang-tidy"
  # Headers are checked through the files that include them. The tests and
  # the harnesses are left out: their findings cost more than they catch.
  run-clang-tidy -p "$build" -j "$jobs" -quiet "$root/src/" \
    >"$build/clang-tidy.log" 2>&1 || {
    grep -E 'warning:|error:' -A3 "$build/clang-tidy.log" >&2 || tail -40 "$build/clang-tidy.log" >&2
    echo "ci: clang-tidy has findings (log: $build/clang-tidy.log)" >&2
    exit 1
  }
  step_done
fi

if wants fuzz; then
  step "fuzzing, ${fuzz_seconds} s a harness"
  crashes="$build/fuzz-crashes"
  rm -rf "$crashes"
  mkdir -p "$crashes"
  fuzz_one() {
    local harness=$1 name
    name=$(basename "$harness")
    local corpus="$build/fuzz-corpus/$name"
    mkdir -p "$corpus"
    # New inputs go to the scratch corpus; the seeds stay as they are.
    # libFuzzer stops looking for leaks, and says so, when a harness keeps
    # what its inputs allocate: each input must start from a clean state.
    if "$harness" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=4096 \
      -detect_leaks=1 -artifact_prefix="$crashes/$name-" -print_final_stats=1 \
      "$corpus" "fuzz/corpus/$name" >"$build/fuzz-$name.log" 2>&1 &&
      ! grep -q 'disabled leak detection' "$build/fuzz-$name.log"; then
      echo "$name: $(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$build/fuzz-$name.log" |
        grep -oE '[0-9]+$') inputs"
      return 0
    fi
    {
      echo "ci: $name failed:"
      ! grep -q 'disabled leak detection' "$build/fuzz-$name.log" ||
        echo "libFuzzer turned its leak checks off: the harness keeps state across inputs"
      grep -vE '^#[0-9]+' "$build/fuzz-$name.log" | tail -60
      for input in "$crashes/$name-"*; do
        [ -f "$input" ] || continue
        echo "the input ($input; replay: $harness $input):"
        od -A x -t x1z -v "$input" | head -40
      done
    } >&2
    return 1
  }
  export -f fuzz_one
  export build fuzz_seconds crashes
  find "$build/fuzz" -maxdepth 1 -type f -name '*_fuzz' -perm -u+x | sort |
    xargs -P "$jobs" -I{} bash -c 'fuzz_one "$1"' _ {}
  step_done
fi

if wants cross; then
  for arch in arm64 armhf; do
    step "$arch: cross build, unit tests under qemu, package"
    NOVRA_JOBS="$jobs" scripts/cross-test.sh --arch "$arch"
    step_done
  done
fi

echo "ci: passed:$chosen"
