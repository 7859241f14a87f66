#!/usr/bin/env bash
# The program chaine(3) shows, as it stands there, built with pkg-config's
# flags for the static install.
. "$(dirname "$0")/common.sh"
sed -n '/^\.SH EXEMPLE/,/^\.fi/p' "$src/man/chaine.3" | sed -e '1,/^\.nf/d' -e '/^\.fi/d' -e 's/\\\\/\\/g' >exemple-man.cpp
par_pkgconfig "${u%/usr}" /usr exemple-man.cpp exemple-man
exemple ./exemple-man
