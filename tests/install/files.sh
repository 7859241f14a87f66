#!/usr/bin/env bash
# What the static install holds, and nothing that only the packages hold,
# nor the conformance kit, which only its component installs (install_kit).
. "$(dirname "$0")/common.sh"
for f in bin/uchaine share/man/man1/uchaine.1.gz share/man/man3/chaine.3.gz share/man/fr/man1/uchaine.1.gz \
  share/man/fr/man3/chaine.3.gz include/chaine.h \
  lib/libchaine.a lib/cmake/chaine/chaineConfig.cmake lib/cmake/chaine/chaineConfigVersion.cmake \
  lib/pkgconfig/chaine.pc; do
  test -f "$u/$f" || fail "not installed: $f"
done
for f in share/doc share/lintian share/uchaine-kit bin/uchaine-kit share/man/man1/uchaine-kit.1.gz; do
  test ! -e "$u/$f" || fail "installed, but only the packages should hold it: $f"
done
