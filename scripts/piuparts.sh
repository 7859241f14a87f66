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

dossier=$(realpath -m "${1:-$source/dist/debian/$(dpkg --print-architecture)}")
paquets_du_dossier "$dossier"
racine_possible "$source/scripts/piuparts.sh" "$dossier"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/piuparts.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
bash "$source/scripts/deps.sh" piuparts debootstrap dpkg-dev apt-utils

# precedente: the previous upload's packages, into $tmp/depot with their
# index, else sans_ancienne says why there are none to upgrade from. The
# previous upload is the entry after the latest in the changelog the
# packages were built with (uchaine's changelog.Debian.gz); it was
# released when this clone has its upstream version's tag (vVERSION:
# debian/README.source), and it is built from the latest commit of HEAD's
# history whose debian/changelog has it latest and whose files, debian/
# aside, are the tag's, in a clone of that commit, with that commit's own
# packaging script.
sans_ancienne=
precedente() {
  local changelog actuelle avant amont commit c v script sortie d construite
  changelog=$(dpkg-deb --fsys-tarfile "${debs[2]}" | tar -xOf - ./usr/share/doc/uchaine/changelog.Debian.gz | gzip -dc) ||
    { sans_ancienne="$(basename "${debs[2]}") holds no changelog.Debian.gz to tell the previous upload by"; return; }
  actuelle=$(dpkg-parsechangelog -l - -S Version <<<"$changelog")
  avant=$(dpkg-parsechangelog -l - -S Version -o 1 -c 1 <<<"$changelog")
  [ -n "$avant" ] || { sans_ancienne="$actuelle is the first upload its changelog has: there is no earlier release to upgrade from"; return; }
  amont=${avant%-*}
  git -C "$source" rev-parse --git-dir >/dev/null 2>&1 || { sans_ancienne="no git history here to build $avant from"; return; }
  git -C "$source" rev-parse -q --verify "refs/tags/v$amont^{commit}" >/dev/null ||
    { sans_ancienne="$avant, the upload before $actuelle, was never released: this clone has no tag v$amont"; return; }
  commit=
  for c in $(git -C "$source" rev-list --first-parent HEAD); do
    v=$(git -C "$source" show "$c:debian/changelog" 2>/dev/null | sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p')
    # (A commit of that version whose upstream files are not the tag's is
    # a snapshot after it.)
    if [ "$v" = "$avant" ] && git -C "$source" diff --quiet "v$amont" "$c" -- . ':(exclude)debian'; then commit=$c; break; fi
  done
  if [ -z "$commit" ]; then
    if [ "$(git -C "$source" rev-parse --is-shallow-repository)" = true ]; then
      sans_ancienne="no commit of $avant in this shallow clone's history"
    else
      sans_ancienne="no commit of this history has $avant as debian/changelog's latest entry and v$amont's files"
    fi
    return
  fi
  mkdir -p "$tmp/depot"
  git clone --quiet --no-hardlinks "$source" "$tmp/ancien" && git -C "$tmp/ancien" checkout --quiet --detach "$commit" ||
    { sans_ancienne="commit ${commit:0:12} ($avant) could not be checked out"; return; }
  for script in scripts/packages.sh scripts/paquets.sh ""; do
    [ -z "$script" ] || [ -f "$tmp/ancien/$script" ] && break
  done
  [ -n "$script" ] || { sans_ancienne="commit ${commit:0:12} ($avant) has no packaging script"; return; }
  if ! sortie=$(cd "$tmp/ancien" && bash "$script" 2>"$tmp/ancien.log"); then
    sans_ancienne="$avant, commit ${commit:0:12}, does not build here with its $script: $(grep . "$tmp/ancien.log" | tail -n 1)"
    return
  fi
  # Its packages, not their debugging data, which piuparts does not test.
  grep '\.deb$' <<<"$sortie" | grep -v -e '-dbgsym_' | while read -r d; do cp "$d" "$tmp/depot/"; done
  ls "$tmp/depot"/*.deb >/dev/null 2>&1 || { sans_ancienne="$avant's $script made no package"; return; }
  for d in "$tmp/depot"/*.deb; do
    construite=$(dpkg-deb --field "$d" Version)
    [ "$construite" = "$avant" ] ||
      { sans_ancienne="commit ${commit:0:12}, whose changelog has $avant latest, built $construite, not the release"; return; }
  done
  (cd "$tmp/depot" && dpkg-scanpackages --multiversion . >Packages 2>/dev/null && apt-ftparchive release . >Release) ||
    { sans_ancienne="the repository of $avant could not be indexed"; return; }
  echo "-- the previous release, $avant: $(cd "$tmp/depot" && ls ./*.deb | sed 's|^\./||' | tr '\n' ' ')(commit ${commit:0:12}, its own $script)"
}
precedente

options=(-d "$version" -m "$miroir" --tmpdir "$tmp" -l "$tmp/piuparts.log")
! sans_validite "$version" || options+=(--no-check-valid-until)
if [ -z "$sans_ancienne" ]; then
  options+=(--bindmount "$tmp/depot" --extra-repo "deb [trusted=yes] file://$tmp/depot ./")
fi
quoi="install and purge, then the upgrade from the previous release"
[ -z "$sans_ancienne" ] || quoi="install and purge (no upgrade: $sans_ancienne)"
echo "-- piuparts in a fresh $version root (debootstrap, from $miroir): $quoi"
# In a mount namespace of its own, what piuparts mounts in its root ends
# with the run, whatever happens to it.
set +e
montages_a_part env -i HOME=/root LANG=C.UTF-8 TERM=dumb TMPDIR="$tmp" \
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
if [ -n "$sans_ancienne" ]; then
  echo "piuparts.sh: install and purge passed; the upgrade test not run: $sans_ancienne"
  exit 77
fi
grep -q 'PASS: Installation, upgrade and purging tests\.' <<<"$verdicts" ||
  { echo "piuparts.sh: piuparts did not test the upgrade from the previous release" >&2; exit 1; }
# Each package of the previous release was there, and the new one unpacked over it.
for d in "$tmp/depot"/*.deb; do
  paquet=$(dpkg-deb --field "$d" Package) ancienne=$(dpkg-deb --field "$d" Version)
  grep -q -E "^Unpacking $paquet(:[a-z0-9]+)? \(.*\) over \($ancienne\)" <<<"$verdicts" ||
    { echo "piuparts.sh: $paquet was not upgraded from $ancienne" >&2; exit 1; }
done
