#!/usr/bin/env bash
# examples/, with the sources added as a subdirectory: only the library
# is built with it; chaine::static and its former name chaine::statique
# name it there too.
. "$(dirname "$0")/common.sh"
cmake -S "$src/examples" -B exemple "${cross_args[@]}" -DCMAKE_CXX_COMPILER="$cxx" -DCHAINE_SOURCE="$src" >/dev/null
cmake --build exemple >/dev/null
test ! -e exemple/chaine/uchaine || fail "added as a subdirectory, the console was built too"
check_example exemple/example
for target in chaine::static chaine::statique; do
  with_target "$target" "exemple-${target#chaine::}" -DCHAINE_SOURCE="$src"
  check_example "exemple-${target#chaine::}/example"
done
