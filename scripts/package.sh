#!/usr/bin/env bash
# Builds the Debian package novra_VERSION-1_ARCH.deb with Debian's own tools
# (dpkg-buildflags, dpkg-shlibdeps, dpkg-deb) from a clean build of this
# tree, and checks it with lintian.
#   scripts/package.sh                 the package, in the source directory
#   --out DIR                          write it to DIR instead
#   --from-build DIR                   package the programs already built in
#                                      DIR (quick, for the tests) instead of
#                                      a clean build with Debian's flags
#   --no-lintian                       skip the lintian check
#   --arch arm64|armhf                 cross-build the package for that
#                                      architecture with Debian's cross
#                                      compilers (cmake/debian-cross.cmake)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root"
from_build=""
lintian=1
arch="$(dpkg --print-architecture)"
cross=""
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out="$(mkdir -p "$2" && cd "$2" && pwd)"; shift 2 ;;
    --from-build) from_build="$(cd "$2" && pwd)"; shift 2 ;;
    --no-lintian) lintian=0; shift ;;
    --arch)
      if [ "$2" != "$arch" ]; then cross="$2"; fi
      arch="$2"
      shift 2 ;;
    *) echo "package.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

case "$cross" in
  "") tools="" ;;
  arm64) tools="aarch64-linux-gnu-" ;;
  armhf) tools="arm-linux-gnueabihf-" ;;
  *) echo "package.sh: --arch $cross: use arm64 or armhf" >&2; exit 2 ;;
esac
[ -n "$from_build" ] ||
  NOVRA_PACKAGING=1 NOVRA_SKIP_TEST_DEPS=1 NOVRA_CROSS="$cross" "$root/scripts/install-deps.sh"
# Debian's tools as a build for that architecture runs them.
for_arch() { CC="${tools}gcc" dpkg-architecture -a"$arch" -c "$@"; }

version="$(sed -n 's/^project(novra VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
revision=1
deb="$out/novra_${version}-${revision}_${arch}.deb"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

build="$from_build"
if [ -z "$build" ]; then
  build="$work/build"
  # Debian's hardening and reproducibility flags, as a Debian build uses them.
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  toolchain=()
  [ -z "$cross" ] ||
    toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/debian-cross.cmake" -DNOVRA_CROSS_ARCH="$cross")
  CXXFLAGS="$(for_arch dpkg-buildflags --get CXXFLAGS) $(for_arch dpkg-buildflags --get CPPFLAGS)" \
    LDFLAGS="$(for_arch dpkg-buildflags --get LDFLAGS)" \
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "${toolchain[@]}" \
    -DNOVRA_BUILD_TESTS=OFF -DNOVRA_BUILD_BENCHMARKS=OFF -DNOVRA_BUILD_FUZZERS=OFF >/dev/null
  cmake --build "$build" -j"${NOVRA_JOBS:-$(nproc)}" --target novra make-user-base
fi

stage="$work/stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr --strip >/dev/null
# As Debian's own packages are: no compiler notes in the programs, man pages
# and long documents compressed, a checksum for every file.
"${tools}strip" --remove-section=.comment --remove-section=.note "$stage"/usr/bin/novra "$stage"/usr/bin/make-user-base
doc="$stage/usr/share/doc/novra"
gzip -9n "$stage"/usr/share/man/man1/*.1 "$doc/README.md"
gzip -9n -c "$root/packaging/changelog" >"$doc/changelog.Debian.gz"
install -D -m 0644 "$root/packaging/lintian-overrides" "$stage/usr/share/lintian/overrides/novra"
chmod -R u=rwX,go=rX "$stage"
mkdir -p "$stage/DEBIAN"
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"

# dpkg-shlibdeps reads the package's name from a debian/control of its own.
mkdir -p "$work/src/debian"
printf 'Source: novra\n\nPackage: novra\nArchitecture: any\n' >"$work/src/debian/control"
depends="$(cd "$work/src" && for_arch dpkg-shlibdeps -O "$stage/usr/bin/novra" "$stage/usr/bin/make-user-base" |
  sed -n 's/^shlibs:Depends=//p')"

cat >"$stage/DEBIAN/control" <<CONTROL
Package: novra
Version: ${version}-${revision}
Architecture: ${arch}
Maintainer: ${DEBFULLNAME:-Novra Developers} <${DEBEMAIL:-novra@example.org}>
Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)
Depends: ${depends}
Suggests: socat, tmux
Section: comm
Priority: optional
Description: birthday listings door for BBS hosts
 Novra is a BBS door: a bulletin-board host (Synchronet, ENiGMA, WWIV,
 Mystic, or socat, inetd and systemd without one) starts it for one
 caller with a DORINFO1.DEF drop file. It lists the users of the BBS's
 user base born in a month, sorted by day, and counts them by birth month
 and year.
 .
 It talks to the caller over the line the host hands it, a serial device
 or no line at all, mirrors the call on the sysop's screen with two status
 rows, obeys the sysop's Alt keys and enforces the time and inactivity
 limits. It reads SuperBBS, Synchronet, ENiGMA, WWIV and Mystic user
 bases.
CONTROL

dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "package.sh: built $deb"
if [ "$lintian" -eq 1 ]; then
  # Errors fail the build; warnings are listed.
  lintian --fail-on error --display-info "$deb"
fi
