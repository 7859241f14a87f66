#!/usr/bin/env bash
# examples/, found by find_package against the static install, linked with
# chaine::chaine and with chaine::static.
. "$(dirname "$0")/common.sh"
cmake -S "$src/examples" -B exemple "${croise[@]}" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$u" >/dev/null
cmake --build exemple >/dev/null
exemple exemple/example
avec_cible chaine::static exemple-static -DCMAKE_PREFIX_PATH="$u"
exemple exemple-static/example
