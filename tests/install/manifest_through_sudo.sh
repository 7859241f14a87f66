#!/usr/bin/env bash
# An install through sudo leaves its manifest (install_manifest.txt) to
# the build tree's owner, who ran sudo: a later install of the same tree
# as that user (a staged one) writes it again. As root, sudo's SUDO_UID
# set by hand, for a tree given to the user nobody; status 77 otherwise.
. "$(dirname "$0")/common.sh"
[ "$(id -u)" -eq 0 ] || { echo "install_manifest_through_sudo: not root: cannot run here"; exit 77; }
uid=$(id -u nobody) || { echo "install_manifest_through_sudo: no user nobody: cannot run here"; exit 77; }
# Its folder, under the build tree, must be one nobody can reach (not
# under root's own home, as in a root made by scripts/debian.sh).
runuser -u nobody -- test -x "$PWD" ||
  { echo "install_manifest_through_sudo: the user nobody cannot reach $PWD: cannot run here"; exit 77; }
rm -rf build stage-root stage-user
mkdir -p build
build_tree build
chown -R nobody build
SUDO_UID=$uid DESTDIR=$PWD/stage-root cmake --install build >root.log 2>&1 || { cat root.log; fail "the install as root failed"; }
[ "$(stat -c %u build/install_manifest.txt)" = "$uid" ] ||
  fail "installed as root through sudo, the manifest is $(stat -c %U build/install_manifest.txt)'s, not the tree owner's"
mkdir -p stage-user && chown nobody stage-user
runuser -u nobody -- env DESTDIR="$PWD/stage-user" cmake --install build >user.log 2>&1 ||
  { cat user.log; fail "after the install through sudo, the owner's own install failed"; }
grep -q -x /usr/local/bin/uchaine build/install_manifest.txt || fail "the owner's install wrote no manifest"
