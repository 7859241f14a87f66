"""Long lines in pieces, each piece taken by a read of its own: a line's
characters come in bulk from what standard input holds read ahead, but the
first byte of every read comes one at a time, and the capacity must hold on
both paths. Lines of 254 to 300 characters are cut after 253, 254, 255, 256
and 257 of them, so that each character around the capacity, and the line
feed of the shorter lines, is once the first byte of a read; in lines of
300, a NUL takes each of those places in turn. Through a pipe and through
a terminal, the input then ends: each run must end by itself with status
0, nothing on standard error, and the model's output.

    morceaux.py UCHAINE
"""

import os
import subprocess
import sys
import tempfile

import lancer
import modele

COUPES = range(253, 258)


def lignes():
    lettres = b"abcdefghijklmnopqrstuvwxyz"
    for n in range(254, 301):
        yield bytes(lettres[i % 26] for i in range(n))
    for k in COUPES:
        ligne = bytearray(lettres[i % 26] for i in range(300))
        ligne[k] = 0
        yield bytes(ligne)


def morceaux():
    """The dialogue's pieces: the first line, then each other one after the
    choice a, cut at COUPES; the input ends after the last."""
    pieces = []
    for i, ligne in enumerate(lignes()):
        choix = b"a\n" if i > 0 else b""
        texte = choix + ligne + b"\n"
        bornes = [0, *(len(choix) + k for k in COUPES if k <= len(ligne)), len(texte)]
        pieces += [texte[a:b] for a, b in zip(bornes, bornes[1:])]
    return pieces


def essai(prog, terminal):
    """None when the run went as the model says, else what went wrong."""
    if terminal:
        ecrit, lit, fin_de_fichier = lancer.terminal_ligne_a_ligne()
    else:
        lit, ecrit = os.pipe()
        fin_de_fichier = None
    pieces = morceaux()
    with tempfile.TemporaryFile() as fout, tempfile.TemporaryFile() as ferr:
        proc = subprocess.Popen(lancer.commande(prog), stdin=lit, stdout=fout, stderr=ferr)
        lancer.par_morceaux(proc, ecrit, fout, [(0, p) for p in pieces], fin_de_fichier)
        statut, _ = lancer.attend(proc)
        os.close(lit)
        if terminal:
            os.close(ecrit)
        fout.seek(0)
        ferr.seek(0)
        sortie, erreurs = fout.read(), ferr.read()
    if statut != 0 or erreurs:
        return f"status {statut}, standard error {erreurs[:300]!r}"
    if sortie != modele.console(b"".join(pieces)):
        return "the output differs from the model's"
    return None


def main() -> int:
    fautes = 0
    for terminal in (False, True):
        nom = "a terminal" if terminal else "a pipe"
        faute = essai(sys.argv[1], terminal)
        if faute:
            fautes += 1
            print(f"long lines in pieces through {nom}: {faute}")
        else:
            print(f"long lines in pieces through {nom}: {len(morceaux())} pieces, each the start of a read, as the model says")
    print(f"{2 - fautes} passed, {fautes} failed")
    return 1 if fautes else 0


if __name__ == "__main__":
    sys.exit(main())
