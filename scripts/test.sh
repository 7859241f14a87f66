#!/usr/bin/env bash
# Builds the module and the console three ways and runs every test on each:
# g++ with -Werror, clang with AddressSanitizer and UndefinedBehaviorSanitizer,
# and the g++ build's transcripts again under valgrind memcheck.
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
  -DUCHAINE_WERROR=ON -DUCHAINE_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan -j "$jobs" --output-on-failure
