#!/usr/bin/env bash
# A shared library, when asked for, from a build tree of this test's own,
# under /usr/local in a staging folder. Its install adds nothing to that
# tree but CMake's manifest: installed as root, it leaves no file of
# root's in a user's tree.
. "$(dirname "$0")/common.sh"
build_tree build -DBUILD_SHARED_LIBS=ON
before=$(find build | sort)
rm -rf stage
DESTDIR="$PWD/stage" cmake --install build --prefix /usr/local >/dev/null
new_files=$(comm -13 <(echo "$before") <(find build | sort) | grep -v -x build/install_manifest.txt || true)
[ -z "$new_files" ] || fail "the install wrote into the build tree: $new_files"
