#!/usr/bin/env bash
# The installed pages as man-db finds them: English by default, French for
# a French locale or language, each the page of the sources in its
# language. man-db takes the language from the locale the C library sets,
# so the locales it needs are made here (LOCPATH), whatever this machine
# has generated.
. "$(dirname "$0")/common.sh"
mkdir -p locales
for l in fr_FR en_US; do
  localedef -i $l -f UTF-8 "$PWD/locales/$l.UTF-8" >localedef.log 2>&1 || { cat localedef.log; fail "localedef of $l.UTF-8 failed"; }
done

# page OUT ENV... [--] MAN-ARG...: what man writes for MAN-ARG into OUT,
# in a bare environment of ENV and the locales made here; anything on its
# standard error (a locale it cannot set, a page it cannot read) fails.
# Lines as long as a paragraph: groff hyphenates a word broken at a line's
# end by the rules of the language it takes the page for, which a page
# read by its path (-l) and the same page found in fr/ need not share
# (seen with groff 1.24), so no word is broken at all.
page() {
  local out=$1 env=()
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do env+=("$1") && shift; done
  shift
  env -i PATH="$PATH" HOME="$PWD" LOCPATH="$PWD/locales" MANWIDTH=10000 MANPAGER=cat PAGER=cat "${env[@]}" \
    man "$@" >"$out" 2>erreurs || fail "man $* (${env[*]}) failed: $(head -n 3 erreurs)"
  [ ! -s erreurs ] || fail "man $* (${env[*]}) wrote on standard error: $(head -n 3 erreurs)"
}

# words_of FILE: its words, one a line.
words_of() { tr -s ' \n' '\n' <"$1"; }

m=MANPATH=$u/share/man
# name, the page of the sources it must show, environment; then man's
# words. The page is compared with the source page formatted in the same
# environment (the C locale formats for ASCII, a UTF-8 one for UTF-8), word
# for word: man formats a page found in fr/ by French rules, one space after
# a full stop, and lines break elsewhere.
cases=(
  "default|uchaine.1|$m|uchaine"
  "English locale|uchaine.1|$m LANG=en_US.UTF-8|uchaine"
  "LANG=fr_FR.UTF-8|fr/uchaine.1|$m LANG=fr_FR.UTF-8|uchaine"
  "LC_MESSAGES=fr_FR.UTF-8|fr/uchaine.1|$m LC_MESSAGES=fr_FR.UTF-8|uchaine"
  "LANGUAGE=fr in an English locale|fr/uchaine.1|$m LANG=en_US.UTF-8 LANGUAGE=fr|uchaine"
  "LC_ALL=en_US.UTF-8 over LANG=fr_FR.UTF-8|uchaine.1|$m LANG=fr_FR.UTF-8 LC_ALL=en_US.UTF-8|uchaine"
  "-L fr|fr/uchaine.1|$m|-L fr uchaine"
  "-L en in a French locale|uchaine.1|$m LANG=fr_FR.UTF-8|-L en uchaine"
  "chaine(3), default|chaine.3|$m|3 chaine"
  "chaine(3), LANG=fr_FR.UTF-8|fr/chaine.3|$m LANG=fr_FR.UTF-8|3 chaine"
  "chaine(3), -L fr|fr/chaine.3|$m|-L fr 3 chaine"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name source env words <<<"$c"
  # shellcheck disable=SC2086 # the environment and man's words are meant to split
  page vu.txt $env -- $words
  # shellcheck disable=SC2086
  page attendu.txt $env -- -l "$src/man/$source"
  words_of vu.txt >vu.mots
  words_of attendu.txt >attendu.mots
  cmp -s vu.mots attendu.mots ||
    { diff attendu.mots vu.mots | head -n 10 || true; fail "$name: man $words does not show man/$source"; }
done
# The French pages are in UTF-8, say so to man-db's preconv (their first
# line), and are written with French's accents: the console's own texts
# they quote stay as it writes them, in ASCII.
for f in "$src"/man/fr/*.[0-9]; do
  iconv -f UTF-8 -t UTF-8 "$f" >/dev/null 2>&1 || fail "${f#"$src"/}: not UTF-8"
  head -n 1 "$f" | grep -q -F -e '-*- coding: UTF-8 -*-' || fail "${f#"$src"/}: no coding line for preconv"
  grep -q -E 'é|è|à|ê|ç' "$f" || fail "${f#"$src"/}: French without an accent"
done
# Each language its own page: the two are told apart above only if they
# differ.
page en.txt -- -l "$src/man/uchaine.1"
page fr.txt -- -l "$src/man/fr/uchaine.1"
! cmp -s en.txt fr.txt || fail "man/uchaine.1 and man/fr/uchaine.1 show the same page"
