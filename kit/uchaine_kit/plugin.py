"""The kit's pytest plugin (-p uchaine_kit.plugin, the kit's home on the
import path): each case's level, from its marker, and its outcome, written
as JSON for the kit's report; and, with --kit-level description, the cases
of the first level alone. A case of a family the kit runs must say its level once: one
that says none, or both, fails, so that no case is left out of a level.

A failing case is written as the driver knows it, not as pytest prints
it: its message is what the case said (the lines report.echoue gave, an
assert's own message or else its explanation, an exception's last line),
with "runs", the facts of the runs its report tells (report.Rapport), and
"differences", the inputs the difference fixture kept. What the console
wrote is data in them, each part bounded (RECORD_BYTES, INPUT_BYTES, INPUTS).

    --kit-results FILE   where the cases go
    --kit-level LEVEL    description: the additions are not run
"""

import json
import os
import sys

import pytest

from . import launch
from . import levels
from . import report


def pytest_addoption(parser):
    parser.addoption("--kit-results", help="the JSON file the kit reads its cases from")
    parser.addoption("--kit-level", choices=levels.NIVEAUX, help="run only the cases of this level")


def niveau_de(item):
    """(level, addition's name or None), or a sentence saying what is wrong."""
    d = item.get_closest_marker("description")
    a = item.get_closest_marker("addition")
    if bool(d) == bool(a):
        return "this case says no level" if not d else "this case says both levels"
    if d:
        return ("description", None)
    nom = a.args[0] if a.args else None
    if nom not in levels.ADDITIONS:
        return f"this case names an addition the kit does not know: {nom!r}"
    return ("addition", nom)


def pytest_collection_modifyitems(config, items):
    seul = config.getoption("kit_level")
    garde, ote = [], []
    for item in items:
        n = niveau_de(item)
        item.stash[_NIVEAU] = n
        (ote if seul and isinstance(n, tuple) and n[0] != seul else garde).append(item)
    if ote:
        config.hook.pytest_deselected(items=ote)
        items[:] = garde


_NIVEAU = pytest.StashKey()
_CAS = pytest.StashKey()


def pytest_configure(config):
    config.stash[_CAS] = {}


def _tete_et_queue(texte, n):
    """texte, or its head and its tail when longer than n characters: what a
    failure says first (the rule broken, the difference) and last (how the
    run ended) both stay, a long input between them cut."""
    if len(texte) <= n:
        return texte
    return f"{texte[:n // 2]}\n[... {len(texte) - n} characters ...]\n{texte[-(n // 2):]}"


def _premiere_phrase(texte):
    texte = " ".join((texte or "").split())
    return texte.split(". ")[0].rstrip(".") + "." if texte else ""


# A case's record of its runs, as JSON, at most (past it, the kit runs
# the console again); an input kept, at most, and the inputs kept (the
# kit minimises the first; the drivers keep three).
RECORD_BYTES, INPUT_BYTES, INPUTS = 256 << 10, 1 << 20, 3
# What pytest adds to an assert's explanation for its own reader.
_HINTS = ("Use -v to get more diff", "Use -v to get the full diff", "Use -vv to get more diff")


def _sans_traceback(lignes):
    """Lines with each Python traceback they quote (a helper's standard
    error, told in a case's message) reduced to its last line, the
    exception."""
    gardees, dans = [], False
    for l in lignes:
        if l.startswith("Traceback (most recent call last):"):
            dans = True
            continue
        if dans and (l[:1].isspace() or not l.strip()):
            continue
        dans = False
        gardees.append(l)
    return gardees


def ce_que_dit(excinfo):
    """What a failing case said, from its exception rather than pytest's
    text of it: a report's lines (report.Echec) or pytest.fail's message as
    they are; an assert's own message when it had one, else pytest's
    explanation of it; another exception's last line (TYPE: what it says)."""
    e = excinfo.value
    if isinstance(e, pytest.fail.Exception):
        lignes = (e.msg or "").splitlines()
    elif isinstance(e, AssertionError):
        lignes = str(e).splitlines()
        # An assert with its message: the message, then from "assert " on
        # pytest's explanation, which the message says better.
        k = next((i for i, l in enumerate(lignes) if i and l.startswith("assert ")), None)
        lignes = lignes[:k] if k is not None else [l for l in lignes if l.strip() not in _HINTS]
        lignes = lignes or ["assert failed"]
    else:
        lignes = [f"{type(e).__name__}: {e}" if str(e) else type(e).__name__]
    return "\n".join(_sans_traceback(lignes)).strip("\n")


def _runs_bornes(runs):
    """The runs' facts as JSON data, or [] past RECORD_BYTES."""
    try:
        donnees = json.loads(json.dumps(list(runs)))
    except (TypeError, ValueError):
        return []
    return donnees if len(json.dumps(donnees)) <= RECORD_BYTES else []


def pytest_runtest_setup(item):
    n = item.stash.get(_NIVEAU, None)
    if isinstance(n, str):
        pytest.fail(f"{n}: give it pytest.mark.description or pytest.mark.addition(NAME) (kit/uchaine_kit/levels.py)")


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    resultat = yield
    rapport = resultat.get_result()
    cas = item.config.stash[_CAS].setdefault(item.nodeid, {
        "name": item.name,
        "level": item.stash.get(_NIVEAU, None),
        "checks": _premiere_phrase(getattr(item.obj, "__doc__", None) or item.module.__doc__),
        "outcome": "passed",
        "message": "",
        "differences": [],
        "duration": 0.0,
    })
    cas["duration"] += rapport.duration
    if call.excinfo is not None and call.excinfo.errisinstance(launch.DejaPendu):
        # Not waited on again: the case that hung first says what hung.
        cas["outcome"] = "not run"
        cas["message"] = str(call.excinfo.value)
    elif rapport.failed and cas["outcome"] != "failed":
        cas["outcome"] = "failed"
        if call.excinfo is not None:
            cas["message"] = _tete_et_queue(ce_que_dit(call.excinfo), 4000)
            cas["runs"] = _runs_bornes(getattr(call.excinfo.value, "runs", ()))
        else:
            cas["message"] = _tete_et_queue(rapport.longreprtext, 4000)
    elif rapport.skipped and rapport.when != "teardown" and cas["outcome"] == "passed":
        cas["outcome"] = "skipped"
        cas["message"] = str(rapport.longrepr)[-500:]
    if rapport.when == "call":
        cas["differences"] = [e.hex() for e in item.stash.get(report.DIFFERENCES, []) if len(e) <= INPUT_BYTES][:INPUTS]


def pytest_sessionfinish(session):
    chemin = session.config.getoption("kit_results")
    if chemin:
        cas = list(session.config.stash[_CAS].values())
        for c in cas:
            if not isinstance(c["level"], tuple):
                c["level"] = None
        with open(chemin, "w") as f:
            json.dump({"cases": cas, "exitstatus": int(session.exitstatus)}, f)
        session.config._kit_statut = int(session.exitstatus)


@pytest.hookimpl(trylast=True)
def pytest_unconfigure(config):
    """Under the kit, the driver ends once its cases are written, whatever
    threads a case left waiting on a console that hung: the family's time
    is the kit's to spend."""
    if config.getoption("kit_results"):
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(int(getattr(config, "_kit_statut", 0)))
