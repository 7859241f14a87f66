#!/usr/bin/env bash
# bash scripts/packages.sh [DIR [ARCH]]: builds the Debian packages uchaine,
# libchaine1 and libchaine-dev into DIR (build/packages by default), in a
# build tree DIR/build, with Debian's own build flags (hardening included).
# With ARCH, a Debian architecture other than this machine's, they are
# built for it, with Debian's cross compiler (cmake/cross/ARCH.cmake) and
# that architecture's flags, in a system that has its libraries too
# (scripts/debian.sh RELEASE ARCH makes one).
# The same commit gives the same packages, byte for byte, whatever the
# folder, the time, the umask, the time zone and the locale: every
# timestamp is SOURCE_DATE_EPOCH, the last commit's date unless it is set
# already (the latest changelog entry's date outside a git checkout).
# UCHAINE_MAINTAINER, when set, names the packages' maintainer.
set -euo pipefail
cd "$(dirname "$0")/.."
umask 022 # the modes of the folders, files and archive members packed
out=$(realpath -m "${1:-build/packages}")
arch=${2:-}
croise=()
compilateur=g++
if [ -n "$arch" ] && [ "$arch" != "$(dpkg --print-architecture)" ]; then
  . scripts/common.sh
  arch_du_projet "$arch"
  triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)
  compilateur=g++-$triplet
  # GNUInstallDirs gives lib/MULTIARCH under /usr to native builds only.
  croise=(--toolchain "$PWD/cmake/cross/$arch.cmake" -DCMAKE_CXX_COMPILER="$triplet-g++"
    -DCMAKE_INSTALL_LIBDIR="lib/$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)")
  export DEB_HOST_ARCH=$arch # dpkg-buildflags and dpkg-shlibdeps: that architecture's
fi
bash scripts/deps.sh "$compilateur" make cmake dpkg-dev file
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
    SOURCE_DATE_EPOCH=$(date -d "$(sed -n 's/^ -- .*  //p' packaging/changelog.in | head -n 1)" +%s)
fi
export SOURCE_DATE_EPOCH
. scripts/debian-flags.sh
# Debian's flags map the sources' folder away; the build tree's, named in
# the debugging data that the build-id sums, goes the same way.
CXXFLAGS="$CXXFLAGS -ffile-prefix-map=$out/build=."
reglages=()
[ -z "${UCHAINE_MAINTAINER:-}" ] || reglages=(-DUCHAINE_MAINTAINER="$UCHAINE_MAINTAINER")
mkdir -p "$out"
journal=$out/packages.log
{ cmake --preset packages -B "$out/build" --fresh "${croise[@]}" "${reglages[@]}" && cmake --build "$out/build" -j "$(nproc)" &&
  rm -f "$out"/*.deb && cpack --config "$out/build/CPackConfig.cmake" -B "$out"; } >"$journal" 2>&1 ||
  { cat "$journal" >&2; echo "packages.sh: the packages could not be built; the log is $journal" >&2; exit 1; }
ls "$out"/*.deb
