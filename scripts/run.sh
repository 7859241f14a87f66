#!/usr/bin/env bash
# Builds the console and starts it on this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh g++ make cmake >&2
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
exec build/release/uchaine
