#!/usr/bin/env bash
# ready_root and update_root (scripts/common.sh), which make ready the
# root every script and test of the packages runs in, on roots made here:
# whether a root is made, reused, made anew or given a missing package,
# and what a failure says. What would need root and a mirror is played by
# stand-ins: debootstrap by fake_debootstrap, which makes a folder with apt-get and a
# dpkg status; entering the root by in_root, which answers each
# step as a root in the state the case gives would. dpkg-query reads the
# roots' dpkg status as it is.
set -euo pipefail
src=$1
. "$src/scripts/common.sh"
script_name=packages_roots
failures=0 n=0

# state_of ROOT: what the steps of that root do, from its file etat
# ("ok" when there is none): ok, or the short name of the step that fails
# (configure, arch, update, fix, upgrade), or install for apt-get install.
state_of() { if [ -f "$1/etat" ]; then cat "$1/etat"; else echo ok; fi; }

# make_root_at DIR STATE PACKAGES: a root at DIR as debootstrap leaves one,
# apt-get and a dpkg status with the space-separated PACKAGES installed,
# whose steps do as STATE says (state_of).
make_root_at() {
  local r=$1 p
  rm -rf "$r" && mkdir -p "$r/usr/bin" "$r/etc/apt/apt.conf.d" "$r/var/lib/dpkg"
  : >"$r/usr/bin/apt-get" && chmod +x "$r/usr/bin/apt-get"
  for p in $3; do
    printf 'Package: %s\nStatus: install ok installed\nVersion: 1\nArchitecture: all\nMaintainer: m <m@example.org>\nDescription: d\n\n' "$p"
  done >"$r/var/lib/dpkg/status"
  [ "$2" = ok ] || echo "$2" >"$r/etat"
}

# The stand-ins. fake_debootstrap ROOT: debootstrap's, a root in the state $new_state
# says, with the packages $new_packages. in_root ROOT COMMAND:
# a step in ROOT, noted in $trace (U once the root is up to date, A for
# the architecture added, Ustep! for the step that failed, I:PACKAGES for
# an installation), failing where the root's state says.
fake_debootstrap() {
  echo M >>"$trace"
  make_root_at "$1" "$new_state" "$new_packages"
}
in_root() {
  local r=$1 state step_name words
  shift
  state=$(state_of "$r") words=$*
  case $words in
  *"dpkg --configure -a"*) step_name=configure ;;
  *"dpkg --add-architecture"*) step_name=arch ;;
  *"apt-get -y -qq update"*) step_name=update ;;
  *"apt-get -y -qq -f install"*) step_name=fix ;;
  *"apt-get -y -qq dist-upgrade"*) step_name=upgrade ;;
  *"apt-get install"*) step_name=install ;;
  *) echo "packages_roots: a step the test does not know: $*" >&2; return 2 ;;
  esac
  if [ "$step_name" = "$state" ]; then
    [ "$step_name" = install ] && echo "I:${words##*--no-install-recommends }!" >>"$trace" || echo "U$step_name!" >>"$trace"
    echo "E: the stand-in's $step_name fails"
    return 1
  fi
  case $step_name in
  arch) echo A >>"$trace" ;;
  upgrade) echo U >>"$trace" ;;
  install) echo "I:${words##*--no-install-recommends }" >>"$trace" ;;
  esac
}

# expect NAME KEPT NEW FRESH RELEASE ARCH EXPECTED STATUS: ready_root on a
# root kept from an earlier run in the state KEPT ("-" for none, "half"
# for a folder without apt-get, else STATE[:PACKAGES]), a new one made in
# the state NEW[:PACKAGES], UCHAINE_FRESH_ROOT=FRESH, for RELEASE and ARCH
# ("-" for none), the packages git and passwd asked: EXPECTED is the
# trace, its words joined by spaces; STATUS its status. A failure ends
# with a line on stderr naming the log; a root made anew says so; a root
# of sid tells apt not to hold an out-of-date Release file against it,
# another release does not.
expect() {
  local name=$1 kept=$2 new_arg=$3 fresh=$4 version=$5 arch=$6 expected=$7 status=$8 dir=$PWD/$1 got rc=0
  n=$((n + 1))
  rm -rf "$dir" && mkdir -p "$dir"
  trace=$dir/trace log=$dir/log
  : >"$trace"
  new_state=${new_arg%%:*} new_packages="git passwd"
  [[ $new_arg != *:* ]] || new_packages=${new_arg#*:}
  new_packages=${new_packages//,/ }
  case $kept in
  -) ;;
  half) mkdir -p "$dir/racine/usr" ;;
  *:*) make_root_at "$dir/racine" "${kept%%:*}" "$(tr , ' ' <<<"${kept#*:}")" ;;
  *) make_root_at "$dir/racine" "$kept" "git passwd" ;;
  esac
  [ "$arch" != - ] || arch=
  (
    export UCHAINE_FRESH_ROOT=$fresh
    ready_root "$version" "$dir/racine" "$log" "$arch" git,passwd fake_debootstrap "$dir/racine"
  ) >"$dir/out" 2>"$dir/err" || rc=$?
  got=$(paste -s -d ' ' "$trace")
  fault() { echo "$name: $*" >&2; failures=$((failures + 1)); }
  [ "$got" = "$expected" ] && [ "$rc" -eq "$status" ] || {
    fault "gave \"$got\", status $rc, not \"$expected\", status $status ($(tail -n 1 "$dir/err"))"
    return
  }
  if [ "$rc" -ne 0 ]; then
    tail -n 1 "$dir/err" | grep -q -F "(the whole log: $log)" || fault "its last line on stderr does not name the log: $(tail -n 1 "$dir/err")"
    [ -s "$log" ] || fault "its log $log is empty"
  fi
  if [[ $expected == U?*!\ M* ]]; then
    grep -q -F "could not be brought up to date: made anew" "$dir/out" || fault "a root made anew, and it does not say so"
  fi
  if [ "$rc" -eq 0 ]; then
    if [ "$version" = sid ]; then
      grep -q -s 'Check-Valid-Until "false"' "$dir/racine/etc/apt/apt.conf.d/99uchaine-valid-until" ||
        fault "the sid root's apt is not told to take an out-of-date Release file"
    elif [ -e "$dir/racine/etc/apt/apt.conf.d/99uchaine-valid-until" ]; then
      fault "the $version root's apt is told to take an out-of-date Release file"
    fi
  fi
}

# name                 kept          new                 fresh release arch  expected                        status
expect none               -             ok                  0     trixie  -     "M U"                           0
expect kept               ok            ok                  0     trixie  -     "U"                             0
expect kept-for-i386      ok            ok                  0     trixie  i386  "A U"                           0
expect kept-of-sid        ok            ok                  0     sid     -     "U"                             0
expect fresh-asked        ok            ok                  1     trixie  -     "M U"                           0
expect half-made          half          ok                  0     trixie  -     "M U"                           0
# A run cut short in dpkg or apt, or a root whose lists or dpkg are broken:
# made anew, once.
expect kept-dpkg-broken   configure     ok                  0     trixie  -     "Uconfigure! M U"               0
expect kept-lists-broken  update        ok                  0     sid     -     "Uupdate! M U"                  0
expect kept-arch-broken   arch          ok                  0     trixie  i386  "Uarch! M A U"                  0
expect made-broken        -             upgrade             0     trixie  -     "M Uupgrade!"                   1
expect remade-broken      fix           fix                 0     trixie  -     "Ufix! M Ufix!"                 1
# The packages the root is made with, where it lacks them: Debian 13's
# buildd variant leaves passwd out.
expect kept-lacks-passwd  ok:git        ok                  0     trixie  -     "U I:passwd"                    0
expect kept-lacks-both    ok:dash       ok                  0     trixie  -     "U I:git passwd"                0
expect made-lacks-passwd  -             ok:git              0     trixie  -     "M U I:passwd"                  0
expect passwd-not-had     install:git   ok                  0     trixie  -     "U I:passwd!"                   1
[ "$failures" -eq 0 ] || exit 1
echo "ready_root: $n roots, each made, reused, made anew or completed as it should be"
