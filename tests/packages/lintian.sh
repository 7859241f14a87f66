#!/usr/bin/env bash
# No tag at all, pedantic and informational ones included (shown: -I), but
# those overridden with their reason; lintian's scratch files stay here.
. "$(dirname "$0")/common.sh"
mkdir -p lintian.tmp
TMPDIR="$PWD/lintian.tmp" lintian --pedantic -I --fail-on error,warning,info,pedantic "$debs"/*.deb \
  2> >(grep -v 'root privileges' >&2)
