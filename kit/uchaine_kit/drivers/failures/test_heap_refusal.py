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


def refuse(prog, n):
    return launch.lance(prog, failing.PARCOURS, env=dict(os.environ, UCHAINE_REFUSED_BLOCK=str(n)))


def test_refusing_nothing(refusing_console):
    failing.verifie(refuse(refusing_console, 0), None, failing.ATTENDU_PARCOURS, failing.PARCOURS)


def test_each_block_refused(refusing_console, figure):
    points = 0
    for n in range(1, 10_000):
        fin = refuse(refusing_console, n)
        if fin.statut == 0:
            # Block n is never asked for: the run goes through untouched.
            failing.verifie(fin, None, failing.ATTENDU_PARCOURS, failing.PARCOURS)
            break
        points += 1
        debut = failing.ATTENDU_PARCOURS[:len(fin.sortie)]  # what it wrote must be a start of the normal run
        if (fin.statut, fin.erreurs, fin.sortie) != (1, [texts.MEMOIRE], debut):
            report.echoue(report.rapport(f"block {n} refused:", None, failing.PARCOURS, fin, debut, 1, [texts.MEMOIRE]))
    figure("refused-block points", points)
    assert points > 0, "no block was refused: the check proves nothing"
