"""How a failing case is told, one way for every driver and for the
conformance kit: the input up to the first difference, the expected and
the actual output around it (numbered lines, the bytes that do not print
made visible), the status and standard error expected and seen, and the
input as a command to paste; for a generated input, the shortest one that
still shows a difference (minimise.py), looked for a few seconds.

    report.echoue(report.rapport(titre, console, entree, fin, attendue))

A driver fails its case with echoue(lines): pytest prints the lines as
they are, with no traceback before them. The lines rapport gives carry
the facts of the run they tell (Rapport.runs: its input, the expected and
actual output around the first difference, how it ended, its standard
error, the shortest input found), and echoue hands them on with the
failure (Echec), which the kit's plugin writes into its cases as they are:
the kit reports from them, rather than run the console again or read
pytest's text.
"""

import shlex
import signal
import time

import pytest

from . import launch
from . import minimise
from . import model
from . import settings

ECHAPPES = {ord("\\"): "\\\\", ord("\r"): "\\r", 0: "\\0", ord("\t"): "\\t"}
# How long a driver looks for the shortest input of its first failing
# input: settings.current().search_seconds (none under the kit, which
# looks for its own within its budget).
# The inputs a case keeps of those that showed a difference (the
# difference fixture of conftest.py), for the kit to minimise.
DIFFERENCES = pytest.StashKey()
# What a run's record keeps, however much the console wrote: the lines of
# input shown before the first difference, and each line shown, cut past
# these (the kit's report shows no more).
INPUT_LINES, LINE_CHARACTERS = 15, 4096


def visible(octets: bytes) -> str:
    return "".join(ECHAPPES.get(o) or (chr(o) if 32 <= o < 127 else f"\\x{o:02x}") for o in octets)


def en_lignes(octets: bytes):
    """The lines of octets, shown; a last line feed ends the last line."""
    if not octets:
        return []
    lignes = octets.split(b"\n")
    if len(lignes) > 1 and lignes[-1] == b"":
        lignes.pop()
    return [visible(l) for l in lignes]


def commande_printf(entree: bytes, console) -> str:
    """A shell line that gives the console entree: printf's escapes in
    octal, which dash's printf understands as bash's does (not \\xHH)."""
    format_ = "".join("\\n" if o == 10 else "\\\\" if o == 92 else "%%" if o == 37 else
                      chr(o) if 32 <= o < 127 and o != 39 else f"\\{o:03o}" for o in entree)
    return f"printf '{format_}' | {shlex.join(console)}"


def autour(octets, i, avant=2, apres=1):
    """The lines around byte i, numbered from 1."""
    debut = octets.count(b"\n", 0, i)
    lignes = en_lignes(octets)
    return [(n + 1, lignes[n]) for n in range(max(0, debut - avant), min(len(lignes), debut + apres + 1))]


def premiere_difference(obtenu, attendu):
    """The index of the first byte where two outputs differ, or None."""
    i = next((k for k, (a, b) in enumerate(zip(obtenu, attendu)) if a != b), None)
    if i is None and len(obtenu) != len(attendu):
        i = min(len(obtenu), len(attendu))
    return i


def _coupe(octets, n=300):
    """At most about n bytes of octets shown: past that, its head and its
    tail, where what ended the program says so (a sandbox's limit, a
    sanitizer), however long what it wrote before."""
    if len(octets) <= n:
        return f"'{visible(octets)}'"
    return f"'{visible(octets[:n - 120])}' ... {len(octets)} bytes in all, ending '{visible(octets[-120:])}'"


def _erreurs(erreurs):
    """Standard error as the report shows it: its bytes, or its records."""
    if isinstance(erreurs, list):
        return "nothing" if not erreurs else " + ".join(_coupe(e) for e in erreurs)
    return "nothing" if not erreurs else _coupe(erreurs)


def statut_dit(statut, fin=None):
    """A status by what it is: "status N", "killed by SIGSEGV", or, for a
    run that hung (status None), how long it was waited for and whether it
    wrote anything."""
    if statut is None:
        if fin is None:
            return "hung"
        ecrit = len(fin.sortie) if fin.sortie is not None else None
        quoi = "with no output" if ecrit == 0 else f"having written {ecrit} bytes" if ecrit else ""
        return f"hung after {fin.duree:.0f} s {quoi}".rstrip()
    if statut < 0:
        try:
            return f"killed by {signal.Signals(-statut).name}"
        except ValueError:
            return f"killed by signal {-statut}"
    return f"status {statut}"


def _ligne_bornee(ligne):
    if len(ligne) <= LINE_CHARACTERS:
        return ligne
    return f"{ligne[:LINE_CHARACTERS]}... ({len(ligne)} characters in all)"


def constat(entree, fin, attendue, statut=0, erreurs=b""):
    """What the report shows of a run (launch.Fin) on entree (bytes, or
    None when its input was no dialogue), which had to end with statut,
    erreurs on standard error (bytes, or records) and write attendue (None:
    not checked): plain data, bounded, as the kit's record of the run
    keeps it."""
    obtenu = fin.sortie if fin.sortie is not None else b""
    i = premiere_difference(obtenu, attendue) if attendue is not None else None
    montree = None
    if entree is not None:
        coupe = len(entree)
        if i is not None:
            _, _, lues = model.deroule(entree)
            suivantes = [debut for ou, debut in lues if ou > i]
            coupe = suivantes[0] if suivantes else len(entree)
        montree = en_lignes(entree[:coupe])
    vu = {
        "input up to the first difference": [_ligne_bornee(l) for l in montree[-INPUT_LINES:]]
        if montree is not None else None,
        "input lines before": max(0, len(montree) - INPUT_LINES) if montree is not None else 0,
        "first difference at output byte": i,
        "expected output": [_ligne_bornee(f"{n}: {l}") for n, l in autour(attendue, i)] if i is not None else [],
        "actual output": [_ligne_bornee(f"{n}: {l}") for n, l in autour(obtenu, i)] if i is not None else [],
        "expected status": statut, "actual status": fin.statut,
        "expected": statut_dit(statut), "actual": statut_dit(fin.statut, fin),
        "expected stderr": _erreurs(erreurs), "actual stderr": _erreurs(fin.erreurs),
        "hung": fin.statut is None,
    }
    if getattr(fin, "ecrits", None) is not None and fin.ecrits > len(obtenu):
        vu["bytes written"] = f"{fin.ecrits} in all, of which the first {len(obtenu) - launch.QUEUE} and the last " \
                              f"{launch.QUEUE} are kept"
    return vu


def examen(console, entree):
    """A plain run of the console on entree against the model: what the
    report shows of it."""
    return constat(entree, launch.lance(console, entree, erreur=launch.FICHIER), model.console(entree))


def lignes(ex, console=None, entree=None, dit="the input"):
    """The report's lines for one constat; the input as a command to paste
    when it is short enough to read."""
    sortie = []
    montrees = ex["input up to the first difference"]
    if montrees is not None:
        sortie.append(f"  {dit} up to the first difference:")
        if not montrees:
            sortie.append("    (none: the difference comes before the first read)")
        avant = ex.get("input lines before", 0) + max(0, len(montrees) - INPUT_LINES)
        if avant:
            sortie.append(f"    ({avant} lines before these)")
        sortie += [f"    | {l}" for l in montrees[-INPUT_LINES:]]
    if ex["first difference at output byte"] is not None:
        sortie.append(f"  output differs from byte {ex['first difference at output byte']}; expected:")
        sortie += [f"    | {l}" for l in ex["expected output"]]
        sortie.append("  actual:")
        sortie += [f"    | {l}" for l in ex["actual output"]]
    sortie.append(f"  ended: expected {ex.get('expected', ex['expected status'])}, actual {ex.get('actual', ex['actual status'])}; "
                  f"stderr: expected {ex['expected stderr']}, actual {ex['actual stderr']}")
    if entree is not None and console is not None and len(entree) <= 400:
        sortie.append(f"  the input as a command: {commande_printf(entree, console)}")
    return sortie


class Rapport(list):
    """The report's lines of a failing run, with runs, the facts they tell:
    for each run shown, what constat shows of it, with its title, its input
    (hex, or None when it was no dialogue) and, once found, the shortest
    input that still shows its difference."""

    def __init__(self, lignes, runs):
        super().__init__(lignes)
        self.runs = runs


def _run(titre, entree, vu):
    return {"title": titre, "input": entree.hex() if entree is not None else None, **vu}


def lignes_du_plus_court(console, entree, court, runs=None):
    """The lines that give the shortest input found (minimise.plus_courte's
    answer, court) and what the console does on it; its facts added to
    runs' first, when given."""
    plus_court, prouve, _ = court
    vu = examen(console, plus_court)
    if runs:
        runs[0].update({"shortest input": plus_court.hex(), "1-minimal": prouve,
                        "shortest input's run": _run("the shortest input", plus_court, vu)})
    sortie = lignes(vu, dit="the shortest input")
    n = plus_court.count(b"\n") + (not plus_court.endswith(b"\n") and bool(plus_court))
    sortie.append(f"  shortest input that still shows it ({n} lines, {len(plus_court)} bytes, from {len(entree)}"
                  f"{'' if prouve else '; not proven 1-minimal: the time or the runs for minimising ran out'}):")
    sortie.append(f"    {commande_printf(plus_court, console)}")
    return sortie


def rapport(titre, console, entree, fin, attendue, statut=0, erreurs=b"", genere=False, avant=()):
    """The whole report of one failing run (a Rapport): the lines avant,
    titre, what the run did, and, for a generated input (genere), the
    shortest input that still shows a difference, looked for the
    settings' search_seconds at most."""
    vu = constat(entree, fin, attendue, statut, erreurs)
    runs = [_run(titre, entree, vu)]
    texte = [*avant, titre, *lignes(vu, console, entree)]
    secondes = settings.current().search_seconds
    if genere and console is not None and secondes > 0:
        court = minimise.plus_courte(console, entree, time.monotonic() + secondes)
        if court is None:
            texte.append("  (a plain run on this input shows no difference: the difference needs the case's surroundings)")
        else:
            texte += lignes_du_plus_court(console, entree, court, runs)
    return Rapport(texte, runs)


def sorties(obtenu, attendu, quoi):
    """The lines that tell where two outputs first differ, around it."""
    i = premiere_difference(obtenu, attendu)
    return [f"{quoi}: {len(obtenu)} bytes written, {len(attendu)} expected; output differs from byte {i}; expected:",
            *(f"    | {n}: {l}" for n, l in autour(attendu, i)), "  actual:",
            *(f"    | {n}: {l}" for n, l in autour(obtenu, i))]


class Echec(pytest.fail.Exception):
    """A case failed with its report's lines (lines), and the facts of the
    runs they tell (runs; see Rapport), for the kit's plugin."""

    def __init__(self, lines, runs=()):
        super().__init__("\n".join(lines), pytrace=False)
        self.lines, self.runs = list(lines), list(runs)


def echoue(texte):
    """Fails the case with the report's lines, as they are (a Rapport's
    with the facts of its runs)."""
    raise Echec(texte if isinstance(texte, list) else [texte], getattr(texte, "runs", ()))


def meme_sortie(obtenu, attendu, quoi="the output differs from the model's"):
    """Fails the case unless the two outputs are the same, saying where they
    first differ. Not an assert in a driver: on CI, pytest explains a
    difference between two outputs of hundreds of kilobytes by a diff of
    their reprs, which takes minutes."""
    if obtenu != attendu:
        echoue(sorties(obtenu, attendu, quoi))
