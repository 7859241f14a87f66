#!/usr/bin/env bash
# The packages, built as a release is, from the sources into debs/.
. "$(dirname "$0")/common.sh"
(umask 022 && TZ=UTC LC_ALL=C bash "$src/scripts/packages.sh" "$debs" $arch >/dev/null)
