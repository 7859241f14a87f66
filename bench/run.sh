#!/usr/bin/env bash
# Builds for speed and prints the figures: the module's micro-benchmarks,
# then the whole console on five scripted dialogues against the pipe's limit
# and a plain console. BENCH_MIN_TIME (seconds a micro-benchmark), SCALE
# (of the dialogues' sizes) and RUNS shorten it. The figures are kept in
# build/bench/figures.txt too.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh g++ make cmake libbenchmark-dev python3 time
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" >/dev/null
{
  build/bench/bench/chaine_bench --benchmark_min_time="${BENCH_MIN_TIME:-0.2}"
  python3 bench/console.py build/bench/uchaine build/bench/bench/simple "${SCALE:-1}" "${RUNS:-9}"
} 2>&1 | tee build/bench/figures.txt
