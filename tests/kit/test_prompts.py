"""Each prompt on a terminal before the console waits for its answer, as
the description has it: a short dialogue typed at a terminal (raw, so that
bytes pass as they are), each answer only once its prompt has arrived,
every line within the capacity and q at the end. A prompt held back in a
buffer shows as a wait that never ends, and fails after a few seconds."""

import os
import pty
import select
import time
import tty

import pytest

import launch
import model

pytestmark = pytest.mark.description

CHOIX = b"\n\nChoix :"
DIALOGUE = [  # what the console must have written last, then the answer
    (b"Entrez une chaine de caratere : ", b"bonjour\n"),
    (CHOIX, b"c\n"), (b"Caratere a ajouter en queue : ", b"!\n"),
    (CHOIX, b"b\n"), (b"Caratere a ajouter en tete : ", b">\n"),
    (CHOIX, b"d\n"), (b"Longueur : 9 \n" + model.MENU_AVANT + b">bonjour!" + model.MENU_APRES, b"e\n"),
    (b"Index de debut de la sous-chaine : ", b"1\n"), (b"Longueur de la sous-chaine : ", b"3\n"),
    (b"Sous-Chaine : bon" + model.MENU_AVANT + b">bonjour!" + model.MENU_APRES, b"f\n"),
    (b"Chaine a concatener : ", b" toi\n"),
    (CHOIX, b"g\n"), (CHOIX, b"a\n"), (b"Entrer une nouvelle chaine principale : ", b"salut\n"),
    (CHOIX, b"q\n"),
]
ATTENTE = 10.0


def test_invites_sur_un_terminal(uchaine):
    """Every prompt arrives on a terminal before the console waits for its answer, and the dialogue is the model's."""
    maitre, esclave = pty.openpty()
    tty.setraw(esclave)
    etat = {"faute": None, "recu": b"", "envoye": b""}

    def pendant(proc):
        os.close(esclave)
        recu = envoye = b""
        for etape, (invite, reponse) in enumerate(DIALOGUE):
            limite = time.monotonic() + ATTENTE
            while not recu.endswith(invite):
                reste = limite - time.monotonic()
                morceau = launch.lecture(maitre) if reste > 0 and select.select([maitre], [], [], reste)[0] else b""
                if not morceau:
                    etat["faute"] = f"step {etape}: {invite!r} not seen within {ATTENTE} s; last bytes: {recu[-80:]!r}"
                    proc.kill()
                    return
                recu += morceau
            os.write(maitre, reponse)
            envoye += reponse
        for morceau in iter(lambda: launch.lecture(maitre), b""):
            recu += morceau
        etat["recu"], etat["envoye"] = recu, envoye

    try:
        fin = launch.lance(uchaine, esclave, sortie=esclave, erreur=launch.FICHIER, pendant=pendant)
    finally:
        os.close(maitre)
    assert etat["faute"] is None, etat["faute"]
    assert fin.statut == 0
    launch.meme_sortie(etat["recu"], model.console(etat["envoye"]), "the whole dialogue differs from the model's")
