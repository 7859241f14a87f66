#!/usr/bin/env bash
# Builds the Debian packages uchaine and libchaine-dev into build/paquets,
# with Debian's own build flags (hardening included).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh g++ make cmake dpkg-dev file
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
cmake --preset paquets --fresh >/dev/null
cmake --build --preset paquets -j "$(nproc)" >/dev/null
rm -f build/paquets/*.deb
cpack --preset paquets >/dev/null
ls build/paquets/*.deb
