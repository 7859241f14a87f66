#!/usr/bin/env bash
# bash scripts/abi.sh [ARCH...]: the ABI baselines abi/ARCH/libchaine.so.1.abi
# written anew, abidw's description of the libchaine.so.1 that the sources
# give on each Debian architecture ARCH (amd64, i386, s390x...; by default
# every architecture whose baseline this release writes). A foreign
# architecture is built with Debian's cross compiler for it (installed if
# missing, through sudo when not run as root, as scripts/deps.sh does: a
# package of this machine's own architecture, no foreign dpkg architecture
# is needed to build the library alone). Read the diff before committing
# it (docs/library.md: "Keeping the ABI").
#
# Each baseline is written on one Debian release, so that a release's diff
# shows only what changed in the ABI, not the format of another abigail
# (Debian 13's writes abi-corpus version 2.4, 12's 2.1; abidiff reads
# both): Debian 12 (bookworm) writes every baseline but riscv64's, and
# Debian 13 (trixie), riscv64's first release, writes riscv64's (Debian
# 12's abigail names no riscv ELF machine: "elf-unknown-arch-value-243",
# which 13's abidiff takes for another architecture). Another release
# writes none: the script refuses, and says which release writes what.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
host_arch=$(dpkg --print-architecture)
release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")

# written_on ARCH: the release that writes ARCH's baseline.
written_on() {
  case $1 in
  riscv64) echo trixie ;;
  *) echo bookworm ;;
  esac
}
writers="Debian 12 (bookworm) writes every baseline but riscv64's, Debian 13 (trixie) riscv64's"

if [ $# -eq 0 ]; then
  for arch in $(cd abi && ls -d */ | tr -d /); do
    if [ "$(written_on "$arch")" = "$release" ]; then
      set -- "$@" "$arch"
    else
      echo "abi.sh: $arch left as it is: its baseline is written on $(written_on "$arch"), not ${release:-this release}" >&2
    fi
  done
  [ $# -gt 0 ] || { echo "abi.sh: no baseline is written on ${release:-this release}: $writers" >&2; exit 2; }
fi
packages=(g++ make cmake dpkg-dev abigail-tools)
for arch in "$@"; do
  require_project_arch "$arch"
  [ "$(written_on "$arch")" = "$release" ] ||
    { echo "abi.sh: $arch's baseline is written on $(written_on "$arch"), not ${release:-this release} ($writers)" >&2; exit 2; }
  [ "$arch" = "$host_arch" ] || packages+=("g++-$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)")
done
# cmake/cross/ needs an emulator for the tests; none runs here.
packages+=("$(qemu_package)")
bash scripts/deps.sh "${packages[@]}"
mkdir -p build
# Run through sudo after all, what it wrote is the user's.
trap 'give_back_to_user build "${written[@]}"' EXIT
written=()
for arch in "$@"; do
  tree=build/abi-$arch
  toolchain=()
  [ "$arch" = "$host_arch" ] || toolchain=(--toolchain "$PWD/cmake/cross/$arch.cmake")
  { cmake -S . -B "$tree" --fresh "${toolchain[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_SHARED_LIBS=ON \
    -DUCHAINE_TESTS=OFF -DUCHAINE_INSTALL=OFF && cmake --build "$tree" --target chaine; } >"$tree.log" 2>&1 ||
    { tail -n 30 "$tree.log"; echo "abi.sh: libchaine.so.1 could not be built for $arch; the log is $tree.log" >&2; exit 1; }
  mkdir -p "abi/$arch"
  written+=("abi/$arch")
  abidw --no-corpus-path --no-show-locs --no-comp-dir-path --headers-dir . \
    --out-file "abi/$arch/libchaine.so.1.abi" "$tree/libchaine.so.1.1.0"
  echo "abi/$arch/libchaine.so.1.abi"
done
