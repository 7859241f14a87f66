"""A plain model of the uchaine console: what it must write for a given input.

Written from the console's rules, not from its code, so that the two can be
held against each other. Used to write the golden transcripts and by the
tests that feed the console arbitrary input.

    python3 model.py < dialogue.in > dialogue.out
"""

import sys

CAPACITE = 256

MENU_AVANT = b"\n\n TESTS DES CHAINES DE CARACTERES\nChaine principale pour effectuer les operations : "
MENU_APRES = (
    b"\n\na. Changer la chaine principale"
    b"\nb. Ajout d'un caratere en tete"
    b"\nc. Ajout d'un caratere en queue"
    b"\nd. Informations sur la chaine"
    b"\ne. Extraction d'une sous-chaine"
    b"\nf. Concatenation d'une chaine"
    b"\ng. Copier de la chaine principale"
    b"\nh. Destruction de la chaine principale"
    b"\nq. Quitter"
    b"\n\nChoix :"
)

INT_MIN, INT_MAX = -(2**31), 2**31 - 1


def nombre(ligne: bytes) -> int:
    """strtol in base 10, held within int, then the low 16 bits."""
    i = 0
    while i < len(ligne) and ligne[i] in b" \t\n\v\f\r":
        i += 1
    signe = 1
    if i < len(ligne) and ligne[i] in b"+-":
        signe = -1 if ligne[i] == ord("-") else 1
        i += 1
    valeur = 0
    while i < len(ligne) and ligne[i] in b"0123456789":
        valeur = valeur * 10 + ligne[i] - ord("0")
        i += 1
    return max(INT_MIN, min(INT_MAX, signe * valeur)) & 0xFFFF


def console(entree: bytes) -> bytes:
    """Everything the console writes on standard output for this input."""
    return console_jusqua_la_fin(entree)[0]


def console_jusqua_la_fin(entree: bytes):
    """What the console writes for this input, and how much of it it had
    written when it first found the input ended."""
    return deroule(entree)[:2]


def deroule(entree: bytes):
    """What the console writes for this input; how much of it it had written
    when it first found the input ended (None if it never did); and, for
    each input line it read from, (output written by then, where the line
    starts in the input): where a terminal shows the line typed."""
    pos = 0
    sortie = bytearray()
    avant_fin = None
    lignes_lues = []

    def car():
        nonlocal pos, avant_fin
        if pos >= len(entree):
            if avant_fin is None:
                avant_fin = len(sortie)
            return None
        if pos == 0 or entree[pos - 1] == 10:
            lignes_lues.append((len(sortie), pos))
        pos += 1
        return entree[pos - 1]

    dialogue(car, sortie.extend)
    return bytes(sortie), avant_fin, lignes_lues


def dialogue(car, ecrit, capacite=CAPACITE, lit_nombre=nombre, sous_chaine=None, inverse=None,
             liberee_montree=False, a_la_fin=None, au_dela=None):
    """The dialogue, its input and output given: car() is the next byte read,
    or None at the end of input; ecrit(bytes) writes. Ends at q, or at the
    end of input met at a choice. The other parameters are the deliberate
    differences of the model console (kit/tests/model_console.py);
    as they are given, the project's rules:
    - capacite: how many characters a line or a result keeps (None: all);
    - lit_nombre(line): the number a line of e gives;
    - sous_chaine(main, start, length): what e shows (None: the slice);
    - inverse(main): the inverse body d shows (None: all but the last);
    - liberee_montree: whether the menu after h shows the released text
      until another replaces it (else the empty main string);
    - a_la_fin(): called where the dialogue meets the end of input (a
      line, a choice, the character of b or c), before it goes on;
    - au_dela(main, result): what the main string becomes when a result
      of b, c or f is longer than capacite (None: its first capacite
      characters)."""

    def ligne() -> bytes:
        texte = bytearray()
        while True:
            c = car()
            if c is None:
                if a_la_fin:
                    a_la_fin()
                return bytes(texte)
            if c == 10:
                return bytes(texte)
            if c != 0 and (capacite is None or len(texte) < capacite):
                texte.append(c)

    def borne(texte, ancien):
        if capacite is None or len(texte) <= capacite:
            return texte
        return au_dela(ancien, texte) if au_dela else texte[:capacite]

    ecrit(b"\nEntrez une chaine de caratere : ")
    main = ligne()
    liberee = None
    while True:
        ecrit(MENU_AVANT + (main if liberee is None else liberee) + MENU_APRES)
        choix = car()
        if choix is None and a_la_fin:
            a_la_fin()
        if choix is None or choix == ord("q"):
            return
        car()
        choix = chr(choix)
        if choix == "a":
            ecrit(b"\nEntrer une nouvelle chaine principale : ")
            main, liberee = ligne(), None
        elif choix in "bc":
            ecrit(b"\nCaratere a ajouter en tete : " if choix == "b" else b"\nCaratere a ajouter en queue : ")
            c = car()
            if c is None and a_la_fin:
                a_la_fin()
            if c is not None:
                ajout = bytes([c]) if c != 0 else b""
                if choix == "b":
                    # A NUL at the head ends the text at once.
                    main = borne(ajout + main, main) if c != 0 else b""
                else:
                    main = borne(main + ajout, main)
                liberee = None
            car()
        elif choix == "d":
            ecrit(b"\nInformations sur la chaine principale :"
                  + b"\nChaine vide : " + (b"vrai" if not main else b"faux")
                  + b"\nCaratere en tete : " + (main[:1] or b"\0")
                  + b"\nCaratere en queue : " + (main[-1:] or b"\0")
                  + b"\nCorps : " + main[1:]
                  + b"\nCorps inverse : " + (inverse(main) if inverse else main[:-1])
                  + b"\nLongueur : " + str(len(main)).encode() + b" \n")
        elif choix == "e":
            ecrit(b"\nIndex de debut de la sous-chaine : ")
            debut = lit_nombre(ligne())
            ecrit(b"Longueur de la sous-chaine : ")
            nb = lit_nombre(ligne())
            ecrit(b"Sous-Chaine : " + (sous_chaine(main, debut, nb) if sous_chaine else main[debut:debut + nb]))
        elif choix == "f":
            ecrit(b"\nChaine a concatener : ")
            ajout = ligne()
            main, liberee = borne(main + ajout, main), None
        elif choix == "g":
            ecrit(b"\nCopie de la chaine principale : " + main)
        elif choix == "h":
            main, liberee = b"", (main if liberee_montree else None)


if __name__ == "__main__":
    sys.stdout.buffer.write(console(sys.stdin.buffer.read()))
