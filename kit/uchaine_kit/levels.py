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

from . import model
from . import settings
from . import texts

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
    """Reads entree as the description does, from the model's events:
    past an open point the parse stays the description's (a line is read
    up to its line feed whatever its length, b and c read their character
    and drop one), only the texts are the model's choice."""
    sortie, evenements = model.evenements(entree)
    ouverts, choix = [], []
    menu = 0
    for kind, what, value, _, ecrits in evenements:
        if kind == model.OPEN:
            ouverts.append((what, ecrits))
        elif kind == model.PROMPT and what == "choice":
            menu = ecrits
        elif kind == model.CHOICE:
            # q drops no byte: its is taken as there.
            choix.append((what, value is not None or what == ord("q"), menu))
    return Parcours(sortie, ouverts, choix, "end of input" if choix[-1][0] is None else "q")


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
BORNE = f"no text past {model.CAPACITE} characters is shown"
APRES_H = "after h, the menu again and the next choice answered"
RULES = (PENDU, SIGNAL, SANITISEUR, EXACTE, QUITTE, FIN, BORNE, APRES_H)

# Output past the model's that a console may write once its input has
# ended, per byte of input and once for the end itself (what it writes there
# is open, a line or a menu more): a console writing the menu for ever
# passes it.
PAR_OCTET = 2048
RAPPORT_SANITISEUR = re.compile(rb"ERROR: (?:Address|Leak|Memory|Thread|UndefinedBehavior)Sanitizer|runtime error: "
                                rb"|SUMMARY: \w+Sanitizer")
LONGUEUR = re.compile(re.escape(texts.LENGTH_LABEL) + rb"(\d+)" + re.escape(texts.LENGTH_END))
TEXTE = rb"[^\0]*?"
MENU = re.escape(texts.MENU_HEADING) + TEXTE + re.escape(texts.MENU_CHOICES)
# What answers a choice right after the menu that follows h, the state
# being the implementer's: its prompts and labels, any text in them.
REPONSES = {
    ord("a"): re.escape(texts.NEW_STRING_PROMPT),
    ord("b"): re.escape(texts.HEAD_CHAR_PROMPT),
    ord("c"): re.escape(texts.TAIL_CHAR_PROMPT),
    ord("d"): re.escape(texts.INFO_HEADING) + b"(?:" + re.escape(texts.TRUE_WORD) + b"|" + re.escape(texts.FALSE_WORD) + b")"
              + re.escape(texts.HEAD_CHAR_LABEL) + rb"[\s\S]" + re.escape(texts.TAIL_CHAR_LABEL) + rb"[\s\S]"
              + re.escape(texts.BODY_LABEL) + TEXTE + re.escape(texts.REVERSED_BODY_LABEL) + TEXTE
              + re.escape(texts.LENGTH_LABEL) + rb"\d+" + re.escape(texts.LENGTH_END + texts.MENU_HEADING),
    ord("e"): re.escape(texts.SUBSTRING_START_PROMPT),
    ord("f"): re.escape(texts.CONCATENATION_PROMPT),
    ord("g"): re.escape(texts.COPY_LABEL) + TEXTE + re.escape(texts.MENU_HEADING),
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
        casse[PENDU] = f"it did not end within its limit of {settings.current().case_seconds:g} s"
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
        if p.fin == "q" and (run.statut != 0 or not sortie.endswith(texts.MENU_CHOICES) or texts.MENU_HEADING not in sortie):
            casse[QUITTE] = f"at q, {'status ' + str(run.statut) if run.statut else 'status 0'}" + (
                "" if sortie.endswith(texts.MENU_CHOICES) else ", and the output does not end with the menu")
        borne = len(p.sortie) + PAR_OCTET * (len(entree) + 1)
        ecrits = run.ecrits if run.ecrits is not None else len(sortie)
        if p.fin == "end of input" and ecrits > borne:
            casse[FIN] = (f"{ecrits} bytes written, past {borne}: the description's {len(p.sortie)}, and "
                          f"{PAR_OCTET} for the end and for each of the {len(entree)} bytes of input")
    longues = [int(m.group(1)) for m in LONGUEUR.finditer(sortie) if int(m.group(1)) > model.CAPACITE]
    montrees = []
    debut = sortie.find(texts.MENU_HEADING)
    while debut >= 0:
        texte = debut + len(texts.MENU_HEADING)
        apres = sortie.find(texts.MENU_CHOICES, texte)
        if apres < 0:
            break
        if apres - texte > model.CAPACITE:
            montrees.append(apres - texte)
        debut = sortie.find(texts.MENU_HEADING, apres)
    if longues or montrees:
        casse[BORNE] = "; ".join(([f"a length of {longues[0]}"] if longues else [])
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
