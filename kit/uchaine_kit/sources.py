"""Where the kit finds what it reads, said once: its own sources (the
sandbox's relay, its malloc, the probe of a module's blocks), its drivers
and golden transcripts, the project's sources it builds a module with, and
the documents whose dialogues and shell lines are replayed.

The kit's home, kit/, holds the package, its transcripts, its README and its
own tests; the project's sources and documents stand around it, as in the
project's checkout, or in the folder a package installs them in, laid out
the same way (packaging/CMakeLists.txt, the component kit:
/usr/share/uchaine-kit in the Debian package uchaine-kit)."""

import os
import pathlib
import re

PACKAGE = pathlib.Path(__file__).resolve().parent
HOME = PACKAGE.parent
ROOT = HOME.parent
DRIVERS = PACKAGE / "drivers"
TRANSCRIPTS = HOME / "transcripts"
COMMAND = HOME / "uchaine-kit"
# What a module is built with: the interface, the console, the unit tests
# and the fuzzer of the project.
CHAINE_H = ROOT / "chaine.h"
CONSOLE = ROOT / "uchaine.cpp"
# The headers of the console's own that it includes beside it, read from
# its quoted includes, as the install finds them (packaging/CMakeLists.txt):
# chaine.h is the module's, given apart.
CONSOLE_HEADERS = [ROOT / h for h in re.findall(r'^#include "([^"]+)"', CONSOLE.read_text(), re.M)
                   if h != "chaine.h"]
UNIT = ROOT / "tests" / "unit"
# An installed kit has the project's version written beside it by the
# install, in VERSION, and no CMakeLists.txt: that file says it is
# installed. A checkout reads project()'s version.
VERSION_FILE = ROOT / "VERSION"
INSTALLED = VERSION_FILE.is_file()
VERSION_FROM = VERSION_FILE if INSTALLED else ROOT / "CMakeLists.txt"
# What installs a package the kit lacks: in a checkout, scripts/deps.sh
# (as root or through sudo); none for an installed kit, whose package's
# dependencies bring what it always needs: it names what is missing.
DEPS = None if INSTALLED else ROOT / "scripts" / "deps.sh"
HOW_TO_INSTALL = ("apt install them (as root)" if INSTALLED
                  else "scripts/conformance.sh installs them through scripts/deps.sh")


def _cache():
    """$XDG_CACHE_HOME when it is an absolute path, else ~/.cache."""
    cache = os.environ.get("XDG_CACHE_HOME", "")
    return pathlib.Path(cache) if os.path.isabs(cache) else pathlib.Path.home() / ".cache"


# Where a run works unless --work says otherwise: build/conformance of the
# checkout; for an installed kit, whose folder is not the user's to write
# in, a folder of the user's cache, $XDG_CACHE_HOME/uchaine-kit
# (~/.cache/uchaine-kit).
WORK = _cache() / "uchaine-kit" if INSTALLED else ROOT / "build" / "conformance"
README = ROOT / "README.md"
MAN = ROOT / "man"
# The console's page in English, and its French translation.
MANUALS = [MAN / "uchaine.1", MAN / "fr" / "uchaine.1"]
# Every document a user or a maintainer reads that may show a dialogue:
# each dialogue in them is replayed, and one with a menu but no transcript
# mark fails. The manual pages are read as such; the READMEs beside the
# tests and benchmarks are plain text laid out as Markdown is.
DOCUMENTS = [README, *MANUALS, MAN / "chaine.3", MAN / "fr" / "chaine.3", *sorted((ROOT / "docs").glob("*.md")),
             ROOT / "tests" / "README", HOME / "README", ROOT / "bench" / "README"]
# The documents that describe the exit status, where its shell lines must
# stand as they are typed.
EXIT_STATUS_DOCUMENTS = MANUALS

# Each transcript's level: None for the description's, or the first
# addition its dialogue needs, as levels.first_addition finds it
# (conformance_kit holds this table to it).
TRANSCRIPT_LEVELS = {
    "bytes": None, "empty_lines": None, "ignored_characters": None, "menu_empty_line": None, "menu_word": None,
    "nul_in_b_and_c": None, "session": None, "two_byte_letter": None,
    "capacity": "past capacity",
    "crlf": "end of input", "end_after_character": "end of input", "end_at_character": "end of input",
    "end_at_choice": "end of input", "end_in_extraction": "end of input", "end_in_line": "end of input",
    "end_of_empty_input": "end of input",
    "extraction": "substring past the end",
    "release": "state after h", "tour": "state after h",
}


def version():
    """The project's version: what --version must print by default."""
    if INSTALLED:
        return VERSION_FILE.read_text().strip()
    m = re.search(r"project\(uchaine VERSION (\S+)", VERSION_FROM.read_text())
    return m.group(1) if m else "1.1.0"


def level_mark(addition):
    """The pytest mark of a case of the description (addition None) or of
    the addition named."""
    import pytest  # the drivers' alone: the kit starts without it
    return pytest.mark.description if addition is None else pytest.mark.addition(addition)


def name(document):
    """A document as a case names it: a manual page by its path under man/
    (uchaine.1, fr/uchaine.1: the same name in two languages), any other
    by its file's name."""
    return str(document.relative_to(MAN)) if MAN in document.parents else document.name


def transcripts():
    """The golden transcripts' names, in order."""
    return [f.stem for f in sorted(TRANSCRIPTS.glob("*.in"))]


def transcript(name):
    """(input, output) of one golden transcript."""
    return (TRANSCRIPTS / f"{name}.in").read_bytes(), (TRANSCRIPTS / f"{name}.out").read_bytes()
