"""Where the sources the tests read are: the transcripts, and the
documents whose dialogues and shell lines are replayed."""

import pathlib

TESTS = pathlib.Path(__file__).resolve().parent.parent
RACINE = TESTS.parent
TRANSCRIPTS = TESTS / "transcripts"
README = RACINE / "README.md"
MANUEL = RACINE / "man" / "uchaine.1"
DOCUMENTS = [README, MANUEL]


def transcripts():
    """The golden transcripts' names, in order."""
    return [f.stem for f in sorted(TRANSCRIPTS.glob("*.in"))]


def transcript(nom):
    """(input, output) of one golden transcript."""
    return (TRANSCRIPTS / f"{nom}.in").read_bytes(), (TRANSCRIPTS / f"{nom}.out").read_bytes()
