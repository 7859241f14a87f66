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
unpack durci
for f in usr/bin/uchaine usr/lib/*/libchaine.so.1; do
  test -e durci/$f || fail "not in the packages: $f"
done
faults=0
while IFS= read -r -d '' f; do
  file -b "$f" | grep -q '^ELF' || continue
  report=$(hardening-check -v "$f" || true)
  for criterion in 'Position Independent Executable' 'Stack protected' 'Fortify Source functions' \
    'Read-only relocations' 'Immediate binding'; do
    if ! line=$(grep -F " $criterion: " <<<"$report"); then
      echo "${f#durci/}: hardening-check says nothing of \"$criterion\""
      faults=1
      continue
    fi
    case ${line#*: } in
    yes* | "no, regular shared library (ignored)") ;;
    "no, only unprotected functions found!")
      unprotected=$(sed -n 's/^[[:space:]]*unprotected: //p' <<<"$report" | sort -u | tr '\n' ' ')
      [ "${f#durci/}" = usr/bin/uchaine ] && [ "$unprotected" = "poll " ] ||
        { echo "${f#durci/}:$line (unprotected: $unprotected)" && faults=1; }
      ;;
    *) echo "${f#durci/}:$line" && faults=1 ;;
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
  compiles=$(grep -E ' -c [^ ]*/(chaine|uchaine)\.cpp$' "$debs/build.log" || true)
  [ -n "$compiles" ] || { echo "build.log: no compile of chaine.cpp or uchaine.cpp found"; faults=1; }
  without_flag=$(grep -v -w -e -fstack-clash-protection <<<"$compiles" | grep -o -E '[^ ]*/(chaine|uchaine)\.cpp$' || true)
  [ -z "$without_flag" ] || { echo "built without -fstack-clash-protection, which Debian's flags ask for: $without_flag"; faults=1; }
fi
[ "$faults" -eq 0 ] || fail "not hardened"
