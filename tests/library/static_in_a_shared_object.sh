#!/usr/bin/env bash
# static_in_a_shared_object.sh SOURCE WORK CXX: the static libchaine.a,
# built from SOURCE with CXX in WORK/build and installed into WORK/stage,
# links into a user's shared object (static_in_a_shared_object/), found by
# find_package and by pkg-config; and so does the one built from SOURCE
# added as a subdirectory. Each time the program that
# runs through the shared object answers, and the shared object needs no
# libchaine.so: the module is inside it. A cross build's toolchain file
# and emulator come in UCHAINE_TOOLCHAIN and UCHAINE_EMULATOR.
set -euo pipefail
source=$1 work_dir=$2 cxx=$3
cross_args=()
[ -z "${UCHAINE_TOOLCHAIN:-}" ] || cross_args=(--toolchain "$UCHAINE_TOOLCHAIN")
read -r -a emulator <<<"${UCHAINE_EMULATOR:-}"
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work_dir" && find "$work_dir" -mindepth 1 -delete
{ cmake -S "$source" -B "$work_dir/build" "${cross_args[@]}" -DCMAKE_CXX_COMPILER="$cxx" -DUCHAINE_TESTS=OFF &&
  cmake --build "$work_dir/build" &&
  cmake --install "$work_dir/build" --component dev --prefix "$work_dir/stage"; } >"$work_dir/install.log" 2>&1 ||
  { tail -n 30 "$work_dir/install.log"; echo "static_in_a_shared_object.sh: libchaine.a could not be built and installed"; exit 1; }
test -f "$work_dir/stage/lib/libchaine.a" || { echo "static_in_a_shared_object.sh: no lib/libchaine.a installed"; exit 1; }
for mode in cmake pkgconfig subdirectory; do
  b=$work_dir/$mode
  if ! { PKG_CONFIG_PATH="$work_dir/stage/lib/pkgconfig" cmake -S "$here/static_in_a_shared_object" -B "$b" "${cross_args[@]}" -DMODE=$mode \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$work_dir/stage" -DCHAINE_SOURCE="$source" &&
    cmake --build "$b"; } >"$b.log" 2>&1; then
    tail -n 30 "$b.log"
    echo "static_in_a_shared_object.sh: $mode: libchaine.a did not link into a shared object"
    exit 1
  fi
  if readelf -d "$b/libapp.so" | grep -q 'NEEDED.*libchaine'; then
    echo "static_in_a_shared_object.sh: $mode: libapp.so needs libchaine.so: the static library was not the one linked"
    exit 1
  fi
  output=$("${emulator[@]}" "$b/program")
  [ "$output" = "onjour (7)" ] || { echo "static_in_a_shared_object.sh: $mode: the program printed \"$output\", not \"onjour (7)\""; exit 1; }
done
echo "libchaine.a in a shared object of a user's own: find_package, pkg-config, add_subdirectory"
