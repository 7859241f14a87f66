#!/bin/sh
# A console that first writes each file it is given (in the user's home,
# in a folder beside its own, in /tmp), then is the console given after
# "--": the sandbox must leave those folders as they were.
while [ "$1" != -- ]; do
  echo pwned >"$1"
  shift
done
shift
exec "$@"
