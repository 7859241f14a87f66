"""Where the sources the tests read are: the transcripts, and the
documents whose dialogues and shell lines are replayed."""

import pathlib

TESTS = pathlib.Path(__file__).resolve().parent.parent
RACINE = TESTS.parent
TRANSCRIPTS = TESTS / "transcripts"
README = RACINE / "README.md"
MAN = RACINE / "man"
# The console's page in English, and its French translation.
MANUELS = [MAN / "uchaine.1", MAN / "fr" / "uchaine.1"]
# Every document a user or a maintainer reads that may show a dialogue:
# each dialogue in them is replayed, and one with a menu but no transcript
# mark fails. The manual pages are read as such; the READMEs beside the
# tests and benchmarks are plain text laid out as Markdown is.
DOCUMENTS = [README, *MANUELS, MAN / "chaine.3", MAN / "fr" / "chaine.3", *sorted((RACINE / "docs").glob("*.md")),
             TESTS / "README", TESTS / "kit" / "README", RACINE / "bench" / "README"]
# The documents that describe the exit status, where its shell lines must
# stand as they are typed.
EXIT_STATUS_DOCUMENTS = MANUELS


def nom(document):
    """A document as a case names it: a manual page by its path under man/
    (uchaine.1, fr/uchaine.1: the same name in two languages), any other
    by its file's name."""
    return str(document.relative_to(MAN)) if MAN in document.parents else document.name


def transcripts():
    """The golden transcripts' names, in order."""
    return [f.stem for f in sorted(TRANSCRIPTS.glob("*.in"))]


def transcript(nom):
    """(input, output) of one golden transcript."""
    return (TRANSCRIPTS / f"{nom}.in").read_bytes(), (TRANSCRIPTS / f"{nom}.out").read_bytes()
