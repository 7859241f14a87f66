#!/usr/bin/env bash
# Builds and checks everything, part by part, and ends with one line per
# part and a last line that says whether all passed:
# - g++ with -Werror, every test, the transcripts again under valgrind;
# - an install into a staging folder, and a program of its own built
#   against it through CMake's find_package, through pkg-config, and with
#   the sources as a subdirectory;
# - the Debian packages: built, listed, unpacked and run, and lintian;
# - the formatting, clang-tidy and the manual pages;
# - clang with AddressSanitizer and UndefinedBehaviorSanitizer, every test;
# - libFuzzer on the module for FUZZ_SECONDS (60 by default);
# - a brief run of the benchmarks (no time is checked).
# A failing part does not stop the others.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh g++ make cmake clang libclang-rt-14-dev libgtest-dev python3 valgrind \
  libbenchmark-dev time clang-format clang-tidy groff-base pkg-config dpkg-dev file lintian || exit 1
jobs=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs
mkdir -p build
verdicts=()
echoues=0

# part NAME FUNCTION: runs FUNCTION with errexit in a subshell; what it
# writes to $NOTE goes on its summary line.
part() {
  local nom=$1 fonction=$2 rc
  echo
  echo "== $nom"
  NOTE=$(mktemp)
  export NOTE
  (set -e; "$fonction")
  rc=$?
  if [ "$rc" -eq 0 ]; then
    verdicts+=("passed  $nom$(sed 's/^/: /' "$NOTE")")
  else
    verdicts+=("FAILED  $nom$(sed 's/^/: /' "$NOTE")")
    echoues=$((echoues + 1))
  fi
  rm -f "$NOTE"
}

# cmake's workflow, its configure and build quiet but for failures; ctest's
# own summary is the part's note.
workflow() {
  local preset=$1 journal=build/$1.log
  cmake --preset "$preset" --fresh >"$journal" 2>&1 && cmake --build --preset "$preset" >>"$journal" 2>&1 ||
    { tail -n 40 "$journal"; return 1; }
  ctest --preset "$preset" | tee "build/$preset.ctest.log"
  grep -o -E '[0-9]+% tests passed.*' "build/$preset.ctest.log" >"$NOTE"
}

gcc() { workflow gcc; }

installe() {
  rm -rf build/stage build/exemple-*
  DESTDIR="$PWD/build/stage" cmake --install build/gcc --prefix /usr >/dev/null
  local u=build/stage/usr
  for f in bin/uchaine share/man/man1/uchaine.1.gz share/man/man3/chaine.3.gz include/chaine.h \
    lib/libchaine.a lib/cmake/chaine/chaineConfig.cmake lib/cmake/chaine/chaineConfigVersion.cmake \
    lib/pkgconfig/chaine.pc; do
    test -f "$u/$f" || { echo "not installed: $f"; return 1; }
  done
  "$u/bin/uchaine" <tests/transcripts/parcours.in | cmp - tests/transcripts/parcours.out
  # The same few lines of a program of its own, built three ways.
  cmake -S examples -B build/exemple-cmake -DCMAKE_PREFIX_PATH="$PWD/$u" >/dev/null
  cmake --build build/exemple-cmake >/dev/null
  cmake -S examples -B build/exemple-sous -DCHAINE_SOURCE="$PWD" >/dev/null
  cmake --build build/exemple-sous >/dev/null
  # shellcheck disable=SC2046 # pkg-config's words are meant to split
  c++ -std=c++17 -o build/exemple-pc examples/exemple.cpp \
    $(PKG_CONFIG_PATH="$PWD/$u/lib/pkgconfig" pkg-config --cflags --libs chaine)
  for e in build/exemple-cmake/exemple build/exemple-sous/exemple build/exemple-pc; do
    [ "$(printf 'bonjour\n' | "$e")" = "onjour (7 caracteres)" ] || { echo "$e: wrong output"; return 1; }
  done
  echo "console, header, library, CMake package, pkg-config file, manual pages; example built 3 ways" >"$NOTE"
}

paquets() {
  bash scripts/paquets.sh
  local d
  for d in build/paquets/*.deb; do
    echo "-- $d"
    dpkg-deb --field "$d" Package Version Section Depends
    dpkg-deb --contents "$d" | awk '{print "   " $6}'
  done
  rm -rf build/deballe && mkdir -p build/deballe
  for d in build/paquets/*.deb; do dpkg-deb --extract "$d" build/deballe; done
  build/deballe/usr/bin/uchaine <tests/transcripts/parcours.in | cmp - tests/transcripts/parcours.out
  # No error and no warning, but those overridden with their reason.
  lintian --fail-on error,warning build/paquets/*.deb 2> >(grep -v 'root privileges' >&2)
  echo "uchaine and libchaine-dev built, unpacked console runs a dialogue, lintian clean" >"$NOTE"
}

style() {
  local sources=(chaine.h chaine.cpp uchaine.cpp tests/*.cpp bench/*.cpp examples/*.cpp)
  clang-format --dry-run --Werror "${sources[@]}"
  cmake --preset tidy --fresh >/dev/null
  clang-tidy -p build/tidy --quiet chaine.cpp uchaine.cpp tests/*.cpp bench/*.cpp 2> >(grep -v 'warnings generated' >&2)
  local page avis
  for page in man/*.[0-9]; do
    avis=$(groff -man -ww -z "$page" 2>&1)
    [ -z "$avis" ] || { echo "$page: $avis"; return 1; }
  done
  echo "formatted, clang-tidy clean, manual pages render without warnings" >"$NOTE"
}

asan() {
  workflow asan
  grep -h -o -E '(random streams tried|cut points tried|failure cases checked|[0-9]+ prompts answered).*' \
    build/asan/Testing/Temporary/LastTest.log
}

fuzz() {
  # New inputs go to a scratch corpus; the committed seeds stay as they are.
  rm -rf build/asan/fuzz-corpus && mkdir -p build/asan/fuzz-corpus
  build/asan/tests/fuzz_chaine -max_total_time="${FUZZ_SECONDS:-60}" -print_final_stats=1 \
    build/asan/fuzz-corpus tests/corpus 2>build/asan/fuzz.log || { tail -n 40 build/asan/fuzz.log; return 1; }
  grep -o -E 'stat::number_of_executed_units: *[0-9]+' build/asan/fuzz.log |
    awk '{print $2 " executions in '"${FUZZ_SECONDS:-60}"' s, no difference from the model"}' >"$NOTE"
}

bancs() {
  BENCH_MIN_TIME=0.01 SCALE=0.05 RUNS=3 bash bench/run.sh 2>/dev/null | tail -n 9
  echo "built and ran; no time is checked" >"$NOTE"
}

part "g++, -Werror, every test, transcripts under valgrind" gcc
part "install, and a program of its own built against it" installe
part "Debian packages" paquets
part "formatting, clang-tidy, manual pages" style
part "clang, AddressSanitizer + UndefinedBehaviorSanitizer, every test" asan
part "libFuzzer on the module" fuzz
part "benchmarks, briefly" bancs

echo
echo "== summary"
printf '%s\n' "${verdicts[@]}"
echo "parts: $((${#verdicts[@]} - echoues)) passed, $echoues failed"
[ "$echoues" -eq 0 ]
