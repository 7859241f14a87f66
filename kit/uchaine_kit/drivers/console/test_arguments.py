"""The console's command line, one table of cases: --help and --version
answer on standard output and end with status 0; any other argument, or
more than one, ends with status 2 and one line on standard error, and the
console does not start. In every case no byte of the input is read: what
the console was given stays in its input for whoever reads it next. On
/dev/full, --help and --version end with status 1 and the write error's
message."""

import pytest

from ... import launch
from ... import report
from ... import texts

# The level of every case here (kit/uchaine_kit/levels.py).
pytestmark = pytest.mark.addition("arguments")

INPUT = b"bonjour\nq\n"


@pytest.fixture(scope="module")
def usage_text(uchaine):
    return launch.run(uchaine, INPUT, args=["--help"]).output


CASES = [  # arguments, status, standard output (None: the usage), standard error's records
    (["--version"], 0, "version", []),
    (["--help"], 0, None, []),
    (["-h"], 2, b"", [texts.REFUSED_ARGUMENT]),
    (["--aide"], 2, b"", [texts.REFUSED_ARGUMENT]),
    (["bonjour"], 2, b"", [texts.REFUSED_ARGUMENT]),
    ([""], 2, b"", [texts.REFUSED_ARGUMENT]),
    (["--help", "--version"], 2, b"", [texts.REFUSED_ARGUMENT]),
    (["--version", "x"], 2, b"", [texts.REFUSED_ARGUMENT]),
]


@pytest.mark.parametrize("args, status, output, errors", CASES, ids=[repr(c[0]) for c in CASES])
def test_arguments(uchaine, version, usage_text, args, status, output, errors):
    if output == "version":
        output = f"uchaine {version}\n".encode()
    elif output is None:
        output = usage_text
    end = launch.run(uchaine, INPUT, args=args)
    if (end.status, end.output, end.errors) != (status, output, errors):
        report.fail(report.describe(f"uchaine {' '.join(args)}:", None, None, end, output, status, errors))
    assert end.unread == len(INPUT), f"{len(INPUT) - end.unread} bytes of the input read"


def test_usage(usage_text):
    """A few lines in French that name both options and the manual."""
    lines = usage_text.decode("ascii", "replace").splitlines()
    assert lines and lines[0] == texts.USAGE and len(lines) <= 10, usage_text[:200]
    for word in (b"--help", b"--version", b"uchaine(1)"):
        assert word in usage_text


@pytest.mark.parametrize("args", [["--help"], ["--version"]], ids=["--help", "--version"])
def test_on_dev_full(uchaine, args):
    with open("/dev/full", "wb") as full:
        end = launch.run(uchaine, INPUT, args=args, output=full)
    assert (end.status, end.errors) == (1, [texts.WRITE_ERROR])
