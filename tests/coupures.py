"""The end of input at every point: each golden transcript's input is cut
at every byte offset. Each run must end by itself with status 0, write
nothing on standard error, have written the same as the uncut run up to
where its input ran out, and then what the model says it finishes with.

    coupures.py UCHAINE TRANSCRIPTS_DIR
"""

import pathlib
import sys

import lancer
import modele


def main() -> int:
    prog, dossier = sys.argv[1], pathlib.Path(sys.argv[2])
    fautes = []
    essais = 0
    for fichier in sorted(dossier.glob("*.in")):
        entree = fichier.read_bytes()
        entiere = fichier.with_suffix(".out").read_bytes()
        coupes = [entree[:k] for k in range(len(entree))]
        for k, (statut, sortie, erreurs) in enumerate(lancer.lance_tous(prog, coupes)):
            essais += 1
            attendue, avant_fin = modele.console_jusqua_la_fin(coupes[k])
            ou = f"{fichier.stem} cut at {k}"
            if statut != 0 or erreurs:
                fautes.append(f"{ou}: status {statut}, stderr {erreurs[:200]!r}")
            elif sortie[:avant_fin] != entiere[:avant_fin]:
                fautes.append(f"{ou}: before the end of input, the output leaves the uncut run's")
            elif sortie != attendue:
                fautes.append(f"{ou}: after the end of input, the output differs from the model's")
    for f in fautes[:20]:
        print(f)
    print(f"cut points tried: {essais}")
    print(f"{essais - len(fautes)} passed, {len(fautes)} failed")
    return 1 if fautes or essais == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
