#!/bin/sh
# A console that sleeps for ever, its menu never written.
exec sleep 100000
