#!/bin/bash
# A console that forks without end: sleepers started one after another,
# bash waiting for room each time a fork fails.
while :; do
  sleep 100000 &
done
