#!/usr/bin/env bash
# The console of the shared install runs a dialogue to the byte.
. "$(dirname "$0")/common.sh"
LD_LIBRARY_PATH="$p/lib" dialogue "$p/bin/uchaine"
