#!/usr/bin/env bash
# Installs those of the Debian packages named on the command line that are
# not installed yet; does nothing when all are there. The package manager
# speaks only when it fails.
set -euo pipefail
# manquants: those of the packages named that are not installed.
manquants() {
  manquants=()
  local paquet
  for paquet in "$@"; do
    dpkg-query -W -f='${Status}' "$paquet" 2>/dev/null | grep -q 'install ok installed' || manquants+=("$paquet")
  done
}
manquants "$@"
[ ${#manquants[@]} -eq 0 ] && exit 0
# Tests that run at once may each install what they need: apt would refuse
# all but one ("Could not get lock"). One at a time, then, each in turn
# (a lock on this script), and what another installed meanwhile is not
# asked again.
exec 9<"$0"
flock 9
manquants "$@"
[ ${#manquants[@]} -eq 0 ] && exit 0
root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || {
    echo "deps.sh: ${manquants[*]} missing, and no sudo to install them: as root, apt-get install ${manquants[*]}" >&2
    exit 1
  }
  root=(sudo)
fi
journal=$(mktemp)
trap 'rm -f "$journal"' EXIT
echo "installing Debian packages, a few minutes on a fresh machine: ${manquants[*]}" >&2
if ! { "${root[@]}" apt-get update -qq &&
  "${root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${manquants[@]}"; } \
  >"$journal" 2>&1; then
  cat "$journal" >&2
  echo "deps.sh: could not install ${manquants[*]}" >&2
  exit 1
fi
