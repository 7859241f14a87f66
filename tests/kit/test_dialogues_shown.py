"""The dialogues that the README and uchaine(1) show, against any console:
each block, as a terminal shows it, must be what the console under test
writes for its transcript's input (docs_dialogues holds the blocks to the
transcripts; here the console itself is held to the blocks). A dialogue
has the level of its transcript."""

import pathlib
import sys

import pytest

import launch
import sources

sys.path.insert(0, str(sources.TESTS / "docs"))
import test_dialogues  # noqa: E402  (the reading of the documents, one way)
from test_transcripts import NIVEAUX  # noqa: E402

MONTRES = [(d, l, m, b) for d, l, m, b in test_dialogues.DIALOGUES if m is not None]


@pytest.mark.parametrize("document, ligne, marque, bloc",
                         [pytest.param(*c, marks=NIVEAUX[c[2][0]], id=f"{c[0].name}:{c[1]} {c[2][0]}") for c in MONTRES])
def test_dialogue_montre(uchaine, document, ligne, marque, bloc, record_property):
    """The console's output for the dialogue's input, shown as the documentation shows it, is the documentation's block."""
    nom, courts = marque
    entree, _ = sources.transcript(nom)
    fin = launch.lance(uchaine, entree, erreur=launch.FICHIER)
    commande, _, reste = bloc.partition("\n")
    montre = reste if commande.startswith("$ ") else bloc
    vu = test_dialogues.vue(entree, fin.sortie, courts).rstrip("\n")
    if vu != montre or fin.statut != 0:
        record_property("difference", entree.hex())
    assert fin.statut == 0, f"status {fin.statut}"
    assert vu == montre, f"{pathlib.Path(document).name}:{ligne}: the console's output is not the dialogue shown"
