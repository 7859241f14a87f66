#!/usr/bin/env bash
# The ABI of libchaine1's library, as packaged, is the kept one of its
# architecture (abi/ARCH/libchaine.so.1.abi), read with its debugging data
# from libchaine1-dbgsym: abidiff shows any change, compatible or not.
. "$(dirname "$0")/common.sh"
paquet=$(ls "$debs"/libchaine1_*.deb)
arch=$(dpkg-deb -f "$paquet" Architecture)
gardee=$src/abi/$arch/libchaine.so.1.abi
[ -f "$gardee" ] || faux "no ABI baseline for $arch ($gardee): bash scripts/abi.sh $arch makes one (docs/library.md)"
deballe abi dbgsym
[ -d abi/usr/lib/debug/.build-id ] || faux "no debugging data in libchaine1-dbgsym"
lib=$(find abi/usr/lib -name 'libchaine.so.1.*' -type f)
abidiff --no-show-locs --d2 abi/usr/lib/debug "$gardee" "$lib" ||
  faux "the ABI of $(basename "$paquet")'s library is not the kept one (above)"
