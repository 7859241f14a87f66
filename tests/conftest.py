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

# This run's figures and every case's outcome: one pytest run per driver.
ETAT = {"figures": {}, "cases": {}}


def pytest_addoption(parser):
    parser.addoption("--uchaine", help="the console under test")
    parser.addoption("--refus", help="the console built to refuse the Nth string block (UCHAINE_REFUS=N)")
    parser.addoption("--version-attendue", help="the version --version must print")
    parser.addoption("--figures", help="where to write this run's figures, as JSON")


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
def figure():
    """figure(name, value): one figure of this run, for the test command."""
    def note(nom, valeur):
        ETAT["figures"][nom] = valeur
    return note


def pytest_runtest_logreport(report):
    """A case's outcome: its call's, or that of the setup or teardown that
    failed."""
    cases = ETAT["cases"]
    if report.when == "call" or report.outcome != "passed":
        if cases.get(report.nodeid, "passed") == "passed":
            cases[report.nodeid] = report.outcome


def pytest_sessionfinish(session, exitstatus):
    chemin = session.config.getoption("figures")
    if not chemin:
        return
    issues = list(ETAT["cases"].values())
    donnees = {"passed": issues.count("passed"), "failed": len(issues) - issues.count("passed"),
               "status": int(exitstatus), "figures": ETAT["figures"], "cases": ETAT["cases"]}
    chemin = pathlib.Path(chemin)
    chemin.parent.mkdir(parents=True, exist_ok=True)
    chemin.write_text(json.dumps(donnees, indent=1, ensure_ascii=False) + "\n")
