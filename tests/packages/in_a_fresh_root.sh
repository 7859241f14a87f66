#!/usr/bin/env bash
# in_a_fresh_root.sh DIR: the four Debian packages in DIR, installed with
# apt into a fresh root of the Debian release they were built on (this
# machine's: packages built on 13 need 13's C library; on unstable, sid,
# not testing), made by debootstrap (installed if missing; as root, with a
# Debian mirror to reach, the one this machine's apt uses).
# There: the ldconfig trigger knows libchaine.so.1, the console runs a
# dialogue, pkg-config --libs chaine gives -lchaine, examples/ builds by
# find_package against libchaine.so.1 and runs, a program links with
# libchaine.a (-l:libchaine.a, and the CMake target chaine::static, and
# chaine::statique, its former name) and runs; the conformance kit,
# uchaine-kit, installed with what it depends on, run from /tmp, as root
# and as a user of the root's own, grades /usr/bin/uchaine passed (status
# 0) and a console with one text changed failed (status 1, the report
# showing both lines): as root in the sandbox; as the user in the sandbox
# too, or, where the root cannot make one for a user (a chroot refuses
# user namespaces), the kit's status 3 saying so, then --no-sandbox. Then
# apt remove leaves none of the packages' files, nor the kit's folder.
set -euo pipefail
packages=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/../.." && pwd)
bash "$source/scripts/deps.sh" debootstrap
. "$source/scripts/common.sh"
# On unstable, sid: not the testing codename its os-release gives.
version=$(release_debian)
mirror=${UCHAINE_MIRROR:-$(apt_mirror)} ||
  { echo "in_a_fresh_root.sh: no Debian source found in this machine's apt sources: name a mirror in UCHAINE_MIRROR" >&2; exit 1; }
dir=$(mktemp -d /tmp/racine.XXXXXX)
# The root's log beside the folder, kept when the run fails, as the
# message of the step that failed names it.
log=$dir.log
cleanup() { rm -rf "$dir"; [ "$1" -ne 0 ] || rm -f "$log"; }
trap 'cleanup $?' EXIT
root=$dir/racine
# Made as the other scripts make theirs (common.sh).
ready_root "$version" "$root" "$log" "" "" \
  debootstrap_root minbase g++,make,cmake,pkgconf,passwd "$version" "$root" "$mirror" "$log"
mkdir -p "$root/essai"
cp "$packages"/libchaine1_*.deb "$packages"/libchaine-dev_*.deb "$packages"/uchaine_*.deb "$packages"/uchaine-kit_*.deb \
  "$root/essai/"
cp -r "$source/examples" "$root/essai/exemples"
cp "$source/kit/transcripts/tour.in" "$source/kit/transcripts/tour.out" "$root/essai/"
# Entered as the other roots are, /proc, /sys and /dev mounted (cmake
# reads /proc/cpuinfo).
in_root "$root" /bin/bash -euo pipefail -c '
cd /essai
apt-get install -y -q ./libchaine1_*.deb ./libchaine-dev_*.deb ./uchaine_*.deb >apt.log 2>&1 || { cat apt.log; exit 1; }
dpkg -L libchaine1 libchaine-dev uchaine | sort -u >fichiers
ldconfig -p | grep -q "libchaine.so.1 " || { echo "ldconfig does not know libchaine.so.1"; exit 1; }
uchaine <tour.in | cmp - tour.out
set -- $(pkg-config --libs chaine) # its words; the root has no /dev/fd for <(...)
[ "$*" = "-lchaine" ] || { echo "pkg-config --libs chaine: $*"; exit 1; }
check_answer() { # PROG NEEDS: PROG answers, and needs libchaine.so.1 or not
  [ "$(printf "bonjour\n" | "$1")" = "onjour (7 caracteres)" ] || { echo "$1: wrong output"; exit 1; }
  if readelf -d "$1" | grep -q "NEEDED.*libchaine\.so\.1"; then linked=oui; else linked=non; fi
  [ "$linked" = "$2" ] || { echo "$1: linked with libchaine.so.1: $linked"; exit 1; }
}
cmake -S exemples -B partagee >/dev/null && cmake --build partagee >/dev/null
check_answer partagee/example oui
c++ -std=c++17 -o statique exemples/example.cpp $(pkg-config --cflags chaine) -l:libchaine.a
check_answer ./statique non
for target in static statique; do
  rm -rf "exemples-$target" && cp -r exemples "exemples-$target"
  sed -i "s/chaine::chaine/chaine::$target/" "exemples-$target/CMakeLists.txt"
  cmake -S "exemples-$target" -B "cible-$target" >/dev/null && cmake --build "cible-$target" >/dev/null
  check_answer "cible-$target/example" non
done
apt-get install -y -q ./uchaine-kit_*.deb >>apt.log 2>&1 || { cat apt.log; exit 1; }
dpkg -L uchaine-kit >>fichiers
# The console with one text changed, from the kit'"'"'s own copy of its sources.
kit_home=/usr/share/uchaine-kit
mkdir fautive && cp "$kit_home/uchaine.cpp" fautive/
for h in $(sed -n "s/^#include \"\([^\"]*\)\".*/\1/p" "$kit_home/uchaine.cpp"); do cp "$kit_home/$h" fautive/; done
sed -i "s/Corps inverse : /Corps renverse : /" fautive/*
grep -q "Corps renverse : " fautive/* || { echo "no text Corps inverse in the kit'"'"'s uchaine.cpp"; exit 1; }
c++ -std=c++17 -O2 -DUCHAINE_VERSION="\"$(cat $kit_home/VERSION)\"" fautive/uchaine.cpp -lchaine -o /tmp/fautive
chmod 755 /tmp/fautive
useradd -m eleve
# note WHO MAYBE [OPTION...]: the kit, as WHO (in a login shell: its own
# HOME), from /tmp, on both consoles; MAYBE "possible": WHO may be refused
# the sandbox here.
note() {
  who=$1 maybe=$2
  shift 2
  for c in /usr/bin/uchaine:0 /tmp/fautive:1; do
    s=0
    runuser -l "$who" -c "cd /tmp && uchaine-kit $* ${c%:*}" >"rapport-$who" 2>"erreurs-$who" || s=$?
    if [ "$s" -eq 3 ] && [ "$maybe" = possible ] && grep -q "cannot run in a sandbox" "erreurs-$who"; then
      echo "  as $who, no sandbox here: $(head -n 1 "erreurs-$who")"
      note "$who" non --no-sandbox
      return
    fi
    [ "$s" -eq "${c#*:}" ] || { cat "rapport-$who" "erreurs-$who"; echo "uchaine-kit $* ${c%:*} as $who: status $s"; exit 1; }
    [ "${c#*:}" -eq 0 ] || { grep -q "Corps inverse" "rapport-$who" && grep -q "Corps renverse" "rapport-$who"; } ||
      { cat "rapport-$who"; echo "the report does not show the difference"; exit 1; }
    echo "  as $who$([ -z "$*" ] || echo " with $*"), ${c%:*}: status $s, $(grep -m 1 "^  description: " "rapport-$who" | sed "s/^ *//"), $(sed -n 2p "rapport-$who" | cut -c 1-16)"
  done
}
note root non
note eleve possible
apt-get remove -y -q uchaine-kit uchaine libchaine-dev libchaine1 >>apt.log 2>&1 || { cat apt.log; exit 1; }
leftovers=$(while read -r f; do if [ -e "$f" ] && [ ! -d "$f" ]; then echo "$f"; fi; done <fichiers)
[ -z "$leftovers" ] || { echo "left by apt remove: $leftovers"; exit 1; }
[ ! -e "$kit_home" ] || { echo "left by apt remove: $(find "$kit_home")"; exit 1; }
echo "installed with apt in a fresh root of this release: ldconfig trigger, console, pkg-config, find_package (shared), -l:libchaine.a, chaine::static and chaine::statique (static), the kit grading the console passed and a faulty one failed; apt remove leaves nothing"
'
