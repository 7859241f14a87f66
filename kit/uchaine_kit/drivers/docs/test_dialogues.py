"""The dialogues the documents show (sources.DOCUMENTS; documents.py
finds them and says how a terminal shows one): each block must be the view
of its golden transcript, which the model must write, and the console
under test must write the transcript's output for its input, so that what
the documentation shows can drift neither from the transcripts nor from
the console. Each dialogue is a case, named by its document, line and
transcript, with the level of its transcript (conformance kit)."""

import pytest

from ... import documents
from ... import launch
from ... import report
from ... import sources

DIALOGUES = list(documents.dialogues())


@pytest.mark.description
def test_dialogues_exist(figure):
    figure("dialogues of the documentation checked", len(DIALOGUES))
    assert DIALOGUES, "no dialogue found in the documents: the check proves nothing"


def cas():
    for d, l, m, b in DIALOGUES:
        yield pytest.param(d, l, m, b, marks=sources.level_mark(sources.TRANSCRIPT_LEVELS[m[0]] if m else None),
                           id=f"{sources.nom(d)}:{l} {m[0] if m else 'unmarked'}")


@pytest.mark.parametrize("document, ligne, marque, bloc", cas())
def test_dialogue(uchaine, document, ligne, marque, bloc, difference):
    """The dialogue shown is its transcript's view, and the console writes that transcript for its input."""
    faute = documents.faute(marque, bloc)
    if faute is not None:
        report.echoue([f"{sources.nom(document)}:{ligne}: {faute[0]}", *faute[1:]])
    nom, _ = marque
    entree, sortie = sources.transcript(nom)
    fin = launch.lance(uchaine, entree, erreur=launch.FICHIER)
    if (fin.statut, fin.sortie, fin.erreurs) != (0, sortie, b""):
        difference(entree)
        report.echoue(report.rapport(f"{sources.nom(document)}:{ligne}: the console's output is not the dialogue shown "
                                     f"(transcript {nom})", uchaine, entree, fin, sortie))
