#!/usr/bin/env bash
# examples/example.cpp, built with pkg-config's flags for the static install.
. "$(dirname "$0")/common.sh"
build_with_pkgconfig "${u%/usr}" /usr "$src/examples/example.cpp" exemple-pc
check_example ./exemple-pc
