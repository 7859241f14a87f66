"""What every driver of tests/ shares under pytest: the programs under test,
given on the command line; the harness on the import path; and the
figures of a run, written as JSON for the test command.

    pytest-3 tests/FAMILY/test_X.py --uchaine PROG [--refus PROG]
        [--version-attendue V] [--figures FILE.json]

Each test records its figures with the fixture figure(name, value); the
JSON file holds them with every case's name and outcome, and the counts.
"""

import json
import pathlib
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "harness"))

CLE = pytest.StashKey[dict]()


def pytest_addoption(parser):
    parser.addoption("--uchaine", help="the console under test")
    parser.addoption("--refus", help="the console built to refuse the Nth string block (UCHAINE_REFUS=N)")
    parser.addoption("--version-attendue", help="the version --version must print")
    parser.addoption("--figures", help="where to write this run's figures, as JSON")


def pytest_configure(config):
    config.stash[CLE] = {"figures": {}, "cases": {}}


def _option(request, nom):
    valeur = request.config.getoption(nom)
    if not valeur:
        pytest.fail(f"--{nom.replace('_', '-')} not given: the case cannot run")
    return valeur


@pytest.fixture(scope="session")
def uchaine(request):
    return _option(request, "uchaine")


@pytest.fixture(scope="session")
def uchaine_refus(request):
    return _option(request, "refus")


@pytest.fixture(scope="session")
def version(request):
    return _option(request, "version_attendue")


@pytest.fixture(scope="session")
def figure(request):
    """figure(name, value): one figure of this run, for the test command."""
    figures = request.config.stash[CLE]["figures"]

    def note(nom, valeur):
        figures[nom] = valeur
    return note


def pytest_runtest_logreport(report):
    cases = _etat_courant["cases"]
    if report.when == "call" or report.outcome != "passed":
        if report.nodeid not in cases or cases[report.nodeid] == "passed":
            cases[report.nodeid] = report.outcome


_etat_courant = {"cases": {}}


def pytest_sessionstart(session):
    _etat_courant["cases"] = session.config.stash[CLE]["cases"]


def pytest_sessionfinish(session, exitstatus):
    chemin = session.config.getoption("figures")
    if not chemin:
        return
    etat = session.config.stash[CLE]
    issues = list(etat["cases"].values())
    donnees = {"passed": issues.count("passed"), "failed": len(issues) - issues.count("passed"),
               "status": int(exitstatus), "figures": etat["figures"], "cases": etat["cases"]}
    chemin = pathlib.Path(chemin)
    chemin.parent.mkdir(parents=True, exist_ok=True)
    chemin.write_text(json.dumps(donnees, indent=1, ensure_ascii=False) + "\n")
