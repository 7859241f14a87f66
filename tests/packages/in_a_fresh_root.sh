#!/usr/bin/env bash
# in_a_fresh_root.sh DIR: the three Debian packages in DIR, installed with
# apt into a fresh root of the Debian release they were built on (this
# machine's: packages built on 13 need 13's C library; on unstable, sid,
# not testing), made by debootstrap (installed if missing; as root, with a
# Debian mirror to reach, the one this machine's apt uses).
# There: the ldconfig trigger knows libchaine.so.1, the console runs a
# dialogue, pkg-config --libs chaine gives -lchaine, examples/ builds by
# find_package against libchaine.so.1 and runs, a program links with
# libchaine.a (-l:libchaine.a, and the CMake target chaine::static, and
# chaine::statique, its former name) and runs; then apt remove leaves none
# of the packages' files.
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
  racine_debootstrap minbase g++,make,cmake,pkgconf "$version" "$racine" "$miroir" "$journal"
mkdir -p "$racine/essai"
cp "$paquets"/libchaine1_*.deb "$paquets"/libchaine-dev_*.deb "$paquets"/uchaine_*.deb "$racine/essai/"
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
apt-get remove -y -q uchaine libchaine-dev libchaine1 >>apt.log 2>&1 || { cat apt.log; exit 1; }
restes=$(while read -r f; do if [ -e "$f" ] && [ ! -d "$f" ]; then echo "$f"; fi; done <fichiers)
[ -z "$restes" ] || { echo "left by apt remove: $restes"; exit 1; }
echo "installed with apt in a fresh root of this release: ldconfig trigger, console, pkg-config, find_package (shared), -l:libchaine.a, chaine::static and chaine::statique (static); apt remove leaves nothing"
'
