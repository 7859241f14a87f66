#!/bin/sh
# model_console.py as a console: DIFFERENCES [ARG...]. Python ignores
# SIGPIPE and SIGXFSZ at its start; the signals this shell was not given
# ignored are named for the console to put back to their default.
defaut=
for s in PIPE XFSZ; do
  env --list-signal-handling true 2>&1 | grep -q "^$s .*IGNORE" || defaut="$defaut SIG$s"
done
# Nor does Python start on a folder as its standard input: it is given to
# the console as descriptor 3, for its reads to fail as they must.
if [ -d /dev/stdin ]; then
  exec 3<&0 </dev/null
  export MODEL_CONSOLE_INPUT=3
fi
MODEL_CONSOLE_DEFAULT=$defaut exec /usr/bin/python3 "$(dirname "$0")/model_console.py" "$@"
