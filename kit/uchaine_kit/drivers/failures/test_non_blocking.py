"""Standard input left non-blocking (a pipe, a terminal read line by line),
fed in pieces, each once the console has read all before it, in dialogues
that end by q or by the end of input at a line, a choice, a character; a
non-blocking terminal for input and output alike, sent a long dialogue at
once and read slowly, or read late; and a non-blocking output pipe, read
late. The dialogue must go on and end as with a blocking terminal or pipe:
status 0, nothing on standard error, the model's output, and the flags
still as they were. Where the console waits PAUSE seconds, for input or
for room, the CPU time it used (from wait4) must stay far below the wait:
a wait sleeps, it does not spin."""

import os
import tempfile
import threading
import time

import pytest

from ... import launch
from ... import model
from . import failing
from .failing import PAUSE

# The level of every case here (kit/uchaine_kit/levels.py).
pytestmark = pytest.mark.addition("non-blocking input and output")

DIALOGUE = b"bonjour\nc\n!\na\nsalut\nb\n>\nd\nq\n"
# Where DIALOGUE is cut: inside a line, between a choice and its line feed,
# at a character, at the one after it, at the start of a line.
COUPES = [3, 9, 10, 11, 13, 14, 17]
LONG = b"bonjour\n" + b"d\ng\n" * 2000 + b"q\n"  # some 900 KB out


def lecteur(fd, retard, lent, recus):
    time.sleep(retard)
    for morceau in iter(lambda: launch.lecture(fd), b""):
        recus.extend(morceau)
        time.sleep(0.001 if lent else 0)


def entree(prog, terminal, dialogue, mesure):
    """The input only, fed in pieces cut at COUPES, each after a short
    pause once the console has read all before it, and ended once it has
    read them all; when mesure, the console waits PAUSE seconds for the
    second piece. (Fin, still non-blocking)."""
    bornes = [0, *(c for c in COUPES if c < len(dialogue)), len(dialogue)]
    morceaux = [(PAUSE if mesure and i == 1 else 0.05, dialogue[a:b])
                for i, (a, b) in enumerate(zip(bornes, bornes[1:]))]
    with launch.liaison("terminal" if terminal else "pipe") as lien, tempfile.TemporaryFile() as fout:
        lit = lien.console_entree
        os.set_blocking(lit, False)
        fin = launch.lance(prog, lit, sortie=fout, pendant=lambda proc: launch.par_morceaux(proc, lien, fout, morceaux))
        fout.seek(0)
        fin.sortie = fout.read()
        encore = not os.get_blocking(lit)
    return fin, encore


def terminal_entree_et_sortie(prog, dialogue, mesure):
    """Sent the dialogue at once and read slowly, so that the terminal is
    often full; when mesure, read only from PAUSE seconds on."""
    with launch.liaison("raw terminal") as lien:
        esclave = lien.console_entree
        os.set_blocking(esclave, False)
        recus = bytearray()
        vidange = threading.Thread(target=lecteur, args=(lien.lit, PAUSE if mesure else 0, True, recus))
        vidange.start()

        def envoie(_):
            for i in range(0, len(dialogue), 1000):
                os.write(lien.ecrit, dialogue[i:i + 1000])

        fin = launch.lance(prog, esclave, sortie=esclave, pendant=envoie)
        encore = not os.get_blocking(esclave)
        lien.ferme_console()  # the reader sees the end once the console's side is closed
        vidange.join()
    fin.sortie = bytes(recus)
    return fin, encore


def tube_de_sortie(prog, dialogue, mesure):
    """The output only, the input a file; read from PAUSE seconds on when
    mesure, else at once."""
    lit, ecrit = os.pipe()
    os.set_blocking(ecrit, False)
    recus = bytearray()
    vidange = threading.Thread(target=lecteur, args=(lit, PAUSE if mesure else 0, False, recus))
    vidange.start()
    fin = launch.lance(prog, dialogue, sortie=ecrit)
    encore = not os.get_blocking(ecrit)
    os.close(ecrit)
    vidange.join()
    os.close(lit)
    fin.sortie = bytes(recus)
    return fin, encore


CAS = [  # name, run, dialogue, whether the wait is timed
    ("pipe, input empty for a while", lambda p, d, m: entree(p, False, d, m), DIALOGUE, True),
    ("terminal, input empty for a while", lambda p, d, m: entree(p, True, d, m), DIALOGUE, True),
    ("pipe, ending in a line", lambda p, d, m: entree(p, False, d, m), DIALOGUE[:16], False),
    ("pipe, ending at a choice", lambda p, d, m: entree(p, False, d, m), DIALOGUE[:12], False),
    ("pipe, ending at a character", lambda p, d, m: entree(p, False, d, m), DIALOGUE[:10], False),
    ("terminal, ending in a line", lambda p, d, m: entree(p, True, d, m), DIALOGUE[:16], False),
    ("terminal, ending at a choice", lambda p, d, m: entree(p, True, d, m), DIALOGUE[:12], False),
    ("terminal, ending at a character", lambda p, d, m: entree(p, True, d, m), DIALOGUE[:10], False),
    ("terminal for input and output, read slowly", terminal_entree_et_sortie, LONG, False),
    ("terminal for input and output, read late", terminal_entree_et_sortie, LONG, True),
    ("output pipe, read late", tube_de_sortie, LONG, True),
]


@pytest.mark.parametrize("lance, dialogue, mesure", [c[1:] for c in CAS], ids=[c[0] for c in CAS])
def test_non_blocking(uchaine, lance, dialogue, mesure):
    fin, encore = lance(uchaine, dialogue, mesure)
    failing.verifie(fin, None, model.console(dialogue), dialogue)
    assert encore, "made blocking"
    if mesure:
        assert fin.cpu < PAUSE / 3, f"{fin.cpu:.3f} s of CPU time over a wait of {PAUSE} s"
