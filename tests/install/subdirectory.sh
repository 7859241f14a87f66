#!/usr/bin/env bash
# examples/, with the sources added as a subdirectory: only the library
# is built with it.
. "$(dirname "$0")/common.sh"
cmake -S "$src/examples" -B exemple "${croise[@]}" -DCMAKE_CXX_COMPILER="$cxx" -DCHAINE_SOURCE="$src" >/dev/null
cmake --build exemple >/dev/null
test ! -e exemple/chaine/uchaine || faux "added as a subdirectory, the console was built too"
exemple exemple/example
