# Sourced by the install checks, each a ctest test CHECK.sh run in its own
# folder (the working directory) as: bash CHECK.sh SOURCES CXX. A check
# that needs another's staged install says so in CMakeLists.txt (fixtures)
# and reads it from that test's folder, beside its own.
set -euo pipefail
src=$1 cxx=$2
controle=$(basename "$0" .sh)
t=$src/kit/transcripts
# The static install under /usr (install_staged) and the shared one under
# /usr/local (install_shared_staged), each in a staging folder.
u=$PWD/../install_staged/stage/usr
p=$PWD/../install_shared_staged/stage/usr/local

# A cross build's toolchain file, for the trees built here, and the
# emulator's words, before every program they make (tests/CMakeLists.txt:
# uchaine_cross); both empty for a native build.
croise=()
[ -z "${UCHAINE_TOOLCHAIN:-}" ] || croise=(--toolchain "$UCHAINE_TOOLCHAIN")
read -r -a emulateur <<<"${UCHAINE_EMULATOR:-}"

faux() { echo "$controle: $*" >&2; exit 1; }

# construit DIR [CMAKE-ARG...]: the sources configured and built in DIR,
# with this build's compiler and without the tests, quiet but for failures.
construit() {
  local dir=$1
  shift
  { cmake -S "$src" -B "$dir" "${croise[@]}" -DCMAKE_CXX_COMPILER="$cxx" -DUCHAINE_TESTS=OFF "$@" && cmake --build "$dir"; } \
    >"$dir.log" 2>&1 || { tail -n 30 "$dir.log"; faux "the build in $dir failed"; }
}

# exemple PROG: PROG, built against the module, answers as it should.
exemple() {
  [ "$(printf 'bonjour\n' | "${emulateur[@]}" "$1")" = "onjour (7 caracteres)" ] || faux "$1: wrong output"
}

# avec_cible TARGET DIR [CMAKE-ARG...]: examples/, linked with the CMake
# target TARGET rather than chaine::chaine, configured and built in DIR
# (its sources copied to DIR.src).
avec_cible() {
  local cible=$1 dir=$2
  shift 2
  rm -rf "$dir.src" && cp -r "$src/examples" "$dir.src"
  sed -i "s/chaine::chaine/$cible/" "$dir.src/CMakeLists.txt"
  grep -q -F "$cible)" "$dir.src/CMakeLists.txt" || faux "examples/CMakeLists.txt no longer links with chaine::chaine"
  cmake -S "$dir.src" -B "$dir" "${croise[@]}" -DCMAKE_CXX_COMPILER="$cxx" "$@" >"$dir.log" 2>&1 &&
    cmake --build "$dir" >>"$dir.log" 2>&1 || { tail -n 30 "$dir.log"; faux "examples/ with $cible did not build"; }
}

# dialogue PROG: PROG runs a transcript's dialogue to the byte.
dialogue() {
  "${emulateur[@]}" "$@" <"$t/tour.in" | cmp - "$t/tour.out"
}

# par_pkgconfig STAGE PREFIX SOURCE PROG: SOURCE built into PROG with the
# flags pkg-config gives for the module installed under PREFIX in the
# staging folder STAGE, as they would be once the install is in place.
par_pkgconfig() {
  # shellcheck disable=SC2046 # pkg-config's words are meant to split
  "$cxx" -std=c++17 -o "$4" "$3" $(PKG_CONFIG_SYSROOT_DIR="$1" PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 \
    PKG_CONFIG_ALLOW_SYSTEM_LIBS=1 PKG_CONFIG_PATH="$1$2/lib/pkgconfig" pkg-config --cflags --libs chaine)
}
