"""Output that cannot be written, as a filter meets it: with the default
signal dispositions, the console dies of SIGPIPE when the reader of its
output goes away, and of SIGXFSZ when its output reaches the file-size
limit, with nothing on standard error; with those signals ignored, the
write fails instead, and the console ends with status 1 and its one-line
message. In every case, it does not end with status 0.

    signaux.py UCHAINE
"""

import resource
import signal
import subprocess
import sys
import tempfile

import lancer

ECRITURE = b"erreur d'ecriture sur la sortie standard\n"
# Far more output than a pipe or the file-size limit below holds.
DIALOGUE = b"bonjour\n" + b"d\n" * 5000 + b"q\n"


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
    for f in fautes:
        print(f)
    print(f"{len(cas) - len(fautes)} passed, {len(fautes)} failed")
    return 1 if fautes else 0


if __name__ == "__main__":
    sys.exit(main())
