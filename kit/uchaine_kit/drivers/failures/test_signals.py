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

from ... import launch
from ... import report
from ... import sources
from ... import texts

# The level of every case here (kit/uchaine_kit/levels.py).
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


@pytest.mark.parametrize("doc, ligne", MONTREES, ids=[f"{sources.nom(d)} shows {l}" for d, l in MONTREES])
def test_documentation_shows(doc, ligne):
    assert montre(doc, ligne), f"{doc} does not show {ligne}"


# Each status a page of the exit status describes, and the messages of the
# console it must quote there, in French whatever the page's language, as
# the console writes them.
STATUTS = {"0": [], "1": [texts.MEMOIRE, texts.LECTURE, texts.ECRITURE], "2": [texts.REFUS]}
TITRES = ('.SH "EXIT STATUS"', '.SH "CODE DE RETOUR"')


def statuts_decrits(doc):
    """{status: the text of its item} of the page's exit status section,
    its words on one line."""
    lignes = doc.read_text(encoding="utf-8").replace("\\-", "-").split("\n")
    debut = next((i for i, l in enumerate(lignes) if l in TITRES), None)
    assert debut is not None, f"{doc}: no section {' or '.join(TITRES)}"
    fin = next((i for i in range(debut + 1, len(lignes)) if lignes[i].startswith(".SH")), len(lignes))
    items, statut = {}, None
    for i in range(debut + 1, fin):
        if lignes[i - 1] == ".TP" and lignes[i].startswith(".B "):
            statut = lignes[i][3:]
            items[statut] = []
        elif lignes[i] in (".TP", ".PP"):
            statut = None
        elif statut is not None:
            items[statut].append(lignes[i])
    return {s: " ".join(" ".join(l).split()) for s, l in items.items()}


@pytest.mark.parametrize("doc", sources.EXIT_STATUS_DOCUMENTS, ids=sources.nom)
def test_documentation_statuses(doc):
    """The page lists the statuses 0, 1 and 2, and under each quotes the
    console's messages that come with it."""
    decrits = statuts_decrits(doc)
    assert sorted(decrits) == sorted(STATUTS), f"{doc}: statuses described {sorted(decrits)}"
    for statut, messages in STATUTS.items():
        for message in messages:
            cite = '"' + message.decode().rstrip("\n") + '"'
            assert cite in decrits[statut], f"{doc}: status {statut} does not quote {cite}: {decrits[statut]!r}"
