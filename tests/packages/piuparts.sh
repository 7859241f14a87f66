#!/usr/bin/env bash
# piuparts on the packages that packages_built made: installed and purged,
# and upgraded from the previous release's (scripts/piuparts.sh); status
# 77, with why, where that cannot be, or where the upgrade could not be
# tested.
. "$(dirname "$0")/common.sh"
bash "$src/scripts/piuparts.sh" "$debs"
