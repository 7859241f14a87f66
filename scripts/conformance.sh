#!/usr/bin/env bash
# The project's tests against any console, or any string module, of this
# description: a report by family and level, and the shortest dialogue
# that shows each difference (tests/kit/conformance.py; tests/kit/README).
#
#   bash scripts/conformance.sh [OPTION...] CONSOLE [ARG...]
#   bash scripts/conformance.sh [OPTION...] --module FILE.cpp [FILE...]
#
# Run from any folder: the console's words are taken from where it is run.
# Debian's python3, the one pytest-3 runs under.
exec /usr/bin/python3 "$(dirname "$0")/../tests/kit/conformance.py" "$@"
