"""The command lines of what a submission runs, formed in one place: the
console the families start, the refusing console (the console with the
kit's malloc put before it), and a module's unit tests and fuzzer. Whatever
is to stand in front of a submission's programs is put there."""

import os


def absolute(words):
    """Words that name files made absolute, as conftest.py does, so that the
    command starts the same from each family's folder."""
    return [os.path.abspath(m) if not m.startswith("-") and os.path.exists(m) else m for m in words]


def from_the_submission(argv):
    """The argv that runs argv, a program of the submission (a console and
    its words, the module's test_chaine or fuzz_chaine and theirs)."""
    return absolute(list(argv))


def refusing(console, interposer, program):
    """The console with the kit's malloc (refusing_preload.cpp, built as the
    shared object interposer) put before it: it refuses the Nth string
    block when UCHAINE_REFUSED_BLOCK=N, in program (the console's real
    path) alone."""
    return from_the_submission(["env", f"LD_PRELOAD={interposer}", f"UCHAINE_REFUSING_PROGRAM={program}", *console])
