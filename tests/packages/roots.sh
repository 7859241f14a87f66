#!/usr/bin/env bash
# racine_prete and racine_a_jour (scripts/common.sh), which make ready the
# root every script and test of the packages runs in, on roots made here:
# whether a root is made, reused, made anew or given a missing package,
# and what a failure says. What would need root and a mirror is played by
# stand-ins: debootstrap by faire, which makes a folder with apt-get and a
# dpkg status; entering the root by dans_la_racine, which answers each
# step as a root in the state the case gives would. dpkg-query reads the
# roots' dpkg status as it is.
set -euo pipefail
src=$1
. "$src/scripts/common.sh"
nom_du_script=packages_roots
echecs=0 n=0

# etat_de ROOT: what the steps of that root do, from its file etat
# ("ok" when there is none): ok, or the short name of the step that fails
# (configure, arch, update, fix, upgrade), or install for apt-get install.
etat_de() { if [ -f "$1/etat" ]; then cat "$1/etat"; else echo ok; fi; }

# racine_de DIR STATE PACKAGES: a root at DIR as debootstrap leaves one,
# apt-get and a dpkg status with the space-separated PACKAGES installed,
# whose steps do as STATE says (etat_de).
racine_de() {
  local r=$1 p
  rm -rf "$r" && mkdir -p "$r/usr/bin" "$r/etc/apt/apt.conf.d" "$r/var/lib/dpkg"
  : >"$r/usr/bin/apt-get" && chmod +x "$r/usr/bin/apt-get"
  for p in $3; do
    printf 'Package: %s\nStatus: install ok installed\nVersion: 1\nArchitecture: all\nMaintainer: m <m@example.org>\nDescription: d\n\n' "$p"
  done >"$r/var/lib/dpkg/status"
  [ "$2" = ok ] || echo "$2" >"$r/etat"
}

# The stand-ins. faire ROOT: debootstrap's, a root in the state $neuve
# says, with the packages $installes_neuve. dans_la_racine ROOT COMMAND:
# a step in ROOT, noted in $trace (U once the root is up to date, A for
# the architecture added, Ustep! for the step that failed, I:PACKAGES for
# an installation), failing where the root's state says.
faire() {
  echo M >>"$trace"
  racine_de "$1" "$neuve" "$installes_neuve"
}
dans_la_racine() {
  local r=$1 etat quoi tout
  shift
  etat=$(etat_de "$r") tout=$*
  case $tout in
  *"dpkg --configure -a"*) quoi=configure ;;
  *"dpkg --add-architecture"*) quoi=arch ;;
  *"apt-get -y -qq update"*) quoi=update ;;
  *"apt-get -y -qq -f install"*) quoi=fix ;;
  *"apt-get -y -qq dist-upgrade"*) quoi=upgrade ;;
  *"apt-get install"*) quoi=install ;;
  *) echo "packages_roots: a step the test does not know: $*" >&2; return 2 ;;
  esac
  if [ "$quoi" = "$etat" ]; then
    [ "$quoi" = install ] && echo "I:${tout##*--no-install-recommends }!" >>"$trace" || echo "U$quoi!" >>"$trace"
    echo "E: the stand-in's $quoi fails"
    return 1
  fi
  case $quoi in
  arch) echo A >>"$trace" ;;
  upgrade) echo U >>"$trace" ;;
  install) echo "I:${tout##*--no-install-recommends }" >>"$trace" ;;
  esac
}

# cas NAME KEPT NEW FRESH RELEASE ARCH EXPECTED STATUS: racine_prete on a
# root kept from an earlier run in the state KEPT ("-" for none, "half"
# for a folder without apt-get, else STATE[:PACKAGES]), a new one made in
# the state NEW[:PACKAGES], UCHAINE_FRESH_ROOT=FRESH, for RELEASE and ARCH
# ("-" for none), the packages git and passwd asked: EXPECTED is the
# trace, its words joined by spaces; STATUS its status. A failure ends
# with a line on stderr naming the log; a root made anew says so; a root
# of sid tells apt not to hold an out-of-date Release file against it,
# another release does not.
cas() {
  local nom=$1 gardee=$2 neuve_=$3 fresh=$4 version=$5 arch=$6 attendu=$7 statut=$8 ici=$PWD/$1 obtenu rc=0
  n=$((n + 1))
  rm -rf "$ici" && mkdir -p "$ici"
  trace=$ici/trace journal=$ici/log
  : >"$trace"
  neuve=${neuve_%%:*} installes_neuve="git passwd"
  [[ $neuve_ != *:* ]] || installes_neuve=${neuve_#*:}
  installes_neuve=${installes_neuve//,/ }
  case $gardee in
  -) ;;
  half) mkdir -p "$ici/racine/usr" ;;
  *:*) racine_de "$ici/racine" "${gardee%%:*}" "$(tr , ' ' <<<"${gardee#*:}")" ;;
  *) racine_de "$ici/racine" "$gardee" "git passwd" ;;
  esac
  [ "$arch" != - ] || arch=
  (
    export UCHAINE_FRESH_ROOT=$fresh
    racine_prete "$version" "$ici/racine" "$journal" "$arch" git,passwd faire "$ici/racine"
  ) >"$ici/out" 2>"$ici/err" || rc=$?
  obtenu=$(paste -s -d ' ' "$trace")
  faute() { echo "$nom: $*" >&2; echecs=$((echecs + 1)); }
  [ "$obtenu" = "$attendu" ] && [ "$rc" -eq "$statut" ] || {
    faute "gave \"$obtenu\", status $rc, not \"$attendu\", status $statut ($(tail -n 1 "$ici/err"))"
    return
  }
  if [ "$rc" -ne 0 ]; then
    tail -n 1 "$ici/err" | grep -q -F "(the whole log: $journal)" || faute "its last line on stderr does not name the log: $(tail -n 1 "$ici/err")"
    [ -s "$journal" ] || faute "its log $journal is empty"
  fi
  if [[ $attendu == U?*!\ M* ]]; then
    grep -q -F "could not be brought up to date: made anew" "$ici/out" || faute "a root made anew, and it does not say so"
  fi
  if [ "$rc" -eq 0 ]; then
    if [ "$version" = sid ]; then
      grep -q -s 'Check-Valid-Until "false"' "$ici/racine/etc/apt/apt.conf.d/99uchaine-valid-until" ||
        faute "the sid root's apt is not told to take an out-of-date Release file"
    elif [ -e "$ici/racine/etc/apt/apt.conf.d/99uchaine-valid-until" ]; then
      faute "the $version root's apt is told to take an out-of-date Release file"
    fi
  fi
}

# name                 kept          new                 fresh release arch  expected                        status
cas none               -             ok                  0     trixie  -     "M U"                           0
cas kept               ok            ok                  0     trixie  -     "U"                             0
cas kept-for-i386      ok            ok                  0     trixie  i386  "A U"                           0
cas kept-of-sid        ok            ok                  0     sid     -     "U"                             0
cas fresh-asked        ok            ok                  1     trixie  -     "M U"                           0
cas half-made          half          ok                  0     trixie  -     "M U"                           0
# A run cut short in dpkg or apt, or a root whose lists or dpkg are broken:
# made anew, once.
cas kept-dpkg-broken   configure     ok                  0     trixie  -     "Uconfigure! M U"               0
cas kept-lists-broken  update        ok                  0     sid     -     "Uupdate! M U"                  0
cas kept-arch-broken   arch          ok                  0     trixie  i386  "Uarch! M A U"                  0
cas made-broken        -             upgrade             0     trixie  -     "M Uupgrade!"                   1
cas remade-broken      fix           fix                 0     trixie  -     "Ufix! M Ufix!"                 1
# The packages the root is made with, where it lacks them: Debian 13's
# buildd variant leaves passwd out.
cas kept-lacks-passwd  ok:git        ok                  0     trixie  -     "U I:passwd"                    0
cas kept-lacks-both    ok:dash       ok                  0     trixie  -     "U I:git passwd"                0
cas made-lacks-passwd  -             ok:git              0     trixie  -     "M U I:passwd"                  0
cas passwd-not-had     install:git   ok                  0     trixie  -     "U I:passwd!"                   1
[ "$echecs" -eq 0 ] || exit 1
echo "racine_prete: $n roots, each made, reused, made anew or completed as it should be"
