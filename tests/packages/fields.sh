#!/usr/bin/env bash
# The fields of the packages as Debian needs them: libchaine1 and
# libchaine-dev Multi-Arch: same, uchaine foreign; uchaine depends on
# libchaine1 (>= 1.1.0), through the library's symbols, and its console
# needs libchaine.so.1; every package and the source are of project()'s
# version with a Debian revision; the descriptions are English.
. "$(dirname "$0")/common.sh"
amont=$(sed -n 's/^project(uchaine VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
[ -n "$amont" ] || faux "no version in project() of CMakeLists.txt"
fautes=0
faute() { echo "$*" >&2; fautes=1; }
champ() { dpkg-deb -f "$1" "$2"; }
declare -A multiarch=([libchaine1]=same [libchaine-dev]=same [uchaine]=foreign)
for p in libchaine1 libchaine-dev uchaine; do
  deb=$(ls "$debs"/"$p"_*.deb 2>/dev/null) || { faute "no package $p"; continue; }
  [ "$(champ "$deb" Multi-Arch)" = "${multiarch[$p]}" ] ||
    faute "$p: Multi-Arch: '$(champ "$deb" Multi-Arch)', not ${multiarch[$p]}"
  [[ $(champ "$deb" Version) =~ ^${amont//./\\.}-[1-9][0-9]*$ ]] ||
    faute "$p: version $(champ "$deb" Version), not $amont with a Debian revision"
  # Words of the French descriptions these packages had, which no English
  # one uses.
  description=$(champ "$deb" Description)
  if grep -o -w -i -E 'chaines|caracteres|bibliotheque|fournit|paquet|une|les|est|pour' <<<"$description" | head -n 3 | grep -q .; then
    faute "$p: a description in French: $(head -n 1 <<<"$description")"
  fi
  LC_ALL=C grep -q -P '[^\x00-\x7f]' <<<"$description" && faute "$p: a description not in ASCII"
done
dsc=$(ls "$debs"/uchaine_*.dsc) || faux "no .dsc"
[[ $(sed -n 's/^Version: //p' "$dsc") =~ ^${amont//./\\.}-[1-9][0-9]*$ ]] ||
  faute "the source: version $(sed -n 's/^Version: //p' "$dsc"), not $amont with a Debian revision"
uchaine=$(ls "$debs"/uchaine_*.deb)
grep -q -E '(^|, )libchaine1 \(>= 1\.1\.0\)(,|$)' <<<"$(champ "$uchaine" Depends)" ||
  faute "uchaine: Depends: $(champ "$uchaine" Depends), without libchaine1 (>= 1.1.0)"
rm -rf console && mkdir console && dpkg-deb --extract "$uchaine" console
readelf -d console/usr/bin/uchaine | grep -q 'NEEDED.*\[libchaine\.so\.1\]' ||
  faute "uchaine: /usr/bin/uchaine does not need libchaine.so.1 (linked with the static library?)"
[ "$fautes" -eq 0 ] || faux "fields not as Debian needs them (above)"
