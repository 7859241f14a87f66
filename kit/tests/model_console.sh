#!/bin/sh
# model_console.py as a console: DIFFERENCES [ARG...]. Python ignores
# SIGPIPE and SIGXFSZ at its start; those of the two that this shell was
# not given ignored (its SigIgn mask: bits 13 and 25, counted from 1) are
# named for the console to put back to their default. Read with the
# shell's own read, as the console is started thousands of times a run.
ignores=0
while read -r field value; do
  [ "$field" = SigIgn: ] && ignores=$value
done </proc/$$/status
defaults=
[ $((0x$ignores >> 12 & 1)) -eq 1 ] || defaults="$defaults SIGPIPE"
[ $((0x$ignores >> 24 & 1)) -eq 1 ] || defaults="$defaults SIGXFSZ"
# Nor does Python start on a folder as its standard input: it is given to
# the console as descriptor 3, for its reads to fail as they must.
if [ -d /dev/stdin ]; then
  exec 3<&0 </dev/null
  export MODEL_CONSOLE_INPUT=3
fi
# Python compiles the script it is given at every start, and the modules
# it imports unless it may keep their byte code: model_console is imported
# rather than given, and the byte code kept with the run's temporary files.
unset PYTHONDONTWRITEBYTECODE
export PYTHONPYCACHEPREFIX="${TMPDIR:-/tmp}/model-console-pycache"
here=$(dirname "$0")
MODEL_CONSOLE_DEFAULT=$defaults PYTHONPATH=$here:$here/.. exec /usr/bin/python3 -S -c \
  'import sys, model_console; sys.exit(model_console.main(sys.argv[1:]))' "$@"
