#!/usr/bin/env bash
# The program chaine(3) shows, as it stands there in each language, built
# with pkg-config's flags for the static install.
. "$(dirname "$0")/common.sh"
for page in "en chaine.3 EXAMPLE" "fr fr/chaine.3 EXEMPLE"; do
  read -r langue chemin section <<<"$page"
  exe=exemple-man-$langue
  sed -n "/^\.SH $section\$/,/^\.fi/p" "$src/man/$chemin" | sed -e '1,/^\.nf/d' -e '/^\.fi/d' -e 's/\\\\/\\/g' >"$exe.cpp"
  [ -s "$exe.cpp" ] || faux "man/$chemin shows no program under $section"
  par_pkgconfig "${u%/usr}" /usr "$exe.cpp" "$exe"
  exemple "./$exe"
done
