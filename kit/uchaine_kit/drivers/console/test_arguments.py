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

ENTREE = b"bonjour\nq\n"


@pytest.fixture(scope="module")
def usage_text(uchaine):
    return launch.lance(uchaine, ENTREE, args=["--help"]).sortie


CAS = [  # arguments, status, standard output (None: the usage), standard error's records
    (["--version"], 0, "version", []),
    (["--help"], 0, None, []),
    (["-h"], 2, b"", [texts.REFUS]),
    (["--aide"], 2, b"", [texts.REFUS]),
    (["bonjour"], 2, b"", [texts.REFUS]),
    ([""], 2, b"", [texts.REFUS]),
    (["--help", "--version"], 2, b"", [texts.REFUS]),
    (["--version", "x"], 2, b"", [texts.REFUS]),
]


@pytest.mark.parametrize("args, statut, sortie, erreurs", CAS, ids=[repr(c[0]) for c in CAS])
def test_arguments(uchaine, version, usage_text, args, statut, sortie, erreurs):
    if sortie == "version":
        sortie = f"uchaine {version}\n".encode()
    elif sortie is None:
        sortie = usage_text
    fin = launch.lance(uchaine, ENTREE, args=args)
    if (fin.statut, fin.sortie, fin.erreurs) != (statut, sortie, erreurs):
        report.echoue(report.rapport(f"uchaine {' '.join(args)}:", None, None, fin, sortie, statut, erreurs))
    assert fin.non_lus == len(ENTREE), f"{len(ENTREE) - fin.non_lus} bytes of the input read"


def test_usage(usage_text):
    """A few lines in French that name both options and the manual."""
    lignes = usage_text.decode("ascii", "replace").splitlines()
    assert lignes and lignes[0] == texts.USAGE and len(lignes) <= 10, usage_text[:200]
    for mot in (b"--help", b"--version", b"uchaine(1)"):
        assert mot in usage_text


@pytest.mark.parametrize("args", [["--help"], ["--version"]], ids=["--help", "--version"])
def test_on_dev_full(uchaine, args):
    with open("/dev/full", "wb") as plein:
        fin = launch.lance(uchaine, ENTREE, args=args, sortie=plein)
    assert (fin.statut, fin.erreurs) == (1, [texts.ECRITURE])
