"""Drives the console through pipes, then through a terminal, as a program
would: each answer is sent only once its prompt has arrived. A prompt held
back in a buffer shows as a wait that never ends, and fails here after a
few seconds. An answer
whose prompt is None is sent after a pause, with no prompt awaited: a line
that comes in pieces, the first one sent with the choice before it."""

import os
import pty
import select
import time
import tty

import pytest

import launch
import model

# The level of every case here (tests/kit/levels.py).
pytestmark = pytest.mark.addition("pipes and terminals")

CHOIX = b"\n\nChoix :"
DIALOGUE = [  # what the console must have written last, then the answer
    (b"Entrez une chaine de caratere : ", b"bonjour\n"),
    (CHOIX, b"c\n"),
    (b"Caratere a ajouter en queue : ", b"!\n"),
    (CHOIX, b"b\n"),
    (b"Caratere a ajouter en tete : ", b">\n"),
    (CHOIX, b"d\n"),
    (b"Longueur : 9 \n" + model.MENU_AVANT + b">bonjour!" + model.MENU_APRES, b"e\n"),
    (b"Index de debut de la sous-chaine : ", b"1\n"),
    (b"Longueur de la sous-chaine : ", b"3\n"),
    (b"Sous-Chaine : bon" + model.MENU_AVANT + b">bonjour!" + model.MENU_APRES, b"f\n"),
    (b"Chaine a concatener : ", b" toi\n"),
    (CHOIX, b"g\n"),
    (CHOIX, b"a\n"),
    (b"Entrer une nouvelle chaine principale : ", b"salut\n"),
    (CHOIX, b"a\n" + b"x" * 200),
    (b"Entrer une nouvelle chaine principale : ", b"y" * 200),
    (None, b"z" * 100 + b"\n"),
    (model.MENU_AVANT + b"x" * 200 + b"y" * 56 + model.MENU_APRES, b"h\n"),
    (CHOIX, b"q\n"),
]
ATTENTE = 10.0


def conduit(terminal, entree, sortie):
    """pendant() for launch.lance: DIALOGUE, each answer once its prompt has
    arrived, then the input closed (pipes) and the output read to its end.
    Records what went wrong, or the bytes received and sent."""
    etat = {"faute": None, "recu": b"", "envoye": b"", "ferme": False}

    def pendant(proc):
        recu = envoye = b""
        for etape, (invite, reponse) in enumerate(DIALOGUE):
            limite = time.monotonic() + ATTENTE
            if invite is None:
                time.sleep(0.1)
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
            os.write(entree, reponse)
            envoye += reponse
        if not terminal:
            os.close(entree)
            etat["ferme"] = True
        for morceau in iter(lambda: launch.lecture(sortie), b""):
            recu += morceau
        etat["recu"], etat["envoye"] = recu, envoye

    return etat, pendant


@pytest.mark.parametrize("terminal", [False, True], ids=["through pipes", "through a terminal"])
def test_dialogue(uchaine, terminal, figure):
    """DIALOGUE through pipes, or through a terminal (raw, so that bytes pass
    as they are): every prompt in time, the output the model's."""
    if terminal:
        maitre, esclave = pty.openpty()
        tty.setraw(esclave)
        entree = sortie = maitre
        fds = dict(entree=esclave, sortie=esclave)
        a_fermer = [esclave]
    else:
        lit_console, entree = os.pipe()
        sortie, ecrit_console = os.pipe()
        fds = dict(entree=lit_console, sortie=ecrit_console)
        a_fermer = [lit_console, ecrit_console]
    etat, pendant = conduit(terminal, entree, sortie)

    def apres_depart(proc):
        for fd in a_fermer:
            os.close(fd)
        pendant(proc)

    try:
        fin = launch.lance(uchaine, fds["entree"], sortie=fds["sortie"], erreur=launch.FICHIER,
                           pendant=apres_depart)
    finally:
        os.close(maitre if terminal else sortie)
        if not terminal and not etat["ferme"]:
            os.close(entree)
    assert etat["faute"] is None
    assert fin.statut == 0
    assert etat["recu"] == model.console(etat["envoye"]), "the whole dialogue differs from the model's"
    attendues = sum(invite is not None for invite, _ in DIALOGUE)
    figure("through a terminal" if terminal else "through pipes",
           {"answers": len(DIALOGUE), "after their prompt": attendues})
