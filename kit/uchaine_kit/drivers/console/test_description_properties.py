"""What the description settles where the bytes are left open: past the
first open point of a dialogue (the end of input, a line or a result past
256 characters, the state after h, e past the text, a number past int),
the console's output is no longer the model's to compare, but each run
must still keep the rules of levels.tenus: the output exact up to that
point, no hang, no signal, no sanitizer report, q ending it with status 0
after a menu from any state, an end at the end of input without writing
for ever, no text past 256 characters shown, and after h the menu again
with the next choice answered. They are held on dialogues made for each
open point, on the golden transcripts and their cuts around each line
feed, on the random streams, and on long lines in pieces through a pipe.
A failing case names the rule broken, how the run ended, the input as a
command, and its own shortest input that still breaks the rule.
"""

import concurrent.futures
import os
import tempfile
import time

import pytest

from ... import launch
from ... import minimise
from ... import report
from ... import settings
from ... import sources

from ... import levels
from . import test_lines_in_pieces as en_morceaux
from . import test_random_streams as au_hasard

# The level of every case here (kit/uchaine_kit/levels.py).
pytestmark = pytest.mark.description

# A case's own shortest input is looked for this long, in this many runs
# at most; a hang is not minimised (each try would wait for it). Under the
# kit, the family's searches share the time it gives to minimising
# (--minimise-seconds, UCHAINE_MINIMISE_SECONDS), in all.
SECONDES, RUNS = 5.0, 400
_KIT = settings.current().minimise_seconds
RESTE = [_KIT] if _KIT is not None else None

# Seconds the lines in pieces wait for the first prompt on their pipe
# before they are sent all the same: a prompt out before a read waits is
# an addition (pipes and terminals), and plain stdio keeps it buffered.
PREMIERE_INVITE = 1.0
LONGUE = bytes(b"abcdefghijklmnopqrstuvwxyz"[i % 26] for i in range(300))
PLEINE = LONGUE[:256]
SUIVANTS = [b"a\nautre\n", b"b\nx\n", b"c\ny\n", b"d\n", b"e\n0\n3\n", b"f\nplus\n", b"g\n", b"h\n", b"Z\n"]
# Dialogues made for each open point: name, input.
FAITS = [
    # The end of input, at each kind of read.
    ("nothing", b""),
    ("first line unended", b"abc"),
    ("at a choice", b"abc\n"),
    ("after a choice", b"abc\nd"),
    ("in a's line", b"abc\na\nxy"),
    ("at b's character", b"abc\nb\n"),
    ("after c's character", b"abc\nc\nz"),
    ("in e's first line", b"abc\ne\n1"),
    ("in e's second line", b"abc\ne\n1\n"),
    ("in f's line", b"abc\nf\nxyz"),
    # Lines and results past 256 characters, then what shows them.
    *[(f"a line of {n} then {s[:1].decode()!r}", LONGUE[:n] + b"\n" + s + b"d\ng\nq\n")
      for n in (257, 300) for s in (b"", b"c\nz\n", b"b\nz\n")],
    ("a line of 1000", bytes(1000 * [0x41]) + b"\nd\nq\n"),
    ("a line of 300 with NULs", LONGUE[:128] + b"\0" * 50 + LONGUE[:200] + b"\nd\nq\n"),
    ("c on 256", PLEINE + b"\nc\nz\nd\ng\nq\n"),
    ("b on 256", PLEINE + b"\nb\nz\nd\ng\nq\n"),
    ("f past 256", PLEINE[:200] + b"\nf\n" + PLEINE[:100] + b"\nd\ng\nq\n"),
    ("a past 256", b"x\na\n" + LONGUE + b"\nd\nq\n"),
    ("c on 256, then the end", PLEINE + b"\nc\nz\nd\n"),
    # The state after h, and each choice that follows it.
    *[(f"h then {s[:1].decode()!r}", b"bonjour\nh\n" + s + b"d\ng\nq\n") for s in SUIVANTS],
    ("h then q", b"bonjour\nh\nq\n"),
    ("h then the end", b"bonjour\nh\n"),
    ("h at once, the end", b"bonjour\nh"),
    ("h on an empty string", b"\nh\nd\nq\n"),
    ("h twice then c", b"abc\nh\nh\nc\nz\nd\nq\n"),
    ("h then past 256", b"abc\nh\n" + b"f\n" + LONGUE + b"\nd\ng\nq\n"),
    ("h then e past", b"abc\nh\ne\n5\n2\nd\nq\n"),
    # e with a start past the text, and numbers past int.
    ("e past the text", b"abc\ne\n5\n2\nd\nq\n"),
    ("e past an empty text", b"\ne\n1\n1\nq\n"),
    ("e at 65535", b"abc\ne\n-1\n1\ng\nq\n"),
    ("start past int", b"abc\ne\n9999999999\n1\ng\nq\n"),
    ("count past int", b"abc\ne\n0\n-9999999999\ng\nq\n"),
    ("start just past int", b"abc\ne\n2147483648\n2\nq\n"),
    ("count past int, then the end", b"abc\ne\n1\n99999999999999999999"),
]


def transcrits():
    """Each golden transcript whole, and cut just before and just after each
    of its line feeds: the end of input in every state, at a third of the
    cost of a cut at every byte."""
    for nom in sources.transcripts():
        entree = sources.transcript(nom)[0]
        coupes = {len(entree)} | {k for i, o in enumerate(entree) if o == 10 for k in (i, i + 1)}
        yield nom, [entree[:k] for k in sorted(coupes)]


def lance_tous(console, entrees):
    """launch.lance_tous, but a run not started because one of this
    family hung already (under the kit) is None rather than the end of
    all of them."""
    def un(e):
        try:
            return launch.lance(console, e, erreur=launch.FICHIER)
        except launch.DejaPendu:
            return None
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
        yield from pool.map(un, entrees)


def plus_courte(console, entree, regle):
    """The shortest input found that still breaks regle: lines, then each
    line's bytes, then any byte taken out, within SECONDES and RUNS.
    (input, whether it is 1-minimal, runs)."""
    debut = time.monotonic()
    limite, vus, runs = debut + min(SECONDES, RESTE[0] if RESTE else SECONDES), {}, [0]

    def premier(candidats):
        neufs = [c for c in dict.fromkeys(candidats) if c not in vus]
        neufs = neufs[:max(0, RUNS - runs[0])] if time.monotonic() < limite else []
        for c, fin in zip(neufs, lance_tous(console, neufs)):
            vus[c] = fin is not None and fin.statut is not None and regle in levels.tenus(c, fin)
        runs[0] += len(neufs)
        return next((i for i, c in enumerate(candidats) if vus.get(c)), None)

    joint = b"".join
    lignes = minimise.retire(minimise.lignes_de(entree), lambda cands: premier([joint(c) for c in cands]))
    for i in range(len(lignes)):
        corps, fin = (lignes[i][:-1], b"\n") if lignes[i].endswith(b"\n") else (lignes[i], b"")
        reste = minimise.retire(list(corps), lambda cands, i=i, fin=fin:
                                premier([joint(lignes[:i] + [bytes(c) + fin] + lignes[i + 1:]) for c in cands]))
        lignes[i] = bytes(reste) + fin
    court = joint(lignes)
    # Then a byte at a time, until none can be taken out: 1-minimal once
    # every such candidate was run.
    while True:
        seuls = list(dict.fromkeys(court[:j] + court[j + 1:] for j in range(len(court))))
        i = premier(seuls)
        if i is None:
            prouve = all(s in vus for s in seuls)
            break
        court = seuls[i]
    if RESTE:
        RESTE[0] = max(0.0, RESTE[0] - (time.monotonic() - debut))
    return court, prouve, runs[0]


def echoue_sur(console, fautes, combien, quoi):
    """Fails the case on its first failing run: the rule, how it ended,
    the input as a command, and its own shortest input."""
    entree, fin, casse = fautes[0]
    regle, pourquoi = next(iter(casse.items()))
    montre = launch.program_of(console)
    lignes = [f"{len(fautes)} of {combien} {quoi} break the description's rules",
              f"rule broken: {regle} ({pourquoi})"]
    lignes += [f"  also: {r} ({w})" for r, w in list(casse.items())[1:]]
    ouvert = levels.point_ouvert(entree)
    lignes.append(f"  first open point: {ouvert[0]}, at output byte {ouvert[1]}" if ouvert else "  no open point")
    erreurs = levels._erreurs(fin.erreurs)
    debut = levels.debut_du_rapport(erreurs.decode(errors="replace"))
    lignes.append(f"  ended: {report.statut_dit(fin.statut, fin)}; stderr: "
                  + ("the sanitizer's report, which starts:" if debut else report.visible(erreurs[:300]) or "nothing"))
    lignes += [f"    {l}" for l in (debut or "").splitlines()]
    lignes.append(f"  the input as a command: {report.commande_printf(entree, montre)}" if len(entree) <= 600
                  else f"  the input: {len(entree)} bytes")
    if fin.statut is None:
        lignes.append("  (a hang is not minimised: each try would wait for it)")
    elif RESTE is not None and RESTE[0] <= 0:
        lignes.append("  (not minimised: the time for minimising went to other cases; --minimise-seconds gives more)")
    else:
        court, prouve, runs = plus_courte(console, entree, regle)
        lignes.append(f"  shortest input that still breaks it ({len(court)} bytes, from {len(entree)}, {runs} runs"
                      f"{'' if prouve else '; not proven 1-minimal: the time or the runs ran out'}):")
        lignes.append(f"    {report.commande_printf(court, montre)}")
    report.echoue(lignes)


def tient(console, entrees, quoi):
    fautes, pas_lances = [], 0
    for e, fin in zip(entrees, lance_tous(console, entrees)):
        if fin is None:
            pas_lances += 1
            continue
        casse = levels.tenus(e, fin)
        if casse:
            # The report shows the first fault's run: the others' are let go.
            fautes.append((e, fin if not fautes else None, casse))
    if fautes:
        echoue_sur(console, fautes, len(entrees), quoi)
    if pas_lances:
        raise launch.deja_pendu()


def test_made_dialogues(uchaine):
    """Dialogues made for each open point keep the description's rules."""
    tient(uchaine, [e for _, e in FAITS], "made dialogues")


@pytest.mark.parametrize("nom, coupes", list(transcrits()), ids=[n for n, _ in transcrits()])
def test_transcript_cuts(uchaine, nom, coupes):
    """A transcript, and its cuts around each line feed, keep the description's rules."""
    tient(uchaine, coupes, f"cuts of {nom}")


@pytest.mark.parametrize("premier", range(0, au_hasard.NOMBRE, au_hasard.LOT),
                         ids=lambda g: f"streams {g} to {g + au_hasard.LOT - 1}")
def test_random_streams(uchaine, premier):
    """Random byte streams, past the description everywhere, keep its rules."""
    graines = range(premier, premier + au_hasard.LOT)
    tient(uchaine, [au_hasard.flot(g) for g in graines], "random streams")


@pytest.mark.parametrize("fin", [b"", b"q\n"], ids=["then the end", "then q"])
def test_long_lines_in_pieces(uchaine, fin):
    """Lines of 254 to 300 characters in pieces through a pipe keep the description's rules."""
    pieces = en_morceaux.morceaux() + ([fin] if fin else [])
    entree = b"".join(pieces)
    with launch.liaison("pipe") as lien, tempfile.TemporaryFile() as fout:
        run = launch.lance(uchaine, lien.console_entree, sortie=fout, erreur=launch.FICHIER,
                           pendant=lambda proc: launch.par_morceaux(proc, lien, fout, [(0, p) for p in pieces],
                                                                    invite=PREMIERE_INVITE))
        run.sortie, run.ecrits = launch.relit(fout)
    casse = levels.tenus(entree, run)
    if casse:
        echoue_sur(uchaine, [(entree, run, casse)], 1, "dialogues in pieces")


def test_made_dialogues_reach_their_open_points():
    """Each made dialogue meets an open point, and all of them are met: else a check here would prove nothing."""
    vus = {levels.point_ouvert(e)[0] for _, e in FAITS if levels.point_ouvert(e)}
    assert vus == {"end of input", "past capacity", "state after h", "substring past the end", "numbers past int"}
