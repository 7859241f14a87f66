#!/usr/bin/env bash
# bash scripts/piuparts.sh [DIR]: piuparts on the packages libchaine1,
# libchaine-dev and uchaine that scripts/packages.sh left in DIR
# (dist/debian/ARCH by default), in a root it makes (debootstrap) of the
# Debian release they were built on (this machine's; on unstable, sid),
# from the mirror this machine's apt uses ($UCHAINE_MIRROR otherwise):
# - installed together, then purged: nothing left, nothing changed;
# - upgraded from the previous release's packages: the upload before
#   theirs in their changelog, where it was released (this clone has its
#   tag), built from the latest commit of this clone's history whose
#   debian/changelog has it latest, with that commit's own packaging
#   script, and reached as a local apt repository; those of the three it
#   had are installed from there, then the new ones over them; then
#   purged.
# Everything is in a folder of $TMPDIR (/tmp), removed at the end. Ends
# with piuparts' verdicts.
#
# Status 77 with one line saying why when it cannot run here: not root
# and no sudo that asks no password, no mount namespace (inside a chroot),
# no mirror or none that answers, packages of another architecture than
# this machine's. Where there is no previous release (the packages' is the
# first upload, or the one before was never tagged) or it cannot be had
# (no git history, a shallow clone without its commit, or it no longer
# builds here), the installation and purge are tested alone, then status
# 77 all the same, saying why the upgrade was not run.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
. "$source/scripts/common.sh"

dir=$(realpath -m "${1:-$source/dist/debian/$(dpkg --print-architecture)}")
packages_in_dir "$dir"
require_fresh_root "$source/scripts/piuparts.sh" "$dir"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/piuparts.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
bash "$source/scripts/deps.sh" piuparts debootstrap dpkg-dev apt-utils

# previous_release: the previous upload's packages, into $tmp/depot with their
# index, else no_upgrade says why there are none to upgrade from. The
# previous upload is the entry after the latest in the changelog the
# packages were built with (uchaine's changelog.Debian.gz); it was
# released when this clone has its upstream version's tag (vVERSION:
# debian/README.source), and it is built from the latest commit of HEAD's
# history whose debian/changelog has it latest and whose files, debian/
# aside, are the tag's, in a clone of that commit, with that commit's own
# packaging script.
no_upgrade=
previous_release() {
  local changelog current previous previous_upstream commit c v script output d built
  changelog=$(dpkg-deb --fsys-tarfile "${debs[2]}" | tar -xOf - ./usr/share/doc/uchaine/changelog.Debian.gz | gzip -dc) ||
    { no_upgrade="$(basename "${debs[2]}") holds no changelog.Debian.gz to tell the previous upload by"; return; }
  current=$(dpkg-parsechangelog -l - -S Version <<<"$changelog")
  previous=$(dpkg-parsechangelog -l - -S Version -o 1 -c 1 <<<"$changelog")
  [ -n "$previous" ] || { no_upgrade="$current is the first upload its changelog has: there is no earlier release to upgrade from"; return; }
  previous_upstream=${previous%-*}
  git -C "$source" rev-parse --git-dir >/dev/null 2>&1 || { no_upgrade="no git history here to build $previous from"; return; }
  git -C "$source" rev-parse -q --verify "refs/tags/v$previous_upstream^{commit}" >/dev/null ||
    { no_upgrade="$previous, the upload before $current, was never released: this clone has no tag v$previous_upstream"; return; }
  commit=
  for c in $(git -C "$source" rev-list --first-parent HEAD); do
    v=$(git -C "$source" show "$c:debian/changelog" 2>/dev/null | sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p')
    # (A commit of that version whose upstream files are not the tag's is
    # a snapshot after it.)
    if [ "$v" = "$previous" ] && git -C "$source" diff --quiet "v$previous_upstream" "$c" -- . ':(exclude)debian'; then commit=$c; break; fi
  done
  if [ -z "$commit" ]; then
    if [ "$(git -C "$source" rev-parse --is-shallow-repository)" = true ]; then
      no_upgrade="no commit of $previous in this shallow clone's history"
    else
      no_upgrade="no commit of this history has $previous as debian/changelog's latest entry and v$previous_upstream's files"
    fi
    return
  fi
  mkdir -p "$tmp/depot"
  git clone --quiet --no-hardlinks "$source" "$tmp/ancien" && git -C "$tmp/ancien" checkout --quiet --detach "$commit" ||
    { no_upgrade="commit ${commit:0:12} ($previous) could not be checked out"; return; }
  for script in scripts/packages.sh scripts/paquets.sh ""; do
    [ -z "$script" ] || [ -f "$tmp/ancien/$script" ] && break
  done
  [ -n "$script" ] || { no_upgrade="commit ${commit:0:12} ($previous) has no packaging script"; return; }
  if ! output=$(cd "$tmp/ancien" && bash "$script" 2>"$tmp/ancien.log"); then
    no_upgrade="$previous, commit ${commit:0:12}, does not build here with its $script: $(grep . "$tmp/ancien.log" | tail -n 1)"
    return
  fi
  # Its packages, not their debugging data, which piuparts does not test.
  grep '\.deb$' <<<"$output" | grep -v -e '-dbgsym_' | while read -r d; do cp "$d" "$tmp/depot/"; done
  ls "$tmp/depot"/*.deb >/dev/null 2>&1 || { no_upgrade="$previous's $script made no package"; return; }
  for d in "$tmp/depot"/*.deb; do
    built=$(dpkg-deb --field "$d" Version)
    [ "$built" = "$previous" ] ||
      { no_upgrade="commit ${commit:0:12}, whose changelog has $previous latest, built $built, not the release"; return; }
  done
  (cd "$tmp/depot" && dpkg-scanpackages --multiversion . >Packages 2>/dev/null && apt-ftparchive release . >Release) ||
    { no_upgrade="the repository of $previous could not be indexed"; return; }
  echo "-- the previous release, $previous: $(cd "$tmp/depot" && ls ./*.deb | sed 's|^\./||' | tr '\n' ' ')(commit ${commit:0:12}, its own $script)"
}
previous_release

options=(-d "$version" -m "$mirror" --tmpdir "$tmp" -l "$tmp/piuparts.log")
! skips_valid_until "$version" || options+=(--no-check-valid-until)
if [ -z "$no_upgrade" ]; then
  options+=(--bindmount "$tmp/depot" --extra-repo "deb [trusted=yes] file://$tmp/depot ./")
fi
what="install and purge, then the upgrade from the previous release"
[ -z "$no_upgrade" ] || what="install and purge (no upgrade: $no_upgrade)"
echo "-- piuparts in a fresh $version root (debootstrap, from $mirror): $what"
# In a mount namespace of its own, what piuparts mounts in its root ends
# with the run, whatever happens to it.
set +e
with_private_mounts env -i HOME=/root LANG=C.UTF-8 TERM=dumb TMPDIR="$tmp" \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  piuparts "${options[@]}" "${debs[@]}" >"$tmp/piuparts.out" 2>&1
rc=$?
set -e
verdicts=$(grep -E '(PASS|FAIL|SKIP): |Unpacking [a-z0-9.+-]+(:[a-z0-9]+)? \(.* over \(' "$tmp/piuparts.log" | sed -E "s/^[0-9]+m[0-9.]+s //; s/^ +//" || true)
if [ "$rc" -ne 0 ]; then
  # Its verdicts and errors with what they quote, not its debugging lines.
  awk '/^[0-9]+m[0-9.]+s [A-Z]+: / { cite = ($2 == "ERROR:"); if ($2 != "DEBUG:" && $2 != "DUMP:") print; next } cite' "$tmp/piuparts.out" |
    tail -n 60 >&2
  echo "piuparts.sh: piuparts failed (status $rc)" >&2
  exit 1
fi
printf '%s\n' "$verdicts"
grep -q 'PASS: Installation and purging test\.' <<<"$verdicts" ||
  { echo "piuparts.sh: piuparts did not say the installation and purge passed" >&2; exit 1; }
if [ -n "$no_upgrade" ]; then
  echo "piuparts.sh: install and purge passed; the upgrade test not run: $no_upgrade"
  exit 77
fi
grep -q 'PASS: Installation, upgrade and purging tests\.' <<<"$verdicts" ||
  { echo "piuparts.sh: piuparts did not test the upgrade from the previous release" >&2; exit 1; }
# Each package of the previous release was there, and the new one unpacked over it.
for d in "$tmp/depot"/*.deb; do
  package=$(dpkg-deb --field "$d" Package) old_version=$(dpkg-deb --field "$d" Version)
  grep -q -E "^Unpacking $package(:[a-z0-9]+)? \(.*\) over \($old_version\)" <<<"$verdicts" ||
    { echo "piuparts.sh: $package was not upgraded from $old_version" >&2; exit 1; }
done
