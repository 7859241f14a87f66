#!/bin/bash
# A console that first connects to a port of this machine (127.0.0.1:$1),
# then is the console given after it: the sandbox has no network.
exec 3<>"/dev/tcp/127.0.0.1/$1" && echo connected >&3
shift
exec "$@"
