#!/bin/sh
# A console that writes without end on its standard output.
exec yes uchaine
