"""Drives the console through pipes, then through a terminal, as a program
would: each answer is sent only once its prompt has arrived. A prompt held
back in a buffer shows as a wait that never ends, and fails here after a
few seconds. An answer
whose prompt is None is sent after a pause, with no prompt awaited: a line
that comes in pieces, the first one sent with the choice before it.

The prompts as the description has them come first: a short dialogue
typed at a terminal (raw, so that bytes pass as they are), every line
within the capacity, one starting with a byte 255 and one with a NUL,
and q at the end, a case of the first level; the long dialogue, past the
capacity and with h, is the addition's."""

import os
import select
import time

import pytest

from ... import launch
from ... import model
from ... import report
from ... import texts

CHOIX = texts.CHOICE_PROMPT
DIALOGUE = [  # what the console must have written last, then the answer
    (texts.FIRST_STRING_PROMPT, b"bonjour\n"),
    (CHOIX, b"c\n"),
    (texts.TAIL_CHAR_PROMPT, b"!\n"),
    (CHOIX, b"b\n"),
    (texts.HEAD_CHAR_PROMPT, b">\n"),
    (CHOIX, b"d\n"),
    (texts.LENGTH_LABEL + b"9" + texts.LENGTH_END + texts.MENU_HEADING + b">bonjour!" + texts.MENU_CHOICES, b"e\n"),
    (texts.SUBSTRING_START_PROMPT, b"1\n"),
    (texts.SUBSTRING_LENGTH_PROMPT, b"3\n"),
    (texts.SUBSTRING_LABEL + b"bon" + texts.MENU_HEADING + b">bonjour!" + texts.MENU_CHOICES, b"f\n"),
    (texts.CONCATENATION_PROMPT, b" toi\n"),
    (CHOIX, b"g\n"),
    (CHOIX, b"a\n"),
    (texts.NEW_STRING_PROMPT, b"salut\n"),
    (CHOIX, b"a\n" + b"x" * 200),
    (texts.NEW_STRING_PROMPT, b"y" * 200),
    (None, b"z" * 100 + b"\n"),
    (texts.MENU_HEADING + b"x" * 200 + b"y" * 56 + texts.MENU_CHOICES, b"h\n"),
    (CHOIX, b"q\n"),
]
# The prompts the description has, up to a at the end, then two lines
# each of whose first byte, sent once its prompt is out, starts a read: a
# byte 255 (EOF in a char) and a NUL (no trace in a text); then q.
DECRIT = DIALOGUE[:14] + [
    (CHOIX, b"f\n"),
    (texts.CONCATENATION_PROMPT, b"\xff!\n"),
    (CHOIX, b"f\n"),
    (texts.CONCATENATION_PROMPT, b"\0?\n"),
    (texts.MENU_HEADING + b"salut\xff!?" + texts.MENU_CHOICES, b"q\n"),
]
ATTENTE = 10.0


def conduit(lien, dialogue):
    """pendant() for launch.lance: dialogue, each answer once its prompt has
    arrived, then the input closed (pipes) and the output read to its end.
    Records what went wrong, or the bytes received and sent."""
    etat = {"faute": None, "recu": b"", "envoye": b""}
    entree, sortie = lien.ecrit, lien.lit

    def pendant(proc):
        recu = envoye = b""
        avant = None  # what the console had read of anything before its first prompt
        for etape, (invite, reponse) in enumerate(dialogue):
            limite = time.monotonic() + ATTENTE
            # All the console can write before it reads further, the end of
            # input aside: once it has written something else, no wait
            # will bring the prompt.
            possible = model.console(envoye)
            # An answer with no prompt of its own goes once the console has
            # read all that was sent before it, so that it starts a read.
            while invite is None and (launch.lus(proc) or 0) - avant < len(envoye):
                if time.monotonic() > limite:
                    etat["faute"] = f"step {etape}: the console did not read what came before within {ATTENTE} s"
                    proc.kill()
                    return
                time.sleep(0.001)
            while invite is not None and not recu.endswith(invite):
                reste = limite - time.monotonic()
                if reste <= 0 or not select.select([sortie], [], [], reste)[0]:
                    etat["faute"] = f"step {etape}: {invite!r} not seen within {ATTENTE} s; last bytes: {recu[-80:]!r}"
                    proc.kill()
                    return
                morceau = launch.lecture(sortie)
                if not morceau:
                    etat["faute"] = f"step {etape}: the console closed its output early"
                    proc.kill()
                    return
                recu += morceau
                if not possible.startswith(recu):
                    etat["faute"] = "\n".join(report.sorties(recu, possible[:len(recu)],
                                                              f"step {etape}: the output has left the model's"))
                    proc.kill()
                    return
            if avant is None:
                avant = launch.lus(proc)
            os.write(entree, reponse)
            envoye += reponse
        if not lien.terminal:
            lien.ferme(lien.ecrit)
        for morceau in iter(lambda: launch.lecture(sortie), b""):
            recu += morceau
        etat["recu"], etat["envoye"] = recu, envoye

    return etat, pendant


CAS = [  # name, link, dialogue, level
    ("prompts on a terminal", "raw terminal", DECRIT, pytest.mark.description),
    ("through pipes", "pipe", DIALOGUE, pytest.mark.addition("pipes and terminals")),
    ("through a terminal", "raw terminal", DIALOGUE, pytest.mark.addition("pipes and terminals")),
]


@pytest.mark.parametrize("link, nom, dialogue", [pytest.param(c[1], c[0], c[2], marks=c[3], id=c[0]) for c in CAS],
                         indirect=["link"])
def test_dialogue(uchaine, link, nom, dialogue, figure):
    """The dialogue through pipes, or through a terminal (raw, so that bytes
    pass as they are): every prompt in time, the output the model's."""
    etat, pendant = conduit(link, dialogue)

    def apres_depart(proc):
        link.ferme_console()
        pendant(proc)

    fin = launch.lance(uchaine, link.console_entree, sortie=link.console_sortie, erreur=launch.FICHIER,
                       pendant=apres_depart)
    if etat["faute"] is not None:
        report.echoue(etat["faute"])
    assert (fin.statut, fin.erreurs) == (0, b""), "status and standard error"
    report.meme_sortie(etat["recu"], model.console(etat["envoye"]), "the whole dialogue differs from the model's")
    attendues = sum(invite is not None for invite, _ in dialogue)
    figure(nom, {"answers": len(dialogue), "after their prompt": attendues})
