#!/usr/bin/env bash
# debian/tests run by autopkgtest on the source package and the packages
# that packages_built made, in a fresh root of the release they were built
# on (scripts/autopkgtest.sh); status 77, with why, where that cannot be.
. "$(dirname "$0")/common.sh"
bash "$src/scripts/autopkgtest.sh" "$debs"
