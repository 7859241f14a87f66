#!/usr/bin/env bash
# The installed console runs a dialogue to the byte.
. "$(dirname "$0")/common.sh"
dialogue "$u/bin/uchaine"
