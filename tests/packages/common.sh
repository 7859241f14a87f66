# Sourced by the package checks, each a ctest test CHECK.sh run in its own
# folder (the working directory) as: bash CHECK.sh SOURCES BUILD. The
# packages are built once, by packages_built, into its folder, beside.
set -euo pipefail
src=$1 bin=$2
controle=$(basename "$0" .sh)
debs=$PWD/../packages_built/debs
t=$src/tests/transcripts

# A cross build's architecture, for scripts/packages.sh (empty: this
# machine's), and its emulator's words, before the packages' console.
arch=${UCHAINE_ARCH:-}
read -r -a emulateur <<<"${UCHAINE_EMULATOR:-}"

faux() { echo "$controle: $*" >&2; exit 1; }

# dialogue PROG: PROG runs a transcript's dialogue to the byte.
dialogue() {
  "${emulateur[@]}" "$@" <"$t/tour.in" | cmp - "$t/tour.out"
}

# deballe DIR: the packages unpacked into DIR, made anew.
deballe() {
  rm -rf "$1" && mkdir -p "$1"
  local d
  for d in "$debs"/*.deb; do dpkg-deb --extract "$d" "$1"; done
}
