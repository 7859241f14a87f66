#!/usr/bin/env bash
# lintian on the source package (.dsc), the upload (.changes) and every
# .deb: no tag at all, pedantic and informational ones included (shown:
# -I), but those overridden with their reason in debian/, and those that
# depend on the release lintian comes from (docs/packages.md, "lintian"):
# one source serves Debian 12 to unstable, and each release's lintian
# holds it to its own latest policy and debhelper level. And the first
# upload's changelog entry closes no bug: the bug that says it is coming
# (an ITP) is the owner's to file, with the licence and the maintainer.
# Only the tags the running lintian knows are left out, so that a name
# mistyped here shows as lintian's own complaint. lintian's scratch files
# stay here.
. "$(dirname "$0")/common.sh"
mkdir -p lintian.tmp
known_tags=$(lintian-explain-tags --list-tags 2>/dev/null)
suppressed=()
for tag in out-of-date-standards-version package-uses-old-debhelper-compat-version \
  redundant-priority-optional-field redundant-rules-requires-root-no-field upstream-metadata-file-is-missing \
  initial-upload-closes-no-bugs; do
  ! grep -q -x -F "$tag" <<<"$known_tags" || suppressed+=("$tag")
done
# Debian 12's and 13's lintians do not know debian/control's
# Standards-Version (4.7.4, unstable's) yet: that tag, only where the
# version is missing from the running lintian's list of policy releases
# (which writes 4.7.4 as 4.7.4.0).
standards=$(sed -n 's/^Standards-Version: //p' "$src/debian/control")
policy_releases=$(find /usr/share/lintian -name releases.json -path '*debian-policy*' | head -n 1)
if [ -n "$policy_releases" ] && ! grep -q -E "\"${standards//./\\.}(\\.0)?\"" "$policy_releases"; then
  suppressed+=(newer-standards-version)
fi
suppress_args=()
[ ${#suppressed[@]} -eq 0 ] || suppress_args=(--suppress-tags "$(IFS=,; echo "${suppressed[*]}")")
TMPDIR="$PWD/lintian.tmp" lintian --pedantic -I --fail-on error,warning,info,pedantic "${suppress_args[@]}" \
  "$debs"/*.dsc "$debs"/*.changes "$debs"/*.deb 2> >(grep -v 'root privileges' >&2)
