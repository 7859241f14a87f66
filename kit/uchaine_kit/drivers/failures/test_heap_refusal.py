"""The heap refusing the Nth string block (the console built with refusing_malloc.cpp,
UCHAINE_REFUSED_BLOCK=N), for N = 1, 2, ... until a run goes through untouched, in
a dialogue that uses every choice: status 1 and the memory message in one
record, by no signal, and the output a start of the normal run's. A check
that refuses nothing proves nothing, and fails."""

import os

import pytest

from ... import launch
from . import failing
from ... import report
from ... import texts

# The level of every case here (kit/uchaine_kit/levels.py).
pytestmark = pytest.mark.addition("heap refusal")


def refuses(prog, n):
    return launch.run(prog, failing.WALK, env=dict(os.environ, UCHAINE_REFUSED_BLOCK=str(n)))


def test_refusing_nothing(refusing_console):
    failing.check(refuses(refusing_console, 0), None, failing.EXPECTED_WALK, failing.WALK)


def test_each_block_refused(refusing_console, figure):
    points = 0
    for n in range(1, 10_000):
        end = refuses(refusing_console, n)
        if end.status == 0:
            # Block n is never asked for: the run goes through untouched.
            failing.check(end, None, failing.EXPECTED_WALK, failing.WALK)
            break
        points += 1
        start = failing.EXPECTED_WALK[:len(end.output)]  # what it wrote must be a start of the normal run
        if (end.status, end.errors, end.output) != (1, [texts.MEMORY_ERROR], start):
            report.fail(report.describe(f"block {n} refused:", None, failing.WALK, end, start, 1, [texts.MEMORY_ERROR]))
    figure("refused-block points", points)
    assert points > 0, "no block was refused: the check proves nothing"
