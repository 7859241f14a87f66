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

# archive_amont DIR EPOCH TARBALL: the upstream tarball of the source tree
# DIR (named PACKAGE-VERSION), that is DIR less debian/, as TARBALL
# (.tar.xz). The same tree gives the same bytes, whoever makes it, where
# and when: names sorted, owner and group 0, modes 0644 and 0755 (0755
# where any x bit is set), every time EPOCH, GNU tar's own format, xz
# on one thread. EPOCH is the date of the version's first changelog entry
# rather than the latest: a later Debian revision of the same version
# makes the same tarball, as the archive holds one per upstream version.
archive_amont() {
  local parent nom
  parent=$(dirname "$1") nom=$(basename "$1")
  LC_ALL=C tar -C "$parent" --exclude="$nom/debian" --sort=name --format=gnu \
    --owner=0 --group=0 --numeric-owner --mode=u+rw,go=rX,a-st --mtime="@$2" \
    -cf - "$nom" | xz -6 -T1 -c >"$3"
}

# date_amont CHANGELOG: in seconds since the epoch, the date of the first
# entry of CHANGELOG's latest upstream version (its Debian revisions
# aside).
date_amont() {
  local amont
  amont=$(dpkg-parsechangelog -l "$1" -S Version)
  amont=${amont%-*}
  dpkg-parsechangelog -l "$1" --all --format rfc822 | awk -v amont="$amont" '
    /^Version: / { v = $2; sub(/-[^-]*$/, "", v) }
    /^Timestamp: / && v == amont { t = $2 }
    END { if (t == "") exit 1; print t }'
}

# copie_arbre SOURCES DEST [OUT]: the tree SOURCES as it is, edits
# included, copied into DEST, less what git ignores; outside a clone, less
# the build trees (build*, obj-*), the results (dist/) and .git. OUT, a
# folder of SOURCES (the results of a build) is left out too.
copie_arbre() {
  local haut hors=${3:-}
  mkdir -p "$2"
  # (A copy may lie in a clone's build tree, which git ignores: git is
  # asked only when SOURCES is the top of a clone.)
  haut=$(git -C "$1" rev-parse --show-toplevel 2>/dev/null) || haut=
  if [ -n "$haut" ] && [ "$haut" = "$(cd "$1" && pwd -P)" ]; then
    (cd "$1" && git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' f; do
      [ ! -e "$f" ] || { [ -n "$hors" ] && [[ $f == "$hors"/* ]]; } || printf '%s\0' "$f"
    done | tar --null --no-recursion -T - -cf -) | tar -C "$2" -xf -
  else
    tar -C "$1" --exclude='./build*' --exclude='./obj-*' --exclude=./dist --exclude=./.git \
      --exclude=./debian/.debhelper ${hors:+--exclude="./$hors"} -cf - . | tar -C "$2" -xf -
  fi
}

# garde_paquets BUILT ARCH: what the test packages_built made in its folder
# BUILT (the .deb files, the .dsc and its tarballs, the .changes, the
# .buildinfo and build.log) copied to dist/debian/ARCH, in place of an
# earlier run's, where the next run of the tests, which starts its build
# tree anew, leaves them (dist/ is git-ignored).
garde_paquets() {
  [ -d "$1" ] && compgen -G "$1/*.deb" >/dev/null || return 0
  rm -rf "dist/debian/$2" && mkdir -p "dist/debian/$2"
  find "$1" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.dsc' -o -name '*.tar.xz' -o -name '*.changes' \
    -o -name '*.buildinfo' -o -name build.log \) -exec cp -p {} "dist/debian/$2/" \;
}
