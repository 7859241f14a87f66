"""What a difference is to be put down to, and the shortest input that
shows it, as a student can read it.

A shortest input often meets one of the project's additions only on its
way (it ends without q, its number is past int) while its difference
comes from another, or from the description itself. So the dialogue is
played past every addition it meets (marche), each of which has a repair
that takes it out of the input:
- end of input: q added at its end (after the line feeds that bring the
  dialogue back to a choice);
- numbers past int: e's numbers brought within int;
- past capacity: a line cut to 256 characters, f's line to the room left
  in the main string, a b or c on a full main string dropped;
- state after h: the h dropped;
- substring past the end: e's start brought to the text's length.
The cause is the first addition met whose repair alone makes the console
agree with the model; when none does and the input with every repair,
which then needs no addition, still differs, the difference is the first
level's; else it is not proven, and the first addition met is named.

The shortest input itself (plus_courte) is the harness's, made 1-minimal
by the byte, line feeds included, then simplified as property-based
shrinking does: e's numbers toward 0 and every other byte toward "a",
with the same difference, then a last pass by the byte. What a case said
comes from the case itself (the plugin's record); pytest's log of a
driver that broke before any case could say it is kept to what it said
(sans_machinerie).
"""

import re

from . import launch
from . import levels
from . import minimise
from . import model

FINS = (b"q\n", b"\nq\n", b"\n\nq\n", b"\n\n\nq\n")

# How each repair is told, in "with ..., the console agrees with the model".
REPARATIONS = {
    "end of input": "q at its end",
    "numbers past int": "its numbers brought within int",
    "past capacity": "its lines and results brought within 256 characters",
    "state after h": "its h taken out",
    "substring past the end": "e's start brought to the text's length",
}


def marche(entree, reparees=frozenset()):
    """The dialogue entree as the model plays it, past every addition.
    (the input with the additions named in reparees repaired, the additions
    met in the order first met, the spans of e's lines in the input given
    back, where the choice that met the end of input began in it). The end
    of input's repair is repare's, which needs the rest.

    Read from the model's events, on the input as it is being repaired: a
    repair that leaves the state as it was (a number, a start, a line cut)
    is made where it is met, one that changes what follows (an h taken
    out, a b or c on a full main string dropped) ends the walk, and the
    next walk reads the input it gives, from its start."""
    rencontrees = []
    while True:
        modifs, lignes_de_e, fin_dans = _une_marche(entree, reparees, rencontrees)
        if not modifs:
            return entree, rencontrees, lignes_de_e, fin_dans
        morceaux, avant = [], 0
        for debut, fin, texte in sorted(modifs):
            morceaux += [entree[avant:debut], texte]
            avant = fin
        entree = b"".join(morceaux) + entree[avant:]


def _une_marche(entree, reparees, rencontrees):
    """One walk of the model on entree, the additions it meets added to
    rencontrees: (the repairs of reparees it meets, each (start, end, the
    bytes that take their place), up to the first
    that changes what follows; e's lines' spans; where the choice that met
    the end of input began, or None)."""
    modifs, lignes_de_e = [], []
    fin_dans = None
    choix = debut_choix = debut_ligne = 0
    passee = False  # the line being read is past capacity
    ligne = debut_e = None  # the last line read, and e's first: [start, end before its line feed, bytes]
    ote = False  # the choice being served is taken out
    for kind, what, value, lus, _ in model.evenements(entree)[1]:
        if kind == model.PROMPT:
            if what == "choice":
                if ote:
                    modifs.append((debut_choix, lus, b""))
                    return modifs, lignes_de_e, fin_dans
                debut_choix = lus
            debut_ligne, passee = lus, False
        elif kind == model.CHOICE:
            choix = what
        elif kind == model.LINE:
            fin = lus - (lus > debut_ligne and entree[lus - 1] == 10)
            ligne = [debut_ligne, fin, entree[debut_ligne:fin]]
            if passee:
                _remplace(modifs, ligne, _coupe(ligne[2], model.CAPACITE))
            if what in ("e start", "e length"):
                debut_e = ligne if what == "e start" else debut_e
                lignes_de_e.append((debut_ligne, fin))
                texte = value
        elif kind == model.OPEN:
            if what not in rencontrees:
                rencontrees.append(what)
            if what == "end of input" and fin_dans is None:
                fin_dans = debut_choix
            if what not in reparees:
                continue
            if what == "past capacity":
                if value is None:
                    # Cut once read; f's line is cut again to the room its result leaves.
                    passee = True
                elif choix == ord("f"):
                    _remplace(modifs, ligne, _coupe(ligne[2], model.CAPACITE - len(value)))
                else:
                    ote = True  # a b or c on a full main string
            elif what == "numbers past int":
                # Its NUL bytes, which leave no trace, go too.
                brute = ligne[2].replace(b"\0", b"")
                d, f, _ = model.chiffres(brute)
                valeur = max(model.INT_MIN, min(model.INT_MAX, model.chiffres(texte)[2]))
                _remplace(modifs, ligne, brute[:d] + str(valeur).encode() + brute[f:])
            elif what == "substring past the end":
                _remplace(modifs, debut_e, str(len(value)).encode())
            elif what == "state after h":
                ote = True
    return modifs, lignes_de_e, fin_dans


def _remplace(modifs, ligne, texte):
    """The line [start, end, bytes] given texte in place of its bytes, in
    modifs too."""
    ligne[2] = texte
    for k in range(len(modifs) - 1, -1, -1):
        if modifs[k][0] == ligne[0]:
            modifs[k] = (ligne[0], ligne[1], texte)
            return
    modifs.append((ligne[0], ligne[1], texte))


def _coupe(brute, place):
    """A line's bytes up to the first of its characters past place, NUL
    bytes included: what it keeps of them within place."""
    n = 0
    for i, c in enumerate(brute):
        if c:
            if n == place:
                return brute[:i]
            n += 1
    return brute


def repare(entree, additions):
    """entree with the additions named repaired, each where the dialogue
    meets it. The end of input's repair ends the dialogue by q, after
    the line feeds that bring it back to a choice; a choice the input
    ended within whose end would meet another addition (a c on a full
    main string given its character) is taken out first."""
    additions = frozenset(additions)
    reparee, rencontrees, _, choix = marche(entree, additions)
    if "end of input" in additions and "end of input" in rencontrees:
        avant = set(marche(reparee, additions)[1]) - {"end of input"}
        for debut in (reparee, reparee[:choix] if choix is not None else reparee):
            for fin in FINS:
                if set(marche(debut + fin, additions)[1]) <= avant:
                    return debut + fin
        return reparee + FINS[0]
    return reparee


def repare_tout(entree):
    """entree with every addition it meets repaired, and those the repairs
    make it meet (an h taken out leaves a full main string to a later c):
    an input that needs no addition, unless the repairs cannot give one."""
    additions = set(marche(entree)[1])
    while True:
        reparee = repare(entree, additions)
        neuves = set(marche(reparee)[1]) - additions
        if not neuves:
            return reparee, additions
        additions |= neuves


def ecart(fin, entree):
    return minimise.ecart(fin, entree)


def cause(console, entree):
    """What the difference entree shows is put down to: {"verdict":
    "addition", "description" or "not proven"; "addition": the addition's
    name (the first met, when not proven); "met": the additions met, in
    order; "repaired": the input repaired, or None}."""
    rencontrees = [n for n in marche(entree)[1] if n in REPARATIONS]
    if not rencontrees:
        return {"verdict": "description", "addition": None, "met": [], "repaired": None}
    seules = [repare(entree, {n}) for n in rencontrees]
    toutes, toutes_noms = repare_tout(entree)
    fins = list(launch.lance_tous(console, seules + [toutes]))
    for nom, reparee, fin in zip(rencontrees, seules, fins):
        if not ecart(fin, reparee):
            return {"verdict": "addition", "addition": nom, "met": rencontrees, "repaired": reparee}
    if levels.premiere_addition(toutes) is None and ecart(fins[-1], toutes):
        return {"verdict": "description", "addition": None, "met": rencontrees,
                "repaired with": [n for n in REPARATIONS if n in toutes_noms], "repaired": toutes}
    return {"verdict": "not proven", "addition": rencontrees[0], "met": rencontrees, "repaired": None}


def ligne_de_cause(c, commande):
    """The report's line for cause c; commande(input) gives the command to
    paste."""
    if c["verdict"] == "addition":
        return (f"its cause: the addition \"{c['addition']}\"; with {REPARATIONS[c['addition']]}, the console "
                f"agrees with the model: {commande(c['repaired'])}")
    if c["verdict"] == "description":
        if c["repaired"] is None:
            return "its cause: the description's level: the input needs no addition"
        repares = ", ".join(REPARATIONS[n] for n in c["repaired with"])
        return (f"its cause: the description's level: with {repares}, it needs no addition and still "
                f"differs: {commande(c['repaired'])}")
    return (f"its cause: not proven: no one repair of what it meets ({', '.join(c['met'])}) makes the console "
            f"agree with the model, nor do all of them leave a difference of the first level; the first "
            f"addition it meets: \"{c['addition']}\"")


# The shortest input --------------------------------------------------------

class Pareil(minimise.Essais):
    """The predicate of the simplification: the same difference as the
    shortest input's, ended the same way (status, standard error written
    or not) and with the same first addition met."""

    def __init__(self, console, garde, limite, reference, fin_ref):
        super().__init__(console, garde, limite)
        self.addition = levels.premiere_addition(reference)
        self.fin = (fin_ref.statut, fin_ref.erreurs == b"")

    def lot(self, entrees, toujours=False):
        neufs = [e for e in dict.fromkeys(entrees) if e not in self.vus]
        a_lancer = []
        for e in neufs:
            if (self.garde is not None and not self.garde(e)) or levels.premiere_addition(e) != self.addition:
                self.vus[e] = False
            else:
                a_lancer.append(e)
        a_lancer = a_lancer[:max(0, self.plafond - self.runs)] if toujours or not self.epuise else []
        for e, fin in zip(a_lancer, launch.lance_tous(self.console, a_lancer) if a_lancer else []):
            self.vus[e] = ecart(fin, e) and (fin.statut, fin.erreurs == b"") == self.fin
        self.runs += len(a_lancer)
        return [self.vus.get(e, False) for e in entrees]


def par_octet(essais, entree):
    """entree with a line or one byte taken out at a time, line feeds
    included, until none can be: (the input, whether no removal was left
    untried)."""
    while True:
        lignes = minimise.lignes_de(entree)
        candidats = [b"".join(lignes[:i] + lignes[i + 1:]) for i in range(len(lignes))]
        candidats = list(dict.fromkeys(candidats + [entree[:i] + entree[i + 1:] for i in range(len(entree))]))
        i = essais.premier(candidats)
        if i is None:
            return entree, not essais.epuise
        entree = candidats[i]


def vers_zero(essais, entree):
    """e's numbers, one after the other, brought as near 0 as the
    difference allows: 0 first, then a search by steps between."""
    k = 0
    while True:
        spans = marche(entree)[2]
        if k >= len(spans) or essais.epuise:
            return entree
        debut, fin = spans[k]
        d, f, valeur = model.chiffres(entree[debut:fin])
        d, f = debut + d, debut + f
        k += 1
        if f == d or valeur == 0:
            continue
        signe, bas, haut = (-1 if valeur < 0 else 1), 0, abs(valeur)

        def avec(m, e=entree, d=d, f=f, signe=signe):
            return e[:d] + str(signe * m).encode() + e[f:]

        if essais.lot([avec(0)])[0]:
            entree = avec(0)
            continue
        meilleur = entree
        while haut - bas > 1 and not essais.epuise:
            pas = max(1, (haut - bas) // (essais.paquet + 1))
            points = list(range(bas + pas, haut, pas))[:essais.paquet]
            vus = essais.lot([avec(m) for m in points])
            if any(vus):
                j = vus.index(True)
                bas, haut = (points[j - 1] if j else bas), points[j]
                meilleur = avec(haut)
            else:
                bas = points[-1]
        entree = meilleur


def vers_a(essais, entree):
    """Every byte but e's numbers and the line feeds brought to "a", a line
    at once when the difference allows, else one byte after the other."""
    debut = 0
    while debut < len(entree) and not essais.epuise:
        fin = entree.find(b"\n", debut)
        fin = len(entree) if fin < 0 else fin
        nombres = set()
        for d, f in marche(entree)[2]:
            dd, ff, _ = model.chiffres(entree[d:f])
            nombres.update(range(d + dd, d + ff))
        places = [i for i in range(debut, fin) if entree[i] != ord("a") and i not in nombres]
        if places:
            toute = bytearray(entree)
            for i in places:
                toute[i] = ord("a")
            if len(places) > 1 and essais.lot([bytes(toute)])[0]:
                entree = bytes(toute)
            else:
                while places:
                    cands = [entree[:i] + b"a" + entree[i + 1:] for i in places]
                    j = essais.premier(cands)
                    if j is None:
                        break
                    entree = cands[j]
                    places = places[j + 1:]
        debut = fin + 1
    return entree


def plus_courte(console, entree, limite, garde=None):
    """(shortest input, 1-minimal: True, "within its level" or False,
    runs), or None when entree shows no difference on a plain run. The
    harness's search, then by the byte, then simplified (numbers toward
    0, bytes toward "a") and by the byte again; 1-minimal is True only
    when no input one byte shorter shows a difference, those the case's
    level left out (garde) included."""
    trouve = minimise.plus_courte(console, entree, limite, garde)
    if trouve is None:
        return None
    court, _, runs = trouve
    essais = minimise.Essais(console, garde, limite)
    court, prouve = par_octet(essais, court)
    fin_ref = launch.lance(console, court, erreur=launch.FICHIER)
    simple = Pareil(console, garde, limite, court, fin_ref)
    simple.vus[court] = True
    court = vers_a(simple, vers_zero(simple, court))
    # The last pass keeps to the case's level alone: no shorter input of
    # it shows any difference.
    court, prouve = par_octet(essais, court)
    runs += essais.runs + simple.runs + 1
    if not prouve:
        return court, False, runs
    laissees = [c for c in dict.fromkeys(court[:i] + court[i + 1:] for i in range(len(court)))
                if garde is not None and not garde(c)]
    fins = launch.lance_tous(console, laissees) if laissees else []
    runs += len(laissees)
    if any(ecart(f, e) for e, f in zip(laissees, fins)):
        return court, "within its level", runs
    return court, True, runs


# What a case saw -----------------------------------------------------------

_LITTERAL = re.compile(r"""b?'(?:[^'\\]|\\.)*(?:'|$)|b?"(?:[^"\\]|\\.)*(?:"|$)""")
_LIEU = re.compile(r"""^\s*(File ".*", line \d+|\S+\.py:\d+(: .*)?$|\.\.\.$)""")
_CADRE = re.compile(r"^(=+ .* =+|_+ .* _+|=+|_+|-- Docs: .*|short test summary info.*|Use -v+ to get .*"
                    r"|Omitting \d+ identical items, use -vv to show|\.\.\.Full output truncated.*)$")
_AVERTISSEMENT = re.compile(r"\b\w*Warning\b|\bwarnings summary\b|warnings\.warn\(")


def machinerie_dans(lignes):
    """The lines of a report that show the kit's machinery (a traceback,
    a source location, a warning, pytest's hints), what they quote of the
    console left aside: its input and output after "| ", its standard
    error after "stderr:", Python's literals. The kit's tests hold every
    report to none."""
    motifs = ("Traceback (most recent call last)", ".py:", 'File "', "Warning", "Use -v", "=====", "_____")

    def propre(ligne):
        if ligne.lstrip().startswith("| "):
            return ""
        return masque(ligne.split("; stderr: expected ")[0])
    return [l for l in lignes if any(m in propre(l) for m in motifs)]


def masque(ligne):
    """The line with what it quotes (Python's literals, as an assert's
    explanation quotes a console's standard error) taken out: what is left
    is the machinery's own words."""
    return _LITTERAL.sub("''", ligne)


def sans_machinerie(message):
    """What pytest's log of a driver that broke says, without pytest's and
    Python's machinery:
    pytest's E lines alone when it gave any (and the assert's explanation
    dropped when the assert had its own message), each Python traceback
    reduced to its last line, warnings and source locations taken out.
    What a line quotes (a literal, a "| " line of input or output) is the
    console's and stays as it is."""
    lignes = message.splitlines()
    blocs, dans = [], False
    for l in lignes:
        est_e = l == "E" or l.startswith("E ")
        if est_e and not dans:
            blocs.append([])
        if est_e:
            blocs[-1].append(l[4:] if l.startswith("E   ") else l[1:].strip())
        dans = est_e
    if blocs:
        # One block per failure; an assert that had its message says it
        # first, and pytest's explanation of it follows from "assert ".
        lignes = []
        for bloc in blocs:
            if bloc[0].startswith("AssertionError: "):
                bloc[0] = bloc[0][len("AssertionError: "):]
                bloc = bloc[:next((i for i, l in enumerate(bloc) if i and l.startswith("assert ")), len(bloc))]
            lignes += bloc
    gardees = []
    i = 0
    while i < len(lignes):
        l = lignes[i]
        m = masque(l).strip()
        if m.startswith("Traceback (most recent call last):"):
            i += 1
            while i < len(lignes) and (lignes[i][:1].isspace() or not lignes[i].strip()):
                i += 1
            continue  # the line after the frames, the exception, is kept
        if m.startswith(("During handling of the above exception", "The above exception was the direct cause")):
            i += 1
            continue
        if not m.startswith("|") and (_LIEU.match(m) or _CADRE.match(m) or _AVERTISSEMENT.search(m)):
            i += 1
            continue
        gardees.append(l)
        i += 1
    return "\n".join(gardees).strip("\n")
