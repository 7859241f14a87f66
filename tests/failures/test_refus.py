"""The heap refusing the Nth string block (the console built with refus.cpp,
UCHAINE_REFUS=N), for N = 1, 2, ... until a run goes through untouched, in
a dialogue that uses every choice: status 1 and the memory message in one
record, by no signal, and the output a start of the normal run's. A check
that refuses nothing proves nothing, and fails."""

import os

import lancer
import pannes
import textes


def refuse(prog, n):
    return lancer.lance(prog, pannes.PARCOURS, env=dict(os.environ, UCHAINE_REFUS=str(n)))


def test_refusant_rien(uchaine_refus):
    pannes.verifie(refuse(uchaine_refus, 0), None, pannes.ATTENDU_PARCOURS)


def test_chaque_bloc_refuse(uchaine_refus, figure):
    points = 0
    for n in range(1, 10_000):
        fin = refuse(uchaine_refus, n)
        if fin.statut == 0:
            # Block n is never asked for: the run goes through untouched.
            pannes.verifie(fin, None, pannes.ATTENDU_PARCOURS)
            break
        points += 1
        assert (fin.statut, fin.erreurs) == (1, [textes.MEMOIRE]), f"block {n} refused"
        assert fin.sortie == pannes.ATTENDU_PARCOURS[:len(fin.sortie)], \
            f"block {n} refused: " + pannes.premiere_difference(fin.sortie, pannes.ATTENDU_PARCOURS)
    figure("refused-block points", points)
    assert points > 0, "no block was refused: the check proves nothing"
