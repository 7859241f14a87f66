#!/usr/bin/env bash
# bash scripts/packages.sh [DIR [ARCH]]: the source package of uchaine and
# its Debian packages (uchaine, libchaine1, libchaine-dev and their
# -dbgsym), built by dpkg-buildpackage -us -uc from debian/, into DIR
# (dist/debian/ARCH by default): the .deb files, the .dsc with its upstream
# tarball and debian.tar.xz, the .changes, the .buildinfo, and build.log.
# It takes a git clone, and builds what its tree is (scripts/common.sh,
# tree_version; debian/README.source): at a release's tag (v1.1.0),
# the release, its upstream tarball made from the tag alone; elsewhere, a
# snapshot whose version and tarball name carry the commit (and a hash of
# any uncommitted edits), never the release's. The source tree is made in
# DIR/uchaine-VERSION (the files git tracks: no build folder), the
# upstream tarball beside it; the tree is removed after a build that
# succeeds.
# With ARCH, a Debian architecture other than this machine's, they are
# cross-built for it (-a ARCH, profiles cross and nocheck: the unit tests
# cannot run here), in a system that has that architecture's C library
# too (scripts/debian.sh RELEASE ARCH makes one).
# The maintainer of a real upload: DEBFULLNAME and DEBEMAIL, both, else
# UCHAINE_MAINTAINER ('Name <address>'); written into the copy's
# debian/control and its latest changelog entry. Without them, the
# placeholder of debian/control stays.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
umask 022 # the modes of the copy, and of the folders and files packed
native=$(dpkg --print-architecture)
arch=${2:-$native}
out=$(realpath -m "${1:-dist/debian/$arch}")
options=()
# build-essential: dpkg-buildpackage asks for it (build-essential:native
# when cross-building too), beyond debian/control's Build-Depends.
deps=(build-essential g++ make cmake dpkg-dev debhelper file xz-utils)
if [ "$arch" != "$native" ]; then
  require_project_arch "$arch"
  options=(-a"$arch" -Pcross,nocheck)
  deps+=("g++-$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)")
elif [[ " ${DEB_BUILD_OPTIONS:-} ${DEB_BUILD_PROFILES:-} " != *" nocheck "* ]]; then
  # This machine's own: a system of cross builds may have another's alone.
  deps+=("libgtest-dev:$native")
fi
bash scripts/deps.sh "${deps[@]}"

# The maintainer, checked before anything is built: one line, a name and
# an address between angle brackets.
maintainer=
if [ -n "${DEBFULLNAME:-}" ] || [ -n "${DEBEMAIL:-}" ]; then
  [ -n "${DEBFULLNAME:-}" ] && [ -n "${DEBEMAIL:-}" ] ||
    { echo "packages.sh: DEBFULLNAME and DEBEMAIL go together (the maintainer's name and address); one alone is set" >&2; exit 2; }
  maintainer="$DEBFULLNAME <$DEBEMAIL>"
elif [ -n "${UCHAINE_MAINTAINER:-}" ]; then
  maintainer=$UCHAINE_MAINTAINER
fi
if [ -n "$maintainer" ] && ! grep -q -x -E '[^<>,@[:cntrl:]]*[^<>,@[:space:][:cntrl:]] <[^<>@[:space:][:cntrl:]]+@[^<>@[:space:][:cntrl:]]+\.[^<>@[:space:][:cntrl:]]+>' <<<"$maintainer"; then
  echo "packages.sh: the maintainer is not of the form 'Name <address@domain>': $maintainer" >&2
  exit 2
fi

mkdir -p "$out"
rm -rf "$out"/uchaine-* "$out"/*.deb "$out"/*.dsc "$out"/*.changes "$out"/*.buildinfo "$out"/*.tar.xz
package_source "$out"
tree=$source_tree
echo "-- uchaine $debian_version: $([ -n "$release_commit" ] && echo "the release $tag_name" || echo "$snapshot_note")"
if [ -n "$maintainer" ]; then
  # (ENVIRON rather than -v, which would read backslashes in the name.)
  M=$maintainer awk '/^Maintainer: / { $0 = "Maintainer: " ENVIRON["M"] } { print }' \
    "$tree/debian/control" >"$tree/debian/control.new"
  M=$maintainer awk '!replaced && /^ -- .*  / { $0 = " -- " ENVIRON["M"] substr($0, index($0, ">  ") + 1); replaced = 1 } { print }' \
    "$tree/debian/changelog" >"$tree/debian/changelog.new"
  mv "$tree/debian/control.new" "$tree/debian/control"
  mv "$tree/debian/changelog.new" "$tree/debian/changelog"
fi

log=$out/build.log
(cd "$tree" && dpkg-buildpackage -us -uc "${options[@]}") >"$log" 2>&1 ||
  { tail -n 60 "$log" >&2; echo "packages.sh: the packages could not be built; the log is $log" >&2; exit 1; }
rm -rf "$tree"
ls "$out"/*.deb "$out"/*.dsc "$out"/*.changes
