"""Drives the console through pipes as a program would: each answer is sent
only once its prompt has arrived. A prompt held back in a buffer shows as
a wait that never ends, and fails here after a few seconds. An answer
whose prompt is None is sent after a pause, with no prompt awaited: a line
that comes in pieces, the first one sent with the choice before it."""

import os
import select
import subprocess
import sys
import time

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


def main() -> int:
    proc = subprocess.Popen(lancer.commande(sys.argv[1]), stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    recu = b""
    envoye = b""
    for etape, (invite, reponse) in enumerate(DIALOGUE):
        limite = time.monotonic() + ATTENTE
        if invite is None:
            time.sleep(0.1)
        while invite is not None and not recu.endswith(invite):
            reste = limite - time.monotonic()
            if reste <= 0 or not select.select([proc.stdout], [], [], reste)[0]:
                print(f"step {etape}: {invite!r} not seen within {ATTENTE} s; last bytes: {recu[-80:]!r}")
                proc.kill()
                return 1
            morceau = os.read(proc.stdout.fileno(), 65536)
            if not morceau:
                print(f"step {etape}: the console closed its output early")
                return 1
            recu += morceau
        proc.stdin.write(reponse)
        proc.stdin.flush()
        envoye += reponse
    proc.stdin.close()
    recu += proc.stdout.read()
    statut = proc.wait(timeout=ATTENTE)
    if statut != 0:
        print(f"exit status {statut}, expected 0")
        return 1
    if recu != modele.console(envoye):
        print("the whole dialogue differs from the model's")
        return 1
    print(f"{len(DIALOGUE)} prompts answered after they appeared")
    return 0


if __name__ == "__main__":
    sys.exit(main())
