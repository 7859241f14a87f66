#!/usr/bin/env bash
# Builds for speed and prints the figures: the module's micro-benchmarks,
# then the whole console on five scripted dialogues against the pipe's limit,
# a plain console, and itself linked with libchaine.so.1 as the packages
# link it. BENCH_MIN_TIME (seconds a micro-benchmark), SCALE
# (of the dialogues' sizes) and RUNS shorten it. The figures are kept in
# build/bench/figures.txt too.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh g++ make cmake libbenchmark-dev python3 time
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" >/dev/null
# Google Benchmark takes the time with a unit from 1.8 on (Debian 13),
# and only without one before (Debian 12's 1.7): each says which it wants.
min_time=${BENCH_MIN_TIME:-0.2}
probe=$(build/bench/bench/chaine_bench --benchmark_min_time="${min_time}s" --benchmark_filter='^$' 2>&1 || true)
case $probe in *"expected to be a double"*) ;; *) min_time=${min_time}s ;; esac
{
  build/bench/bench/chaine_bench --benchmark_min_time="$min_time"
  python3 bench/console.py build/bench/uchaine build/bench/bench/simple "${SCALE:-1}" "${RUNS:-9}" \
    build/bench/bench/uchaine_shared
} 2>&1 | tee build/bench/figures.txt
