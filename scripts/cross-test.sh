#!/usr/bin/env bash
# The door for another of Debian's architectures: cross-built with Debian's
# cross compilers (cmake/debian-cross.cmake), its unit and in-process tests
# run under qemu-user-static, then its package (scripts/package.sh --arch)
# checked with lintian, installed into a scratch root and called once through
# its installed binary with the example drop file, as the amd64 package is
# (tests/e2e/debian_package_test.py). Needs root, as that test does.
#   scripts/cross-test.sh --arch arm64|armhf [--no-unit-tests]
# The call's sample user base is made by the native make-user-base of
# NOVRA_BIN_DIR (default build/, which scripts/test.sh builds).
# NOVRA_JOBS sets the parallel jobs (default: the cores this process may use);
# NOVRA_CROSS_TEST_LIMIT the seconds the unit tests may take under qemu (900).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

arch=""
unit_tests=1
while [ $# -gt 0 ]; do
  case "$1" in
    --arch) arch="$2"; shift 2 ;;
    --no-unit-tests) unit_tests=0; shift ;;
    *) echo "cross-test: unknown option $1" >&2; exit 2 ;;
  esac
done
case "$arch" in
  arm64) emulator=(qemu-aarch64-static -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib) ;;
  armhf) emulator=(qemu-arm-static -E LD_LIBRARY_PATH=/usr/arm-linux-gnueabihf/lib) ;;
  *) echo "usage: scripts/cross-test.sh --arch arm64|armhf [--no-unit-tests]" >&2; exit 2 ;;
esac
jobs=${NOVRA_JOBS:-$(nproc)}
build="build-$arch"
native="${NOVRA_BIN_DIR:-$root/build}"
[ -x "$native/make-user-base" ] || {
  echo "cross-test: no native make-user-base in $native: build it first (scripts/test.sh)" >&2
  exit 1
}

NOVRA_CROSS="$arch" NOVRA_PACKAGING=1 scripts/install-deps.sh

if [ "$unit_tests" -eq 1 ]; then
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/debian-cross.cmake" \
    -DNOVRA_CROSS_ARCH="$arch" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOVRA_WERROR=ON \
    -DNOVRA_BUILD_BENCHMARKS=OFF -DNOVRA_BUILD_FUZZERS=OFF >/dev/null
  cmake --build "$build" -j"$jobs" --target novra_tests
  # Less the tests the emulator cannot run (the file says why). A new test
  # of that kind would hang here: the run has a limit, and timeout's signal
  # goes to its whole process group, whatever the tests forked included.
  status=0
  timeout -s KILL "${NOVRA_CROSS_TEST_LIMIT:-900}" "${emulator[@]}" "$build/novra_tests" \
    --gtest_brief=1 \
    --gtest_filter="-$(grep -v '^#' "$root/tests/cross/not-under-qemu.txt" | paste -sd:)" ||
    status=$?
  if [ "$status" -ne 0 ]; then
    echo "cross-test: the $arch unit tests failed or were stopped under qemu (status $status);" \
      "a test the emulator cannot run goes in tests/cross/not-under-qemu.txt, with why" >&2
    exit 1
  fi
fi

mkdir -p "$build/package"
rm -f "$build/package"/*.deb
scripts/package.sh --arch "$arch" --out "$build/package"
NOVRA_BIN_DIR="$native" /usr/bin/python3 tests/e2e/debian_package_test.py \
  --deb "$build/package/novra_$(sed -n 's/^project(novra VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)-1_$arch.deb" \
  --arch "$arch"
