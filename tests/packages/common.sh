# Sourced by the package checks, each a ctest test CHECK.sh run in its own
# folder (the working directory) as: bash CHECK.sh SOURCES BUILD. The
# packages are built once, by packages_built, into its folder, beside.
set -euo pipefail
src=$1 bin=$2
controle=$(basename "$0" .sh)
debs=$PWD/../packages_built/debs
t=$src/kit/transcripts

# A cross build's architecture, for scripts/packages.sh (empty: this
# machine's), and its emulator's words, before the packages' console.
arch=${UCHAINE_ARCH:-}
read -r -a emulateur <<<"${UCHAINE_EMULATOR:-}"

faux() { echo "$controle: $*" >&2; exit 1; }

# dialogue PROG: PROG runs a transcript's dialogue to the byte.
dialogue() {
  "${emulateur[@]}" "$@" <"$t/tour.in" | cmp - "$t/tour.out"
}

# deballe DIR [dbgsym]: the packages unpacked into DIR, made anew;
# with dbgsym, their -dbgsym packages too.
deballe() {
  rm -rf "$1" && mkdir -p "$1"
  local d
  for d in "$debs"/*.deb; do
    [[ $d != *-dbgsym_* ]] || [ "${2:-}" = dbgsym ] || continue
    dpkg-deb --extract "$d" "$1"
  done
}

# lib_deballee DIR: the folder of libchaine.so.1 in the packages unpacked
# into DIR (usr/lib/MULTIARCH).
lib_deballee() {
  local so
  so=$(find "$1/usr/lib" -name libchaine.so.1 | head -n 1)
  [ -n "$so" ] || faux "no libchaine.so.1 in the packages"
  dirname "$(realpath "$so")"
}
