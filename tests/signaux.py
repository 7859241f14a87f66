"""Output that cannot be written, as a filter meets it: with the default
signal dispositions, the console dies of SIGPIPE when the reader of its
output goes away, and of SIGXFSZ when its output reaches the file-size
limit, with nothing on standard error; with those signals ignored, the
write fails instead, and the console ends with status 1 and its one-line
message. In every case, it does not end with status 0. The same again as
the README and uchaine(1) show it, typed in bash; each of those lines must
stand in each DOC as it is typed here.

    signaux.py UCHAINE [DOC ...]
"""

import os
import resource
import shlex
import signal
import subprocess
import sys
import tempfile

import lancer

ECRITURE = b"erreur d'ecriture sur la sortie standard\n"
# Far more output than a pipe or the file-size limit below holds: a
# thousand d, as the README and uchaine(1) suggest.
DIALOGUE = b"bonjour\n" + b"d\n" * 1000 + b"q\n"


def lecteur_parti(prog, ignore):
    """The console writing into a pipe whose reader has gone."""
    def avant():
        if ignore:
            signal.signal(signal.SIGPIPE, signal.SIG_IGN)

    with tempfile.TemporaryFile() as fin:
        fin.write(DIALOGUE)
        fin.seek(0)
        proc = subprocess.Popen(lancer.commande(prog), stdin=fin, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=avant)
        proc.stdout.close()  # the reader goes away before the first byte
        erreurs = proc.stderr.read()
        return proc.wait(timeout=lancer.ATTENTE), erreurs


def fichier_limite(prog, ignore):
    """The console writing into a file past the file-size limit."""
    def avant():
        if ignore:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (10_000, 10_000))

    with tempfile.TemporaryFile() as fin, tempfile.TemporaryFile() as fout:
        fin.write(DIALOGUE)
        fin.seek(0)
        r = subprocess.run(lancer.commande(prog), stdin=fin, stdout=fout, stderr=subprocess.PIPE,
                           preexec_fn=avant, timeout=lancer.ATTENTE)
        return r.returncode, r.stderr


# The shell lines of the documentation, the last line each must print and
# what must reach standard error: the console's message, or else none of
# its words but what bash running a script says of the signal; "uchaine" is
# the console under test.
TUBE = 'uchaine < script | head -n 3; echo "${PIPESTATUS[0]}"'
LIMITE = "(ulimit -f 10; uchaine < script > sortie); echo $?"
IGNORES = "trap '' PIPE XFSZ; "
EN_SHELL = [(TUBE, b"141", b""), (LIMITE, b"153", b"File size limit exceeded"),
            (IGNORES + TUBE, b"1", ECRITURE), (IGNORES + LIMITE, b"1", ECRITURE)]
DE_LA_CONSOLE = b"erreur"


def en_shell(prog, ligne):
    """(last line out, standard error) of ligne typed in bash, in a folder
    holding script, DIALOGUE."""
    with tempfile.TemporaryDirectory() as dossier:
        with open(os.path.join(dossier, "script"), "wb") as f:
            f.write(DIALOGUE)
        definition = f'uchaine() {{ {shlex.join(lancer.commande(os.path.abspath(prog)))} "$@"; }}; '
        r = subprocess.run(["bash", "-c", definition + ligne], cwd=dossier, capture_output=True,
                           timeout=lancer.ATTENTE)
        return r.stdout.rstrip(b"\n").rsplit(b"\n", 1)[-1], r.stderr


def montre(doc, ligne):
    """Whether the text of doc, a README or a manual page, shows ligne, its
    words perhaps wrapped over lines."""
    with open(doc, encoding="utf-8") as f:
        texte = f.read().replace("\\-", "-").replace("\\&", "")
    return " ".join(ligne.split()) in " ".join(texte.split())


def main() -> int:
    prog = sys.argv[1]
    cas = [  # name, run, signal ignored, status, standard error
        ("reader gone", lecteur_parti, False, -signal.SIGPIPE, b""),
        ("reader gone, SIGPIPE ignored", lecteur_parti, True, 1, ECRITURE),
        ("file-size limit", fichier_limite, False, -signal.SIGXFSZ, b""),
        ("file-size limit, SIGXFSZ ignored", fichier_limite, True, 1, ECRITURE),
    ]
    fautes = []
    for nom, lance, ignore, statut, erreurs in cas:
        obtenu = lance(prog, ignore)
        if obtenu != (statut, erreurs):
            fautes.append(f"{nom}: status {obtenu[0]}, standard error {obtenu[1]!r}; "
                          f"expected {statut}, {erreurs!r}")
    for ligne, derniere, erreurs in EN_SHELL:
        obtenu = en_shell(prog, ligne)
        if erreurs == ECRITURE:
            juste = obtenu[1] == ECRITURE
        else:
            juste = erreurs in obtenu[1] and DE_LA_CONSOLE not in obtenu[1]
        if obtenu[0] != derniere or not juste:
            fautes.append(f"{ligne}: printed {obtenu[0]!r} last, standard error {obtenu[1]!r}; "
                          f"expected {derniere!r}, {erreurs!r}" + ("" if erreurs == ECRITURE else " and nothing of the console's"))
    montrees = (TUBE, LIMITE, IGNORES.strip())
    for doc in sys.argv[2:]:
        for ligne in montrees:
            if not montre(doc, ligne):
                fautes.append(f"{doc} does not show {ligne}")
    for f in fautes:
        print(f)
    essais = len(cas) + len(EN_SHELL) + len(montrees) * len(sys.argv[2:])
    print(f"{essais - len(fautes)} passed, {len(fautes)} failed")
    return 1 if fautes else 0


if __name__ == "__main__":
    sys.exit(main())
