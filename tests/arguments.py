"""The console's command line, one table of cases: --help and --version
answer on standard output and end with status 0; any other argument, or
more than one, ends with status 2 and one line on standard error, and the
console does not start. In every case no byte of the input is read: what
the console was given stays in its input for whoever reads it next.

    arguments.py UCHAINE VERSION
"""

import subprocess
import sys
import tempfile

import lancer

REFUS = b"argument non reconnu (uchaine --help donne l'usage)\n"
ECRITURE = b"erreur d'ecriture sur la sortie standard\n"
ENTREE = b"bonjour\nq\n"


def lance(prog, args, stdout=subprocess.PIPE):
    """(status, stdout, stderr, bytes of the input left unread)."""
    with tempfile.TemporaryFile() as fin:
        fin.write(ENTREE)
        fin.seek(0)
        r = subprocess.run([*lancer.commande(prog), *args], stdin=fin, stdout=stdout,
                           stderr=subprocess.PIPE, timeout=lancer.ATTENTE)
        return r.returncode, r.stdout or b"", r.stderr, len(ENTREE) - fin.tell()


def main() -> int:
    prog, version = sys.argv[1], sys.argv[2]
    aide = lance(prog, ["--help"])[1]
    cas = [  # arguments, status, standard output, standard error
        (["--version"], 0, f"uchaine {version}\n".encode(), b""),
        (["--help"], 0, aide, b""),
        (["-h"], 2, b"", REFUS),
        (["--aide"], 2, b"", REFUS),
        (["bonjour"], 2, b"", REFUS),
        ([""], 2, b"", REFUS),
        (["--help", "--version"], 2, b"", REFUS),
        (["--version", "x"], 2, b"", REFUS),
    ]
    fautes = []
    for args, statut, sortie, erreur in cas:
        obtenu = lance(prog, args)
        if obtenu != (statut, sortie, erreur, len(ENTREE)):
            fautes.append(f"{args}: got status {obtenu[0]}, stdout {obtenu[1][:80]!r}, "
                          f"stderr {obtenu[2]!r}, {obtenu[3]} bytes left unread")
    # The usage: a few lines in French that name both options and the manual.
    lignes = aide.decode("ascii", "replace").splitlines()
    if not (lignes and lignes[0] == "Usage : uchaine [--help | --version]" and len(lignes) <= 10
            and all(mot in aide for mot in (b"--help", b"--version", b"uchaine(1)"))):
        fautes.append(f"--help: not the usage: {aide[:200]!r}")
    for args in (["--help"], ["--version"]):
        with open("/dev/full", "wb") as plein:
            obtenu = lance(prog, args, stdout=plein)[::2]
        if obtenu != (1, ECRITURE):
            fautes.append(f"{args} on /dev/full: status {obtenu[0]}, stderr {obtenu[1]!r}")
    for f in fautes:
        print(f)
    total = len(cas) + 3
    print(f"{total - len(fautes)} passed, {len(fautes)} failed")
    return 1 if fautes else 0


if __name__ == "__main__":
    sys.exit(main())
