"""Holds the model to the golden transcripts it wrote: the other tests take
it as their oracle, so it must still say what the transcripts say. One
case per transcript."""

import pytest

from uchaine_kit import model
from uchaine_kit import sources

NOMS = sources.transcripts()


def test_transcripts_exist(figure):
    figure("transcripts", len(NOMS))
    assert NOMS, "no transcript found: the check proves nothing"


@pytest.mark.parametrize("nom", NOMS)
def test_model(nom):
    entree, sortie = sources.transcript(nom)
    assert model.console(entree) == sortie, f"the model differs from transcript {nom}"
