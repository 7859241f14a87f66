#!/usr/bin/env bash
# bash scripts/debian-package.sh RELEASE [ARCH]: the source package built as
# Debian's build daemons build it, in a clean root of RELEASE (bookworm,
# trixie, sid...) that holds only what a build needs and the package's own
# Build-Depends, so that one missing from debian/control fails the build.
# What this checkout has committed (git archive HEAD: a release at its
# tag, else a snapshot, as scripts/packages.sh says) and its upstream
# tarball make the source package (dpkg-source -b, in the root); apt-get
# build-dep installs what its .dsc asks; the .dsc is unpacked afresh
# (dpkg-source -x) and dpkg-buildpackage builds it, as a user, not root.
# With ARCH, a Debian architecture other than this machine's (i386, s390x,
# arm64...), it is cross-built for it: crossbuild-essential-ARCH, and the
# profiles cross and nocheck (the library's tests are not built).
# The results (.dsc, tarballs, .deb, .changes, .buildinfo) and the whole
# build's log, build.log, land in dist/debian/RELEASE/ARCH/ (ARCH this
# machine's when not given), emptied first; dist/ is git-ignored.
#
# The root is made with debootstrap (the buildd variant: build-essential
# and no more) under $UCHAINE_ROOTS/RELEASE-buildd (/var/tmp/uchaine-racines
# by default, beside scripts/debian.sh's roots), brought up to date on each
# run (a kept root that cannot be is made anew: ready_root) and kept
# clean: each build runs in a copy of it, removed after, so that no build
# sees what an earlier one installed. UCHAINE_FRESH_ROOT=1 makes it anew.
# A step that fails says which it was and where its log is. The mirror
# is $UCHAINE_MIRROR, else this machine's apt's.
# Run it as root, or as a user with sudo.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 1 ] || [ $# -eq 2 ] ||
  { echo "usage: bash scripts/debian-package.sh RELEASE [ARCH] (bookworm, trixie, sid...; i386, s390x, arm64...)" >&2; exit 2; }
version=$1 arch=${2:-}
. scripts/common.sh
[ -z "$arch" ] || require_foreign_arch "$arch" "bash scripts/debian-package.sh $version"
rerun_as_root UCHAINE_ROOTS,UCHAINE_FRESH_ROOT,UCHAINE_MIRROR "$@"
require_mount_namespace
git rev-parse --verify -q HEAD:debian/control >/dev/null ||
  { echo "debian-package.sh: HEAD has no debian/control: no source package to build" >&2; exit 1; }
bash scripts/deps.sh debootstrap dpkg-dev xz-utils || exit 1
mirror=${UCHAINE_MIRROR:-$(apt_mirror)} ||
  { echo "debian-package.sh: no Debian source found in this machine's apt sources: name a mirror in UCHAINE_MIRROR" >&2; exit 1; }

roots=${UCHAINE_ROOTS:-/var/tmp/uchaine-racines}
base=$roots/$version-buildd
host_arch=$(dpkg --print-architecture)
target_arch=${arch:-$host_arch}
out_dir=$PWD/dist/debian/$version/$target_arch
log=$out_dir/build.log
mkdir -p "$roots" "$out_dir"
find "$out_dir" -mindepth 1 -delete
# Each run's own copy of the root: two at once (from two clones, say)
# never share one.
root=$(mktemp -d "$roots/$version-buildd-$target_arch.XXXXXX")
chmod 755 "$root" # the root's /, which mktemp made 0700
trap 'rm -rf "$root"; give_back_to_user dist' EXIT

# One run at a time makes or updates the clean root of a release; another
# (the same release for another architecture) waits for it, then copies it.
exec 9>"$base.lock"
flock 9
# passwd named: Debian 13's debootstrap leaves it out of the buildd
# variant, and the build's user is made with its useradd.
ready_root "$version" "$base" "$log" "" passwd debootstrap_root buildd passwd "$version" "$base" "$mirror" "$log"
echo "-- a copy of the clean $version root for this build"
(cd "$base" && tar --numeric-owner -cf - .) | tar -C "$root" --numeric-owner -xpf - ||
  { echo "debian-package.sh: the clean $version root $base could not be copied to $root" >&2; exit 1; }
flock -u 9

# The source: what HEAD has committed, a release or a snapshot, and its
# upstream tarball, made here as packages.sh makes them (the project
# publishes none).
mkdir -p "$root/build"
package_source "$root/build" HEAD
source=uchaine
dsc=${source}_${debian_version#*:}.dsc
tree_dir=$(basename "$source_tree")

as_builder() { in_root "$root" runuser -u constructeur -- env HOME=/build "$@"; }

# Cross: the nocheck profile drops the tests' Build-Depends, and the
# option of the same name, which Debian's profile says goes with it, the
# tests themselves.
apt_cross="" dpkg_cross="" env_cross=""
if [ -n "$arch" ]; then
  apt_cross="-a $arch -P cross,nocheck"
  dpkg_cross="-a$arch -Pcross,nocheck"
  env_cross="DEB_BUILD_OPTIONS=nocheck"
fi
step() { # step WHAT COMMAND...: COMMAND's output in the log, WHAT if it fails
  local what=$1
  shift
  echo "-- $what" >>"$log"
  "$@" >>"$log" 2>&1 || {
    # CMake's own words first: dh_auto_configure's dump of the cache
    # would bury them.
    grep -m 1 -A 4 '^CMake Error' "$log" || true
    tail -n 12 "$log"
    echo "debian-package.sh: $what failed in $version${arch:+ for $arch} (the whole log: $log)" >&2
    exit 1
  }
}
# The build runs as a user of the root's own, as on Debian's build daemons:
# a step that needs root fails there too.
step "a user of the root's own for the build (useradd)" in_root "$root" sh -c \
  'useradd --system --home-dir /build --no-create-home constructeur && chown -R constructeur: /build'
echo "-- $source $debian_version${arch:+ for $arch} built in the clean $version root (HEAD $(git rev-parse --short HEAD)); its log goes to $log"
[ -z "$(git status --porcelain --untracked-files=no)" ] || echo "-- (the tree's uncommitted changes are not in it: HEAD alone is built)"
step "dpkg-source -b" as_builder sh -c "cd /build && dpkg-source -b $tree_dir && rm -rf $tree_dir"
# Cross, what a build of ARCH takes for granted, as sbuild installs it:
# the cross compilers, and ARCH's C and C++ libraries (crossbuild-essential
# brings only the compilers' own copies, which dpkg-shlibdeps does not read).
if [ -n "$arch" ]; then
  step "adding $arch, crossbuild-essential-$arch and $arch's libc-dev and libstdc++-dev" in_root "$root" sh -c \
    "dpkg --add-architecture $arch && apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get satisfy -y -qq --no-install-recommends 'crossbuild-essential-$arch, libc-dev:$arch, libstdc++-dev:$arch'"
fi
step "apt-get build-dep ./$dsc" in_root "$root" sh -c \
  "cd /build && DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq --no-install-recommends $apt_cross ./$dsc"
step "dpkg-source -x $dsc" as_builder sh -c "cd /build && dpkg-source -x $dsc"
step "dpkg-buildpackage -us -uc${dpkg_cross:+ $dpkg_cross}" as_builder sh -c \
  "cd /build/$tree_dir && $env_cross dpkg-buildpackage -us -uc $dpkg_cross"

find "$root/build" -maxdepth 1 -type f \( -name '*.dsc' -o -name '*.tar.*' -o -name '*.deb' -o -name '*.ddeb' \
  -o -name '*.changes' -o -name '*.buildinfo' \) -exec cp -t "$out_dir" {} +
grep -E '^[0-9]+% tests passed' "$log" || echo "(no test count in the log)"
tail -n 1 "$log"
echo "-- in $out_dir:"
ls "$out_dir"
