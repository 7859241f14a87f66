"""The golden transcripts: the console's output on each NAME.in must be
NAME.out, byte for byte, with status 0 and nothing on standard error. One
case per transcript, which ctest runs as transcripts_NAME (and again with
the console under valgrind, transcripts_NAME_valgrind), and the
conformance kit as its family transcripts; each transcript says its
level here."""

import pytest

import launch
import report
import sources

D = pytest.mark.description


def A(nom):
    return pytest.mark.addition(nom)


# Each transcript's level: the first addition its dialogue needs, as
# levels.premiere_addition finds it (conformance_kit holds this table to it).
NIVEAUX = {
    "bytes": D, "empty_lines": D, "ignored_characters": D, "menu_empty_line": D, "menu_word": D,
    "nul_in_b_and_c": D, "session": D, "two_byte_letter": D,
    "capacity": A("past capacity"),
    "crlf": A("end of input"), "end_after_character": A("end of input"), "end_at_character": A("end of input"),
    "end_at_choice": A("end of input"), "end_in_extraction": A("end of input"), "end_in_line": A("end of input"),
    "end_of_empty_input": A("end of input"),
    "extraction": A("substring past the end"),
    "release": A("state after h"), "tour": A("state after h"),
}


def cas():
    for nom in sources.transcripts():
        if nom not in NIVEAUX:
            raise LookupError(f"transcript {nom} has no level in tests/transcripts/test_transcripts.py")
        yield pytest.param(nom, marks=NIVEAUX[nom], id=nom)


@pytest.mark.parametrize("nom", cas())
def test_transcript(uchaine, nom, difference):
    """The console writes the transcript's output for its input, ends with status 0, and writes nothing on standard error."""
    entree, sortie = sources.transcript(nom)
    fin = launch.lance(uchaine, entree, erreur=launch.FICHIER)
    if (fin.statut, fin.sortie, fin.erreurs) != (0, sortie, b""):
        difference(entree)
        report.echoue(report.rapport(f"the console differs from transcript {nom} ({nom}.in, {nom}.out):",
                                     uchaine, entree, fin, sortie))
