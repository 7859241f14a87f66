"""Drives the console through pipes, then through a terminal, as a program
would: each answer is sent only once its prompt has arrived. A prompt held
back in a buffer shows as a wait that never ends, and fails here after a
few seconds. An answer
whose prompt is None is sent after a pause, with no prompt awaited: a line
that comes in pieces, the first one sent with the choice before it."""

import os
import pty
import select
import subprocess
import sys
import time
import tty

import lancer
import modele

CHOIX = b"\n\nChoix :"
DIALOGUE = [  # what the console must have written last, then the answer
    (b"Entrez une chaine de caratere : ", b"bonjour\n"),
    (CHOIX, b"c\n"),
    (b"Caratere a ajouter en queue : ", b"!\n"),
    (CHOIX, b"b\n"),
    (b"Caratere a ajouter en tete : ", b">\n"),
    (CHOIX, b"d\n"),
    (b"Longueur : 9 \n" + modele.MENU_AVANT + b">bonjour!" + modele.MENU_APRES, b"e\n"),
    (b"Index de debut de la sous-chaine : ", b"1\n"),
    (b"Longueur de la sous-chaine : ", b"3\n"),
    (b"Sous-Chaine : bon" + modele.MENU_AVANT + b">bonjour!" + modele.MENU_APRES, b"f\n"),
    (b"Chaine a concatener : ", b" toi\n"),
    (CHOIX, b"g\n"),
    (CHOIX, b"a\n"),
    (b"Entrer une nouvelle chaine principale : ", b"salut\n"),
    (CHOIX, b"a\n" + b"x" * 200),
    (b"Entrer une nouvelle chaine principale : ", b"y" * 200),
    (None, b"z" * 100 + b"\n"),
    (modele.MENU_AVANT + b"x" * 200 + b"y" * 56 + modele.MENU_APRES, b"h\n"),
    (CHOIX, b"q\n"),
]
ATTENTE = 10.0


def dialogue(prog, terminal):
    """Runs DIALOGUE through pipes, or through a terminal (raw, so that
    bytes pass as they are); None when every prompt came in time."""
    if terminal:
        maitre, esclave = pty.openpty()
        tty.setraw(esclave)
        proc = subprocess.Popen(lancer.commande(prog), stdin=esclave, stdout=esclave)
        os.close(esclave)
        entree = sortie = maitre
    else:
        proc = subprocess.Popen(lancer.commande(prog), stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        entree, sortie = proc.stdin.fileno(), proc.stdout.fileno()
    recu = b""
    envoye = b""
    try:
        for etape, (invite, reponse) in enumerate(DIALOGUE):
            limite = time.monotonic() + ATTENTE
            if invite is None:
                time.sleep(0.1)
            while invite is not None and not recu.endswith(invite):
                reste = limite - time.monotonic()
                if reste <= 0 or not select.select([sortie], [], [], reste)[0]:
                    return f"step {etape}: {invite!r} not seen within {ATTENTE} s; last bytes: {recu[-80:]!r}"
                morceau = lancer.lecture(sortie)
                if not morceau:
                    return f"step {etape}: the console closed its output early"
                recu += morceau
            os.write(entree, reponse)
            envoye += reponse
        if not terminal:
            proc.stdin.close()
        for morceau in iter(lambda: lancer.lecture(sortie), b""):
            recu += morceau
        statut = proc.wait(timeout=ATTENTE)
    finally:
        proc.kill()
        if terminal:
            os.close(maitre)
    if statut != 0:
        return f"exit status {statut}, expected 0"
    if recu != modele.console(envoye):
        return "the whole dialogue differs from the model's"
    return None


def main() -> int:
    fautes = 0
    for terminal in (False, True):
        faute = dialogue(sys.argv[1], terminal)
        nom = "a terminal" if terminal else "pipes"
        if faute:
            print(f"through {nom}: {faute}")
            fautes += 1
        else:
            attendues = sum(invite is not None for invite, _ in DIALOGUE)
            print(f"through {nom}: {len(DIALOGUE)} answers, {attendues} of them once their prompt had appeared")
    print(f"{2 - fautes} passed, {fautes} failed")
    return 1 if fautes else 0


if __name__ == "__main__":
    sys.exit(main())
