#!/usr/bin/env bash
# Builds the Debian packages uchaine, libchaine1 and libchaine-dev into
# build/paquets, with Debian's own build flags (hardening included). The
# same commit gives the same packages, byte for byte, whatever the folder,
# the time, the umask, the time zone and the locale: every timestamp is
# SOURCE_DATE_EPOCH, the last commit's date unless it is set already (the
# latest changelog entry's date outside a git checkout). UCHAINE_MAINTAINER,
# when set, names the packages' maintainer.
set -euo pipefail
cd "$(dirname "$0")/.."
umask 022 # the modes of the folders, files and archive members packed
bash scripts/deps.sh g++ make cmake dpkg-dev file
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
    SOURCE_DATE_EPOCH=$(date -d "$(sed -n 's/^ -- .*  //p' packaging/changelog.in | head -n 1)" +%s)
fi
export SOURCE_DATE_EPOCH
. scripts/drapeaux-debian.sh
reglages=()
[ -z "${UCHAINE_MAINTAINER:-}" ] || reglages=(-DUCHAINE_MAINTAINER="$UCHAINE_MAINTAINER")
journal=build/paquets.log
mkdir -p build
{ cmake --preset paquets --fresh "${reglages[@]}" && cmake --build --preset paquets -j "$(nproc)" &&
  rm -f build/paquets/*.deb && cpack --preset paquets; } >"$journal" 2>&1 ||
  { cat "$journal" >&2; echo "paquets.sh: the packages could not be built; the log is $journal" >&2; exit 1; }
ls "$PWD"/build/paquets/*.deb
