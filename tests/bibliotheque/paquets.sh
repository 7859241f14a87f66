#!/usr/bin/env bash
# paquets.sh DIR: every ELF file of the Debian packages in DIR, unpacked,
# is hardened as Debian builds it: hardening-check says yes to PIE (a
# shared library is not an executable: "ignored"), the stack protector,
# fortified functions, read-only relocations and immediate binding. Any
# "no" is printed with its file, and fails.
set -euo pipefail
dossier=$1
deballe=$(mktemp -d)
trap 'rm -rf "$deballe"' EXIT
for d in "$dossier"/*.deb; do dpkg-deb --extract "$d" "$deballe"; done
for f in usr/bin/uchaine usr/lib/*/libchaine.so.1; do
  test -e "$deballe"/$f || { echo "paquets.sh: not in the packages: $f"; exit 1; }
done
fautes=0
while IFS= read -r -d '' f; do
  file -b "$f" | grep -q '^ELF' || continue
  rapport=$(hardening-check "$f" || true)
  for critere in 'Position Independent Executable' 'Stack protected' 'Fortify Source functions' \
    'Read-only relocations' 'Immediate binding'; do
    if ! ligne=$(grep -F " $critere: " <<<"$rapport"); then
      echo "${f#"$deballe"/}: hardening-check says nothing of \"$critere\""
      fautes=1
      continue
    fi
    case ${ligne#*: } in
    yes* | "no, regular shared library (ignored)") ;;
    *) echo "${f#"$deballe"/}:$ligne" && fautes=1 ;;
    esac
  done
done < <(find "$deballe" -type f -print0)
exit $fautes
