#!/usr/bin/env bash
# Every ELF file of the packages is hardened as Debian builds it:
# hardening-check says yes to PIE (a shared library is not an executable:
# "ignored"), the stack protector, fortified functions, read-only
# relocations and immediate binding. Any "no" is printed with its file,
# but one: the console, linked with libchaine.so.1, leaves the string work
# (and the fortified memcpy) to the library, and its own code calls one
# function that has a checked variant, poll, with a count gcc checks at
# build time. Its "no" to fortified functions is taken when poll, and
# nothing else, is what hardening-check finds unprotected.
. "$(dirname "$0")/common.sh"
deballe durci
for f in usr/bin/uchaine usr/lib/*/libchaine.so.1; do
  test -e durci/$f || faux "not in the packages: $f"
done
fautes=0
while IFS= read -r -d '' f; do
  file -b "$f" | grep -q '^ELF' || continue
  rapport=$(hardening-check -v "$f" || true)
  for critere in 'Position Independent Executable' 'Stack protected' 'Fortify Source functions' \
    'Read-only relocations' 'Immediate binding'; do
    if ! ligne=$(grep -F " $critere: " <<<"$rapport"); then
      echo "${f#durci/}: hardening-check says nothing of \"$critere\""
      fautes=1
      continue
    fi
    case ${ligne#*: } in
    yes* | "no, regular shared library (ignored)") ;;
    "no, only unprotected functions found!")
      nus=$(sed -n 's/^[[:space:]]*unprotected: //p' <<<"$rapport" | sort -u | tr '\n' ' ')
      [ "${f#durci/}" = usr/bin/uchaine ] && [ "$nus" = "poll " ] ||
        { echo "${f#durci/}:$ligne (unprotected: $nus)" && fautes=1; }
      ;;
    *) echo "${f#durci/}:$ligne" && fautes=1 ;;
    esac
  done
done < <(find durci -type f -print0)
# Stack clash protection: hardening-check cannot tell it ("unknown": no
# frame of this code is large enough for gcc to probe it), so the build
# log tells it instead, where Debian's flags ask for it (dpkg 1.22 on, and
# for the packages' architecture: not for i386): every compile of the
# library and the console has it.
if DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-architecture ${arch:+-a"$arch"} -c dpkg-buildflags --get CXXFLAGS 2>/dev/null |
  grep -q -w -e -fstack-clash-protection; then
  compilations=$(grep -E ' -c [^ ]*/(chaine|uchaine)\.cpp$' "$debs/build.log" || true)
  [ -n "$compilations" ] || { echo "build.log: no compile of chaine.cpp or uchaine.cpp found"; fautes=1; }
  sans=$(grep -v -w -e -fstack-clash-protection <<<"$compilations" | grep -o -E '[^ ]*/(chaine|uchaine)\.cpp$' || true)
  [ -z "$sans" ] || { echo "built without -fstack-clash-protection, which Debian's flags ask for: $sans"; fautes=1; }
fi
[ "$fautes" -eq 0 ] || faux "not hardened"
