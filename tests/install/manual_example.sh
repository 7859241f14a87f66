#!/usr/bin/env bash
# The program chaine(3) shows, as it stands there in each language, built
# with pkg-config's flags for the static install.
. "$(dirname "$0")/common.sh"
for page in "en chaine.3 EXAMPLE" "fr fr/chaine.3 EXEMPLE"; do
  read -r lang page_path section <<<"$page"
  exe=exemple-man-$lang
  sed -n "/^\.SH $section\$/,/^\.fi/p" "$src/man/$page_path" | sed -e '1,/^\.nf/d' -e '/^\.fi/d' -e 's/\\\\/\\/g' >"$exe.cpp"
  [ -s "$exe.cpp" ] || fail "man/$page_path shows no program under $section"
  build_with_pkgconfig "${u%/usr}" /usr "$exe.cpp" "$exe"
  check_example "./$exe"
done
