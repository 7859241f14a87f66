"""What every driver, and the kit's own tests, share under pytest: the
programs under test, given on the command line, and the figures of a run,
kept with its cases in the JUnit file pytest writes.

    pytest-3 -c kit/pytest.ini kit/uchaine_kit/drivers/FAMILY/test_X.py --uchaine 'COMMAND' [--refusing 'COMMAND']
        [--expected-version V] [--junitxml FILE.xml]

A program under test is a command line: a path, or words before it (an
emulator, an interpreter and its script). The conformance kit gives them
another way, which no length of path can break: UCHAINE_COMMANDS names a
JSON file {"uchaine": {"in front": [...], "program": [...]}, "refusing":
...}, each an argv, what the kit puts in front of the program (its
sandbox) kept apart from the program's own words; an option given on the
command line comes first. Each test records its figures
with the fixture figure(name, value), a property of the JUnit test suite
whose value is JSON, for the test command's figures.
"""

import json
import os
import shlex

import pytest

# The failure families' checks are in failing.py: their assertions say
# the values they compared, as the drivers' own do.
pytest.register_assert_rewrite("uchaine_kit.drivers.failures.failing")

from uchaine_kit import launch
from uchaine_kit import report


def _commands():
    """The programs under test that UCHAINE_COMMANDS's file gives, taken out
    of the environment, which the programs under test inherit."""
    path = os.environ.pop("UCHAINE_COMMANDS", None)
    if not path:
        return {}
    with open(path) as f:
        return {name: launch.from_pair(c) for name, c in json.load(f).items() if c is not None}


COMMANDS = _commands()


def pytest_addoption(parser):
    parser.addoption("--uchaine", help="the console under test, as a command line")
    parser.addoption("--refusing", help="the console built to refuse the Nth string block (UCHAINE_REFUSED_BLOCK=N)")
    parser.addoption("--expected-version", help="the version --version must print")


def _option(request, name):
    value = request.config.getoption(name)
    if not value:
        pytest.fail(f"--{name.replace('_', '-')} not given: the case cannot run")
    return value


def _command(request, name):
    """The argv of a program under test (a launch.Command); its words that
    name files are made absolute, so that it starts the same from any
    folder."""
    if not request.config.getoption(name) and name in COMMANDS:
        return COMMANDS[name]
    return launch.Command([os.path.abspath(m) if not m.startswith("-") and os.path.exists(m) else m
                           for m in shlex.split(_option(request, name))])


@pytest.fixture(scope="session")
def uchaine(request):
    return _command(request, "uchaine")


@pytest.fixture(scope="session")
def refusing_console(request):
    return _command(request, "refusing")


@pytest.fixture(scope="session")
def version(request):
    return _option(request, "expected_version")


@pytest.fixture
def link(request):
    """The console's standard input and output, and ours of them: a
    launch.Link of the kind the case asks for by indirect
    parametrization ("pipe", "terminal", "raw terminal"), closed after it."""
    with launch.open_link(request.param) as l:
        yield l


@pytest.fixture(scope="session")
def figure(record_testsuite_property):
    """figure(name, value): one figure of this run, for the test command."""
    def note(name, value):
        record_testsuite_property(name, json.dumps(value, ensure_ascii=False))
    return note


@pytest.fixture
def difference(request):
    """difference(input): an input on which the case saw the console
    differ, kept on the case (report.DIFFERENCES) for the conformance
    kit's shortest input."""
    return request.node.stash.setdefault(report.DIFFERENCES, []).append
