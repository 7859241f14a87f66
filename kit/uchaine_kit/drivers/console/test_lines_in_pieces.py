"""Long lines in pieces, each piece taken by a read of its own: a line's
characters come in bulk from what standard input holds read ahead, but the
first byte of every read comes one at a time, and the capacity must hold on
both paths. Lines of 254 to 300 characters are cut after 253, 254, 255, 256
and 257 of them, so that each character around the capacity, and the line
feed of the shorter lines, is once the first byte of a read; in lines of
300, a NUL takes each of those places in turn. Through a pipe and through
a terminal, the input then ends: each run must end by itself with status
0, nothing on standard error, and the model's output.
"""

import tempfile

import pytest

from ... import launch
from ... import model
from ... import report

# The level of every case here (kit/uchaine_kit/levels.py).
pytestmark = pytest.mark.addition("past capacity")

COUPES = range(253, 258)


def lignes():
    lettres = b"abcdefghijklmnopqrstuvwxyz"
    for n in range(254, 301):
        yield bytes(lettres[i % 26] for i in range(n))
    for k in COUPES:
        ligne = bytearray(lettres[i % 26] for i in range(300))
        ligne[k] = 0
        yield bytes(ligne)


def morceaux():
    """The dialogue's pieces: the first line, then each other one after the
    choice a, cut at COUPES; the input ends after the last."""
    pieces = []
    for i, ligne in enumerate(lignes()):
        choix = b"a\n" if i > 0 else b""
        texte = choix + ligne + b"\n"
        bornes = [0, *(len(choix) + k for k in COUPES if k <= len(ligne)), len(texte)]
        pieces += [texte[a:b] for a, b in zip(bornes, bornes[1:])]
    return pieces


@pytest.mark.parametrize("link", ["pipe", "terminal"], indirect=True, ids=["through a pipe", "through a terminal"])
def test_long_lines_in_pieces(uchaine, link, figure):
    pieces = morceaux()
    with tempfile.TemporaryFile() as fout:
        fin = launch.lance(uchaine, link.console_entree, sortie=fout, erreur=launch.FICHIER,
                           pendant=lambda proc: launch.par_morceaux(proc, link, fout, [(0, p) for p in pieces]))
        sortie, _ = launch.relit(fout)
    assert (fin.statut, fin.erreurs[:300]) == (0, b"")
    report.meme_sortie(sortie, model.console(b"".join(pieces)))
    figure("long lines in pieces through " + ("a terminal" if link.terminal else "a pipe"), {"pieces": len(pieces)})
