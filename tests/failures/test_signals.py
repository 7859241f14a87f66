"""Output that cannot be written, as a filter meets it: with the default
signal dispositions, the console dies of SIGPIPE when the reader of its
output goes away, and of SIGXFSZ when its output reaches the file-size
limit, with nothing on standard error; with those signals ignored, the
write fails instead, and the console ends with status 1 and its one-line
message. In every case, it does not end with status 0. The same again as
uchaine(1) shows it, typed in bash; each of those lines must stand in the
documents of the exit status (sources.EXIT_STATUS_DOCUMENTS) as it is
typed here.
"""

import os
import shlex
import signal
import tempfile

import pytest

import launch
import report
import sources
import texts

# The level of every case here (tests/kit/levels.py).
pytestmark = pytest.mark.addition("signals")

# Far more output than a pipe or the file-size limit below holds: a
# thousand d, as uchaine(1) suggests.
DIALOGUE = b"bonjour\n" + b"d\n" * 1000 + b"q\n"


def lecteur_parti(prog, ignore):
    """The console writing into a pipe whose reader has gone before the
    first byte."""
    lit, ecrit = os.pipe()
    os.close(lit)
    try:
        return launch.lance(prog, DIALOGUE, sortie=ecrit, ignores=[signal.SIGPIPE] if ignore else [])
    finally:
        os.close(ecrit)


def fichier_limite(prog, ignore):
    """The console writing into a file past the file-size limit."""
    return launch.lance(prog, DIALOGUE, limite_fichier=10_000, ignores=[signal.SIGXFSZ] if ignore else [])


CAS = [  # name, run, signal ignored, status, standard error's records
    ("reader gone", lecteur_parti, False, -signal.SIGPIPE, []),
    ("reader gone, SIGPIPE ignored", lecteur_parti, True, 1, [texts.ECRITURE]),
    ("file-size limit", fichier_limite, False, -signal.SIGXFSZ, []),
    ("file-size limit, SIGXFSZ ignored", fichier_limite, True, 1, [texts.ECRITURE]),
]


@pytest.mark.parametrize("lance, ignore, statut, erreurs", [c[1:] for c in CAS], ids=[c[0] for c in CAS])
def test_signal(uchaine, lance, ignore, statut, erreurs):
    fin = lance(uchaine, ignore)
    if (fin.statut, fin.erreurs) != (statut, erreurs):
        report.echoue(report.rapport("the console did not end as a filter must:", None, DIALOGUE, fin, None, statut, erreurs))


# The shell lines of the documentation, the last line each must print and
# what must reach standard error: the console's message, or else none of
# its words but what bash running a script says of the signal; "uchaine" is
# the console under test.
FABRIQUE = "{ echo bonjour; yes d | head -n 1000; echo q; } > script"
TUBE = 'uchaine < script | head -n 3; echo "${PIPESTATUS[0]}"'
LIMITE = "(ulimit -f 10; uchaine < script > sortie); echo $?"
IGNORES = "trap '' PIPE XFSZ; "
EN_SHELL = [(TUBE, b"141", b""), (LIMITE, b"153", b"File size limit exceeded"),
            (IGNORES + TUBE, b"1", texts.ECRITURE), (IGNORES + LIMITE, b"1", texts.ECRITURE)]
DE_LA_CONSOLE = b"erreur"


@pytest.mark.parametrize("ligne, derniere, erreurs", EN_SHELL, ids=[c[0] for c in EN_SHELL])
def test_in_a_shell(uchaine, ligne, derniere, erreurs):
    """ligne typed in bash, in a folder where the documentation's own line
    has made script."""
    with tempfile.TemporaryDirectory() as dossier:
        fabrique(dossier)
        definition = f'uchaine() {{ {shlex.join(launch.commande_de(uchaine))} "$@"; }}; '
        fin = launch.lance(None, None, commande=["bash", "-c", definition + ligne], cwd=dossier,
                           erreur=launch.FICHIER)
    assert fin.sortie.rstrip(b"\n").rsplit(b"\n", 1)[-1] == derniere, "the last line printed"
    if erreurs == texts.ECRITURE:
        assert fin.erreurs == texts.ECRITURE
    else:
        assert erreurs in fin.erreurs and DE_LA_CONSOLE not in fin.erreurs, \
            f"standard error {fin.erreurs!r}: expected {erreurs!r} and nothing of the console's"


def fabrique(dossier):
    fin = launch.lance(None, b"", commande=["bash", "-c", FABRIQUE], cwd=dossier, erreur=launch.FICHIER)
    assert fin.statut == 0, f"{FABRIQUE}: status {fin.statut}, standard error {fin.erreurs!r}"
    with open(os.path.join(dossier, "script"), "rb") as f:
        return f.read()


def test_script_made():
    """The line the documentation shows makes the dialogue these runs use."""
    with tempfile.TemporaryDirectory() as dossier:
        assert fabrique(dossier) == DIALOGUE


def montre(doc, ligne):
    """Whether the text of doc, a README or a manual page, shows ligne, its
    words perhaps wrapped over lines."""
    texte = doc.read_text(encoding="utf-8").replace("\\-", "-").replace("\\&", "")
    return " ".join(ligne.split()) in " ".join(texte.split())


MONTREES = [(doc, ligne) for doc in sources.EXIT_STATUS_DOCUMENTS for ligne in (FABRIQUE, TUBE, LIMITE, IGNORES.strip())]


@pytest.mark.parametrize("doc, ligne", MONTREES, ids=[f"{d.name} shows {l}" for d, l in MONTREES])
def test_documentation_shows(doc, ligne):
    assert montre(doc, ligne), f"{doc} does not show {ligne}"
