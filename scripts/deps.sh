#!/usr/bin/env bash
# Installs those of the Debian packages named on the command line that are
# not installed yet; does nothing when all are there. The package manager
# speaks only when it fails.
set -euo pipefail
# missing: those of the packages named that are not installed.
missing() {
  missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
}
missing "$@"
[ ${#missing[@]} -eq 0 ] && exit 0
# Tests that run at once may each install what they need: apt would refuse
# all but one ("Could not get lock"). One at a time, then, each in turn
# (a lock on this script), and what another installed meanwhile is not
# asked again.
exec 9<"$0"
flock 9
missing "$@"
[ ${#missing[@]} -eq 0 ] && exit 0
root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || {
    echo "deps.sh: ${missing[*]} missing, and no sudo to install them: as root, apt-get install ${missing[*]}" >&2
    exit 1
  }
  root=(sudo)
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "installing Debian packages, a few minutes on a fresh machine: ${missing[*]}" >&2
if ! { "${root[@]}" apt-get update -qq &&
  "${root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"; } \
  >"$log" 2>&1; then
  cat "$log" >&2
  echo "deps.sh: could not install ${missing[*]}" >&2
  exit 1
fi
