#!/usr/bin/env bash
# examples/, found by find_package against the static install, linked with
# chaine::chaine and with chaine::static.
. "$(dirname "$0")/common.sh"
cmake -S "$src/examples" -B exemple "${cross_args[@]}" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$u" >/dev/null
cmake --build exemple >/dev/null
check_example exemple/example
with_target chaine::static exemple-static -DCMAKE_PREFIX_PATH="$u"
check_example exemple-static/example
