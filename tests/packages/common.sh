# Sourced by the package checks, each a ctest test CHECK.sh run in its own
# folder (the working directory) as: bash CHECK.sh SOURCES BUILD. The
# packages are built once, by packages_built, into its folder, beside.
set -euo pipefail
src=$1 bin=$2
check=$(basename "$0" .sh)
debs=$PWD/../packages_built/debs
t=$src/kit/transcripts

# A cross build's architecture, for scripts/packages.sh (empty: this
# machine's), and its emulator's words, before the packages' console.
arch=${UCHAINE_ARCH:-}
read -r -a emulator <<<"${UCHAINE_EMULATOR:-}"

fail() { echo "$check: $*" >&2; exit 1; }

# dialogue PROG: PROG runs a transcript's dialogue to the byte.
dialogue() {
  "${emulator[@]}" "$@" <"$t/tour.in" | cmp - "$t/tour.out"
}

# unpack DIR [dbgsym]: the packages unpacked into DIR, made anew;
# with dbgsym, their -dbgsym packages too.
unpack() {
  rm -rf "$1" && mkdir -p "$1"
  local d
  for d in "$debs"/*.deb; do
    [[ $d != *-dbgsym_* ]] || [ "${2:-}" = dbgsym ] || continue
    dpkg-deb --extract "$d" "$1"
  done
}

# unpacked_lib_dir DIR: the folder of libchaine.so.1 in the packages unpacked
# into DIR (usr/lib/MULTIARCH).
unpacked_lib_dir() {
  local so
  so=$(find "$1/usr/lib" -name libchaine.so.1 2>/dev/null | head -n 1) || so=
  [ -n "$so" ] || fail "no libchaine.so.1 in the packages"
  dirname "$(realpath "$so")"
}
