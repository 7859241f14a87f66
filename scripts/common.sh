# Sourced by the scripts that take a Debian architecture or need root
# (abi.sh, cross.sh, debian.sh, debian-package.sh, packages.sh,
# autopkgtest.sh, piuparts.sh, tests/packages/in_a_fresh_root.sh): what
# several of them check or do, said once. Each message starts with the
# script's name. Every root they run in is made ready by ready_root and
# entered by in_root, with its /proc, /sys and /dev.
script_name=$(basename "$0")

# require_project_arch ARCH: ARCH is an architecture this project builds for (it
# has a toolchain file, cmake/cross/ARCH.cmake), else the run ends, status 2.
require_project_arch() {
  [ -f "cmake/cross/$1.cmake" ] || {
    echo "$script_name: no cmake/cross/$1.cmake: $1 is not an architecture this project builds for ($(cd cmake/cross && ls ./*.cmake | sed 's|^\./||; s|\.cmake$||' | grep -v -x debian | tr '\n' ' ' | sed 's/ $//'))" >&2
    exit 2
  }
}

# require_foreign_arch ARCH INSTEAD: ARCH is an architecture this project builds
# for, and not this machine's own, else the run ends, status 2, naming the
# command INSTEAD for this machine's.
require_foreign_arch() {
  require_project_arch "$1"
  [ "$1" != "$(dpkg --print-architecture)" ] || { echo "$script_name: $1 is this machine's own: $2" >&2; exit 2; }
}

# qemu_package: the Debian package of qemu-user's programs on this release.
# Debian 12 ships qemu-ARCH-static in qemu-user-static; from 13 on, that is
# a package of compatibility, and qemu-user's own programs are static.
qemu_package() {
  case $(. /etc/os-release && echo "${VERSION_ID:-}") in
  12) echo qemu-user-static ;;
  *) echo qemu-user ;;
  esac
}

# release_debian [ROOT]: the Debian release that the system at ROOT (/ by
# default) runs, by the name a root of it is made with (debootstrap,
# piuparts -d). A stable release's os-release gives its
# VERSION_ID and codename. Testing and unstable have no VERSION_ID, and
# both give testing's codename (forky), which is not unstable: there apt
# tells them apart, by the Debian Release files of its lists (sid when one
# is unstable's), else, where the lists were cleaned away (as in images
# made for containers), by the suites of its sources. Status 1 with a line
# on stderr when os-release names no codename.
release_debian() {
  local r=${1:-} code id lists f
  code=$(. "$r/etc/os-release" 2>/dev/null && echo "${VERSION_CODENAME:-}") || code=
  id=$(. "$r/etc/os-release" 2>/dev/null && echo "${VERSION_ID:-}") || id=
  [ -n "$code" ] || { echo "$script_name: $r/etc/os-release names no Debian release (VERSION_CODENAME)" >&2; return 1; }
  if [ -z "$id" ]; then
    lists=
    for f in "$r"/var/lib/apt/lists/*_InRelease "$r"/var/lib/apt/lists/*_Release; do
      [ -f "$f" ] && grep -q -x 'Origin: Debian' "$f" || continue
      lists=debian
      if grep -q -x -E 'Suite: unstable|Codename: sid' "$f"; then lists=sid; break; fi
    done
    if [ "$lists" = sid ]; then
      code=sid
    elif [ -z "$lists" ] && apt_suites "$r" | grep -q -x -E 'sid|unstable'; then
      code=sid
    fi
  fi
  echo "$code"
}

# apt_suites [ROOT]: the suites of the deb sources of apt at ROOT, one a
# line (sources.list and sources.list.d, one-line and deb822 formats).
apt_suites() {
  local r=${1:-} f
  for f in "$r/etc/apt/sources.list" "$r"/etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -E -n 's/^[[:space:]]*deb[[:space:]]+(\[[^]]*\][[:space:]]+)?[^[:space:]]+[[:space:]]+([^[:space:]]+).*/\2/p' "$f"
  done
  for f in "$r"/etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n"; IGNORECASE = 1 }
      { types = suites = ""; enabled = 1
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^Types:/) types = " " substr($i, 7) " "
          else if ($i ~ /^Suites:/) suites = substr($i, 8)
          else if ($i ~ /^Enabled: *no/) enabled = 0
        }
        if (enabled && types ~ /[ \t]deb[ \t]/) { n = split(suites, s, /[ \t]+/); for (j = 1; j <= n; j++) if (s[j] != "") print s[j] }
      }' "$f"
  done
}

# apt_mirror: the URI of this machine's first apt source of a release
# itself (its suite a bare name: bookworm, not bookworm-security), from
# the deb822 files of sources.list.d, else from sources.list.
apt_mirror() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n"; IGNORECASE = 1 }
      { types = uris = suites = ""; enabled = 1
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^Types:/) types = " " substr($i, 7) " "
          else if ($i ~ /^URIs:/) uris = substr($i, 6)
          else if ($i ~ /^Suites:/) suites = " " substr($i, 8) " "
          else if ($i ~ /^Enabled: *no/) enabled = 0
        }
        if (enabled && types ~ /[ \t]deb[ \t]/ && suites ~ /[ \t][a-z]+[ \t]/) { split(uris, u, " "); print u[1]; exit }
      }' "$f"
  done | head -n 1 | grep . && return
  [ -f /etc/apt/sources.list ] &&
    sed -E -n 's/^deb[ \t]+(\[[^]]*\][ \t]+)?([^ \t]+)[ \t]+([a-z]+)[ \t].*/\2/p' /etc/apt/sources.list | head -n 1 | grep .
}

# packages_in_dir DIR: debs, the packages libchaine1, libchaine-dev,
# uchaine and uchaine-kit that DIR holds (one each, in that order), else
# the run ends, status 1.
packages_in_dir() {
  local package f d
  [ -d "$1" ] || { echo "$script_name: no folder $1: build the packages first (bash scripts/packages.sh)" >&2; exit 1; }
  debs=()
  for package in libchaine1 libchaine-dev uchaine uchaine-kit; do
    d=()
    for f in "$1/${package}_"*.deb; do [ ! -f "$f" ] || d+=("$f"); done
    [ ${#d[@]} -eq 1 ] || { echo "$script_name: $1 holds ${#d[@]} $package package(s), not one" >&2; exit 1; }
    debs+=("${d[0]}")
  done
}

# require_fresh_root SCRIPT ARG...: what a fresh root of this machine's
# release, for the packages debs, needs here, else the run ends with status
# 77 and one line saying why (a test that cannot run is not a failure):
# packages of this machine's architecture; root, or a sudo that asks no
# password (SCRIPT ARG... runs again through it); a mount namespace (not
# inside a plain chroot); a Debian mirror that answers for the release.
# Sets version (release_debian) and mirror.
require_fresh_root() {
  local arch reason
  arch=$(dpkg-deb --field "${debs[0]}" Architecture)
  [ "$arch" = "$(dpkg --print-architecture)" ] ||
    impossible "the packages are $arch's, and this machine runs $(dpkg --print-architecture)'s programs"
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null && sudo -n true 2>/dev/null || impossible "not root, and no sudo that asks no password"
    exec sudo -n --preserve-env=UCHAINE_MIRROR,TMPDIR bash "$@"
  fi
  reason=$(with_private_mounts true 2>&1) ||
    impossible "no mount namespace for a root's /proc, /sys and /dev (unshare: $(head -n 1 <<<"${reason#unshare: }"))"
  version=$(release_debian)
  mirror=${UCHAINE_MIRROR:-$(apt_mirror)} || impossible "no Debian source in this machine's apt sources, and UCHAINE_MIRROR names none"
  /usr/lib/apt/apt-helper download-file "$mirror/dists/$version/InRelease" "${TMPDIR:-/tmp}/$script_name.$$.InRelease" >/dev/null 2>&1 ||
    { rm -f "${TMPDIR:-/tmp}/$script_name.$$.InRelease"; impossible "the mirror $mirror does not answer for $version"; }
  rm -f "${TMPDIR:-/tmp}/$script_name.$$.InRelease"
}

# impossible WHY: the run cannot be made here, which is not a failure: one
# line, status 77.
impossible() {
  echo "$script_name: cannot run here: $*"
  exit 77
}

# give_back_to_user PATH...: run as root through sudo (SUDO_UID set),
# the PATHs that exist given back to the user who ran sudo, so that what
# the script left in build/ is theirs, as the other scripts leave it.
give_back_to_user() {
  [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_UID:-}" ] && [ "${SUDO_UID}" != 0 ] || return 0
  local p
  for p in "$@"; do
    [ ! -e "$p" ] || chown -R "$SUDO_UID:${SUDO_GID:-$SUDO_UID}" "$p"
  done
}

# rerun_as_root VARIABLES ARG...: the script runs again through sudo when not
# root (debootstrap, mount and chroot need it), keeping the environment
# VARIABLES (a comma-separated list) and its arguments ARG; as root,
# nothing happens.
rerun_as_root() {
  local keep=$1
  shift
  [ "$(id -u)" -ne 0 ] || return 0
  command -v sudo >/dev/null ||
    { echo "$script_name: debootstrap, mount and chroot need root, and there is no sudo: run it as root" >&2; exit 1; }
  exec sudo --preserve-env="$keep" bash "$PWD/scripts/$script_name" "$@"
}

# require_mount_namespace: the roots' mounts (/proc, /sys, /dev) are made in a
# mount namespace of their own, so that they end with the run, whatever
# happens to it. That needs a / that is a mount point, as on a machine
# itself and not inside a chroot: elsewhere the run ends at once and says so.
require_mount_namespace() {
  local reason
  reason=$(with_private_mounts true 2>&1) && return 0
  echo "$script_name: cannot mount /proc, /sys and /dev for the root in a mount namespace of its own (unshare: $(head -n 1 <<<"${reason#unshare: }")): it needs a / that is a mount point; run it on the machine itself, not inside a chroot" >&2
  exit 1
}

# with_private_mounts COMMAND...: COMMAND in a mount namespace of its own, its
# mounts private to it, so that what it mounts (or what a program it runs
# mounts: piuparts in its root) ends with it, whatever happens to it.
with_private_mounts() { unshare --mount --propagation private -- "$@"; }

# with_root_mounts ROOT COMMAND...: COMMAND (run here, not in ROOT) with the
# kernel's file systems mounted in ROOT for it alone, in a mount namespace
# of its own, so that they end with it, whatever happens to it. The root
# is first bound onto itself, so that it is a mount point as a machine's /
# is: bubblewrap, which the conformance kit runs submissions in, makes / a
# mount of its own ("Failed to make / slave" in a plain chroot).
with_root_mounts() {
  with_private_mounts sh -c '
    r=$1; shift
    mount --bind "$r" "$r" && mount -t proc proc "$r/proc" && mount -t sysfs sysfs "$r/sys" && mount --rbind /dev "$r/dev" &&
      exec "$@"' sh "$@"
}

# in_root ROOT COMMAND...: COMMAND in ROOT, with a clean environment
# and the kernel's file systems mounted for it alone (with_root_mounts).
in_root() {
  local r=$1
  shift
  with_root_mounts "$r" chroot "$r" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

# skips_valid_until RELEASE: true for unstable (sid), whose Release file may be
# out of date on a mirror (apt: "Release file ... is expired"): apt is
# then told not to hold that against it (apt_no_valid_until, or piuparts'
# --no-check-valid-until). The stable releases keep apt's check.
skips_valid_until() { [ "$1" = sid ] || [ "$1" = unstable ]; }
apt_no_valid_until='Acquire::Check-Valid-Until "false";'

# debootstrap_root VARIANT PACKAGES RELEASE ROOT MIRROR LOG: ROOT made by
# debootstrap (of VARIANT, with the comma-separated PACKAGES too) from
# MIRROR, into ROOT.tmp first, so that a root cut short is never taken for
# one made; its output added to LOG, the last of it shown when it fails.
debootstrap_root() {
  local variant=$1 packages=$2 version=$3 root=$4 mirror=$5 log=$6
  echo "-- a $variant $version root, made with debootstrap from $mirror (a few minutes)"
  echo "-- debootstrap --variant=$variant $version $root" >>"$log"
  rm -rf "$root.tmp"
  debootstrap --variant="$variant" ${packages:+--include="$packages"} "$version" "$root.tmp" "$mirror" \
    >>"$log" 2>&1 || { tail -n 20 "$log"; echo "$script_name: debootstrap $version failed (the whole log: $log)" >&2; exit 1; }
  mv "$root.tmp" "$root"
}

# update_root RELEASE ROOT LOG [ARCH]: ROOT, a root of RELEASE, brought up
# to date with apt-get dist-upgrade, so that it is the release as it stands
# today; with ARCH, added first to the root's dpkg (this machine's is left
# as it is). What an earlier run cut short in dpkg or apt left undone is
# finished first (dpkg --configure -a, apt-get -f install). apt's output
# added to LOG; status 1, with the step that failed and where its log is,
# when it fails.
update_root() {
  local version=$1 root=$2 log=$3 arch=${4:-} step
  local steps=("dpkg --configure -a")
  [ -z "$arch" ] || steps+=("dpkg --add-architecture $arch")
  steps+=("apt-get update" "apt-get -f install" "apt-get dist-upgrade")
  ! skips_valid_until "$version" || echo "$apt_no_valid_until" >"$root/etc/apt/apt.conf.d/99uchaine-valid-until"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  echo "-- $version${arch:+ (with $arch in its dpkg)} brought up to date"
  for step in "${steps[@]}"; do
    echo "-- $step in $root" >>"$log"
    # (apt-get's questions answered yes, its progress left out.)
    in_root "$root" env DEBIAN_FRONTEND=noninteractive sh -c "${step/#apt-get /apt-get -y -qq }" \
      >>"$log" 2>&1 || {
      tail -n 20 "$log"
      echo "$script_name: $version in $root could not be brought up to date: $step failed (the whole log: $log)" >&2
      return 1
    }
  done
}

# ready_root RELEASE ROOT LOG ARCH PACKAGES MAKE...: ROOT, a root of
# RELEASE ready for a run. Where there is none (or UCHAINE_FRESH_ROOT=1),
# the command MAKE... makes it (whole or not at all: debootstrap_root,
# or a copy of another root); a root kept from an earlier run is reused.
# Then it is brought up to date (update_root, with ARCH when not empty)
# and given those of the comma-separated PACKAGES it lacks: a root kept
# from before one was named, or made by a debootstrap whose variant leaves
# one out (Debian 13's buildd variant has no passwd). A kept root that
# cannot be brought up to date (an earlier run cut short in dpkg or apt,
# its lists or its dpkg broken) is made anew, once. LOG has all their
# output; a step that fails says which it was and where LOG is.
ready_root() {
  local version=$1 root=$2 log=$3 arch=$4 packages=$5 made='' missing p
  shift 5
  [ "${UCHAINE_FRESH_ROOT:-0}" != 1 ] || rm -rf "$root"
  if [ ! -x "$root/usr/bin/apt-get" ]; then
    rm -rf "$root"
    "$@"
    made=1
  fi
  if ! update_root "$version" "$root" "$log" "$arch"; then
    [ -z "$made" ] || exit 1
    echo "-- the $version root kept in $root could not be brought up to date: made anew"
    rm -rf "$root"
    "$@"
    update_root "$version" "$root" "$log" "$arch" || exit 1
  fi
  missing=
  for p in ${packages//,/ }; do
    dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
      missing="$missing $p"
  done
  [ -n "$missing" ] || return 0
  echo "-- added to the $version root:$missing"
  echo "-- apt-get install$missing in $root" >>"$log"
  # shellcheck disable=SC2086 # the packages' names, a word each
  in_root "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing \
    >>"$log" 2>&1 || {
    tail -n 20 "$log"
    echo "$script_name: could not install$missing in the $version root $root (the whole log: $log)" >&2
    exit 1
  }
}

# make_upstream_tarball DIR EPOCH TARBALL: the upstream tarball of the source tree
# DIR (named PACKAGE-VERSION), that is DIR less debian/, as TARBALL
# (.tar.xz). The same tree gives the same bytes, whoever makes it, where
# and when: names sorted, owner and group 0, modes 0644 and 0755 (0755
# where any x bit is set), every time EPOCH (the time of the commit it is
# made from: package_source), GNU tar's own format, xz on one thread.
make_upstream_tarball() {
  local parent name
  parent=$(dirname "$1") name=$(basename "$1")
  LC_ALL=C tar -C "$parent" --exclude="$name/debian" --sort=name --format=gnu \
    --owner=0 --group=0 --numeric-owner --mode=u+rw,go=rX,a-st --mtime="@$2" \
    -cf - "$name" | xz -6 -T1 -c >"$3"
}

# tree_version [HEAD]: what the clone in the working directory (its top)
# holds, as Debian versions it. A release is a tag, vVERSION (v1.1.0) for
# the upstream version of debian/changelog's latest entry; the tree is
# that release when, debian/ aside, it is what git holds at the tag (the
# tag itself, or later commits that change debian/ alone and give it a
# new changelog entry, a new Debian revision) and nothing tracked is
# edited. Any other tree is a snapshot:
# an untagged commit, or uncommitted edits of tracked files (untracked
# files, build folders among them, are never packed). Its upstream
# version says which: VERSION+gitDATE.COMMIT, DATE the commit's day (UTC),
# COMMIT its first 7 hexadecimal digits, then .editedHASH for edits (HASH
# the first 7 of the sha256 of their diff); its Debian revision is 1.
# With HEAD, the edits are left out: what HEAD has committed.
# Sets upstream (debian/changelog's upstream version), tag_name (its
# tag), tag_commit (the tag's commit; empty where there is no tag),
# release_commit (the same for a release; else empty), upstream_version
# (the tarball's), debian_version (the source package's), source_epoch
# (the time of every file of the tarball: that of the tag's commit, or of
# HEAD) and snapshot_note (a snapshot's words for its changelog entry;
# empty for a release). Not at the top of a clone with a commit, the run
# ends with status 2.
tree_version() {
  local which=${1:-} top changelog edits='' day commit where
  top=$(git rev-parse --show-toplevel 2>/dev/null) && [ "$top" = "$(pwd -P)" ] &&
    git rev-parse -q --verify HEAD >/dev/null || {
    echo "$script_name: $(pwd -P) is not the top of a git clone with a commit: what it holds has no version to tell (a release is a tag: debian/README.source)" >&2
    exit 2
  }
  if [ "$which" = HEAD ]; then changelog=$(git show HEAD:debian/changelog); else changelog=$(cat debian/changelog); fi
  debian_version=$(dpkg-parsechangelog -l - -S Version <<<"$changelog")
  upstream=${debian_version%-*}
  tag_name=v$upstream
  release_commit=
  tag_commit=$(git rev-parse -q --verify "refs/tags/$tag_name^{commit}") || tag_commit=
  if [ "$which" != HEAD ] && [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    # Edits of tracked files, staged or not, as a diff in a form that no
    # setting of git changes.
    edits=$(git -c core.autocrlf=false diff HEAD --binary --full-index --no-color --no-ext-diff --no-textconv \
      --no-relative --diff-algorithm=myers --src-prefix=a/ --dst-prefix=b/ | sha256sum | cut -c1-7)
  fi
  # A later commit that changes debian/ is a new Debian revision only with
  # its own changelog entry; without one, it is not what was released.
  if [ -n "$tag_commit" ] && [ -z "$edits" ] && git diff --quiet "$tag_commit" HEAD -- . ':(exclude)debian' &&
    { git diff --quiet "$tag_commit" HEAD -- debian ||
      [ "$debian_version" != "$(git show "$tag_commit:debian/changelog" | dpkg-parsechangelog -l - -S Version)" ]; }; then
    release_commit=$tag_commit
    upstream_version=$upstream
    snapshot_note=
    source_epoch=$(git log -1 --format=%ct "$tag_commit")
    return
  fi
  source_epoch=$(git log -1 --format=%ct HEAD)
  commit=$(git rev-parse HEAD)
  day=$(TZ=UTC date -d "@$source_epoch" +%Y%m%d)
  upstream_version=$upstream+git$day.${commit:0:7}
  if [ -n "$tag_commit" ]; then
    where=", $(git rev-list --count "$tag_commit..HEAD") commit(s) after the tag $tag_name"
  else
    where="; there is no tag $tag_name: $upstream is not released yet"
  fi
  [ -z "$edits" ] || where="$where; with uncommitted edits" upstream_version=$upstream_version.edited$edits
  snapshot_note="Snapshot, not a release: commit $commit$where."
  debian_version=$upstream_version-1
}

# package_source DEST [HEAD]: into DEST, the source tree uchaine-VERSION,
# debian/ included, and its upstream tarball uchaine_VERSION.orig.tar.xz,
# from the clone in the working directory (tree_version, whose variables
# it sets). A release: the upstream files as git holds them at the tag
# (git archive), debian/ as HEAD has it. A snapshot: the files git
# tracks, as HEAD has them (git archive) or, with edits (and without
# HEAD), as the tree has them; its changelog entry says so. Sets
# source_tree (the tree) and orig_tarball (the tarball).
package_source() {
  local dest=$1 which=${2:-} f
  tree_version "$which"
  source_tree=$dest/uchaine-$upstream_version orig_tarball=$dest/uchaine_$upstream_version.orig.tar.xz
  rm -rf "$source_tree" "$orig_tarball" && mkdir -p "$source_tree"
  if [ -n "$release_commit" ]; then
    git -c core.autocrlf=false archive "$release_commit" -- . ':(exclude)debian' | tar -C "$source_tree" -xf -
    git -c core.autocrlf=false archive HEAD -- debian | tar -C "$source_tree" -xf -
  elif [ "$which" = HEAD ] || [ -z "$(git status --porcelain --untracked-files=no)" ]; then
    git -c core.autocrlf=false archive HEAD | tar -C "$source_tree" -xf -
  else
    git ls-files -z --cached | while IFS= read -r -d '' f; do
      [ ! -e "$f" ] && [ ! -L "$f" ] || printf '%s\0' "$f"
    done | tar --null --no-recursion -T - -cf - | tar -C "$source_tree" -xf -
  fi
  chmod -R go-w "$source_tree"
  if [ -n "$snapshot_note" ]; then
    # A new entry above the changelog's own, which it comes after in
    # Debian's order.
    f=$source_tree/debian/changelog
    {
      printf '%s (%s) %s; urgency=medium\n\n' "$(dpkg-parsechangelog -l "$f" -S Source)" "$debian_version" \
        "$(dpkg-parsechangelog -l "$f" -S Distribution)"
      fmt -w 76 <<<"$snapshot_note" | sed '1s/^/  * /; 2,$s/^/    /'
      printf '\n -- %s  %s\n\n' "$(dpkg-parsechangelog -l "$f" -S Maintainer)" "$(LC_ALL=C TZ=UTC date -R -d "@$source_epoch")"
      cat "$f"
    } >"$f.new"
    mv "$f.new" "$f"
  fi
  make_upstream_tarball "$source_tree" "$source_epoch" "$orig_tarball"
}

# keep_packages BUILT ARCH: what the test packages_built made in its folder
# BUILT (the .deb files, the .dsc and its tarballs, the .changes, the
# .buildinfo and build.log) copied to dist/debian/ARCH, in place of an
# earlier run's, where the next run of the tests, which starts its build
# tree anew, leaves them (dist/ is git-ignored).
keep_packages() {
  [ -d "$1" ] && compgen -G "$1/*.deb" >/dev/null || return 0
  rm -rf "dist/debian/$2" && mkdir -p "dist/debian/$2"
  find "$1" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.dsc' -o -name '*.tar.xz' -o -name '*.changes' \
    -o -name '*.buildinfo' -o -name build.log \) -exec cp -p {} "dist/debian/$2/" \;
}
