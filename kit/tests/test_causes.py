"""What the kit puts a difference down to, and the shortest input it shows
(kit/uchaine_kit/causes.py): each addition's repair takes exactly that addition
out of a dialogue; the cause named against the model console with one
difference or two is the one that difference is; the shortest inputs are
1-minimal by the byte, simplified toward "a" and 0, and the same from one
run to the next; and what a case saw comes without pytest's and Python's
machinery, from real pytest output."""

import json
import os
import random
import subprocess
import time

import pytest

from uchaine_kit import launch
from uchaine_kit import sources

from uchaine_kit import causes
from uchaine_kit import conformance
from uchaine_kit import levels
from uchaine_kit import minimise

CONSOLE = ["sh", str(sources.HOME / "tests" / "model_console.sh")]
# Generous: the model console is a Python program, and a loaded machine
# must not cut a search short, which would leave it unproven.
LIMITE = 600

PLEIN = b"x" * 256 + b"\n"

# input, the addition repaired, what the input becomes.
REPARATIONS = [
    (b"u\ne\n\n-9999999999", "numbers past int", b"u\ne\n\n-2147483648"),
    (b"u\ne\n+99999999999x\n0\nq\n", "numbers past int", b"u\ne\n2147483647x\n0\nq\n"),
    (b"u\ne\n\n-99\x0099999999\nq\n", "numbers past int", b"u\ne\n\n-2147483648\nq\n"),
    (b"u\ne\n\n-9999999999", "end of input", b"u\ne\n\n-9999999999\nq\n"),
    (b"abc\nb", "end of input", b"abc\nb\n\n\nq\n"),
    (b"abc\na", "end of input", b"abc\na\n\nq\n"),
    (b"", "end of input", b"\nq\n"),
    # A c whose character would go on a full main string: the unfinished
    # choice goes rather than meet past capacity.
    (PLEIN + b"c\n", "end of input", PLEIN + b"q\n"),
    (b"x" * 300 + b"\nq\n", "past capacity", PLEIN + b"q\n"),
    (b"a\0" * 300 + b"\nq\n", "past capacity", b"a\0" * 256 + b"\nq\n"),
    (b"x" * 200 + b"\nf\n" + b"y" * 100 + b"\nq\n", "past capacity", b"x" * 200 + b"\nf\n" + b"y" * 56 + b"\nq\n"),
    # On an empty main string, f's line past 256 characters is, though its result is not.
    (b"\nf\n" + b"y" * 300, "past capacity", b"\nf\n" + b"y" * 256),
    (PLEIN + b"c\ny\nb\nz\nd\nq\n", "past capacity", PLEIN + b"d\nq\n"),
    (PLEIN + b"c\n\0\nq\n", "past capacity", PLEIN + b"c\n\0\nq\n"),  # a NUL adds nothing
    (b"ab\nh\nd\nq\n", "state after h", b"ab\nd\nq\n"),
    (b"abc\ne\n-1\n1\nq\n", "substring past the end", b"abc\ne\n3\n1\nq\n"),
    (b"abc\ne\n4\n0\nq\n", "substring past the end", b"abc\ne\n3\n0\nq\n"),
    # Two repairs, the first line's made after the second's.
    (b"abc\ne\n9\n99999999999\nq\n", ("substring past the end", "numbers past int"), b"abc\ne\n3\n2147483647\nq\n"),
]


@pytest.mark.parametrize("entree, addition, attendue", REPARATIONS, ids=[f"{a}: {e[:20]!r}" for e, a, _ in REPARATIONS])
def test_repair(entree, addition, attendue):
    """Each addition's repair, where the dialogue meets it: the input it gives, which no longer meets that addition."""
    additions = {addition} if isinstance(addition, str) else set(addition)
    assert (additions <= set(causes.marche(entree)[1])) == (entree != attendue)
    reparee = causes.repare(entree, additions)
    assert reparee == attendue
    assert not additions & set(causes.marche(reparee)[1])


def test_walk_meets_what_the_levels_say():
    """On random dialogues, the first addition the walk meets is levels.premiere_addition's, each repair takes its addition out, and all of them together leave a dialogue that needs none."""
    hasard = random.Random(30)
    lettres = b"abcdefghq\n\n0-9x\0"
    for _ in range(4000):
        entree = bytes(hasard.choice(lettres) for _ in range(hasard.randint(0, 40)))
        if hasard.random() < 0.3:
            entree = b"y" * hasard.randint(250, 258) + b"\n" + entree
        if hasard.random() < 0.3:
            entree = entree.replace(b"9", b"99999999999")
        rencontrees = causes.marche(entree)[1]
        assert (rencontrees[:1] or [None])[0] == levels.premiere_addition(entree), entree
        for nom in rencontrees:
            assert nom not in causes.marche(causes.repare(entree, {nom}))[1], (nom, entree)
        assert levels.premiere_addition(causes.repare_tout(entree)[0]) is None, entree


# differences of the model console, input, verdict, addition named, the
# input repaired (None: not checked).
CAUSES = [
    # The issue's own: named "end of input" by the first addition met.
    ("numbers-wrapped", b"u\ne\n\n-9999999999", "addition", "numbers past int", b"u\ne\n\n-2147483648"),
    ("lost-at-end", b"x" * 300, "addition", "end of input", b"x" * 300 + b"\nq\n"),
    ("no-truncation", b"x" * 300 + b"\nq\n", "addition", "past capacity", PLEIN + b"q\n"),
    ("description-only", b"abc\nh\nd\nq\n", "addition", "state after h", b"abc\nd\nq\n"),
    ("description-only", b"abc\ne\n5\n1\nq\n", "addition", "substring past the end", b"abc\ne\n3\n1\nq\n"),
    ("reversed-inverse-body", b"abc\nd\n", "description", None, b"abc\nd\nq\n"),
    ("reversed-inverse-body", b"abc\nd\nq\n", "description", None, None),
    # Each difference needs the other's repair as well: neither alone is proven.
    ("numbers-wrapped,lost-at-end", b"u\ne\n\n-9999999999", "not proven", "end of input", None),
]


@pytest.mark.parametrize("difference, entree, verdict, addition, reparee", CAUSES,
                         ids=[f"{c[0]}: {c[1][:20]!r}" for c in CAUSES])
def test_cause(difference, entree, verdict, addition, reparee):
    """The cause named for a difference: the addition whose repair alone makes the console agree with the model, the first level when every repair leaves a difference that needs no addition, else not proven with the first addition met."""
    console = CONSOLE + [difference]
    assert minimise.ecart(launch.lance(console, entree, erreur=launch.FICHIER), entree), "no difference to put down"
    c = causes.cause(console, entree)
    assert (c["verdict"], c["addition"]) == (verdict, addition)
    assert c["repaired"] == reparee
    ligne = causes.ligne_de_cause(c, lambda e: f"<{e!r}>")
    assert ligne.startswith({"addition": f'its cause: the addition "{addition}"; with ',
                             "description": "its cause: the description's level",
                             "not proven": "its cause: not proven"}[verdict]), ligne
    if reparee is not None:
        assert ligne.endswith(f"<{reparee!r}>")


def _une_octet_de_moins(entree):
    return list(dict.fromkeys(entree[:i] + entree[i + 1:] for i in range(len(entree))))


# difference, input, the case's level, the shortest input expected, its
# 1-minimal.
COURTES = [
    # A line past 256 random bytes that ends without q, in a case of past
    # capacity: 257 bytes is the shortest of its level, 256 the shortest
    # of all, and the bytes are a's.
    ("lost-at-end", bytes(random.Random(7).choices([b for b in range(1, 256) if b != 10], k=300)),
     ("addition", "past capacity"), b"a" * 257, "within its level"),
    ("numbers-wrapped", b"zz\ne\n\n-9999999999", ("addition", "end of input"), b"a\ne\n\n-2147483649", True),
    ("numbers-wrapped", b"u\ne\n-1\n\ne\n\n-9999999999\n", ("addition", "substring past the end"),
     b"a\ne\n-1\n\ne\n\n-2147483649", "within its level"),
    ("reversed-inverse-body", b"bonjour\nd\nf\n!!\nd\nq\n", ("description", None), b"a\nf\n!a\nd\nq",
     "within its level"),
]


@pytest.mark.parametrize("difference, entree, niveau, attendue, minimal", COURTES,
                         ids=[f"{c[0]}: {c[2][1] or c[2][0]}" for c in COURTES])
def test_shortest_input(difference, entree, niveau, attendue, minimal):
    """The shortest input: 1-minimal by the byte, line feeds included, among its level's inputs and, when it says so, among all; numbers brought toward 0 and other bytes toward "a"; the same twice."""
    console = CONSOLE + [difference]
    garde = conformance.garde_du_niveau(niveau, entree)
    premier = causes.plus_courte(console, entree, time.monotonic() + LIMITE, garde)
    court, prouve, _ = premier
    assert (court, prouve) == (attendue, minimal)
    assert causes.plus_courte(console, entree, time.monotonic() + LIMITE, garde)[:2] == premier[:2], "not deterministic"
    assert minimise.ecart(launch.lance(console, court, erreur=launch.FICHIER), court)
    plus_courtes = _une_octet_de_moins(court)
    fins = launch.lance_tous(console, plus_courtes)
    differentes = [e for e, f in zip(plus_courtes, fins) if minimise.ecart(f, e)]
    assert not [e for e in differentes if garde is None or garde(e)], "a shorter input of its level differs"
    assert bool(differentes) == (minimal == "within its level")


# Real pytest output, as the kit's plugin records it: what each case says,
# without how pytest and Python got there.
ECHANTILLON = '''
import subprocess
import warnings

import pytest

pytestmark = pytest.mark.description


def lit():
    raise OSError(5, "erreur de lecture")


def test_assert_with_its_message():
    warnings.warn("an old way", DeprecationWarning)
    assert [1, 2] == [1, 3], "the main string after b"


def test_assert_without_message():
    erreurs = b"Traceback (most recent call last):\\n  File \\"c.py\\", line 1\\nOSError: [Errno 5]\\n"
    assert erreurs == b"erreur de lecture sur l'entree standard\\n"


def test_exception():
    lit()


def test_traceback_in_a_message():
    r = subprocess.run(["python3", "-c", "import sys; sys.exit(int('x'))"], capture_output=True, text=True)
    pytest.fail("the helper failed:\\n" + r.stderr, pytrace=False)
'''
# What each case must show: the whole of it, or (an assert's explanation,
# which pytest words its own way from one version to the next) its start
# and what it must hold.
VUS = {
    "test_assert_with_its_message": "the main string after b",
    "test_assert_without_message": ("assert b'Traceback (", "At index 0 diff: b'T' != b'e'"),
    "test_exception": "OSError: [Errno 5] erreur de lecture",
    "test_traceback_in_a_message": "the helper failed:\nValueError: invalid literal for int() with base 10: 'x'",
}


sans_traces = causes.machinerie_dans


def test_what_a_case_saw(tmp_path):
    """What the plugin records of each failing case, from the case itself, and sans_machinerie on pytest's whole log (a driver that broke, which no case tells): the case's message or the exception's last line is kept, and no traceback, location or warning."""
    (tmp_path / "test_echantillon.py").write_text(ECHANTILLON)
    resultats = tmp_path / "cases.json"
    env = dict(os.environ, PYTHONPATH=str(sources.HOME),
               PYTHONDONTWRITEBYTECODE="1")
    r = subprocess.run([conformance.PYTEST, "-c", str(sources.HOME / "pytest.ini"), f"--rootdir={tmp_path}",
                        str(tmp_path / "test_echantillon.py"), "-p", "uchaine_kit.plugin", f"--kit-results={resultats}",
                        "-W", "default"], cwd=tmp_path, env=env, capture_output=True, text=True)
    assert r.returncode == 1, r.stdout + r.stderr
    cas = {c["name"]: c["message"] for c in json.loads(resultats.read_text())["cases"]}
    assert set(cas) == set(VUS)
    for nom, vu in cas.items():
        if isinstance(VUS[nom], str):
            assert vu == VUS[nom], f"{nom}:\n{vu}"
        else:
            # The console's own traceback, quoted, is the console's.
            assert vu.startswith(VUS[nom][0]) and VUS[nom][1] in vu, f"{nom}:\n{vu}"
        assert not sans_traces(vu.splitlines())
    journal = r.stdout + r.stderr
    assert sans_traces(journal.splitlines()) and "Warning" in journal and "Traceback" in journal
    vu = causes.sans_machinerie(journal)
    assert not sans_traces(vu.splitlines()), vu
    assert "the main string after b" in vu and "OSError: [Errno 5] erreur de lecture" in vu


# A driver's failing runs, as report.rapport tells them: the kit reads
# their facts back from the plugin's record, as they were, bounded.
RUNS = '''
import pytest

from uchaine_kit import launch
from uchaine_kit import report

pytestmark = pytest.mark.description
ENTREE = b"abc\\nd\\n"


def test_run_that_hung():
    report.echoue(report.rapport("the run:", None, ENTREE, launch.Fin(None, b"Texte : ", [], 0.0, 2.0, 3), b"Texte : abc\\n"))


def test_run_killed_writing_without_end():
    fin = launch.Fin(-11, b"Texte : " + b"x" * (1 << 20), b"a" * 1000, 0.0, 0.1, 0, 1 << 21)
    report.echoue(report.rapport("the run:", ["sh", "c"], ENTREE, fin, b"Texte : abc\\n", avant=["first of 2"]))


def test_assert():
    assert 1 == 2, "no run told"
'''


def test_runs_recorded(tmp_path):
    """A failing run's facts reach the kit through the plugin as the driver's report gave them: the same lines come of them, how it ended (a hang, a signal), its input, each output line bounded; a failure that tells no run records none."""
    (tmp_path / "test_runs.py").write_text(RUNS)
    resultats = tmp_path / "cases.json"
    r = subprocess.run([conformance.PYTEST, "-c", str(sources.HOME / "pytest.ini"), f"--rootdir={tmp_path}",
                        str(tmp_path / "test_runs.py"), "-p", "uchaine_kit.plugin", f"--kit-results={resultats}"],
                       cwd=tmp_path, env=dict(os.environ, PYTHONPATH=str(sources.HOME), PYTHONDONTWRITEBYTECODE="1"),
                       capture_output=True, text=True)
    assert r.returncode == 1, r.stdout + r.stderr
    cas = {c["name"]: c for c in json.loads(resultats.read_text())["cases"]}
    from uchaine_kit import report
    pendu, tue = conformance.runs_of(cas["test_run_that_hung"]), conformance.runs_of(cas["test_run_killed_writing_without_end"])
    assert [e for e, _ in pendu + tue] == [b"abc\nd\n"] * 2
    assert conformance.hung_run(cas["test_run_that_hung"]) == pendu[0] and pendu[0][1]["actual"] == "hung after 2 s having written 8 bytes"
    assert conformance.hung_run(cas["test_run_killed_writing_without_end"]) is None
    assert tue[0][1]["actual"] == "killed by SIGSEGV" and "bytes written" in tue[0][1]
    assert max(map(len, tue[0][1]["actual output"])) < report.LINE_CHARACTERS + 100
    # The lines the kit makes of them are those the driver printed.
    for (entree, vu), console in [(pendu[0], None), (tue[0], ["sh", "c"])]:
        assert "\n".join(["the run:", *report.lignes(vu, console, entree)]) in r.stdout
    assert cas["test_run_that_hung"]["message"].startswith("the run:\n")
    assert cas["test_assert"]["message"] == "no run told" and not conformance.runs_of(cas["test_assert"])
