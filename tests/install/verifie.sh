#!/usr/bin/env bash
# The install and package checks, one per ctest test (see CMakeLists.txt
# beside this file): verifie.sh CHECK SOURCES BUILD WORK, where BUILD is the
# build tree to install and WORK a folder of its own for the staged
# installs, the programs built against them and the packages unpacked.
# A check that needs another's staged install or built packages says so
# in CMakeLists.txt (fixtures).
set -euo pipefail
controle=$1 src=$2 bin=$3 w=$4
mkdir -p "$w"
cd "$w"
t=$src/tests/transcripts
u=$w/stage/usr
p=$w/stage-partagee/usr/local

faux() { echo "$controle: $*" >&2; exit 1; }

# exemple PROG: PROG, built against the module, answers as it should.
exemple() {
  [ "$(printf 'bonjour\n' | "$1")" = "onjour (7 caracteres)" ] || faux "$1: wrong output"
}

# dialogue PROG: PROG runs a transcript's dialogue to the byte.
dialogue() {
  "$@" <"$t/parcours.in" | cmp - "$t/parcours.out"
}

# par_pkgconfig STAGE PREFIX SOURCE PROG: SOURCE built into PROG with the
# flags pkg-config gives for the module installed under PREFIX in the
# staging folder STAGE, as they would be once the install is in place.
par_pkgconfig() {
  # shellcheck disable=SC2046 # pkg-config's words are meant to split
  c++ -std=c++17 -o "$4" "$3" $(PKG_CONFIG_SYSROOT_DIR="$1" PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 \
    PKG_CONFIG_ALLOW_SYSTEM_LIBS=1 PKG_CONFIG_PATH="$1$2/lib/pkgconfig" pkg-config --cflags --libs chaine)
}

# differe A B: what differs between two packages, member by member.
differe() {
  if command -v diffoscope >/dev/null; then
    diffoscope "$1" "$2" | head -n 60
    return
  fi
  local d=$w/diff membre
  rm -rf "$d" && mkdir -p "$d/a" "$d/b"
  (cd "$d/a" && ar x "$1") && (cd "$d/b" && ar x "$2")
  for membre in "$d"/a/*; do
    membre=$(basename "$membre")
    cmp -s "$d/a/$membre" "$d/b/$membre" && continue
    echo "differs: $membre"
    case $membre in
    *.tar.*) diff <(tar tvf "$d/a/$membre") <(tar tvf "$d/b/$membre") | head -n 20 ;;
    esac
  done
}

case $controle in
# The static library, as installed by default, under /usr in a staging
# folder.
staged)
  rm -rf "$w/stage"
  DESTDIR="$w/stage" cmake --install "$bin" --prefix /usr >/dev/null
  # The manifest names the files where they go once the staging folder is
  # in place, as a removal by the manifest needs them.
  ! grep -F "$w/stage" "$bin/install_manifest.txt" || faux "the manifest names the staging folder"
  grep -q -x /usr/lib/pkgconfig/chaine.pc "$bin/install_manifest.txt" || faux "chaine.pc not in the manifest"
  ;;
files)
  for f in bin/uchaine share/man/man1/uchaine.1.gz share/man/man3/chaine.3.gz include/chaine.h \
    lib/libchaine.a lib/cmake/chaine/chaineConfig.cmake lib/cmake/chaine/chaineConfigVersion.cmake \
    lib/pkgconfig/chaine.pc; do
    test -f "$u/$f" || faux "not installed: $f"
  done
  # No file that only the Debian packages hold.
  for f in share/doc share/lintian; do
    test ! -e "$u/$f" || faux "installed, but only the packages should hold it: $f"
  done
  ;;
console)
  dialogue "$u/bin/uchaine"
  ;;
pkgconfig)
  # The pkg-config file names its prefix: nothing to add for /usr/include.
  grep -q -x 'prefix=/usr' "$u/lib/pkgconfig/chaine.pc" || faux "chaine.pc: not prefix=/usr"
  read -r -a mots < <(PKG_CONFIG_PATH="$u/lib/pkgconfig" pkg-config --cflags --libs chaine)
  [ "${mots[*]}" = "-lchaine" ] || faux "pkg-config on a /usr install: ${mots[*]}, not just -lchaine"
  ;;
# The same few lines of a program of its own, built three ways; and the
# program chaine(3) shows, as it stands there.
find_package)
  cmake -S "$src/examples" -B exemple-cmake -DCMAKE_PREFIX_PATH="$u" >/dev/null
  cmake --build exemple-cmake >/dev/null
  exemple exemple-cmake/exemple
  ;;
subdirectory)
  cmake -S "$src/examples" -B exemple-sous -DCHAINE_SOURCE="$src" >/dev/null
  cmake --build exemple-sous >/dev/null
  test ! -e exemple-sous/chaine/uchaine || faux "added as a subdirectory, the console was built too"
  exemple exemple-sous/exemple
  ;;
example_pkgconfig)
  par_pkgconfig "$w/stage" /usr "$src/examples/exemple.cpp" exemple-pc
  exemple ./exemple-pc
  ;;
manual_example)
  sed -n '/^\.SH EXEMPLE/,/^\.fi/p' "$src/man/chaine.3" | sed -e '1,/^\.nf/d' -e '/^\.fi/d' -e 's/\\\\/\\/g' >exemple-man.cpp
  par_pkgconfig "$w/stage" /usr exemple-man.cpp exemple-man
  exemple ./exemple-man
  ;;
# An install under a prefix of its own, then removed by its manifest: no
# file is left.
prefix_removal)
  rm -rf prefixe
  cmake --install "$bin" --prefix "$w/prefixe" >/dev/null
  grep -q -x "prefix=$w/prefixe" prefixe/lib/pkgconfig/chaine.pc || faux "chaine.pc under --prefix: wrong prefix"
  xargs -d '\n' rm -f <"$bin/install_manifest.txt"
  [ -z "$(find prefixe -not -type d)" ] || { find prefixe -not -type d; faux "left by the removal"; }
  ;;
# A shared library, when asked for, from a build tree of its own. Its
# install adds nothing to that tree but CMake's manifest: installed as
# root, it leaves no file of root's in a user's tree.
shared_staged)
  rm -rf partagee stage-partagee
  cmake -S "$src" -B partagee -DBUILD_SHARED_LIBS=ON -DUCHAINE_TESTS=OFF >/dev/null
  cmake --build partagee >/dev/null
  avant=$(find partagee | sort)
  DESTDIR="$w/stage-partagee" cmake --install partagee --prefix /usr/local >/dev/null
  nouveaux=$(comm -13 <(echo "$avant") <(find partagee | sort) | grep -v -x partagee/install_manifest.txt || true)
  [ -z "$nouveaux" ] || faux "the install wrote into the build tree: $nouveaux"
  ;;
shared_soname)
  objdump -p "$(readlink -f "$p/lib/libchaine.so.1")" | grep -q -E 'SONAME +libchaine\.so\.1$' || faux "no soname libchaine.so.1"
  test -L "$p/lib/libchaine.so" -a -L "$p/lib/libchaine.so.1" || faux "shared library links missing"
  ;;
shared_console)
  LD_LIBRARY_PATH="$p/lib" dialogue "$p/bin/uchaine"
  ;;
shared_examples)
  cmake -S "$src/examples" -B exemple-partagee -DCMAKE_PREFIX_PATH="$p" >/dev/null
  cmake --build exemple-partagee >/dev/null
  par_pkgconfig "$w/stage-partagee" /usr/local "$src/examples/exemple.cpp" exemple-partagee-pc
  for f in exemple-partagee/exemple ./exemple-partagee-pc; do
    readelf -d "$f" | grep -q 'NEEDED.*libchaine\.so\.1' || faux "$f: not linked with libchaine.so.1"
    LD_LIBRARY_PATH="$p/lib" exemple "$f"
  done
  ;;
# The packages, built as a release is.
built)
  (umask 022 && TZ=UTC LC_ALL=C bash "$src/scripts/paquets.sh" >/dev/null)
  ;;
# The same sources again, in another folder, later, with the modes of a
# clone under umask 002, and another umask, time zone and locale: the
# same bytes.
reproducible)
  ailleurs=$w/ailleurs
  rm -rf "$ailleurs" && mkdir -p "$ailleurs"
  (cd "$src" && tar --exclude=./build -cf - .) | tar -C "$ailleurs" -xf -
  chmod -R g+w "$ailleurs"
  (umask 002 && TZ=XYZ-14 LC_ALL=C.UTF-8 bash "$ailleurs/scripts/paquets.sh" >/dev/null)
  for d in "$src"/build/paquets/*.deb; do
    e=$ailleurs/build/paquets/$(basename "$d")
    cmp -s "$d" "$e" || { differe "$d" "$e"; faux "$(basename "$d"): not the same when built again"; }
  done
  ;;
unpacked)
  rm -rf deballe && mkdir -p deballe
  for d in "$src"/build/paquets/*.deb; do dpkg-deb --extract "$d" deballe; done
  dialogue deballe/usr/bin/uchaine || { for d in "$src"/build/paquets/*.deb; do dpkg-deb --contents "$d"; done; exit 1; }
  ;;
# Every ELF file of the packages is hardened as Debian builds it:
# hardening-check says yes to PIE (a shared library is not an executable:
# "ignored"), the stack protector, fortified functions, read-only
# relocations and immediate binding. Any "no" is printed with its file.
hardened)
  rm -rf durci && mkdir -p durci
  for d in "$src"/build/paquets/*.deb; do dpkg-deb --extract "$d" durci; done
  for f in usr/bin/uchaine usr/lib/*/libchaine.so.1; do
    test -e durci/$f || faux "not in the packages: $f"
  done
  fautes=0
  while IFS= read -r -d '' f; do
    file -b "$f" | grep -q '^ELF' || continue
    rapport=$(hardening-check "$f" || true)
    for critere in 'Position Independent Executable' 'Stack protected' 'Fortify Source functions' \
      'Read-only relocations' 'Immediate binding'; do
      if ! ligne=$(grep -F " $critere: " <<<"$rapport"); then
        echo "${f#durci/}: hardening-check says nothing of \"$critere\""
        fautes=1
        continue
      fi
      case ${ligne#*: } in
      yes* | "no, regular shared library (ignored)") ;;
      *) echo "${f#durci/}:$ligne" && fautes=1 ;;
      esac
    done
  done < <(find durci -type f -print0)
  [ "$fautes" -eq 0 ] || faux "not hardened"
  ;;
# No tag at all, pedantic and informational ones included, but those
# overridden with their reason; lintian's scratch files stay in WORK.
lintian)
  mkdir -p lintian.tmp
  TMPDIR="$w/lintian.tmp" lintian --pedantic --fail-on error,warning,info,pedantic "$src"/build/paquets/*.deb \
    2> >(grep -v 'root privileges' >&2)
  rm -rf lintian.tmp
  ;;
*)
  faux "no such check"
  ;;
esac
