#!/usr/bin/env bash
# The console of the packages, unpacked, runs a dialogue to the byte, on
# the library of the packages (not any libchaine1 this machine has).
. "$(dirname "$0")/common.sh"
unpack deballe
lib=$(unpacked_lib_dir deballe)
LD_LIBRARY_PATH=$lib dialogue deballe/usr/bin/uchaine ||
  { for d in "$debs"/*.deb; do dpkg-deb --contents "$d"; done; exit 1; }
