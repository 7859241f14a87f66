"""The kit's pytest plugin (-p uchaine_kit.plugin, the kit's home on the
import path): each case's level, from its marker, and its outcome, written
as JSON for the kit's report; and, with --kit-level description, the cases
of the first level alone. A case of a family the kit runs must say its level once: one
that says none, or both, fails, so that no case is left out of a level.

A failing case is written as the driver knows it, not as pytest prints
it: its message is what the case said (the lines report.fail gave, an
assert's own message or else its explanation, an exception's last line),
with "runs", the facts of the runs its report tells (report.Report), and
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
    parser.addoption("--kit-level", choices=levels.LEVELS, help="run only the cases of this level")


def level_of(item):
    """(level, addition's name or None), or a sentence saying what is wrong."""
    d = item.get_closest_marker("description")
    a = item.get_closest_marker("addition")
    if bool(d) == bool(a):
        return "this case says no level" if not d else "this case says both levels"
    if d:
        return ("description", None)
    name = a.args[0] if a.args else None
    if name not in levels.ADDITIONS:
        return f"this case names an addition the kit does not know: {name!r}"
    return ("addition", name)


def pytest_collection_modifyitems(config, items):
    alone = config.getoption("kit_level")
    keep, strip = [], []
    for item in items:
        n = level_of(item)
        item.stash[_LEVEL] = n
        (strip if alone and isinstance(n, tuple) and n[0] != alone else keep).append(item)
    if strip:
        config.hook.pytest_deselected(items=strip)
        items[:] = keep


_LEVEL = pytest.StashKey()
_CASES = pytest.StashKey()


def pytest_configure(config):
    config.stash[_CASES] = {}


def _head_and_tail(text, n):
    """text, or its head and its tail when longer than n characters: what a
    failure says first (the rule broken, the difference) and last (how the
    run ended) both stay, a long input between them cut."""
    if len(text) <= n:
        return text
    return f"{text[:n // 2]}\n[... {len(text) - n} characters ...]\n{text[-(n // 2):]}"


def _first_sentence(text):
    text = " ".join((text or "").split())
    return text.split(". ")[0].rstrip(".") + "." if text else ""


# A case's record of its runs, as JSON, at most (past it, the kit runs
# the console again); an input kept, at most, and the inputs kept (the
# kit minimises the first; the drivers keep three).
RECORD_BYTES, INPUT_BYTES, INPUTS = 256 << 10, 1 << 20, 3
# What pytest adds to an assert's explanation for its own reader.
_HINTS = ("Use -v to get more diff", "Use -v to get the full diff", "Use -vv to get more diff")


def _without_traceback(lines):
    """Lines with each Python traceback they quote (a helper's standard
    error, told in a case's message) reduced to its last line, the
    exception."""
    kept, inside = [], False
    for l in lines:
        if l.startswith("Traceback (most recent call last):"):
            inside = True
            continue
        if inside and (l[:1].isspace() or not l.strip()):
            continue
        inside = False
        kept.append(l)
    return kept


def what_it_says(excinfo):
    """What a failing case said, from its exception rather than pytest's
    text of it: a report's lines (report.Failure) or pytest.fail's message as
    they are; an assert's own message when it had one, else pytest's
    explanation of it; another exception's last line (TYPE: what it says)."""
    e = excinfo.value
    if isinstance(e, pytest.fail.Exception):
        lines = (e.msg or "").splitlines()
    elif isinstance(e, AssertionError):
        lines = str(e).splitlines()
        # An assert with its message: the message, then from "assert " on
        # pytest's explanation, which the message says better.
        k = next((i for i, l in enumerate(lines) if i and l.startswith("assert ")), None)
        lines = lines[:k] if k is not None else [l for l in lines if l.strip() not in _HINTS]
        lines = lines or ["assert failed"]
    else:
        lines = [f"{type(e).__name__}: {e}" if str(e) else type(e).__name__]
    return "\n".join(_without_traceback(lines)).strip("\n")


def _bounded_runs(runs):
    """The runs' facts as JSON data, or [] past RECORD_BYTES."""
    try:
        text = json.dumps(list(runs))
    except (TypeError, ValueError):
        return []
    return json.loads(text) if len(text) <= RECORD_BYTES else []


def pytest_runtest_setup(item):
    n = item.stash.get(_LEVEL, None)
    if isinstance(n, str):
        pytest.fail(f"{n}: give it pytest.mark.description or pytest.mark.addition(NAME) (kit/uchaine_kit/levels.py)")


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    result = yield
    test_report = result.get_result()
    case = item.config.stash[_CASES].setdefault(item.nodeid, {
        "name": item.name,
        "level": item.stash.get(_LEVEL, None),
        "checks": _first_sentence(getattr(item.obj, "__doc__", None) or item.module.__doc__),
        "outcome": "passed",
        "message": "",
        "differences": [],
        "duration": 0.0,
    })
    case["duration"] += test_report.duration
    if call.excinfo is not None and call.excinfo.errisinstance(launch.AlreadyHung):
        # Not waited on again: the case that hung first says what hung.
        case["outcome"] = "not run"
        case["message"] = str(call.excinfo.value)
    elif test_report.failed and case["outcome"] != "failed":
        case["outcome"] = "failed"
        if call.excinfo is not None:
            case["message"] = _head_and_tail(what_it_says(call.excinfo), 4000)
            case["runs"] = _bounded_runs(getattr(call.excinfo.value, "runs", ()))
        else:
            case["message"] = _head_and_tail(test_report.longreprtext, 4000)
    elif test_report.skipped and test_report.when != "teardown" and case["outcome"] == "passed":
        case["outcome"] = "skipped"
        case["message"] = str(test_report.longrepr)[-500:]
    if test_report.when == "call":
        case["differences"] = [e.hex() for e in item.stash.get(report.DIFFERENCES, []) if len(e) <= INPUT_BYTES][:INPUTS]


def pytest_sessionfinish(session):
    path = session.config.getoption("kit_results")
    if path:
        case = list(session.config.stash[_CASES].values())
        for c in case:
            if not isinstance(c["level"], tuple):
                c["level"] = None
        with open(path, "w") as f:
            json.dump({"cases": case, "exitstatus": int(session.exitstatus)}, f)
        session.config._kit_status = int(session.exitstatus)


@pytest.hookimpl(trylast=True)
def pytest_unconfigure(config):
    """Under the kit, the driver ends once its cases are written, whatever
    threads a case left waiting on a console that hung: the family's time
    is the kit's to spend."""
    if config.getoption("kit_results"):
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(int(getattr(config, "_kit_status", 0)))
