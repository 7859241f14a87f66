#!/usr/bin/env bash
# The same source gives the same packages, byte for byte: reprotest builds
# a clone of the sources, their uncommitted edits copied in (so that it is
# the same release or snapshot as the sources: scripts/packages.sh takes
# a clone), twice more (without the unit tests, which change nothing in
# the packages), the second time in another folder, at another time
# (faketime), with another umask, locale, time zone, HOME, PATH, number
# of processors, address-space randomisation and environment, and
# compares what each made with diffoscope; then its first build's
# packages are compared with packages_built's, made with the tests.
# Left out: another user and group (that takes a second account), file
# ordering (disorderfs, a FUSE mount), the kernel's name (setarch) and the
# host and domain names (a namespace of their own).
. "$(dirname "$0")/common.sh"
rm -rf arbre resultats
git clone --quiet --no-hardlinks "$src" arbre
# The tracked files as the sources have them, edits included, and those
# only added to their index added to the clone's; those deleted, deleted.
(cd "$src" && git ls-files -z --cached | while IFS= read -r -d '' f; do
  [ ! -e "$f" ] && [ ! -L "$f" ] || printf '%s\0' "$f"
done | tar --null --no-recursion -T - -cf -) | tar -C arbre -xf -
(cd "$src" && git ls-files -z --deleted) | (cd arbre && xargs -0 -r rm -f --)
(cd "$src" && git diff --cached --name-only -z --diff-filter=A HEAD) | (cd arbre && xargs -0 -r git add --)
variations=+all,-user_group,-fileordering,-kernel,-domain_host
bash "$src/scripts/deps.sh" reprotest faketime
diff=()
command -v diffoscope >/dev/null || diff=(--no-diffoscope)
reprotest --store-dir="$PWD/resultats" --variations="$variations" "${diff[@]}" \
  -c "DEB_BUILD_OPTIONS=nocheck bash scripts/packages.sh dist/reprotest $arch >/dev/null" \
  "$PWD/arbre" 'dist/reprotest/*.deb' >reprotest.log 2>&1 ||
  { tail -n 80 reprotest.log >&2; fail "not the same packages when built again (reprotest, above; all of it in $PWD/reprotest.log)"; }
for d in "$debs"/*.deb; do
  e=resultats/control/source-root/dist/reprotest/$(basename "$d")
  [ -f "$e" ] || fail "reprotest's build made no $(basename "$d")"
  cmp -s "$d" "$e" || {
    command -v diffoscope >/dev/null && diffoscope "$d" "$e" | head -n 60
    fail "$(basename "$d"): not the same built with and without the unit tests"
  }
done
