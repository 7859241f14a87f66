#!/usr/bin/env bash
# Builds and checks everything, part by part, and ends with the figures of
# the reliability checks, one line per part and a last line that says
# whether all passed:
# - g++ with -Werror, every test, the transcripts again under valgrind;
# - installs into staging folders, static and shared, a program of its own
#   built against them through CMake's find_package, through pkg-config,
#   and with the sources as a subdirectory, and a removal by the manifest;
# - the Debian packages: built twice and compared, unpacked and run,
#   hardening-check on every ELF file, and lintian --pedantic;
# - the library as others build it: every test on a shared build, a build
#   with Debian's flags and -Werror, a C++20 build and its tests;
# - the formatting, clang-tidy and the manual pages;
# - clang with AddressSanitizer and UndefinedBehaviorSanitizer, every test;
# - libFuzzer on the module for FUZZ_SECONDS (60 by default);
# - a brief run of the benchmarks (no time is checked).
# A failing part does not stop the others. Each long step says what runs
# before it starts; a step that passes says no more than its summary.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh g++ make cmake clang libclang-rt-14-dev libgtest-dev python3 valgrind \
  libbenchmark-dev time clang-format clang-tidy groff-base pkg-config dpkg-dev file lintian devscripts abigail-tools || exit 1
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8 # the machine is shared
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

# cmake's workflow: its configure and build quiet but for failures, then
# the tests, quiet when they pass: ctest's summary line is the part's note.
workflow() {
  local preset=$1 journal=build/$1.log
  cmake --preset "$preset" --fresh >"$journal" 2>&1 && cmake --build --preset "$preset" >>"$journal" 2>&1 ||
    { tail -n 40 "$journal"; return 1; }
  journal=build/$preset.ctest.log
  if ctest --preset "$preset" >"$journal" 2>&1; then
    grep -o -E '[0-9]+% tests passed.*' "$journal" | tee "$NOTE"
  else
    grep -v -E '^ *Start +[0-9]+: |Test +#[0-9]+: .* Passed ' "$journal"
    grep -o -E '[0-9]+% tests passed.*' "$journal" >"$NOTE"
    return 1
  fi
}

gcc() {
  echo "-- g++ build, then every test, the transcripts also under valgrind (about a minute)"
  workflow gcc
}

# exemple PROG: PROG, built against the module, answers as it should.
exemple() {
  [ "$(printf 'bonjour\n' | "$1")" = "onjour (7 caracteres)" ] || { echo "$1: wrong output"; return 1; }
}

# par_pkgconfig STAGE PREFIX SOURCE PROG: SOURCE built into PROG with the
# flags pkg-config gives for the module installed under PREFIX in the
# staging folder STAGE, as they would be once the install is in place.
par_pkgconfig() {
  # shellcheck disable=SC2046 # pkg-config's words are meant to split
  c++ -std=c++17 -o "$4" "$3" $(PKG_CONFIG_SYSROOT_DIR="$PWD/$1" PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 \
    PKG_CONFIG_ALLOW_SYSTEM_LIBS=1 PKG_CONFIG_PATH="$PWD/$1$2/lib/pkgconfig" pkg-config --cflags --libs chaine)
}

installe() {
  rm -rf build/stage build/stage-partagee build/prefixe build/exemple-* build/partagee
  # The static library, as installed by default, under /usr in a staging
  # folder: no file that only the Debian packages hold.
  DESTDIR="$PWD/build/stage" cmake --install build/gcc --prefix /usr >/dev/null
  local u=build/stage/usr f avant nouveaux
  for f in bin/uchaine share/man/man1/uchaine.1.gz share/man/man3/chaine.3.gz include/chaine.h \
    lib/libchaine.a lib/cmake/chaine/chaineConfig.cmake lib/cmake/chaine/chaineConfigVersion.cmake \
    lib/pkgconfig/chaine.pc; do
    test -f "$u/$f" || { echo "not installed: $f"; return 1; }
  done
  for f in share/doc share/lintian; do
    test ! -e "$u/$f" || { echo "installed, but only the packages should hold it: $f"; return 1; }
  done
  "$u/bin/uchaine" <tests/transcripts/parcours.in | cmp - tests/transcripts/parcours.out
  # The pkg-config file names its prefix: nothing to add for /usr/include.
  grep -q -x 'prefix=/usr' "$u/lib/pkgconfig/chaine.pc" || { echo "chaine.pc: not prefix=/usr"; return 1; }
  local mots
  read -r -a mots < <(PKG_CONFIG_PATH="$PWD/$u/lib/pkgconfig" pkg-config --cflags --libs chaine)
  [ "${mots[*]}" = "-lchaine" ] || { echo "pkg-config on a /usr install: ${mots[*]}, not just -lchaine"; return 1; }
  # The same few lines of a program of its own, built three ways.
  cmake -S examples -B build/exemple-cmake -DCMAKE_PREFIX_PATH="$PWD/$u" >/dev/null
  cmake --build build/exemple-cmake >/dev/null
  cmake -S examples -B build/exemple-sous -DCHAINE_SOURCE="$PWD" >/dev/null
  cmake --build build/exemple-sous >/dev/null
  test ! -e build/exemple-sous/chaine/uchaine || { echo "added as a subdirectory, the console was built too"; return 1; }
  par_pkgconfig build/stage /usr examples/exemple.cpp build/exemple-pc
  # The program chaine(3) shows, as it stands there.
  sed -n '/^\.SH EXEMPLE/,/^\.fi/p' man/chaine.3 | sed -e '1,/^\.nf/d' -e '/^\.fi/d' -e 's/\\\\/\\/g' >build/exemple-man.cpp
  par_pkgconfig build/stage /usr build/exemple-man.cpp build/exemple-man
  for f in build/exemple-cmake/exemple build/exemple-sous/exemple build/exemple-pc build/exemple-man; do exemple "$f"; done
  # An install under a prefix of its own, then removed by its manifest:
  # no file is left.
  cmake --install build/gcc --prefix "$PWD/build/prefixe" >/dev/null
  grep -q -x "prefix=$PWD/build/prefixe" build/prefixe/lib/pkgconfig/chaine.pc ||
    { echo "chaine.pc under --prefix: wrong prefix"; return 1; }
  xargs -d '\n' rm -f <build/gcc/install_manifest.txt
  [ -z "$(find build/prefixe -not -type d)" ] || { echo "left by the removal:"; find build/prefixe -not -type d; return 1; }
  # A shared library, when asked for: its soname, and the console and the
  # program of its own running with it. Its install, from a new build tree,
  # adds nothing to that tree but CMake's manifest: installed as root, it
  # leaves no file of root's in a user's tree.
  cmake -S . -B build/partagee -DBUILD_SHARED_LIBS=ON -DUCHAINE_TESTS=OFF >/dev/null
  cmake --build build/partagee >/dev/null
  avant=$(find build/partagee | sort)
  DESTDIR="$PWD/build/stage-partagee" cmake --install build/partagee --prefix /usr/local >/dev/null
  nouveaux=$(comm -13 <(echo "$avant") <(find build/partagee | sort) | grep -v -x build/partagee/install_manifest.txt || true)
  [ -z "$nouveaux" ] || { echo "the install wrote into the build tree: $nouveaux"; return 1; }
  local p=build/stage-partagee/usr/local
  objdump -p "$p/lib/libchaine.so.1.1.0" | grep -q -E 'SONAME +libchaine\.so\.1$' || { echo "no soname libchaine.so.1"; return 1; }
  test -L "$p/lib/libchaine.so" -a -L "$p/lib/libchaine.so.1" || { echo "shared library links missing"; return 1; }
  LD_LIBRARY_PATH="$PWD/$p/lib" "$p/bin/uchaine" <tests/transcripts/parcours.in | cmp - tests/transcripts/parcours.out
  cmake -S examples -B build/exemple-partagee -DCMAKE_PREFIX_PATH="$PWD/$p" >/dev/null
  cmake --build build/exemple-partagee >/dev/null
  par_pkgconfig build/stage-partagee /usr/local examples/exemple.cpp build/exemple-partagee-pc
  for f in build/exemple-partagee/exemple build/exemple-partagee-pc; do
    readelf -d "$f" | grep -q 'NEEDED.*libchaine\.so\.1' || { echo "$f: not linked with libchaine.so.1"; return 1; }
    LD_LIBRARY_PATH="$PWD/$p/lib" exemple "$f"
  done
  echo "static and shared: console, header, library, CMake package, pkg-config file, manual pages; example built 5 ways, and the one of chaine(3); removal by the manifest" >"$NOTE"
}

# differe A B: what differs between two packages, member by member.
differe() {
  if command -v diffoscope >/dev/null; then
    diffoscope "$1" "$2" | head -n 60
    return
  fi
  local d=build/reproduit/diff membre
  rm -rf "$d" && mkdir -p "$d/a" "$d/b"
  (cd "$d/a" && ar x "$OLDPWD/$1") && (cd "$d/b" && ar x "$OLDPWD/$2")
  for membre in "$d"/a/*; do
    membre=$(basename "$membre")
    cmp -s "$d/a/$membre" "$d/b/$membre" && continue
    echo "differs: $membre"
    case $membre in
    *.tar.*) diff <(tar tvf "$d/a/$membre") <(tar tvf "$d/b/$membre") | head -n 20 ;;
    esac
  done
}

paquets() {
  echo "-- the packages, built twice to check they are the same, unpacked, then lintian (about two minutes)"
  (umask 022 && TZ=UTC LC_ALL=C bash scripts/paquets.sh >/dev/null)
  # The same sources again, in another folder, later, with the modes of a
  # clone under umask 002, and another umask, time zone and locale: the
  # same bytes.
  local ailleurs=build/reproduit/ailleurs d
  rm -rf build/reproduit && mkdir -p "$ailleurs"
  tar --exclude=./build -cf - . | tar -C "$ailleurs" -xf -
  chmod -R g+w "$ailleurs"
  (umask 002 && TZ=XYZ-14 LC_ALL=C.UTF-8 bash "$ailleurs/scripts/paquets.sh" >/dev/null)
  for d in build/paquets/*.deb; do
    cmp -s "$d" "$ailleurs/$d" || { echo "$d: not the same when built again"; differe "$d" "$ailleurs/$d"; return 1; }
  done
  rm -rf build/deballe && mkdir -p build/deballe
  for d in build/paquets/*.deb; do dpkg-deb --extract "$d" build/deballe; done
  build/deballe/usr/bin/uchaine <tests/transcripts/parcours.in | cmp - tests/transcripts/parcours.out ||
    { for d in build/paquets/*.deb; do dpkg-deb --contents "$d"; done; return 1; }
  bash tests/bibliotheque/paquets.sh build/paquets
  # No tag at all, pedantic and informational ones included, but those
  # overridden with their reason; lintian's scratch files stay in build/.
  mkdir -p build/lintian.tmp
  TMPDIR="$PWD/build/lintian.tmp" lintian --pedantic --fail-on error,warning,info,pedantic build/paquets/*.deb \
    2> >(grep -v 'root privileges' >&2)
  rm -rf build/lintian.tmp
  echo "uchaine, libchaine1 and libchaine-dev built, the same bytes when built again elsewhere, unpacked console runs a dialogue, every ELF file hardened, lintian --pedantic clean" >"$NOTE"
}

partagee() {
  echo "-- g++ build with BUILD_SHARED_LIBS=ON, then every test on libchaine.so (about a minute)"
  workflow partagee
}

# Debian's build flags (hardening included) and -Werror: every target,
# the tests and the benchmarks too, builds without a warning.
debian() {
  echo "-- every target built with Debian's flags and -Werror (about a minute)"
  local journal=build/debian.log
  (
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
    export CXXFLAGS LDFLAGS
    cmake -S . -B build/debian --fresh -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_COMPILER=g++ -DUCHAINE_WERROR=ON \
      -DUCHAINE_BENCH=ON && cmake --build build/debian
  ) >"$journal" 2>&1 || { grep -E -A3 'error|warning' "$journal" | head -n 60; return 1; }
  grep -q -e '-D_FORTIFY_SOURCE=2' build/debian/CMakeFiles/chaine.dir/flags.make || { echo "Debian's flags did not reach the build"; return 1; }
  ! grep -E 'warning' "$journal" || return 1
  echo "every target, with dpkg-buildflags' CXXFLAGS, CPPFLAGS and LDFLAGS and -Werror, warning-free" >"$NOTE"
}

norme() {
  echo "-- g++ build as C++20, then every test (about a minute)"
  workflow cxx20
  grep -q -e '-std=c++20' build/cxx20/CMakeFiles/chaine.dir/flags.make || { echo "chaine not built as C++20"; return 1; }
}

style() {
  echo "-- clang-format, then clang-tidy over every source (about a minute), then the manual pages"
  local sources=(chaine.h chaine.cpp uchaine.cpp tests/*.cpp tests/bibliotheque/*.cpp tests/bibliotheque/appli/*.cpp bench/*.cpp examples/*.cpp)
  clang-format --dry-run --Werror "${sources[@]}"
  cmake --preset tidy --fresh >/dev/null
  clang-tidy -p build/tidy --quiet chaine.cpp uchaine.cpp tests/*.cpp tests/bibliotheque/*.cpp bench/*.cpp 2> >(grep -v 'warnings generated' >&2)
  local page avis
  for page in man/*.[0-9]; do
    avis=$(groff -man -ww -z "$page" 2>&1)
    [ -z "$avis" ] || { echo "$page: $avis"; return 1; }
  done
  echo "formatted, clang-tidy clean, manual pages render without warnings" >"$NOTE"
}

asan() {
  echo "-- clang build with AddressSanitizer and UndefinedBehaviorSanitizer, then every test (about two minutes)"
  workflow asan
}

fuzz() {
  echo "-- libFuzzer on the module for ${FUZZ_SECONDS:-60} s"
  # New inputs go to a scratch corpus; the committed seeds stay as they are.
  rm -rf build/asan/fuzz-corpus && mkdir -p build/asan/fuzz-corpus
  build/asan/tests/fuzz_chaine -max_total_time="${FUZZ_SECONDS:-60}" -print_final_stats=1 \
    build/asan/fuzz-corpus tests/corpus 2>build/asan/fuzz.log || { tail -n 40 build/asan/fuzz.log; return 1; }
  grep -o -E 'stat::number_of_executed_units: *[0-9]+' build/asan/fuzz.log |
    awk '{print $2 " executions in '"${FUZZ_SECONDS:-60}"' s, no difference from the model"}' >"$NOTE"
}

bancs() {
  echo "-- the benchmarks, run on tiny sizes to check that they build and run (no figure means anything here)"
  BENCH_MIN_TIME=0.01 SCALE=0.05 RUNS=3 bash bench/run.sh >build/bancs.log 2>&1 || { tail -n 40 build/bancs.log; return 1; }
  echo "built and ran; for figures, bash bench/run.sh" >"$NOTE"
}

# The figures of the reliability checks, from the sanitizer build's tests,
# in a fixed order.
figures() {
  local journal=build/asan/Testing/Temporary/LastTest.log motif
  echo
  echo "== figures of the reliability checks (clang, AddressSanitizer + UndefinedBehaviorSanitizer)"
  for motif in 'transcripts: [0-9]+' 'dialogues of the documentation checked' 'cut points tried' \
    'random streams tried' 'failure cases checked' '^through pipes:' '^through a terminal:' \
    'long lines in pieces through a pipe' 'long lines in pieces through a terminal'; do
    grep -h -m 1 -o -E "$motif.*" "$journal" 2>/dev/null | sed 's/^/  /' || echo "  ${motif#^}: not run"
  done
  echo "  transcripts under valgrind memcheck (g++ build), every heap block freed:" \
    "$(grep -c -E 'valgrind_.* Passed' build/gcc.ctest.log 2>/dev/null)"
}

part "g++, -Werror, every test, transcripts under valgrind" gcc
part "install, and a program of its own built against it" installe
part "Debian packages" paquets
part "shared library, every test" partagee
part "Debian's build flags, -Werror" debian
part "C++20, every test" norme
part "formatting, clang-tidy, manual pages" style
part "clang, AddressSanitizer + UndefinedBehaviorSanitizer, every test" asan
part "libFuzzer on the module" fuzz
part "benchmarks, briefly" bancs

figures
echo
echo "== summary"
printf '%s\n' "${verdicts[@]}"
echo "parts: $((${#verdicts[@]} - echoues)) passed, $echoues failed"
[ "$echoues" -eq 0 ]
