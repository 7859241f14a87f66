#!/usr/bin/env bash
# examples/ against the shared install, by find_package and by pkg-config:
# each linked with libchaine.so.1, and each answers.
. "$(dirname "$0")/common.sh"
cmake -S "$src/examples" -B exemple "${cross_args[@]}" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$p" >/dev/null
cmake --build exemple >/dev/null
build_with_pkgconfig "${p%/usr/local}" /usr/local "$src/examples/example.cpp" exemple-pc
for f in exemple/example ./exemple-pc; do
  readelf -d "$f" | grep -q 'NEEDED.*libchaine\.so\.1' || fail "$f: not linked with libchaine.so.1"
  LD_LIBRARY_PATH="$p/lib" check_example "$f"
done
# chaine::static, and its former name chaine::statique, are libchaine.a
# even beside libchaine.so.1.
for target in chaine::static chaine::statique; do
  d=exemple-${target#chaine::}
  with_target "$target" "$d" -DCMAKE_PREFIX_PATH="$p"
  ! readelf -d "$d/example" | grep -q 'NEEDED.*libchaine\.so' || fail "$d/example: $target linked with libchaine.so"
  check_example "$d/example"
done
