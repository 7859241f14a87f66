#!/usr/bin/env bash
# bash scripts/abi.sh [ARCH...]: the ABI baselines abi/ARCH/libchaine.so.1.abi
# written anew, abidw's description of the libchaine.so.1 that the sources
# give on each Debian architecture ARCH (amd64, i386, s390x...; by default
# every architecture that has one). A foreign architecture is built with
# Debian's cross compiler for it (installed if missing, a package of this
# machine's own architecture: no foreign dpkg architecture is needed to
# build the library alone). Run it on Debian 12, whose abigail-tools wrote
# the kept files, and read the diff before committing it (README: "Keeping
# the ABI"); riscv64's, on Debian 13, its first release, whose abigail
# names its ELF machine (Debian 12's writes "elf-unknown-arch-value-243",
# which 13's abidiff takes for another architecture).
set -euo pipefail
cd "$(dirname "$0")/.."
ici=$(dpkg --print-architecture)
version=$(. /etc/os-release && echo "${VERSION_ID:-}")
if [ $# -eq 0 ]; then
  set --
  for arch in $(cd abi && ls -d */ | tr -d /); do
    if [ "$arch" = riscv64 ] && [ "$version" = 12 ]; then
      echo "abi.sh: riscv64 left as it is: its baseline is written on Debian 13" >&2
      continue
    fi
    set -- "$@" "$arch"
  done
fi
paquets=(g++ make cmake dpkg-dev abigail-tools)
for arch in "$@"; do
  [ -f "cmake/cross/$arch.cmake" ] || { echo "abi.sh: no cmake/cross/$arch.cmake: $arch is not an architecture this project builds for" >&2; exit 2; }
  [ "$arch" != riscv64 ] || [ "$version" != 12 ] || { echo "abi.sh: riscv64's baseline is written on Debian 13, not 12" >&2; exit 2; }
  [ "$arch" = "$ici" ] || paquets+=("g++-$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)")
done
# cmake/cross/ needs an emulator for the tests; none runs here.
case $version in
12) paquets+=(qemu-user-static) ;;
*) paquets+=(qemu-user) ;;
esac
bash scripts/deps.sh "${paquets[@]}"
for arch in "$@"; do
  arbre=build/abi-$arch
  reglages=()
  [ "$arch" = "$ici" ] || reglages=(--toolchain "$PWD/cmake/cross/$arch.cmake")
  { cmake -S . -B "$arbre" --fresh "${reglages[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_SHARED_LIBS=ON \
    -DUCHAINE_TESTS=OFF -DUCHAINE_INSTALL=OFF && cmake --build "$arbre" --target chaine; } >"$arbre.log" 2>&1 ||
    { tail -n 30 "$arbre.log"; echo "abi.sh: libchaine.so.1 could not be built for $arch" >&2; exit 1; }
  mkdir -p "abi/$arch"
  abidw --no-corpus-path --no-show-locs --no-comp-dir-path --headers-dir . \
    --out-file "abi/$arch/libchaine.so.1.abi" "$arbre/libchaine.so.1.1.0"
  echo "abi/$arch/libchaine.so.1.abi"
done
