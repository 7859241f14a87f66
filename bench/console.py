"""Whole-program benchmark of the console on a scripted dialogue.

Generates a deterministic dialogue of CHOICES choices mixing every choice,
then times, alternately and RUNS times each,
    uchaine < dialogue | cat > /dev/null
against the limit, the same bytes through the same pipe,
    cat output | cat > /dev/null
and prints the ratio of the medians. Then the peak resident size of the
console for 1,000 and for 300,000 choices.

    python3 bench/console.py UCHAINE [CHOICES] [RUNS]
"""

import os
import random
import statistics
import subprocess
import sys
import tempfile
import time


def dialogue(choix: int, graine: int = 1) -> bytes:
    rnd = random.Random(graine)
    lettres = "abcdefgh"

    def texte(n):
        return "".join(rnd.choice("abcdefghijklmnopqrstuvwxyz ") for _ in range(n))

    morceaux = ["bonjour\n"]
    for _ in range(choix):
        c = rnd.choice(lettres)
        morceaux.append(c + "\n")
        if c == "a":
            morceaux.append(texte(rnd.randint(0, 60)) + "\n")
        elif c in "bc":
            morceaux.append(rnd.choice("xyz!") + "\n")
        elif c == "e":
            morceaux.append(f"{rnd.randint(0, 40)}\n{rnd.randint(0, 40)}\n")
        elif c == "f":
            morceaux.append(texte(rnd.randint(0, 20)) + "\n")
    morceaux.append("q\n")
    return "".join(morceaux).encode()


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


def main() -> int:
    prog = os.path.abspath(sys.argv[1])
    choix = int(sys.argv[2]) if len(sys.argv) > 2 else 200_000
    essais = int(sys.argv[3]) if len(sys.argv) > 3 else 9
    with tempfile.TemporaryDirectory() as tmp:
        entree, sortie = os.path.join(tmp, "dialogue"), os.path.join(tmp, "sortie")
        with open(entree, "wb") as f:
            f.write(dialogue(choix))
        with open(entree, "rb") as fin, open(sortie, "wb") as fout:
            subprocess.run([prog], stdin=fin, stdout=fout, check=True)
        console, limite = [], []
        for _ in range(essais):
            console.append(chrono(f"'{prog}' < '{entree}' | cat > /dev/null"))
            limite.append(chrono(f"cat '{sortie}' | cat > /dev/null"))
        m_console, m_limite = statistics.median(console), statistics.median(limite)
        print(f"dialogue: {choix} choices, {os.path.getsize(entree)} bytes in, {os.path.getsize(sortie)} bytes out")
        print(f"console through a pipe: median {m_console * 1000:.1f} ms over {essais} runs")
        print(f"limit, cat of its output through the same pipe: median {m_limite * 1000:.1f} ms")
        print(f"ratio of the medians: {m_console / m_limite:.2f}")
        for n in (1_000, 300_000):
            petit = os.path.join(tmp, f"dialogue{n}")
            with open(petit, "wb") as f:
                f.write(dialogue(n))
            print(f"peak resident size, {n} choices: {pic_memoire(prog, petit)} KiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
