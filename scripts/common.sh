# Sourced by the scripts that take a Debian architecture or need root
# (abi.sh, cross.sh, debian.sh, packages.sh): what several of them check
# or do, said once. Each message starts with the script's name.
nom_du_script=$(basename "$0")

# arch_du_projet ARCH: ARCH is an architecture this project builds for (it
# has a toolchain file, cmake/cross/ARCH.cmake), else the run ends, status 2.
arch_du_projet() {
  [ -f "cmake/cross/$1.cmake" ] || {
    echo "$nom_du_script: no cmake/cross/$1.cmake: $1 is not an architecture this project builds for ($(cd cmake/cross && ls ./*.cmake | sed 's|^\./||; s|\.cmake$||' | grep -v -x debian | tr '\n' ' ' | sed 's/ $//'))" >&2
    exit 2
  }
}

# arch_etrangere ARCH INSTEAD: ARCH is an architecture this project builds
# for, and not this machine's own, else the run ends, status 2, naming the
# command INSTEAD for this machine's.
arch_etrangere() {
  arch_du_projet "$1"
  [ "$1" != "$(dpkg --print-architecture)" ] || { echo "$nom_du_script: $1 is this machine's own: $2" >&2; exit 2; }
}

# qemu_paquet: the Debian package of qemu-user's programs on this release.
# Debian 12 ships qemu-ARCH-static in qemu-user-static; from 13 on, that is
# a package of compatibility, and qemu-user's own programs are static.
qemu_paquet() {
  case $(. /etc/os-release && echo "${VERSION_ID:-}") in
  12) echo qemu-user-static ;;
  *) echo qemu-user ;;
  esac
}

# rend_au_proprietaire PATH...: run as root through sudo (SUDO_UID set),
# the PATHs that exist given back to the user who ran sudo, so that what
# the script left in build/ is theirs, as the other scripts leave it.
rend_au_proprietaire() {
  [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_UID:-}" ] && [ "${SUDO_UID}" != 0 ] || return 0
  local p
  for p in "$@"; do
    [ ! -e "$p" ] || chown -R "$SUDO_UID:${SUDO_GID:-$SUDO_UID}" "$p"
  done
}
