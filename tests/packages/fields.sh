#!/usr/bin/env bash
# The fields of the packages as Debian needs them: libchaine1 and
# libchaine-dev Multi-Arch: same, uchaine foreign; uchaine depends on
# libchaine1 (>= 1.1.0), through the library's symbols, and its console
# needs libchaine.so.1; every package and the source are of project()'s
# version (a release's, or a snapshot's of it: debian/README.source) with
# a Debian revision; the descriptions are English, and so is chaine.pc's.
. "$(dirname "$0")/common.sh"
upstream=$(sed -n 's/^project(uchaine VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
[ -n "$upstream" ] || fail "no version in project() of CMakeLists.txt"
# A release's version, or a snapshot's: VERSION~gitDATE.COMMIT or
# VERSION+gitDATE.COMMIT, and .editedHASH for uncommitted edits.
version="${upstream//./\\.}([~+]git[0-9]{8}\.[0-9a-f]{7}(\.edited[0-9a-f]{7})?)?-[1-9][0-9]*"
faults=0
fault() { echo "$*" >&2; faults=1; }
# flag_french WHAT TEXT: TEXT has none of the words of the French
# descriptions these packages had, which no English one uses, and is ASCII.
flag_french() {
  if grep -o -w -i -E 'chaines|caracteres|bibliotheque|fournit|paquet|une|les|est|pour|blocs' <<<"$2" | head -n 3 | grep -q .; then
    fault "$1 in French: $(head -n 1 <<<"$2")"
  fi
  if LC_ALL=C grep -q -P '[^\x00-\x7f]' <<<"$2"; then fault "$1 not in ASCII"; fi
}
field() { dpkg-deb -f "$1" "$2"; }
declare -A multiarch=([libchaine1]=same [libchaine-dev]=same [uchaine]=foreign)
for p in libchaine1 libchaine-dev uchaine; do
  deb=$(ls "$debs"/"$p"_*.deb 2>/dev/null) || { fault "no package $p"; continue; }
  [ "$(field "$deb" Multi-Arch)" = "${multiarch[$p]}" ] ||
    fault "$p: Multi-Arch: '$(field "$deb" Multi-Arch)', not ${multiarch[$p]}"
  [[ $(field "$deb" Version) =~ ^$version$ ]] ||
    fault "$p: version $(field "$deb" Version), not $upstream with a Debian revision"
  flag_french "$p: a description" "$(field "$deb" Description)"
done
dsc=$(ls "$debs"/uchaine_*.dsc) || fail "no .dsc"
[[ $(sed -n 's/^Version: //p' "$dsc") =~ ^$version$ ]] ||
  fault "the source: version $(sed -n 's/^Version: //p' "$dsc"), not $upstream with a Debian revision"
uchaine=$(ls "$debs"/uchaine_*.deb)
grep -q -E '(^|, )libchaine1 \(>= 1\.1\.0\)(,|$)' <<<"$(field "$uchaine" Depends)" ||
  fault "uchaine: Depends: $(field "$uchaine" Depends), without libchaine1 (>= 1.1.0)"
rm -rf console && mkdir console && dpkg-deb --extract "$uchaine" console
readelf -d console/usr/bin/uchaine | grep -q 'NEEDED.*\[libchaine\.so\.1\]' ||
  fault "uchaine: /usr/bin/uchaine does not need libchaine.so.1 (linked with the static library?)"
rm -rf dev && mkdir dev && dpkg-deb --extract "$(ls "$debs"/libchaine-dev_*.deb)" dev
pc=$(find dev -name chaine.pc | head -n 1)
if [ -z "$pc" ]; then fault "libchaine-dev: no chaine.pc"; else flag_french "chaine.pc: a Description" "$(sed -n 's/^Description: //p' "$pc")"; fi
[ "$faults" -eq 0 ] || fail "fields not as Debian needs them (above)"
