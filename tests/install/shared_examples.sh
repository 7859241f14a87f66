#!/usr/bin/env bash
# examples/ against the shared install, by find_package and by pkg-config:
# each linked with libchaine.so.1, and each answers.
. "$(dirname "$0")/common.sh"
cmake -S "$src/examples" -B exemple "${croise[@]}" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$p" >/dev/null
cmake --build exemple >/dev/null
par_pkgconfig "${p%/usr/local}" /usr/local "$src/examples/example.cpp" exemple-pc
for f in exemple/example ./exemple-pc; do
  readelf -d "$f" | grep -q 'NEEDED.*libchaine\.so\.1' || faux "$f: not linked with libchaine.so.1"
  LD_LIBRARY_PATH="$p/lib" exemple "$f"
done
# chaine::static, and its former name chaine::statique, are libchaine.a
# even beside libchaine.so.1.
for cible in chaine::static chaine::statique; do
  d=exemple-${cible#chaine::}
  avec_cible "$cible" "$d" -DCMAKE_PREFIX_PATH="$p"
  ! readelf -d "$d/example" | grep -q 'NEEDED.*libchaine\.so' || faux "$d/example: $cible linked with libchaine.so"
  exemple "$d/example"
done
