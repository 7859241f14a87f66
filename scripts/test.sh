#!/usr/bin/env bash
# Builds the module and the console three ways and runs every test on each:
# g++ with -Werror, clang with AddressSanitizer and UndefinedBehaviorSanitizer,
# and the g++ build's transcripts again under valgrind memcheck; then fuzzes
# the module for FUZZ_SECONDS (60 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh g++ make cmake clang libclang-rt-14-dev libgtest-dev python3 valgrind
jobs=$(nproc)

echo "== g++, -Werror, valgrind over the transcripts"
cmake -S . -B build/gcc -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ \
  -DUCHAINE_WERROR=ON -DUCHAINE_VALGRIND=ON >/dev/null
cmake --build build/gcc -j "$jobs"
ctest --test-dir build/gcc -j "$jobs" --output-on-failure

echo "== clang, AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DUCHAINE_WERROR=ON -DUCHAINE_SANITIZE=ON -DUCHAINE_FUZZ=ON >/dev/null
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan -j "$jobs" --output-on-failure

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
