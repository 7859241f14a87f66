#!/usr/bin/env bash
# The ABI of libchaine1's library, as packaged, is the kept one of its
# architecture (abi/ARCH/libchaine.so.1.abi), read with its debugging data
# from libchaine1-dbgsym: abidiff shows any change, compatible or not.
. "$(dirname "$0")/common.sh"
package=$(ls "$debs"/libchaine1_*.deb)
arch=$(dpkg-deb -f "$package" Architecture)
kept_abi=$src/abi/$arch/libchaine.so.1.abi
[ -f "$kept_abi" ] || fail "no ABI baseline for $arch ($kept_abi): bash scripts/abi.sh $arch makes one (docs/library.md)"
unpack abi dbgsym
[ -d abi/usr/lib/debug/.build-id ] || fail "no debugging data in libchaine1-dbgsym"
lib=$(find abi/usr/lib -name 'libchaine.so.1.*' -type f)
abidiff --no-show-locs --d2 abi/usr/lib/debug "$kept_abi" "$lib" ||
  fail "the ABI of $(basename "$package")'s library is not the kept one (above)"
