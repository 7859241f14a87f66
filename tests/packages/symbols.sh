#!/usr/bin/env bash
# The library of libchaine1 exports the symbols debian/libchaine1.symbols
# lists, with their versions, and no others: dpkg-gensymbols -c4 fails on
# any difference, new symbols included, and prints it. (The build checks
# it too; this reads the package that was made.) On the package's own
# architecture, read from it.
. "$(dirname "$0")/common.sh"
package=$(ls "$debs"/libchaine1_*.deb)
rm -rf symboles && mkdir -p symboles/debian
dpkg-deb --extract "$package" symboles/paquet
# dpkg-gensymbols of Debian 13 reads the package's stanza of a control file.
printf 'Source: uchaine\n\nPackage: libchaine1\nArchitecture: any\n' >symboles/debian/control
version=$(dpkg-deb -f "$package" Version)
arch=$(dpkg-deb -f "$package" Architecture)
lib=$(find symboles/paquet -name 'libchaine.so.1.*' -type f)
[ -n "$lib" ] || fail "no libchaine.so.1 in $(basename "$package")"
(cd symboles && dpkg-gensymbols -plibchaine1 -v"$version" -a"$arch" -Ppaquet -e"${lib#symboles/}" \
  -I"$src/debian/libchaine1.symbols" -O"$PWD/produits" -c4) ||
  fail "libchaine1's symbols differ from debian/libchaine1.symbols (above, as a diff)"
