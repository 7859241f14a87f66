#!/usr/bin/env bash
# examples/, found by find_package against the static install.
. "$(dirname "$0")/common.sh"
cmake -S "$src/examples" -B exemple "${croise[@]}" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$u" >/dev/null
cmake --build exemple >/dev/null
exemple exemple/example
