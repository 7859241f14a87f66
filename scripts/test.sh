#!/usr/bin/env bash
# Builds and checks everything, part by part, and ends with the figures of
# the reliability checks, one line per part and a last line that says
# whether all passed. It only orchestrates: every check is a ctest test
# (tests/README), run here by build and by label:
# - g++ with -Werror, every test, the transcripts again under valgrind,
#   and the conformance kit's own tests;
# - ctest -L install on that build: installs into staging folders, static
#   and shared, a program of its own built against them;
# - ctest -L packages on that build: the Debian packages built by
#   dpkg-buildpackage, built again by reprotest and compared, unpacked and
#   run, hardening-check on every ELF file, lintian --pedantic, the
#   symbols, the fields and the ABI;
#   (each test works in a folder of its own under the build tree, and
#   builds what it installs or packs there);
# - the library as others build it: every test on a shared build, a build
#   with Debian's flags and -Werror, a C++20 build and its tests;
# - the formatting, clang-tidy and the manual pages;
# - clang with AddressSanitizer and UndefinedBehaviorSanitizer, every test;
# - libFuzzer on the module for FUZZ_SECONDS (60 by default);
# - a brief run of the benchmarks (no time is checked).
# A failing part does not stop the others. Each part says what runs
# before it starts (no estimate of its time: that depends on the
# processors the run has; its summary line gives the time it took); a
# part that passes says no more than its summary. On a terminal, a line
# says how far its configure, build and tests are while they run, and is
# erased when they end (parts.sh's watched); off one, nothing of it.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh g++ make cmake clang libclang-rt-dev llvm libgtest-dev python3 valgrind \
  libbenchmark-dev time clang-format clang-tidy groff-base pkg-config dpkg-dev file lintian python3-pytest \
  man-db locales devscripts debhelper reprotest faketime abigail-tools bubblewrap libseccomp-dev || exit 1
jobs=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs
mkdir -p build

. scripts/parts.sh
. scripts/common.sh

# cmake's workflow: its configure and build quiet but for failures (on a
# terminal, a progress line while they run, erased), then the tests (but
# the install's and the packages', parts of their own), quiet when they
# pass: ctest's summary line is the part's note.
workflow() {
  local preset=$1 log=build/$1.log
  : >"$log"
  watched "$log" cmake --preset "$preset" --fresh && watched "$log" cmake --build --preset "$preset" ||
    { tail -n 40 "$log"; return 1; }
  run_ctest "build/$preset.ctest.log" --preset "$preset" -LE '^(install|packages)$' --output-junit ctest.xml
}

gcc() {
  echo "-- g++ build, then every test, the transcripts also under valgrind, the conformance kit's tests"
  workflow gcc
}

# The install and the packages: tests of the g++ build, by label (their
# checks are in tests/install/ and tests/packages/).
by_label() {
  run_ctest "build/gcc.$1.log" --preset gcc -L "^$1\$" --output-junit "ctest-$1.xml"
}

installs() {
  echo "-- installs, static and shared, and a program of its own built against them (ctest -L install)"
  by_label install
}

packages() {
  echo "-- the source package and its packages by dpkg-buildpackage, built again by reprotest to check they are the same, unpacked, hardening-check, lintian, symbols, fields, ABI (ctest -L packages)"
  local rc=0
  by_label packages || rc=$?
  keep_packages build/gcc/tests/packages/packages_built/debs "$(dpkg --print-architecture)"
  return "$rc"
}

shared() {
  echo "-- g++ build with BUILD_SHARED_LIBS=ON, then every test on libchaine.so"
  workflow shared
}

# Debian's build flags (hardening included) with -Werror: every target,
# the tests and the benchmarks too, builds without a warning; then the
# library's tests, on what those flags built.
debian() {
  echo "-- every target built with Debian's flags and -Werror, then the library's tests"
  local log=build/debian.log
  : >"$log"
  (
    . scripts/debian-flags.sh >>"$log" 2>&1
    watched "$log" cmake --preset debian --fresh && watched "$log" cmake --build --preset debian
  ) || { grep -E -A3 'error|warning' "$log" | head -n 60; return 1; }
  run_ctest build/debian.ctest.log --preset debian
}

cxx20() {
  echo "-- g++ build as C++20, then every test"
  workflow cxx20
}

style() {
  echo "-- clang-format, then clang-tidy over every source, then the manual pages"
  local sources=(chaine.h chaine.cpp console_texts.h uchaine.cpp tests/*/*.cpp tests/*/*/*.cpp kit/uchaine_kit/*.cpp bench/*.cpp examples/*.cpp)
  clang-format --dry-run --Werror "${sources[@]}"
  cmake --preset tidy --fresh >/dev/null
  # A file per clang-tidy, as many at once as there are processors. Newer
  # clang-tidy counts the files it goes through, on standard error: only
  # findings are worth a line.
  printf '%s\n' chaine.cpp uchaine.cpp tests/*/*.cpp kit/uchaine_kit/*.cpp bench/*.cpp |
    xargs -P "$jobs" -n 1 clang-tidy -p build/tidy --quiet \
      2> >(grep -v -E 'warnings generated|^\[[0-9]+/[0-9]+\] Processing file ' >&2)
  local page warnings
  for page in man/*.[0-9] man/fr/*.[0-9]; do
    # -k: through preconv, which reads a page's coding line (the French
    # pages are UTF-8), as man does.
    warnings=$(groff -k -man -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || { echo "$page: $warnings"; return 1; }
  done
  echo "formatted, clang-tidy clean, manual pages render without warnings" >"$NOTE"
}

asan() {
  echo "-- clang build with AddressSanitizer and UndefinedBehaviorSanitizer, then every test"
  workflow asan
}

fuzz() {
  echo "-- libFuzzer on the module for ${FUZZ_SECONDS:-60} s"
  # New inputs go to a scratch corpus; the committed seeds stay as they are.
  rm -rf build/asan/fuzz-corpus && mkdir -p build/asan/fuzz-corpus
  build/asan/tests/unit/fuzz_chaine -max_total_time="${FUZZ_SECONDS:-60}" -print_final_stats=1 -artifact_prefix=build/asan/ \
    build/asan/fuzz-corpus tests/unit/corpus 2>build/asan/fuzz.log || { tail -n 40 build/asan/fuzz.log; return 1; }
  # libFuzzer's own figure, kept as data beside the drivers'.
  local n
  n=$(sed -n 's/^stat::number_of_executed_units: *//p' build/asan/fuzz.log)
  printf '{"executions in %s s, no difference from the model": %s}\n' "${FUZZ_SECONDS:-60}" "$n" >build/asan/fuzz.json
  echo "$n executions in ${FUZZ_SECONDS:-60} s, no difference from the model" >"$NOTE"
}

benchmarks() {
  echo "-- the benchmarks, run on tiny sizes to check that they build and run (no figure means anything here)"
  BENCH_MIN_TIME=0.01 SCALE=0.05 RUNS=3 bash bench/run.sh >build/bench.log 2>&1 || { tail -n 40 build/bench.log; return 1; }
  echo "built and ran; for figures, bash bench/run.sh" >"$NOTE"
}

# The figures of the reliability checks, from what the tests wrote (see
# scripts/figures.py), also kept in build/figures.txt.
figures() {
  echo
  echo "== figures of the reliability checks (clang with the sanitizers, then g++ with valgrind)"
  python3 scripts/figures.py build/figures.txt build/asan build/gcc | sed 's/^/  /'
}

part "g++, -Werror, every test, transcripts under valgrind" gcc
part "install, and a program of its own built against it" installs
part "Debian packages" packages
part "shared library, every test" shared
part "Debian's build flags, -Werror" debian
part "C++20, every test" cxx20
part "formatting, clang-tidy, manual pages" style
part "clang, AddressSanitizer + UndefinedBehaviorSanitizer, every test" asan
part "libFuzzer on the module" fuzz
part "benchmarks, briefly" benchmarks

figures
print_summary
