"""The heap refusing the Nth string block (the console built with refusing_malloc.cpp,
UCHAINE_REFUSED_BLOCK=N), for N = 1, 2, ... until a run goes through untouched, in
a dialogue that uses every choice: status 1 and the memory message in one
record, by no signal, and the output a start of the normal run's. A check
that refuses nothing proves nothing, and fails."""

import os

import pytest

import launch
import failing
import texts

# The level of every case here (tests/kit/levels.py).
pytestmark = pytest.mark.addition("heap refusal")


def refuse(prog, n):
    return launch.lance(prog, failing.PARCOURS, env=dict(os.environ, UCHAINE_REFUSED_BLOCK=str(n)))


def test_refusant_rien(uchaine_refus):
    failing.verifie(refuse(uchaine_refus, 0), None, failing.ATTENDU_PARCOURS)


def test_chaque_bloc_refuse(uchaine_refus, figure):
    points = 0
    for n in range(1, 10_000):
        fin = refuse(uchaine_refus, n)
        if fin.statut == 0:
            # Block n is never asked for: the run goes through untouched.
            failing.verifie(fin, None, failing.ATTENDU_PARCOURS)
            break
        points += 1
        assert (fin.statut, fin.erreurs) == (1, [texts.MEMOIRE]), f"block {n} refused"
        assert fin.sortie == failing.ATTENDU_PARCOURS[:len(fin.sortie)], \
            f"block {n} refused: " + launch.premiere_difference(fin.sortie, failing.ATTENDU_PARCOURS)
    figure("refused-block points", points)
    assert points > 0, "no block was refused: the check proves nothing"
