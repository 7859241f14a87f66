"""The console when its surroundings fail.

- Standard output that cannot be written (/dev/full): a non-zero status and
  one line on standard error, never success.
- The heap refusing a string block: for a dialogue that uses every choice,
  the Nth block is refused for N = 1, 2, ... until a run goes through
  untouched. Each refused run exits with status 1 (not by a signal), says
  so on standard error, and has written a start of the normal run's output.

    pannes.py UCHAINE UCHAINE_REFUS TRANSCRIPTS_DIR
"""

import os
import pathlib
import subprocess
import sys

import lancer


def lance(prog, entree, stdout=subprocess.PIPE, refus=None):
    env = dict(os.environ)
    env.pop("UCHAINE_REFUS", None)
    if refus is not None:
        env["UCHAINE_REFUS"] = str(refus)
    return lancer.lance(prog, entree, stdout=stdout, env=env)


def main() -> int:
    uchaine, refus, dossier = sys.argv[1], sys.argv[2], pathlib.Path(sys.argv[3])
    entree = (dossier / "parcours.in").read_bytes()
    attendu = (dossier / "parcours.out").read_bytes()
    fautes = []

    with open("/dev/full", "wb") as plein:
        statut, _, erreurs = lance(uchaine, entree, stdout=plein)
    if statut == 0 or erreurs.count(b"\n") != 1:
        fautes.append(f"/dev/full: status {statut}, stderr {erreurs!r}")

    statut_normal, sortie_normale, _ = lance(refus, entree)
    if statut_normal != 0 or sortie_normale != attendu:
        fautes.append(f"the wrapped console without refusal: status {statut_normal}")

    n = 0
    while not fautes:
        n += 1
        statut, sortie, erreurs = lance(refus, entree, refus=n)
        if statut == 0:
            if sortie != attendu:
                fautes.append(f"block {n} never asked for, yet the output differs")
            break
        if statut != 1 or erreurs != b"memoire insuffisante\n":
            fautes.append(f"block {n} refused: status {statut}, stderr {erreurs!r}")
        elif not attendu.startswith(sortie):
            fautes.append(f"block {n} refused: the output is not a start of the normal run's")
    for f in fautes:
        print(f)
    print(f"/dev/full checked; {n - 1} refused-block points checked")
    print(f"{0 if fautes else 1} passed, {1 if fautes else 0} failed")
    return 1 if fautes else 0


if __name__ == "__main__":
    sys.exit(main())
