#!/usr/bin/env bash
# Installs what building and testing the door needs, from Debian packages,
# when it is missing. Safe to run again. As root it runs apt-get itself (a
# minimal Debian has no sudo); otherwise through sudo.
#
# NOVRA_CI_DEPS=1 adds what CI's own steps need (scripts/ci.sh): clang with
# its sanitizer and libFuzzer runtimes, and clang-tidy.
# NOVRA_CROSS="arm64 armhf" (either or both) adds the cross-builds': the
# architecture to dpkg, Debian's cross compilers, its libsqlite3-dev and, for
# the tests, its GoogleTest and qemu-user-static to run them.
set -euo pipefail

need=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

have_cmd cmake || need+=(cmake)
have_cmd g++ || need+=(g++)
have_cmd make || need+=(make)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/gmock/gmock.h ] || need+=(libgmock-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
# The interpreter benchmark's yardstick (never linked into the door).
have_cmd pkg-config || need+=(pkg-config)
[ -f /usr/include/vterm.h ] || need+=(libvterm-dev)
# The door reads ENiGMA's SQLite user base with Debian's libsqlite3.
[ -f /usr/include/sqlite3.h ] || need+=(libsqlite3-dev)
# The end-to-end tests drive the real binary with these; running the door
# alone does not need them.
if [ -z "${NOVRA_SKIP_TEST_DEPS:-}" ]; then
  have_cmd tmux || need+=(tmux)
  have_cmd socat || need+=(socat)
  have_cmd telnet || need+=(telnet)
  have_pkg python3-pyte || need+=(python3-pyte)
  have_cmd groff || need+=(groff-base)  # renders the man page in its check
  have_cmd strace || need+=(strace)      # scripts/measure-wakeups-and-writes.py
  have_cmd file || need+=(file)          # tells a stripped program from one that is not
  # scripts/render-pictures.py draws the README's pictures in its IBM VGA font.
  [ -f /usr/share/consolefonts/default8x16.psf.gz ] || need+=(console-data)
fi

# scripts/package.sh builds and checks the Debian package with these; the
# package's test needs dpkg-shlibdeps too.
if [ -n "${NOVRA_PACKAGING:-}" ] || [ -z "${NOVRA_SKIP_TEST_DEPS:-}" ]; then
  have_cmd dpkg-shlibdeps || need+=(dpkg-dev)
fi
if [ -n "${NOVRA_PACKAGING:-}" ]; then
  have_cmd lintian || need+=(lintian)
fi

if [ -n "${NOVRA_CI_DEPS:-}" ]; then
  have_cmd clang++ || need+=(clang)
  compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a' >/dev/null ||
    need+=(libclang-rt-dev)
  { have_cmd clang-tidy && have_cmd run-clang-tidy; } || need+=(clang-tidy)
fi

foreign=()
for arch in ${NOVRA_CROSS:-}; do
  case "$arch" in
    arm64 | armhf) ;;
    *) echo "install-deps: NOVRA_CROSS: $arch is not arm64 or armhf" >&2; exit 2 ;;
  esac
  dpkg --print-foreign-architectures | grep -qx "$arch" || foreign+=("$arch")
  have_pkg "crossbuild-essential-$arch" || need+=("crossbuild-essential-$arch")
  have_pkg "libsqlite3-dev:$arch" || need+=("libsqlite3-dev:$arch")
  if [ -z "${NOVRA_SKIP_TEST_DEPS:-}" ]; then
    have_pkg "libgtest-dev:$arch" || need+=("libgtest-dev:$arch")
    have_pkg "libgmock-dev:$arch" || need+=("libgmock-dev:$arch")
    have_cmd qemu-aarch64-static || need+=(qemu-user-static)
  fi
done

if [ ${#need[@]} -gt 0 ]; then
  echo "install-deps: installing ${need[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    have_cmd sudo || { echo "install-deps: run as root, or install sudo" >&2; exit 1; }
    sudo_cmd=(sudo)
  fi
  for arch in "${foreign[@]}"; do "${sudo_cmd[@]}" dpkg --add-architecture "$arch"; done
  # env, not export: sudo would drop the variable.
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}"
fi
