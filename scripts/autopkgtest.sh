#!/usr/bin/env bash
# bash scripts/autopkgtest.sh [DIR]: the tests of debian/tests/control run
# by autopkgtest on the source package and the packages that
# scripts/packages.sh left in DIR (dist/debian/ARCH by default): the .dsc
# (with the files it lists) and the .deb files, in a fresh root of the
# Debian release they were built on (this machine's; on unstable, sid),
# made by debootstrap (minbase) from the mirror this machine's apt uses
# ($UCHAINE_MIRROR otherwise), which autopkgtest enters with its chroot
# server. Only the tests' own Depends are installed there, so a missing
# one fails. The root and autopkgtest's results are in a folder of
# $TMPDIR (/tmp), removed at the end. Ends with autopkgtest's summary.
#
# Status 77 with one line saying why when it cannot run here: not root
# and no sudo that asks no password, no mount namespace (inside a chroot),
# no mirror or none that answers, packages of another architecture than
# this machine's.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
. "$source/scripts/common.sh"

dir=$(realpath -m "${1:-$source/dist/debian/$(dpkg --print-architecture)}")
packages_in_dir "$dir"
dscs=()
for f in "$dir"/*.dsc; do [ ! -f "$f" ] || dscs+=("$f"); done
[ ${#dscs[@]} -eq 1 ] ||
  { echo "autopkgtest.sh: $dir holds ${#dscs[@]} .dsc, not one" >&2; exit 1; }
require_fresh_root "$source/scripts/autopkgtest.sh" "$dir"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/autopkgtest.XXXXXX")
# The root's log beside the folder, kept when the run fails, as the
# message of the step that failed names it.
root_log=$tmp.root.log
cleanup() { rm -rf "$tmp"; [ "$1" -ne 0 ] || rm -f "$root_log"; }
trap 'cleanup $?' EXIT
bash "$source/scripts/deps.sh" debootstrap autopkgtest

# The root, and on this side what autopkgtest keeps: its own temporary
# files ($TMPDIR, which its chroot server hands down to the root too, so
# the same path is made there) and its results.
root=$tmp/racine
mkdir -p "$tmp/tmp" "$tmp/sources"
# Made as the other scripts make theirs (common.sh), and its apt asked to
# try a download three times.
make_root() {
  debootstrap_root minbase "" "$version" "$root" "$mirror" "$root_log"
  echo 'Acquire::Retries "3";' >"$root/etc/apt/apt.conf.d/99uchaine-retries"
}
ready_root "$version" "$root" "$root_log" "" "" make_root
mkdir -p "$root$tmp/tmp"

# The .dsc and every file it lists, as they are, beside the .deb files.
cp "${dscs[0]}" "$tmp/sources/"
awk '/^Files:/ { f = 1; next } /^[^ ]/ { f = 0 } f && NF == 3 { print $3 }' "${dscs[0]}" | while read -r file; do
  cp "$dir/$file" "$tmp/sources/" || { echo "autopkgtest.sh: $file, which $(basename "${dscs[0]}") lists, is not in $dir" >&2; exit 1; }
done
dsc=$tmp/sources/$(basename "${dscs[0]}")

echo "-- autopkgtest of $(basename "$dsc") and ${#debs[@]} packages in it (its log: $tmp/autopkgtest.log while it runs)"
# In a mount namespace of its own, the root's mounts end with the run,
# whatever happens to it. A clean environment: the root has none of this
# machine's folders but the one made for TMPDIR.
set +e
with_root_mounts "$root" env -i HOME=/root LANG=C.UTF-8 TERM=dumb TMPDIR="$tmp/tmp" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  autopkgtest --apt-upgrade --output-dir "$tmp/resultats" "$dsc" "${debs[@]}" -- chroot "$root" \
  >"$tmp/autopkgtest.log" 2>&1
rc=$?
set -e
if [ "$rc" -ne 0 ]; then
  tail -n 60 "$tmp/autopkgtest.log" >&2
  echo "autopkgtest.sh: autopkgtest failed (status $rc)" >&2
  exit 1
fi
# Status 0: every test ran and passed (none skipped); its summary says so.
[ -s "$tmp/resultats/summary" ] || { echo "autopkgtest.sh: autopkgtest wrote no summary" >&2; exit 1; }
for out in "$tmp/resultats"/*-stdout; do
  [ -s "$out" ] && sed "s/^/  $(basename "$out" -stdout): /" "$out"
done
cat "$tmp/resultats/summary"
