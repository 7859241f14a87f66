"""The two levels of the kit's cases, and where a dialogue leaves the first.

"description": what the console's description determines on its own: the
menu, the prompts, the answers read one byte or one line at a time, every
choice on texts of at most 256 characters, and q to end.
"addition": what this project decides where the description is silent or
leaves the choice open; each addition has a name, the one the report
gives a console that lacks it.

A case says its level once, with a marker on its row or its driver:
pytest.mark.description, or pytest.mark.addition(NAME) with NAME one of
ADDITIONS. premiere_addition() tells, for a dialogue given as its input,
the first addition the model meets on it, so that a dialogue kept at the
first level can be checked to stay there (the delta debugging of the
kit's minimiser does, and the tables' levels are held to it).
"""

import model

# The additions, each with why the project makes it: tests/kit/README lists
# the same, one line each.
ADDITIONS = {
    "end of input": "the menu loop has no other way out than q, and a dialogue piped in may end without it",
    "past capacity": "a line or a result longer than 256 characters does not fit in a block",
    "state after h": "the menu after h shows a main string that was released",
    "substring past the end": "e with a start past the end of the text is left open",
    "numbers past int": "atoi is undefined for numbers outside int",
    "arguments": "a command line is always there; --help, --version, and a refusal for anything else",
    "read errors": "standard input that cannot be read",
    "write errors": "standard output that cannot be written",
    "heap refusal": "malloc may refuse a block",
    "non-blocking input and output": "a descriptor left non-blocking by another program",
    "full standard error": "a failure's message on a standard error that cannot take it at once",
    "signals": "SIGPIPE and SIGXFSZ as a filter meets them",
    "pipes and terminals": "prompts and long lines when another program drives the console",
    # Not an addition of its own: random streams meet them all, and the
    # report names the one that the shortest input showing a difference needs.
    "mixed": "random streams past the description",
}

NIVEAUX = ("description", "addition")


def premiere_addition(entree: bytes):
    """The name of the first addition the dialogue entree needs, as the
    model plays it, or None when the description alone determines all of
    it. Follows model.deroule's reading rules."""
    pos = 0
    INT_MIN, INT_MAX = -(2**31), 2**31 - 1

    class Sort(Exception):
        pass

    def car():
        nonlocal pos
        if pos >= len(entree):
            raise Sort("end of input")
        pos += 1
        return entree[pos - 1]

    def ligne():
        texte = bytearray()
        while True:
            c = car()
            if c == 10:
                return bytes(texte)
            if c != 0:
                texte.append(c)
                if len(texte) > model.CAPACITE:  # met here, before the line ends
                    raise Sort("past capacity")

    def nombre(texte):
        i = 0
        while i < len(texte) and texte[i] in b" \t\n\v\f\r":
            i += 1
        signe = -1 if i < len(texte) and texte[i] == ord("-") else 1
        i += i < len(texte) and texte[i] in b"+-"
        valeur = 0
        while i < len(texte) and texte[i] in b"0123456789":
            valeur = valeur * 10 + texte[i] - ord("0")
            i += 1
        if not INT_MIN <= signe * valeur <= INT_MAX:
            raise Sort("numbers past int")
        return (signe * valeur) & 0xFFFF

    def borne(texte):
        if len(texte) > model.CAPACITE:
            raise Sort("past capacity")
        return texte

    try:
        main = ligne()
        while True:
            choix = car()
            if choix == ord("q"):
                return None
            car()
            if choix == ord("a"):
                main = ligne()
            elif choix in b"bc":
                c = car()
                ajout = bytes([c]) if c else b""
                main = (b"" if not c else borne(ajout + main)) if choix == ord("b") else borne(main + ajout)
                car()
            elif choix == ord("e"):
                debut = nombre(ligne())
                nombre(ligne())
                if debut > len(main):
                    raise Sort("substring past the end")
            elif choix == ord("f"):
                main = borne(main + ligne())
            elif choix == ord("h"):
                raise Sort("state after h")
    except Sort as s:
        return s.args[0]
