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
paquets=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/../.." && pwd)
bash "$source/scripts/deps.sh" debootstrap
. "$source/scripts/common.sh"
# On unstable, sid: not the testing codename its os-release gives.
version=$(release_debian)
miroir=${UCHAINE_MIRROR:-$(miroir_apt)} ||
  { echo "in_a_fresh_root.sh: no Debian source found in this machine's apt sources: name a mirror in UCHAINE_MIRROR" >&2; exit 1; }
dossier=$(mktemp -d /tmp/racine.XXXXXX)
# The root's log beside the folder, kept when the run fails, as the
# message of the step that failed names it.
journal=$dossier.log
fin() { rm -rf "$dossier"; [ "$1" -ne 0 ] || rm -f "$journal"; }
trap 'fin $?' EXIT
racine=$dossier/racine
# Made as the other scripts make theirs (common.sh).
racine_prete "$version" "$racine" "$journal" "" "" \
  racine_debootstrap minbase g++,make,cmake,pkgconf,passwd "$version" "$racine" "$miroir" "$journal"
mkdir -p "$racine/essai"
cp "$paquets"/libchaine1_*.deb "$paquets"/libchaine-dev_*.deb "$paquets"/uchaine_*.deb "$paquets"/uchaine-kit_*.deb \
  "$racine/essai/"
cp -r "$source/examples" "$racine/essai/exemples"
cp "$source/kit/transcripts/tour.in" "$source/kit/transcripts/tour.out" "$racine/essai/"
# Entered as the other roots are, /proc, /sys and /dev mounted (cmake
# reads /proc/cpuinfo).
dans_la_racine "$racine" /bin/bash -euo pipefail -c '
cd /essai
apt-get install -y -q ./libchaine1_*.deb ./libchaine-dev_*.deb ./uchaine_*.deb >apt.log 2>&1 || { cat apt.log; exit 1; }
dpkg -L libchaine1 libchaine-dev uchaine | sort -u >fichiers
ldconfig -p | grep -q "libchaine.so.1 " || { echo "ldconfig does not know libchaine.so.1"; exit 1; }
uchaine <tour.in | cmp - tour.out
set -- $(pkg-config --libs chaine) # its words; the root has no /dev/fd for <(...)
[ "$*" = "-lchaine" ] || { echo "pkg-config --libs chaine: $*"; exit 1; }
exige() { # PROG NEEDS: PROG answers, and needs libchaine.so.1 or not
  [ "$(printf "bonjour\n" | "$1")" = "onjour (7 caracteres)" ] || { echo "$1: wrong output"; exit 1; }
  if readelf -d "$1" | grep -q "NEEDED.*libchaine\.so\.1"; then l=oui; else l=non; fi
  [ "$l" = "$2" ] || { echo "$1: linked with libchaine.so.1: $l"; exit 1; }
}
cmake -S exemples -B partagee >/dev/null && cmake --build partagee >/dev/null
exige partagee/example oui
c++ -std=c++17 -o statique exemples/example.cpp $(pkg-config --cflags chaine) -l:libchaine.a
exige ./statique non
for cible in static statique; do
  rm -rf "exemples-$cible" && cp -r exemples "exemples-$cible"
  sed -i "s/chaine::chaine/chaine::$cible/" "exemples-$cible/CMakeLists.txt"
  cmake -S "exemples-$cible" -B "cible-$cible" >/dev/null && cmake --build "cible-$cible" >/dev/null
  exige "cible-$cible/example" non
done
apt-get install -y -q ./uchaine-kit_*.deb >>apt.log 2>&1 || { cat apt.log; exit 1; }
dpkg -L uchaine-kit >>fichiers
# The console with one text changed, from the kit'"'"'s own copy of its sources.
maison=/usr/share/uchaine-kit
mkdir fautive && cp "$maison/uchaine.cpp" fautive/
for h in $(sed -n "s/^#include \"\([^\"]*\)\".*/\1/p" "$maison/uchaine.cpp"); do cp "$maison/$h" fautive/; done
sed -i "s/Corps inverse : /Corps renverse : /" fautive/*
grep -q "Corps renverse : " fautive/* || { echo "no text Corps inverse in the kit'"'"'s uchaine.cpp"; exit 1; }
c++ -std=c++17 -O2 -DUCHAINE_VERSION="\"$(cat $maison/VERSION)\"" fautive/uchaine.cpp -lchaine -o /tmp/fautive
chmod 755 /tmp/fautive
useradd -m eleve
# note WHO MAYBE [OPTION...]: the kit, as WHO (in a login shell: its own
# HOME), from /tmp, on both consoles; MAYBE "possible": WHO may be refused
# the sandbox here.
note() {
  qui=$1 sans=$2
  shift 2
  for c in /usr/bin/uchaine:0 /tmp/fautive:1; do
    s=0
    runuser -l "$qui" -c "cd /tmp && uchaine-kit $* ${c%:*}" >"rapport-$qui" 2>"erreurs-$qui" || s=$?
    if [ "$s" -eq 3 ] && [ "$sans" = possible ] && grep -q "cannot run in a sandbox" "erreurs-$qui"; then
      echo "  as $qui, no sandbox here: $(head -n 1 "erreurs-$qui")"
      note "$qui" non --no-sandbox
      return
    fi
    [ "$s" -eq "${c#*:}" ] || { cat "rapport-$qui" "erreurs-$qui"; echo "uchaine-kit $* ${c%:*} as $qui: status $s"; exit 1; }
    [ "${c#*:}" -eq 0 ] || { grep -q "Corps inverse" "rapport-$qui" && grep -q "Corps renverse" "rapport-$qui"; } ||
      { cat "rapport-$qui"; echo "the report does not show the difference"; exit 1; }
    echo "  as $qui$([ -z "$*" ] || echo " with $*"), ${c%:*}: status $s, $(grep -m 1 "^  description: " "rapport-$qui" | sed "s/^ *//"), $(sed -n 2p "rapport-$qui" | cut -c 1-16)"
  done
}
note root non
note eleve possible
apt-get remove -y -q uchaine-kit uchaine libchaine-dev libchaine1 >>apt.log 2>&1 || { cat apt.log; exit 1; }
restes=$(while read -r f; do if [ -e "$f" ] && [ ! -d "$f" ]; then echo "$f"; fi; done <fichiers)
[ -z "$restes" ] || { echo "left by apt remove: $restes"; exit 1; }
[ ! -e "$maison" ] || { echo "left by apt remove: $(find "$maison")"; exit 1; }
echo "installed with apt in a fresh root of this release: ldconfig trigger, console, pkg-config, find_package (shared), -l:libchaine.a, chaine::static and chaine::statique (static), the kit grading the console passed and a faulty one failed; apt remove leaves nothing"
'
