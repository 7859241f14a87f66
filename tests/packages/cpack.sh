#!/usr/bin/env bash
# cpack in a build folder fails and names scripts/packages.sh, by which
# the packages are made, rather than CPack's own "project name not
# specified".
set -euo pipefail
bin=$2
rc=0
(cd "$bin" && cpack) >cpack.out 2>&1 || rc=$?
[ "$rc" -ne 0 ] || { cat cpack.out; echo "packages_cpack: cpack in $bin succeeded" >&2; exit 1; }
grep -q 'scripts/packages.sh' cpack.out ||
  { cat cpack.out; echo "packages_cpack: cpack in $bin does not say to use scripts/packages.sh" >&2; exit 1; }
