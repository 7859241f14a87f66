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


@pytest.mark.parametrize("nom", NOMS)
def test_events_say_where(nom):
    """The model's events on a transcript's input, and on it cut in two: each comes once its input is read (the output written by then is the model's for that input alone), a line's text is what the input holds from the read's start (NUL bytes dropped, the first 256 characters kept), a choice is the byte read after its menu."""
    entree = sources.transcript(nom)[0]
    for coupee in (entree, entree[:len(entree) // 2]):
        sortie, evenements = model.evenements(coupee)
        assert sortie == model.console(coupee)
        debut = 0
        for kind, what, value, lus, ecrits in evenements:
            assert model.console(coupee[:lus]).startswith(sortie[:ecrits]), (kind, what, lus, ecrits)
            if kind == model.PROMPT:
                debut = lus
            elif kind == model.LINE:
                assert value == coupee[debut:lus].split(b"\n")[0].replace(b"\0", b"")[:model.CAPACITE], (what, debut)
            elif kind == model.CHOICE:
                assert what == (coupee[debut] if debut < len(coupee) else None), debut
