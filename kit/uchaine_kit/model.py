"""A plain model of the uchaine console: what it must write for a given input.

Written from the console's rules, not from its code, so that the two can be
held against each other. Used to write the golden transcripts and by the
tests that feed the console arbitrary input.

As it goes, the dialogue can tell what happens (evenements): where it
waits for input, each line, character and number it reads, each choice it
serves, and each open point it meets, the places where the console's
description leaves the bytes to the implementer and this model follows
the project's choice. The kit's levels (levels.py) and the causes of a
difference (causes.py) read those events rather than the dialogue.

    PYTHONPATH=kit python3 -m uchaine_kit.model < dialogue.in > dialogue.out
"""

import sys

from . import texts

# How many characters a text holds: a line read keeps its first CAPACITE,
# a result longer than it is cut to it.
CAPACITE = 256

INT_MIN, INT_MAX = -(2**31), 2**31 - 1
_BLANCS = b" \t\n\v\f\r"
_CHIFFRES = b"0123456789"

# The events' kinds, each event (kind, what, value, input byte, output byte):
# the input read and the output written when it happens.
PROMPT = "prompt"        # what: the read about to start ("main", "choice", "a", "b", "c", "e start", "e length", "f"),
#                          before its prompt or menu is written
LINE = "line"            # a line read to its line feed or the end of input; what: as PROMPT's; value: its text
CHARACTER = "character"  # b's or c's character; what: "b" or "c"; value: the byte, None at the end of input
NUMBER = "number"        # one of e's numbers; what: "e start" or "e length"; value: the number e uses
CHOICE = "choice"        # a choice served, once the byte after it is dropped; what: the choice's byte (None
#                          at the end of input); value: the byte dropped (None at the end, and for q)
OPEN = "open"            # an open point met; what: its addition's name (levels.ADDITIONS); value: for
#                          "past capacity", None for a line and the main string before it for a result;
#                          for "substring past the end" and "state after h", the main string


def chiffres(ligne: bytes):
    """A number as strtol reads it in base 10: (where its sign or first
    digit is, where its digits end, its value, unbounded); (start, start,
    0) when there are no digits."""
    debut = len(ligne) - len(ligne.lstrip(_BLANCS))
    i = debut + (ligne[debut:debut + 1] in (b"+", b"-"))
    fin = len(ligne) - len(ligne[i:].lstrip(_CHIFFRES))
    if fin == i:
        return debut, debut, 0
    # In pieces: int() refuses a text of more than 4300 digits.
    valeur = 0
    for k in range(i, fin, 4000):
        morceau = ligne[k:min(fin, k + 4000)]
        valeur = valeur * 10 ** len(morceau) + int(morceau)
    return debut, fin, -valeur if ligne[debut] == ord("-") else valeur


def nombre(ligne: bytes) -> int:
    """strtol in base 10, held within int, then the low 16 bits."""
    return max(INT_MIN, min(INT_MAX, chiffres(ligne)[2])) & 0xFFFF


def console(entree: bytes) -> bytes:
    """Everything the console writes on standard output for this input."""
    return _joue(entree)


def console_jusqua_la_fin(entree: bytes):
    """What the console writes for this input, and how much of it it had
    written when it first found the input ended (None if it never did)."""
    fin = []
    sortie = _joue(entree, lambda e: fin.append(e[4]) if e[0] == OPEN and e[1] == "end of input" else None)
    return sortie, (fin[0] if fin else None)


def evenements(entree: bytes):
    """(what the console writes for this input, the dialogue's events in
    order, each (kind, what, value, input byte, output byte): how much of
    the input had been read and of the output written then)."""
    liste = []
    return _joue(entree, liste.append), liste


def _joue(entree, ecoute=None):
    """The dialogue on entree; ecoute(event) is given each event."""
    import functools  # here: the model console, which starts thousands of times a run, has no use for it
    suite = iter(entree)
    sortie = bytearray()
    relai = None
    if ecoute is not None:
        n, reste = len(entree), suite.__length_hint__

        def relai(kind, what, value):
            ecoute((kind, what, value, n - reste(), len(sortie)))
    dialogue(functools.partial(next, suite, None), sortie.extend, ecoute=relai)
    return bytes(sortie)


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
             liberee_montree=False, a_la_fin=None, au_dela=None, ecoute=None):
    """The dialogue, its input and output given: car() is the next byte read,
    or None at the end of input; ecrit(bytes) writes. Ends at q, or at the
    end of input met at a choice. ecoute(kind, what, value), when given, is
    told each event as it happens (the kinds above, without the
    positions). The other parameters are the deliberate differences of the
    model console (kit/tests/model_console.py); as they are given, the
    project's rules:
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
    fin_vue = []

    def fin_lue():
        # Told once: the first read that finds the input ended.
        if not fin_vue:
            fin_vue.append(True)
            ecoute(OPEN, "end of input", None)

    def ligne(quoi) -> bytes:
        texte = bytearray()
        passe = False
        while True:
            c = car()
            if c is None:
                if ecoute:
                    fin_lue()
                if a_la_fin:
                    a_la_fin()
                break
            if c == 10:
                break
            if c != 0 and (capacite is None or len(texte) < capacite):
                texte.append(c)
            elif c != 0 and ecoute and not passe:
                passe = True  # told once a line, where it goes past
                ecoute(OPEN, "past capacity", None)
        texte = bytes(texte)
        if ecoute:
            ecoute(LINE, quoi, texte)
        return texte

    def invite(quoi, texte):
        if ecoute:
            ecoute(PROMPT, quoi, None)
        ecrit(texte)

    def nombre_lu(quoi):
        texte = ligne(quoi)
        valeur = lit_nombre(texte)
        if ecoute:
            ecoute(NUMBER, quoi, valeur)
            if not INT_MIN <= chiffres(texte)[2] <= INT_MAX:
                ecoute(OPEN, "numbers past int", None)
        return valeur

    def borne(texte, ancien):
        if capacite is None or len(texte) <= capacite:
            return texte
        if ecoute:
            ecoute(OPEN, "past capacity", ancien)
        return au_dela(ancien, texte) if au_dela else texte[:capacite]

    def lu(octet):
        # A byte read whose end of input is told, and nothing else.
        if octet is None and ecoute:
            fin_lue()
        return octet

    invite("main", texts.FIRST_STRING_PROMPT)
    main = ligne("main")
    liberee = None
    while True:
        invite("choice", texts.MENU_HEADING + (main if liberee is None else liberee) + texts.MENU_CHOICES)
        choix = lu(car())
        if choix is None and a_la_fin:
            a_la_fin()
        if choix is None or choix == ord("q"):
            if ecoute:
                ecoute(CHOICE, choix, None)
            return
        lache = lu(car())
        if ecoute:
            ecoute(CHOICE, choix, lache)
        choix = chr(choix)
        if choix == "a":
            invite("a", texts.NEW_STRING_PROMPT)
            main, liberee = ligne("a"), None
        elif choix in "bc":
            invite(choix, texts.HEAD_CHAR_PROMPT if choix == "b" else texts.TAIL_CHAR_PROMPT)
            c = lu(car())
            if c is None and a_la_fin:
                a_la_fin()
            if ecoute:
                ecoute(CHARACTER, choix, c)
            if c is not None:
                ajout = bytes([c]) if c != 0 else b""
                if choix == "b":
                    # A NUL at the head ends the text at once.
                    main = borne(ajout + main, main) if c != 0 else b""
                else:
                    main = borne(main + ajout, main)
                liberee = None
            lu(car())
        elif choix == "d":
            ecrit(texts.INFO_HEADING + (texts.FALSE_WORD if main else texts.TRUE_WORD)
                  + texts.HEAD_CHAR_LABEL + (main[:1] or b"\0")
                  + texts.TAIL_CHAR_LABEL + (main[-1:] or b"\0")
                  + texts.BODY_LABEL + main[1:]
                  + texts.REVERSED_BODY_LABEL + (inverse(main) if inverse else main[:-1])
                  + texts.LENGTH_LABEL + str(len(main)).encode() + texts.LENGTH_END)
        elif choix == "e":
            invite("e start", texts.SUBSTRING_START_PROMPT)
            debut = nombre_lu("e start")
            invite("e length", texts.SUBSTRING_LENGTH_PROMPT)
            nb = nombre_lu("e length")
            ecrit(texts.SUBSTRING_LABEL)
            if ecoute and debut > len(main):
                ecoute(OPEN, "substring past the end", main)
            ecrit(sous_chaine(main, debut, nb) if sous_chaine else main[debut:debut + nb])
        elif choix == "f":
            invite("f", texts.CONCATENATION_PROMPT)
            ajout = ligne("f")
            main, liberee = borne(main + ajout, main), None
        elif choix == "g":
            ecrit(texts.COPY_LABEL + main)
        elif choix == "h":
            if ecoute:
                ecoute(OPEN, "state after h", main)
            main, liberee = b"", (main if liberee_montree else None)


if __name__ == "__main__":
    sys.stdout.buffer.write(console(sys.stdin.buffer.read()))
