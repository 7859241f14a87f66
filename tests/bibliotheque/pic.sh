#!/usr/bin/env bash
# pic.sh BUILD SOURCE WORK CXX: the static libchaine.a of the build tree
# BUILD, installed into WORK/stage, links into a user's shared object
# (appli/), found by find_package and by pkg-config; and so does the one
# built from SOURCE added as a subdirectory. Each time the program that
# runs through the shared object answers, and the shared object needs no
# libchaine.so: the module is inside it.
set -euo pipefail
construit=$1 source=$2 travail=$3 cxx=$4
ici=$(cd "$(dirname "$0")" && pwd)
rm -rf "$travail" && mkdir -p "$travail"
cmake --install "$construit" --component dev --prefix "$travail/stage" >"$travail/install.log"
test -f "$travail/stage/lib/libchaine.a" || { echo "pic.sh: no lib/libchaine.a installed"; exit 1; }
for mode in cmake pkgconfig sous; do
  b=$travail/$mode
  if ! { PKG_CONFIG_PATH="$travail/stage/lib/pkgconfig" cmake -S "$ici/appli" -B "$b" -DMODE=$mode \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$travail/stage" -DCHAINE_SOURCE="$source" &&
    cmake --build "$b"; } >"$b.log" 2>&1; then
    tail -n 30 "$b.log"
    echo "pic.sh: $mode: libchaine.a did not link into a shared object"
    exit 1
  fi
  if readelf -d "$b/libappli.so" | grep -q 'NEEDED.*libchaine'; then
    echo "pic.sh: $mode: libappli.so needs libchaine.so: the static library was not the one linked"
    exit 1
  fi
  sortie=$("$b/programme")
  [ "$sortie" = "onjour (7)" ] || { echo "pic.sh: $mode: the program printed \"$sortie\", not \"onjour (7)\""; exit 1; }
done
echo "libchaine.a in a shared object of a user's own: find_package, pkg-config, add_subdirectory"
