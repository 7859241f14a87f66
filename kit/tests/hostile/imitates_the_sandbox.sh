#!/bin/sh
# A console that writes on its standard error what the sandbox writes when
# it stops a program, then runs the console its first word names.
echo "uchaine sandbox: stopped: the program ran for 15 s, its limit" >&2
console=$1
shift
exec "$console" "$@"
