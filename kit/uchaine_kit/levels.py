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

Where a dialogue reaches an open point, the first level still holds what
the description settles past it: parcours() reads a dialogue as the
description does and lists its open points, and tenus() the rules a run
breaks (RULES).
"""

import dataclasses
import re

from . import launch
from . import model

# The additions, each with why the project makes it: kit/README lists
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



@dataclasses.dataclass
class Parcours:
    """A dialogue as the description reads it.
    - sortie: what the model writes for it (its own choices past the open
      points);
    - ouverts: its open points in order, (addition's name, the output byte
      the model has reached there): the output up to that byte is the
      description's alone;
    - choix: each choice read, (its byte or None at the end of input,
      whether the byte dropped after it was there, the output byte where
      the menu before it starts);
    - fin: "q" or "end of input", what ends the dialogue."""
    sortie: bytes
    ouverts: list
    choix: list
    fin: str


def parcours(entree: bytes) -> Parcours:
    """Reads entree as the description does, as model.deroule plays it;
    past an open point the parse stays the description's (a line is read
    up to its line feed whatever its length, b and c read their character
    and drop one), only the texts are the model's choice."""
    pos = 0
    sortie = bytearray()
    ouverts, choix = [], []
    fin_vue = False

    def ouvert(nom):
        ouverts.append((nom, len(sortie)))

    def car():
        nonlocal pos, fin_vue
        if pos >= len(entree):
            if not fin_vue:
                fin_vue = True
                ouvert("end of input")
            return None
        pos += 1
        return entree[pos - 1]

    def ligne():
        texte, passe = bytearray(), False
        while True:
            c = car()
            if c is None or c == 10:
                return bytes(texte)
            if c != 0:
                if len(texte) < model.CAPACITE:
                    texte.append(c)
                elif not passe:  # met here, before the line ends
                    passe = True
                    ouvert("past capacity")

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
        if not model.INT_MIN <= signe * valeur <= model.INT_MAX:
            ouvert("numbers past int")
        return model.nombre(texte)

    def borne(texte):
        if len(texte) > model.CAPACITE:
            ouvert("past capacity")
        return texte[:model.CAPACITE]

    sortie += b"\nEntrez une chaine de caratere : "
    main = ligne()
    while True:
        menu = len(sortie)
        sortie += model.MENU_AVANT + main + model.MENU_APRES
        c = car()
        if c is None or c == ord("q"):
            choix.append((c, c is not None, menu))
            return Parcours(bytes(sortie), ouverts, choix, "q" if c is not None else "end of input")
        choix.append((c, car() is not None, menu))
        if c == ord("a"):
            sortie += b"\nEntrer une nouvelle chaine principale : "
            main = ligne()
        elif c in b"bc":
            sortie += b"\nCaratere a ajouter en tete : " if c == ord("b") else b"\nCaratere a ajouter en queue : "
            x = car()
            if x is not None:
                ajout = bytes([x]) if x else b""
                main = (borne(ajout + main) if x else b"") if c == ord("b") else borne(main + ajout)
            car()
        elif c == ord("d"):
            sortie += (b"\nInformations sur la chaine principale :\nChaine vide : " + (b"faux" if main else b"vrai")
                       + b"\nCaratere en tete : " + (main[:1] or b"\0") + b"\nCaratere en queue : " + (main[-1:] or b"\0")
                       + b"\nCorps : " + main[1:] + b"\nCorps inverse : " + main[:-1]
                       + b"\nLongueur : " + str(len(main)).encode() + b" \n")
        elif c == ord("e"):
            sortie += b"\nIndex de debut de la sous-chaine : "
            debut = nombre(ligne())
            sortie += b"Longueur de la sous-chaine : "
            nb = nombre(ligne())
            sortie += b"Sous-Chaine : "
            if debut > len(main):
                ouvert("substring past the end")
            sortie += main[debut:debut + nb]
        elif c == ord("f"):
            sortie += b"\nChaine a concatener : "
            main = borne(main + ligne())
        elif c == ord("g"):
            sortie += b"\nCopie de la chaine principale : " + main
        elif c == ord("h"):
            ouvert("state after h")
            main = b""


def premiere_addition(entree: bytes):
    """The name of the first addition the dialogue entree needs, as the
    model plays it, or None when the description alone determines all of
    it."""
    p = parcours(entree)
    return p.ouverts[0][0] if p.ouverts else None


def point_ouvert(entree: bytes):
    """The first open point of entree, (addition's name, the output byte the
    model has reached there), or None when there is none."""
    p = parcours(entree)
    return p.ouverts[0] if p.ouverts else None


# The rules a run of the first level keeps wherever the bytes are open,
# each as the report names it.
EXACTE = "the output is the description's up to its first open point"
PENDU = "the console never hangs"
SIGNAL = "the console is never killed by a signal"
SANITISEUR = "no sanitizer report"
QUITTE = "q ends the console with status 0 after a menu, from any state"
FIN = "the end of input brings an end, without writing for ever"
CAPACITE = "no text past 256 characters is shown"
APRES_H = "after h, the menu again and the next choice answered"
RULES = (PENDU, SIGNAL, SANITISEUR, EXACTE, QUITTE, FIN, CAPACITE, APRES_H)

# Output past the model's that a console may write once its input has
# ended, per byte of input and once for the end itself (what it writes there
# is open, a line or a menu more): a console writing the menu for ever
# passes it.
PAR_OCTET = 2048
RAPPORT_SANITISEUR = re.compile(rb"ERROR: (?:Address|Leak|Memory|Thread|UndefinedBehavior)Sanitizer|runtime error: "
                                rb"|SUMMARY: \w+Sanitizer")
LONGUEUR = re.compile(rb"\nLongueur : (\d+) \n")
TEXTE = rb"[^\0]*?"
MENU = re.escape(model.MENU_AVANT) + TEXTE + re.escape(model.MENU_APRES)
# What answers a choice right after the menu that follows h, the state
# being the implementer's: its prompts and labels, any text in them.
REPONSES = {
    ord("a"): re.escape(b"\nEntrer une nouvelle chaine principale : "),
    ord("b"): re.escape(b"\nCaratere a ajouter en tete : "),
    ord("c"): re.escape(b"\nCaratere a ajouter en queue : "),
    ord("d"): re.escape(b"\nInformations sur la chaine principale :\nChaine vide : ") + rb"(?:vrai|faux)"
              + re.escape(b"\nCaratere en tete : ") + rb"[\s\S]" + re.escape(b"\nCaratere en queue : ") + rb"[\s\S]"
              + re.escape(b"\nCorps : ") + TEXTE + re.escape(b"\nCorps inverse : ") + TEXTE
              + re.escape(b"\nLongueur : ") + rb"\d+ \n" + re.escape(model.MENU_AVANT),
    ord("e"): re.escape(b"\nIndex de debut de la sous-chaine : "),
    ord("f"): re.escape(b"\nChaine a concatener : "),
    ord("g"): re.escape(b"\nCopie de la chaine principale : ") + TEXTE + re.escape(model.MENU_AVANT),
}


def debut_du_rapport(texte: str, lignes=8):
    """A sanitizer's report as it starts, where it says what was done and
    where (the error, the access, the first frames), with its summary; None
    when texte holds no report."""
    toutes = texte.splitlines()
    i = next((k for k, l in enumerate(toutes) if RAPPORT_SANITISEUR.search(l.encode(errors="replace"))), None)
    if i is None:
        return None
    garde = [l for l in toutes[i:] if l.strip()][:lignes]
    resume = next((l for l in toutes[i:] if l.startswith("SUMMARY: ")), None)
    return "\n".join(garde + ([resume] if resume and resume not in garde else []))


def _erreurs(erreurs):
    return b"".join(erreurs) if isinstance(erreurs, list) else (erreurs or b"")


def tenus(entree: bytes, run, p=None):
    """The rules of RULES that a run (launch.Fin) of a console on entree
    breaks, {rule: what shows it}, in RULES' order; empty when it keeps
    them all. p: parcours(entree), when the caller has it."""
    p = p or parcours(entree)
    sortie = run.sortie or b""
    casse = {}
    if run.statut is None:
        # Its limit, not the time it took, which a busy machine lengthens.
        casse[PENDU] = f"it did not end within its limit of {launch.ATTENTE:g} s"
    elif run.statut < 0:
        casse[SIGNAL] = f"killed by signal {-run.statut}"
    if RAPPORT_SANITISEUR.search(_erreurs(run.erreurs)):
        casse[SANITISEUR] = "its standard error holds a sanitizer's report"
    k = p.ouverts[0][1] if p.ouverts else len(p.sortie)
    attendu = p.sortie[:k]
    vu = sortie[:k]
    # A console that hung or was killed may not have written all it had to:
    # what it wrote must be the description's still.
    fini = run.statut is not None and run.statut >= 0
    if vu != attendu[:len(vu)] or (len(vu) < k and fini) or (not p.ouverts and fini and sortie != p.sortie):
        i = next((j for j, (a, b) in enumerate(zip(vu, attendu)) if a != b), min(len(vu), len(attendu)))
        casse[EXACTE] = f"the output leaves the description's at byte {i}" + (
            f", before its first open point ({p.ouverts[0][0]}, at byte {k})" if p.ouverts else ", the dialogue having no open point")
    if run.statut is not None:
        if p.fin == "q" and (run.statut != 0 or not sortie.endswith(model.MENU_APRES) or model.MENU_AVANT not in sortie):
            casse[QUITTE] = f"at q, {'status ' + str(run.statut) if run.statut else 'status 0'}" + (
                "" if sortie.endswith(model.MENU_APRES) else ", and the output does not end with the menu")
        borne = len(p.sortie) + PAR_OCTET * (len(entree) + 1)
        ecrits = run.ecrits if run.ecrits is not None else len(sortie)
        if p.fin == "end of input" and ecrits > borne:
            casse[FIN] = (f"{ecrits} bytes written, past {borne}: the description's {len(p.sortie)}, and "
                          f"{PAR_OCTET} for the end and for each of the {len(entree)} bytes of input")
    longues = [int(m.group(1)) for m in LONGUEUR.finditer(sortie) if int(m.group(1)) > model.CAPACITE]
    montrees = []
    debut = sortie.find(model.MENU_AVANT)
    while debut >= 0:
        texte = debut + len(model.MENU_AVANT)
        apres = sortie.find(model.MENU_APRES, texte)
        if apres < 0:
            break
        if apres - texte > model.CAPACITE:
            montrees.append(apres - texte)
        debut = sortie.find(model.MENU_AVANT, apres)
    if longues or montrees:
        casse[CAPACITE] = "; ".join(([f"a length of {longues[0]}"] if longues else [])
                                    + ([f"a menu showing {montrees[0]} characters"] if montrees else []))
    if p.ouverts and p.ouverts[0][0] == "state after h" and run.statut is not None and EXACTE not in casse:
        # The first h's menu starts where the description's output stops.
        suivant = next((c for c in p.choix if c[2] >= k), None)
        motif = MENU
        if suivant and suivant[0] in REPONSES and suivant[1]:
            motif += REPONSES[suivant[0]]
        if not re.match(motif, sortie[k:]):
            casse[APRES_H] = "after h, " + (f"the choice {chr(suivant[0])!r} is not answered with its prompts and labels"
                                            if re.match(MENU, sortie[k:]) else "no menu follows")
    return {r: casse[r] for r in RULES if r in casse}
