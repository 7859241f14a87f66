#!/usr/bin/env bash
# Builds the module and the console two ways and runs every test on each:
# g++ with -Werror (its transcripts again under valgrind memcheck), then
# clang with AddressSanitizer and UndefinedBehaviorSanitizer. Between them,
# an install into a staging folder, the formatting, clang-tidy and the
# manual page; after them, libFuzzer on the module for FUZZ_SECONDS (60 by
# default) and a brief run of the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh g++ make cmake clang libclang-rt-14-dev libgtest-dev python3 valgrind \
  libbenchmark-dev time clang-format clang-tidy groff-base
jobs=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs

echo "== g++, -Werror, valgrind over the transcripts"
cmake --workflow --preset gcc --fresh

echo "== install into a staging folder"
rm -rf build/stage
DESTDIR="$PWD/build/stage" cmake --install build/gcc --prefix /usr >/dev/null
test -x build/stage/usr/bin/uchaine
test -f build/stage/usr/share/man/man1/uchaine.1
build/stage/usr/bin/uchaine < tests/transcripts/parcours.in | cmp - tests/transcripts/parcours.out
echo "installed: bin/uchaine, share/man/man1/uchaine.1; the installed console runs a dialogue"

echo "== formatting, clang-tidy, manual page"
sources=(chaine.h chaine.cpp uchaine.cpp tests/*.cpp bench/*.cpp)
clang-format --dry-run --Werror "${sources[@]}"
cmake --preset tidy --fresh >/dev/null
clang-tidy -p build/tidy --quiet "${sources[@]:1}" 2> >(grep -v 'warnings generated' >&2)
avis=$(groff -man -ww -z man/uchaine.1 2>&1)
[ -z "$avis" ] || { echo "$avis"; exit 1; }
echo "formatted, clang-tidy clean, manual page renders without warnings"

echo "== clang, AddressSanitizer + UndefinedBehaviorSanitizer"
cmake --workflow --preset asan --fresh

echo "== libFuzzer on the module, ${FUZZ_SECONDS:-60} s"
# New inputs go to a scratch corpus; the committed seeds stay as they are.
rm -rf build/asan/fuzz-corpus && mkdir -p build/asan/fuzz-corpus
build/asan/tests/fuzz_chaine -max_total_time="${FUZZ_SECONDS:-60}" -print_final_stats=1 \
  build/asan/fuzz-corpus tests/corpus 2>build/asan/fuzz.log || { tail -n 40 build/asan/fuzz.log; exit 1; }
grep -E '^(Done|stat::number_of_executed_units)' build/asan/fuzz.log

echo "== figures of this run"
grep -h -o -E '(random streams tried|cut points tried|/dev/full checked|[0-9]+ prompts answered).*' \
  build/asan/Testing/Temporary/LastTest.log

echo "== benchmarks, briefly: they must build and run; no time is checked"
BENCH_MIN_TIME=0.01 CHOICES=20000 RUNS=3 bash bench/run.sh 2>/dev/null | tail -n 6
