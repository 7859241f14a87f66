#!/usr/bin/env bash
# examples/, with the sources added as a subdirectory: only the library
# is built with it; chaine::static and its former name chaine::statique
# name it there too.
. "$(dirname "$0")/common.sh"
cmake -S "$src/examples" -B exemple "${croise[@]}" -DCMAKE_CXX_COMPILER="$cxx" -DCHAINE_SOURCE="$src" >/dev/null
cmake --build exemple >/dev/null
test ! -e exemple/chaine/uchaine || faux "added as a subdirectory, the console was built too"
exemple exemple/example
for cible in chaine::static chaine::statique; do
  avec_cible "$cible" "exemple-${cible#chaine::}" -DCHAINE_SOURCE="$src"
  exemple "exemple-${cible#chaine::}/example"
done
