"""The console under arbitrary input: deterministic random byte streams
(every byte value, lines of 255, 256, 257 and 1000 characters, streams with
no final line feed, choices without their line feed). Each run must end by
itself with status 0, write nothing on standard error (no sanitizer
report), and write exactly what the model says. The streams are cases in
batches, a batch a case, named by their seeds; a failing batch tells its
first stream that differs, and the shortest input that still does.
"""

import random

import pytest

from ... import launch
from ... import model
from ... import report

# The level of every case here (kit/uchaine_kit/levels.py).
pytestmark = pytest.mark.addition("mixed")

NOMBRE = 500
LOT = 100

NOMBRES = [b"-1", b"0", b"3", b"  +12", b"\t-7x", b"abc", b"", b"65536", b"-65535",
           b"2147483648", b"99999999999999999999", b"-99999999999999999999"]


def flot(graine: int) -> bytes:
    rnd = random.Random(graine)
    morceaux = []

    def ligne(n):
        return bytes(rnd.choice(range(256)) if rnd.random() < 0.3 else rnd.choice(b"abcXYZ \r\0")
                     for _ in range(n)).replace(b"\n", b"n")

    morceaux.append(ligne(rnd.choice([0, 5, 255, 256, 257, 1000])) + b"\n")
    for _ in range(rnd.randrange(5, 60)):
        choix = rnd.choice(b"abcdefghabcdefgh\nQZ\xff")
        fin = b"\n" if rnd.random() < 0.85 else rnd.choice([b"", b"xy", b"\0"])
        morceaux.append(bytes([choix]) + fin)
        if choix in b"af":
            morceaux.append(ligne(rnd.choice([0, 1, 10, 255, 256, 257, 1000])) + b"\n")
        elif choix in b"bc":
            morceaux.append(bytes([rnd.randrange(256)]) + rnd.choice([b"\n", b"", b"zz"]))
        elif choix == ord("e"):
            morceaux.append(rnd.choice(NOMBRES) + b"\n" + rnd.choice(NOMBRES) + b"\n")
        if rnd.random() < 0.05:
            morceaux.append(bytes(rnd.randrange(256) for _ in range(rnd.randrange(1, 400))))
    entree = b"".join(morceaux)
    if rnd.random() < 0.3:
        entree += b"q\n"
    if rnd.random() < 0.3:
        entree = entree[:-1]  # no final line feed
    return entree


@pytest.fixture(scope="module")
def streams_bytes(figure):
    vus = []
    yield vus
    figure("random streams tried", {"streams": NOMBRE, "bytes of input": sum(vus)})


@pytest.mark.parametrize("premier", range(0, NOMBRE, LOT), ids=lambda g: f"streams {g} to {g + LOT - 1}")
def test_random_streams(uchaine, premier, streams_bytes, difference):
    graines = range(premier, premier + LOT)
    entrees = [flot(g) for g in graines]
    fautes = []
    for g, e, fin in zip(graines, entrees, launch.lance_tous(uchaine, entrees)):
        attendue = model.console(e)
        if fin.statut != 0 or fin.erreurs or fin.sortie != attendue:
            # The report shows the first fault's run: the others' are let go.
            fautes.append((g, e, fin if not fautes else None, attendue))
    streams_bytes.append(sum(map(len, entrees)))
    if fautes:
        for _, e, _, _ in fautes[:3]:
            difference(e)
        g, e, fin, attendue = fautes[0]
        report.echoue(report.rapport(f"stream {g}:", uchaine, e, fin, attendue, genere=True,
                                     avant=[f"{len(fautes)} of {LOT} streams differ from the model: "
                                            f"{', '.join(str(f[0]) for f in fautes[:20])}"]))
