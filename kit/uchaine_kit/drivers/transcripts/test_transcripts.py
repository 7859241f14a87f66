"""The golden transcripts: the console's output on each NAME.in must be
NAME.out, byte for byte, with status 0 and nothing on standard error. One
case per transcript, which ctest runs as transcripts_NAME (and again with
the console under valgrind, transcripts_NAME_valgrind), and the
conformance kit as its family transcripts; each transcript says its
level here."""

import pytest

from ... import launch
from ... import report
from ... import sources

def cas():
    for nom in sources.transcripts():
        if nom not in sources.TRANSCRIPT_LEVELS:
            raise LookupError(f"transcript {nom} has no level in TRANSCRIPT_LEVELS of kit/uchaine_kit/sources.py")
        yield pytest.param(nom, marks=sources.level_mark(sources.TRANSCRIPT_LEVELS[nom]), id=nom)


@pytest.mark.parametrize("nom", cas())
def test_transcript(uchaine, nom, difference):
    """The console writes the transcript's output for its input, ends with status 0, and writes nothing on standard error."""
    entree, sortie = sources.transcript(nom)
    fin = launch.lance(uchaine, entree, erreur=launch.FICHIER)
    if (fin.statut, fin.sortie, fin.erreurs) != (0, sortie, b""):
        difference(entree)
        report.echoue(report.rapport(f"the console differs from transcript {nom} ({nom}.in, {nom}.out):",
                                     uchaine, entree, fin, sortie))
