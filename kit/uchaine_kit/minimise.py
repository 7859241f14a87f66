"""The shortest input that still shows a difference: pieces of the input's
lines taken out, then of each line's bytes, then one line dropped or
one byte taken out at a time until none can be: the result is 1-minimal
(no line can be dropped and no line shortened by a byte without the
difference going away). Candidates are tried a few batches at a time,
many runs at once, as launch.lance_tous runs them, and no further than
the first that still shows the difference. The conformance kit keeps
the candidates to a case's level (garde); a driver's own report does not.
"""

import os
import time

from . import launch
from . import model


def ecart(fin, entree):
    """Whether a run of the console on entree differs from what the model
    says: its status, its output or its standard error."""
    return fin.statut != 0 or fin.erreurs != b"" or fin.sortie != model.console(entree)


class Essais:
    """The predicate, run in batches: whether each input still shows a
    difference; kept to the inputs garde(input) allows (see plus_courte),
    and bounded in runs and time."""

    def __init__(self, console, garde, limite, plafond=6000):
        self.console, self.garde, self.plafond, self.limite = console, garde, plafond, limite
        self.vus, self.runs = {}, 0
        self.paquet = 2 * len(os.sched_getaffinity(0))

    def lot(self, entrees, toujours=False):
        neufs = [e for e in dict.fromkeys(entrees) if e not in self.vus]
        a_lancer = []
        for e in neufs:
            if self.garde is not None and not self.garde(e):
                self.vus[e] = False
            else:
                a_lancer.append(e)
        a_lancer = a_lancer[:max(0, self.plafond - self.runs)] if toujours or not self.epuise else []
        for e, fin in zip(a_lancer, launch.lance_tous(self.console, a_lancer) if a_lancer else []):
            self.vus[e] = ecart(fin, e)
        self.runs += len(a_lancer)
        return [self.vus.get(e, False) for e in entrees]

    def premier(self, entrees):
        """The index of the first of entrees that still shows the
        difference, or None."""
        for debut in range(0, len(entrees), self.paquet):
            vus = self.lot(entrees[debut:debut + self.paquet])
            if any(vus):
                return debut + vus.index(True)
        return None

    @property
    def epuise(self):
        return self.runs >= self.plafond or time.monotonic() > self.limite


def lignes_de(entree):
    morceaux = entree.split(b"\n")
    lignes = [m + b"\n" for m in morceaux[:-1]]
    return lignes + ([morceaux[-1]] if morceaux[-1] else [])


def retire(elements, premier):
    """elements with pieces taken out while the difference stays: pieces of
    half its length first, then of a quarter, down to one element, each
    size from the start to the end. premier(candidate lists) -> the index
    of the first that shows the difference, or None. Unlike ddmin, it
    never tries a piece alone, and a size tried once is not tried again:
    near a length the difference needs (a line past the capacity), ddmin
    makes thousands of runs where this makes hundreds."""
    taille = len(elements) // 2
    while taille >= 1:
        debut = 0
        while debut < len(elements):
            places = range(debut, len(elements), taille)
            i = premier([elements[:p] + elements[p + taille:] for p in places])
            if i is None:
                break
            debut = places[i]
            elements = elements[:debut] + elements[debut + taille:]
        taille //= 2
    return elements


def plus_courte(console, entree, limite, garde=None):
    """(shortest input, whether it is proven 1-minimal, runs), or None when
    entree itself shows no difference on a plain run. garde(candidate),
    when given, tells the candidates that may be tried, so that the search
    does not slip to another difference (the kit keeps a case to its
    level). limite: the time.monotonic() past which no more runs are
    made."""
    essais = Essais(console, garde, limite)
    if not essais.lot([entree], toujours=True)[0]:
        return None
    joint = lambda lignes: b"".join(lignes)  # noqa: E731
    lignes = retire(lignes_de(entree), lambda cands: essais.premier([joint(c) for c in cands]))
    for i in range(len(lignes)):
        corps, fin = (lignes[i][:-1], b"\n") if lignes[i].endswith(b"\n") else (lignes[i], b"")

        def avec(octets, i=i, fin=fin):
            return joint(lignes[:i] + [bytes(octets) + fin] + lignes[i + 1:])

        reste = retire(list(corps), lambda cands: essais.premier([avec(c) for c in cands]))
        if essais.lot([avec(reste)])[0]:
            lignes[i] = bytes(reste) + fin
    while not essais.epuise:
        candidats = [lignes[:i] + lignes[i + 1:] for i in range(len(lignes))]
        for i, ligne in enumerate(lignes):
            corps = ligne[:-1] if ligne.endswith(b"\n") else ligne
            for j in range(len(corps)):
                candidats.append(lignes[:i] + [ligne[:j] + ligne[j + 1:]] + lignes[i + 1:])
        i = essais.premier([joint(c) for c in candidats])
        if i is None:
            return joint(lignes), not essais.epuise, essais.runs
        lignes = [l for l in candidats[i] if l]
    return joint(lignes), False, essais.runs
