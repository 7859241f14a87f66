# Sourced by the install checks, each a ctest test CHECK.sh run in its own
# folder (the working directory) as: bash CHECK.sh SOURCES CXX. A check
# that needs another's staged install says so in CMakeLists.txt (fixtures)
# and reads it from that test's folder, beside its own.
set -euo pipefail
src=$1 cxx=$2
check=$(basename "$0" .sh)
t=$src/kit/transcripts
# The static install under /usr (install_staged) and the shared one under
# /usr/local (install_shared_staged), each in a staging folder.
u=$PWD/../install_staged/stage/usr
p=$PWD/../install_shared_staged/stage/usr/local

# A cross build's toolchain file, for the trees built here, and the
# emulator's words, before every program they make (tests/CMakeLists.txt:
# uchaine_cross); both empty for a native build.
cross_args=()
[ -z "${UCHAINE_TOOLCHAIN:-}" ] || cross_args=(--toolchain "$UCHAINE_TOOLCHAIN")
read -r -a emulator <<<"${UCHAINE_EMULATOR:-}"

fail() { echo "$check: $*" >&2; exit 1; }

# build_tree DIR [CMAKE-ARG...]: the sources configured and built in DIR,
# with this build's compiler and without the tests, quiet but for failures.
build_tree() {
  local dir=$1
  shift
  { cmake -S "$src" -B "$dir" "${cross_args[@]}" -DCMAKE_CXX_COMPILER="$cxx" -DUCHAINE_TESTS=OFF "$@" && cmake --build "$dir"; } \
    >"$dir.log" 2>&1 || { tail -n 30 "$dir.log"; fail "the build in $dir failed"; }
}

# check_example PROG: PROG, built against the module, answers as it should.
check_example() {
  [ "$(printf 'bonjour\n' | "${emulator[@]}" "$1")" = "onjour (7 caracteres)" ] || fail "$1: wrong output"
}

# with_target TARGET DIR [CMAKE-ARG...]: examples/, linked with the CMake
# target TARGET rather than chaine::chaine, configured and built in DIR
# (its sources copied to DIR.src).
with_target() {
  local target=$1 dir=$2
  shift 2
  rm -rf "$dir.src" && cp -r "$src/examples" "$dir.src"
  sed -i "s/chaine::chaine/$target/" "$dir.src/CMakeLists.txt"
  grep -q -F "$target)" "$dir.src/CMakeLists.txt" || fail "examples/CMakeLists.txt no longer links with chaine::chaine"
  cmake -S "$dir.src" -B "$dir" "${cross_args[@]}" -DCMAKE_CXX_COMPILER="$cxx" "$@" >"$dir.log" 2>&1 &&
    cmake --build "$dir" >>"$dir.log" 2>&1 || { tail -n 30 "$dir.log"; fail "examples/ with $target did not build"; }
}

# dialogue PROG: PROG runs a transcript's dialogue to the byte.
dialogue() {
  "${emulator[@]}" "$@" <"$t/tour.in" | cmp - "$t/tour.out"
}

# build_with_pkgconfig STAGE PREFIX SOURCE PROG: SOURCE built into PROG with the
# flags pkg-config gives for the module installed under PREFIX in the
# staging folder STAGE, as they would be once the install is in place.
build_with_pkgconfig() {
  # shellcheck disable=SC2046 # pkg-config's words are meant to split
  "$cxx" -std=c++17 -o "$4" "$3" $(PKG_CONFIG_SYSROOT_DIR="$1" PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 \
    PKG_CONFIG_ALLOW_SYSTEM_LIBS=1 PKG_CONFIG_PATH="$1$2/lib/pkgconfig" pkg-config --cflags --libs chaine)
}
