#!/usr/bin/env bash
# Releases and snapshots (package_source in scripts/common.sh;
# debian/README.source), in throwaway clones of the sources made here,
# whether or not the sources' HEAD is tagged: the tag is made in the
# clones alone.
# - At the tag, from two clones (another path, umask and checkout time,
#   and an untracked build folder in one): the release's version and
#   tarball name, the same bytes, what git holds at the tag less debian/,
#   every file of the tag's commit's time, owner 0.
# - A later commit of debian/ alone with a changelog entry (a new Debian
#   revision): the same tarball, the new revision; without one, a
#   snapshot.
# - An untagged commit, uncommitted edits (the same edit in two clones
#   giving the same version), no tag at all: a snapshot version carrying
#   the commit, after the changelog's own, its changelog entry saying so,
#   never the release's tarball name.
# - Outside a clone: status 2, one line.
# And NEWS, the upstream history, has the changelog's version first.
set -euo pipefail
src=$1
bash "$src/scripts/deps.sh" git dpkg-dev xz-utils
. "$src/scripts/common.sh"
script_name=packages_releases
faults=0
fault() { echo "packages_releases: $*" >&2; faults=1; }
git_identity=(-c user.name='uchaine tests' -c user.email=tests@users.noreply.invalid)

upstream=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
upstream=${upstream%-*}
tag=v$upstream
news=$(grep -m 1 -E '^uchaine [0-9]' "$src/NEWS" || true)
[[ $news == "uchaine $upstream ("* ]] || fault "NEWS's latest entry is \"$news\", not uchaine $upstream"

# package_clone CLONE DEST [HEAD]: package_source run at the top of CLONE into
# DEST (made anew); its variables set here.
package_clone() {
  rm -rf "$2" && mkdir -p "$2"
  cd "$1"
  package_source "$2" ${3:-}
  cd - >/dev/null
}

# snapshot CASE DEST PATTERN WHAT: the last package_source made a
# snapshot whose version matches PATTERN, and not the release's tarball;
# its changelog's latest entry has that version and says WHAT.
snapshot() {
  local case_name=$1 dest=$2 pattern=$3 what=$4 entry
  [[ $upstream_version =~ ^$pattern$ ]] || fault "$case_name: version $upstream_version, not of the form $pattern"
  [ -z "$release_commit" ] || fault "$case_name: taken for the release"
  [ ! -e "$dest/uchaine_$upstream.orig.tar.xz" ] || fault "$case_name: a tarball under the release's name"
  [ -f "$dest/uchaine_$upstream_version.orig.tar.xz" ] || fault "$case_name: no uchaine_$upstream_version.orig.tar.xz"
  [ "$(dpkg-parsechangelog -l "$source_tree/debian/changelog" -S Version)" = "$debian_version" ] ||
    fault "$case_name: its changelog's latest entry is not of its version $debian_version"
  entry=$(dpkg-parsechangelog -l "$source_tree/debian/changelog" -S Changes | tr -s ' \n' ' ')
  [[ $entry == *"Snapshot, not a release: commit $(git -C "$5" rev-parse HEAD)$what"* ]] ||
    fault "$case_name: its changelog entry does not say it is a snapshot of its commit, $what: $entry"
}
hex() { git -C "$1" rev-parse HEAD | cut -c1-7; }
day_of() { TZ=UTC git -C "$1" log -1 --format=%cd --date=format-local:%Y%m%d; }
up=${upstream//./\\.}

rm -rf clones sorties && mkdir -p clones sorties
git clone --quiet --no-hardlinks "$src" clones/a
git -C clones/a tag -d "$tag" >/dev/null 2>&1 || true
git -C clones/a "${git_identity[@]}" tag -a "$tag" -m "uchaine $upstream"
tag_time=$(git -C clones/a log -1 --format=%ct "$tag")
# A build folder inside the source, as cmake -S . -B b makes it.
mkdir -p clones/a/b/CMakeFiles && echo 'ELF' >clones/a/b/CMakeFiles/uchaine.o
(umask 077 && git clone --quiet --no-hardlinks clones/a clones/b-at-another-path)
touch -d '2001-02-03 04:05:06' clones/b-at-another-path/README.md

# The release, from both clones.
for c in a b-at-another-path; do
  package_clone "clones/$c" "$PWD/sorties/$c"
  [ "$upstream_version" = "$upstream" ] && [ -n "$release_commit" ] ||
    fault "$c, at the tag $tag: version $upstream_version, not the release $upstream"
  [ -f "sorties/$c/uchaine_$upstream.orig.tar.xz" ] || fault "$c, at the tag: no uchaine_$upstream.orig.tar.xz"
done
orig=sorties/a/uchaine_$upstream.orig.tar.xz
if [ -f "$orig" ]; then
  cmp -s "$orig" "sorties/b-at-another-path/uchaine_$upstream.orig.tar.xz" ||
    fault "the release's tarball is not the same bytes from two clones"
  echo "release $upstream from two clones: sha256 $(sha256sum <"$orig" | cut -d ' ' -f 1)"
  rm -rf tag-archive orig-unpacked && mkdir -p tag-archive orig-unpacked
  git -C clones/a archive "$tag" -- . ':(exclude)debian' | tar -C tag-archive -xf -
  tar -C orig-unpacked -xJf "$orig"
  diff -r tag-archive "orig-unpacked/uchaine-$upstream" >diff.log 2>&1 ||
    { head -n 20 diff.log >&2; fault "the release's tarball is not what git holds at $tag, less debian/ (above)"; }
  others=$(TZ=UTC tar --full-time -tvJf "$orig" | awk -v t="$(TZ=UTC date -d "@$tag_time" '+%F %T')" \
    '$2 != "0/0" || $4 " " $5 != t' | head -n 3)
  [ -z "$others" ] || fault "files of the release's tarball not owned by 0/0 or not of the tag's commit's time: $others"
fi

# A change of debian/ after the tag, without a changelog entry of its own:
# not what was released.
echo '# A later comment.' >>clones/a/debian/rules
git -C clones/a "${git_identity[@]}" commit --quiet -a -m 'debian/ changed, no new revision'
package_clone clones/a "$PWD/sorties/debian-only"
snapshot "debian/ changed after the tag, no new entry" sorties/debian-only "$up\+git$(day_of clones/a)\.$(hex clones/a)" \
  ", 1 commit(s) after the tag $tag." clones/a

# A new Debian revision, committed after the tag: the same tarball.
f=clones/a/debian/changelog
{
  printf 'uchaine (%s-99) unstable; urgency=medium\n\n  * A later Debian revision.\n\n' "$upstream"
  printf ' -- uchaine tests <tests@users.noreply.invalid>  Mon, 04 Jan 2027 00:00:00 +0000\n\n'
  cat "$f"
} >"$f.new" && mv "$f.new" "$f"
git -C clones/a "${git_identity[@]}" commit --quiet -a -m 'A later Debian revision'
package_clone clones/a "$PWD/sorties/revision"
[ "$debian_version" = "$upstream-99" ] || fault "a Debian revision after the tag: version $debian_version, not $upstream-99"
cmp -s "$orig" "sorties/revision/uchaine_$upstream.orig.tar.xz" ||
  fault "a Debian revision after the tag does not make the release's tarball"


# An untagged commit of the upstream files.
echo 'A line after the release.' >>clones/a/README.md
git -C clones/a "${git_identity[@]}" commit --quiet -a -m 'After the release'
package_clone clones/a "$PWD/sorties/after"
snapshot "a commit after the tag" sorties/after "$up\+git$(day_of clones/a)\.$(hex clones/a)" \
  ", 3 commit(s) after the tag $tag." clones/a
[ "$debian_version" = "$upstream_version-1" ] || fault "a commit after the tag: Debian version $debian_version"
[ "$(dpkg-parsechangelog -l "$source_tree/debian/changelog" -S Version -o 1 -c 1)" = "$upstream-99" ] ||
  fault "a commit after the tag: its changelog has not the release's entry next"
# The same, as HEAD has it, for debian-package.sh.
package_clone clones/a "$PWD/sorties/after-head" HEAD
[ -f "sorties/after-head/uchaine_$upstream+git$(day_of clones/a).$(hex clones/a).orig.tar.xz" ] ||
  fault "a commit after the tag, HEAD alone: not its snapshot's tarball"

# Uncommitted edits on the tag, the same in two clones; a file only added
# to the index counts too, and a build folder does not.
for c in c1 c2; do
  git clone --quiet --no-hardlinks clones/b-at-another-path "clones/$c"
  echo 'An edit.' >>"clones/$c/chaine.h"
  echo 'new' >"clones/$c/added.txt" && git -C "clones/$c" add added.txt
  mkdir -p "clones/$c/build2" && echo x >"clones/$c/build2/junk"
  package_clone "clones/$c" "$PWD/sorties/edits-$c"
  snapshot "edits on the tag ($c)" "sorties/edits-$c" "$up\+git$(day_of clones/$c)\.$(hex clones/$c)\.edited[0-9a-f]{7}" \
    ", 0 commit(s) after the tag $tag; with uncommitted edits." "clones/$c"
  eval "version_$c=\$upstream_version"
  t=sorties/edits-$c/uchaine_$upstream_version.orig.tar.xz
  listing=$(tar -tJf "$t" 2>/dev/null || true)
  [ "$(tar -xJOf "$t" "uchaine-$upstream_version/chaine.h" 2>/dev/null | tail -n 1)" = 'An edit.' ] ||
    fault "edits on the tag ($c): the tarball has not the edited chaine.h"
  grep -q -x "uchaine-$upstream_version/added.txt" <<<"$listing" ||
    fault "edits on the tag ($c): the tarball has not the file added to the index"
  ! grep -q "/build2/" <<<"$listing" || fault "edits on the tag ($c): an untracked build folder packed"
done
# shellcheck disable=SC2154 # set by eval above
[ "$version_c1" = "$version_c2" ] || fault "the same edits in two clones: versions $version_c1 and $version_c2"
# The edits, without them: HEAD, which is the tag.
package_clone clones/c1 "$PWD/sorties/edits-head" HEAD
[ -n "$release_commit" ] && cmp -s "$orig" "sorties/edits-head/uchaine_$upstream.orig.tar.xz" ||
  fault "edits on the tag, HEAD alone: not the release's tarball"

# No tag: a snapshot, its entry above the release's, which was never
# made.
git clone --quiet --no-hardlinks "$src" clones/d
git -C clones/d tag -d "$tag" >/dev/null 2>&1 || true
package_clone clones/d "$PWD/sorties/untagged"
snapshot "no tag" sorties/untagged "$up\+git$(day_of clones/d)\.$(hex clones/d)" \
  "; there is no tag $tag: $upstream is not released yet." clones/d
[ "$(dpkg-parsechangelog -l "$source_tree/debian/changelog" -S Version -o 1 -c 1)" = \
  "$(dpkg-parsechangelog -l clones/d/debian/changelog -S Version)" ] ||
  fault "no tag: the snapshot's changelog has not the tree's latest entry next"
dpkg --compare-versions "$debian_version" gt "$(dpkg-parsechangelog -l clones/d/debian/changelog -S Version)" ||
  fault "no tag: $debian_version does not come after the changelog's latest entry"

# Outside a clone.
rm -rf hors && mkdir -p hors/debian && cp "$src/debian/changelog" hors/debian/
rc=0
(cd hors && package_source "$PWD/../sorties/hors") >/dev/null 2>hors.err || rc=$?
[ "$rc" -eq 2 ] && [ "$(wc -l <hors.err)" -eq 1 ] ||
  fault "outside a clone: status $rc and $(wc -l <hors.err) line(s) on stderr, not 2 and one: $(head -n 2 hors.err)"
[ "$faults" -eq 0 ] || exit 1
