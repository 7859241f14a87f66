#!/usr/bin/env bash
# bash scripts/debian.sh RELEASE: the test command in a fresh minimal root of
# a Debian release (bookworm, trixie, sid...), as root, on what this
# checkout has committed; ends with the test command's last lines and its
# status. Run as root.
#
# The root is made with debootstrap (minbase, and git) under
# $UCHAINE_RACINES/RELEASE (/var/tmp/uchaine-racines by default), outside
# the checkout so that a later clone finds it. A root kept from an earlier
# run is reused, but first brought up to date with apt-get dist-upgrade,
# so that it is the release as it stands today; UCHAINE_RACINE_NEUVE=1
# makes it anew. The mirror is $UCHAINE_MIROIR (deb.debian.org by default).
#
# Its mounts (/proc, /sys, /dev) are made in a mount namespace of its own:
# they end with the run, whatever happens to it, and nothing stays mounted.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 1 ] || { echo "usage: bash scripts/debian.sh RELEASE (bookworm, trixie, sid...)" >&2; exit 2; }
version=$1
[ "$(id -u)" -eq 0 ] || { echo "debian.sh: debootstrap and chroot need root" >&2; exit 1; }
bash scripts/deps.sh debootstrap git ca-certificates || exit 1
racines=${UCHAINE_RACINES:-/var/tmp/uchaine-racines}
racine=$racines/$version
miroir=${UCHAINE_MIROIR:-http://deb.debian.org/debian}
journal=$PWD/build/debian-$version.log
mkdir -p build "$racines"

# chroot_ COMMAND...: COMMAND in the root, with a clean environment and
# the kernel's file systems mounted for it alone.
chroot_() {
  unshare --mount --propagation private -- sh -c '
    r=$1; shift
    mount -t proc proc "$r/proc" && mount -t sysfs sysfs "$r/sys" && mount --rbind /dev "$r/dev" &&
      exec chroot "$r" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"' sh "$racine" "$@"
}

[ "${UCHAINE_RACINE_NEUVE:-0}" = 1 ] && rm -rf "$racine"
if [ ! -x "$racine/usr/bin/git" ]; then
  echo "-- a minimal $version root, made with debootstrap (a few minutes)"
  rm -rf "$racine.tmp"
  debootstrap --variant=minbase --include=git,ca-certificates "$version" "$racine.tmp" "$miroir" \
    >"$journal" 2>&1 || { tail -n 20 "$journal"; echo "debian.sh: debootstrap $version failed" >&2; exit 1; }
  mv "$racine.tmp" "$racine"
fi
# Unstable's Release file may be out of date on a mirror (apt: "Release file
# ... is expired"); apt is told not to hold that against it. The stable
# releases keep apt's check.
if [ "$version" = sid ] || [ "$version" = unstable ]; then
  echo 'Acquire::Check-Valid-Until "false";' >"$racine/etc/apt/apt.conf.d/99uchaine-valid-until"
fi
cp -L /etc/resolv.conf "$racine/etc/resolv.conf"
echo "-- $version brought up to date"
chroot_ sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get dist-upgrade -y -qq' \
  >"$journal" 2>&1 || { tail -n 20 "$journal"; echo "debian.sh: $version could not be updated" >&2; exit 1; }

# The checkout's committed work, cloned afresh.
rm -rf "$racine/root/uchaine"
git clone --quiet --no-hardlinks "$PWD" "$racine/root/uchaine"
echo "-- bash scripts/test.sh in the $version root; its whole output goes to $journal"
set +e
chroot_ bash -c 'cd /root/uchaine && bash scripts/test.sh' >"$journal" 2>&1
rc=$?
set -e
if [ "$rc" -eq 0 ]; then
  sed -n '/^== summary/,$p' "$journal"
else
  tail -n 60 "$journal"
  echo "debian.sh: the test command failed in $version (status $rc)" >&2
fi
exit "$rc"
