#!/usr/bin/env bash
# bash scripts/debian.sh RELEASE [ARCH] [-- COMMAND...]: the test command
# in a fresh minimal root of a Debian release (bookworm, trixie, sid...),
# as root, on what this checkout has committed; ends with the test
# command's last lines and its status. Run it as a user with sudo (it
# goes through sudo itself, as the other scripts do, and leaves build/
# that user's) or as root. With ARCH, a Debian architecture other than
# this machine's (i386, s390x, arm64...), the cross test command instead,
# scripts/cross.sh ARCH, in a root of that release whose own dpkg holds
# ARCH too (dpkg --add-architecture, in the root alone; this machine's dpkg
# is left as it is): a copy of the release's root, RELEASE-ARCH beside it,
# so that several architectures run at once without sharing apt's locks.
# With -- COMMAND..., that command instead, run as root from the top of
# the root's clone (bash scripts/debian.sh trixie -- bash
# scripts/debian-package.sh sid: the source package built from a Debian
# 13 machine); its whole output goes to
# build/debian-RELEASE[-ARCH]-command.log, and what it leaves stays in the
# root's clone, $ROOT/root/uchaine, until the next run.
#
# The root is made with debootstrap (minbase, and git) under
# $UCHAINE_ROOTS/RELEASE (/var/tmp/uchaine-racines by default), outside
# the checkout so that a later clone finds it. A root kept from an earlier
# run is reused, but first brought up to date with apt-get dist-upgrade,
# so that it is the release as it stands today, and made anew when it
# cannot be (ready_root); UCHAINE_FRESH_ROOT=1 makes it anew (for ARCH,
# its copy, from the release's root as it stands).
# The mirror is $UCHAINE_MIRROR, else the one this machine's apt uses (its
# first source of a release itself, not of a -security or -updates suite).
#
# Its mounts (/proc, /sys, /dev) are made in a mount namespace of its own:
# they end with the run, whatever happens to it, and nothing stays mounted.
# That needs a / that is a mount point, as on a machine itself and not
# inside a chroot: elsewhere it stops at once and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
  echo "usage: bash scripts/debian.sh RELEASE [ARCH] [-- COMMAND...] (bookworm, trixie, sid...; i386, s390x, arm64...)" >&2
  exit 2
}
arguments=("$@")
[ $# -ge 1 ] && [ "$1" != -- ] || usage
version=$1 arch='' own_command=()
shift
if [ $# -gt 0 ] && [ "$1" != -- ]; then arch=$1; shift; fi
if [ $# -gt 0 ]; then
  [ "$1" = -- ] && [ $# -ge 2 ] || usage
  shift
  own_command=("$@")
fi
set -- "${arguments[@]}"
# The variables' former names, still read when the new ones are not set.
for old in UCHAINE_RACINES:UCHAINE_ROOTS UCHAINE_RACINE_NEUVE:UCHAINE_FRESH_ROOT UCHAINE_MIROIR:UCHAINE_MIRROR; do
  a=${old%%:*} n=${old#*:}
  if [ -n "${!a:-}" ] && [ -z "${!n:-}" ]; then
    echo "debian.sh: $a is now $n; taken for it this time" >&2
    export "$n=${!a}"
  fi
done
. scripts/common.sh
[ -z "$arch" ] || require_foreign_arch "$arch" "bash scripts/debian.sh $version"
# debootstrap, mount and chroot need root: as a user, the script runs
# again through sudo, with the variables above.
rerun_as_root UCHAINE_ROOTS,UCHAINE_FRESH_ROOT,UCHAINE_MIRROR "$@"
require_mount_namespace
bash scripts/deps.sh debootstrap git ca-certificates || exit 1
roots=${UCHAINE_ROOTS:-/var/tmp/uchaine-racines}
base=$roots/$version
root=$base${arch:+-$arch}
log=$PWD/build/debian-$version${arch:+-$arch}${own_command[0]:+-command}.log
mkdir -p build "$roots"
# Run through sudo, build/ stays the user's.
trap 'give_back_to_user build' EXIT

mirror=${UCHAINE_MIRROR:-$(apt_mirror)} ||
  { echo "debian.sh: no Debian source found in this machine's apt sources: name a mirror in UCHAINE_MIRROR" >&2; exit 1; }

chroot_() { in_root "$root" "$@"; }

# copy_base_root: the release's root copied for ARCH, into a folder of
# its own first, so that a copy cut short is never taken for one made.
copy_base_root() {
  echo "-- the $version root copied for $arch"
  rm -rf "$root.tmp" && mkdir "$root.tmp"
  # Not the clone of the release's own run, nor the roots a command made
  # in it.
  (cd "$base" && tar --numeric-owner --exclude=./root/uchaine --exclude=./var/tmp/uchaine-racines -cf - .) | tar -C "$root.tmp" --numeric-owner -xpf - ||
    { echo "debian.sh: the $version root $base could not be copied to $root.tmp" >&2; exit 1; }
  mv "$root.tmp" "$root"
}

: >"$log"
if [ -z "$arch" ]; then
  ready_root "$version" "$root" "$log" "" git,ca-certificates \
    debootstrap_root minbase git,ca-certificates "$version" "$root" "$mirror" "$log"
else
  # The release's root is made here where there is none, but brought up
  # to date by a run of the release alone: runs of several architectures
  # at once each update their own copy, never sharing apt's locks.
  [ -x "$base/usr/bin/apt-get" ] || debootstrap_root minbase git,ca-certificates "$version" "$base" "$mirror" "$log"
  ready_root "$version" "$root" "$log" "$arch" git,ca-certificates copy_base_root
fi

# The checkout's committed work, cloned afresh.
rm -rf "$root/root/uchaine"
git clone --quiet --no-hardlinks "$PWD" "$root/root/uchaine"
cmd="bash scripts/test.sh"
[ -z "$arch" ] || cmd="bash scripts/cross.sh $arch"
[ ${#own_command[@]} -eq 0 ] || cmd=$(printf '%q ' "${own_command[@]}") cmd=${cmd% }
echo "-- $cmd in the $version root; its whole output goes to $log"
first_line=$(($(wc -l <"$log") + 1)) # the command's first line in the log
set +e
chroot_ bash -c "cd /root/uchaine && $cmd" >>"$log" 2>&1
rc=$?
set -e
# The packages the run built, kept beside this checkout's own, a folder
# per release and architecture: the root's clone goes with the next run.
if compgen -G "$root/root/uchaine/dist/debian/*/*.deb" >/dev/null; then
  for d in "$root"/root/uchaine/dist/debian/*/; do
    a=$(basename "$d")
    rm -rf "dist/debian/$version/$a" && mkdir -p "dist/debian/$version"
    cp -pr "$d" "dist/debian/$version/$a"
    echo "-- the packages it built for $a: dist/debian/$version/$a/"
  done
  give_back_to_user dist
fi
if [ "$rc" -eq 0 ] && [ ${#own_command[@]} -gt 0 ]; then
  tail -n "+$first_line" "$log" | tail -n 20
elif [ "$rc" -eq 0 ]; then
  sed -n '/^== summary/,$p' "$log"
else
  tail -n 60 "$log"
  echo "debian.sh: $cmd failed in $version (status $rc)" >&2
fi
exit "$rc"
