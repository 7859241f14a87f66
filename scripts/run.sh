#!/usr/bin/env bash
# Builds the console and starts it on this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh g++ make cmake >&2
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DUCHAINE_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" >/dev/null
exec build/release/uchaine
