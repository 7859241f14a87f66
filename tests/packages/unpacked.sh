#!/usr/bin/env bash
# The console of the packages, unpacked, runs a dialogue to the byte.
. "$(dirname "$0")/common.sh"
deballe deballe
dialogue deballe/usr/bin/uchaine || { for d in "$debs"/*.deb; do dpkg-deb --contents "$d"; done; exit 1; }
