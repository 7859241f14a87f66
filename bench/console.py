"""Whole-program benchmark of the console on five scripted dialogues.

Each dialogue is deterministic. For each, alternately and RUNS times each:
    uchaine < dialogue | cat > /dev/null
    simple < dialogue | cat > /dev/null       (bench/simple.cpp, the plain peer)
    cat dialogue > /dev/null; cat output | cat > /dev/null     (the limit)
and one table: the median time of each, and the ratios of the medians to
the limit and to the plain console. The peer's output must be uchaine's,
byte for byte, or there is nothing to compare. Then the peak resident size
of the console for 1,000 and for 300,000 mixed choices.

    python3 bench/console.py UCHAINE SIMPLE [SCALE] [RUNS] [SHARED]

SCALE (default 1) scales the number of choices of every dialogue. SHARED,
the console linked with libchaine.so.1 as the Debian packages link it
(UCHAINE being linked with libchaine.a), is timed in the same turns, its
output checked against UCHAINE's, and the table has its median and the
ratio shared / static: the cost of the calls through the library's
procedure linkage table, which the static console does not make.
"""

import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

LETTRES = "abcdefghijklmnopqrstuvwxyz "


def texte(rnd, n):
    return "".join(rnd.choice(LETTRES) for _ in range(n))


def melange(choix: int, graine: int = 1) -> bytes:
    """Every choice, short answers."""
    rnd = random.Random(graine)
    morceaux = ["bonjour\n"]
    for _ in range(choix):
        c = rnd.choice("abcdefgh")
        morceaux.append(c + "\n")
        if c == "a":
            morceaux.append(texte(rnd, rnd.randint(0, 60)) + "\n")
        elif c in "bc":
            morceaux.append(rnd.choice("xyz!") + "\n")
        elif c == "e":
            morceaux.append(f"{rnd.randint(0, 40)}\n{rnd.randint(0, 40)}\n")
        elif c == "f":
            morceaux.append(texte(rnd, rnd.randint(0, 20)) + "\n")
    return "".join(morceaux + ["q\n"]).encode()


def longues(choix: int, graine: int = 2) -> bytes:
    """Mostly a and f, with lines of 256 and 128 characters."""
    rnd = random.Random(graine)
    l256, l128 = texte(rnd, 256), texte(rnd, 128)
    morceaux = ["bonjour\n"]
    for i in range(choix):
        c = rnd.choice("aaafffdg")
        morceaux.append(c + "\n")
        if c == "a":
            morceaux.append(l256 + "\n")
        elif c == "f":
            morceaux.append(l128 + "\n")
        if c in "af" and i % 2:
            morceaux.append("h\n")
    return "".join(morceaux + ["q\n"]).encode()


def tres_longues(choix: int, graine: int = 3) -> bytes:
    """Lines of 4,000 characters, each cut to 256."""
    rnd = random.Random(graine)
    ligne = texte(rnd, 4000) + "\n"
    return ("bonjour\n" + ("a\n" + ligne) * choix + "q\n").encode()


def infos(choix: int) -> bytes:
    """d on a one-character string."""
    return b"x\n" + b"d\n" * choix + b"q\n"


def queues(choix: int) -> bytes:
    """c on a full string."""
    return b"p" * 256 + b"\n" + b"c\n!\n" * choix + b"q\n"


CHARGES = [  # name, dialogue, choices at SCALE 1
    ("mixed choices, short answers", melange, 200_000),
    ("mostly a and f, lines of 256 and 128", longues, 40_000),
    ("a with lines of 4,000 characters", tres_longues, 10_000),
    ("d on a one-character string", infos, 200_000),
    ("c on a full string", queues, 200_000),
]


def chrono(commande: str) -> float:
    debut = time.perf_counter()
    subprocess.run(commande, shell=True, check=True)
    return time.perf_counter() - debut


def pic_memoire(prog: str, entree: str) -> int:
    """Peak resident size of one run, in KiB, as GNU time measures it: a
    child of this interpreter would count the interpreter's pages too."""
    with open(entree, "rb") as fin:
        r = subprocess.run(["/usr/bin/time", "-f", "%M", prog], stdin=fin,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    return int(r.stderr.split()[-1])


def sortie(prog: str, entree: str) -> bytes:
    with open(entree, "rb") as fin:
        return subprocess.run([prog], stdin=fin, stdout=subprocess.PIPE, check=True).stdout


def main() -> int:
    prog, simple = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    echelle = float(sys.argv[3]) if len(sys.argv) > 3 else 1.0
    essais = int(sys.argv[4]) if len(sys.argv) > 4 else 9
    partage = os.path.abspath(sys.argv[5]) if len(sys.argv) > 5 else None
    lignes = []
    with tempfile.TemporaryDirectory() as tmp:
        for nom, fabrique, choix in CHARGES:
            n = max(1, int(choix * echelle))
            entree, attendue = os.path.join(tmp, "dialogue"), os.path.join(tmp, "sortie")
            with open(entree, "wb") as f:
                f.write(fabrique(n))
            octets = sortie(prog, entree)
            if sortie(simple, entree) != octets:
                print(f"{nom}: the plain console's output differs from uchaine's")
                return 1
            if partage and sortie(partage, entree) != octets:
                print(f"{nom}: the shared console's output differs from the static one's")
                return 1
            with open(attendue, "wb") as f:
                f.write(octets)
            temps = {"uchaine": [], "simple": [], "limite": [], "partage": []}
            for _ in range(essais):
                temps["uchaine"].append(chrono(f"'{prog}' < '{entree}' | cat > /dev/null"))
                if partage:
                    temps["partage"].append(chrono(f"'{partage}' < '{entree}' | cat > /dev/null"))
                temps["simple"].append(chrono(f"'{simple}' < '{entree}' | cat > /dev/null"))
                temps["limite"].append(chrono(f"cat '{entree}' > /dev/null; cat '{attendue}' | cat > /dev/null"))
            m = {k: statistics.median(v) for k, v in temps.items() if v}
            lignes.append((f"{n:,} {nom}", os.path.getsize(entree), len(octets), m))
        print(f"medians of {essais} runs each; limit: the same bytes in and out through the same pipe")
        en_plus = " shared console | shared / static |" if partage else ""
        print(f"| workload | in / out | uchaine | plain console | limit | uchaine / limit | uchaine / plain |{en_plus}")
        print("|---|---|---|---|---|---|---|" + ("---|---|" if partage else ""))
        for nom, e, s, m in lignes:
            colonnes = (f" {m['partage'] * 1000:.0f} ms | {m['partage'] / m['uchaine']:.2f} |" if partage else "")
            print(f"| {nom} | {e / 1e6:.1f} / {s / 1e6:.1f} MB | {m['uchaine'] * 1000:.0f} ms | "
                  f"{m['simple'] * 1000:.0f} ms | {m['limite'] * 1000:.0f} ms | "
                  f"{m['uchaine'] / m['limite']:.2f} | {m['uchaine'] / m['simple']:.2f} |{colonnes}")
        for n in (1_000, 300_000):
            petit = os.path.join(tmp, f"dialogue{n}")
            with open(petit, "wb") as f:
                f.write(melange(n))
            print(f"peak resident size, {n:,} mixed choices: {pic_memoire(prog, petit)} KiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
