"""Random dialogues that the description alone determines: lines and
results of at most 256 characters (NUL, carriage returns and bytes above
127 included), choices with or without their line feed and any byte as a
choice, numbers within int and starts within the text for e, no h, and q
at the end. Each run must end with status 0 and write exactly what the
model says. The other random streams (console_random_streams) go past all
of this; these keep a console that follows the description alone to what
it must do."""

import random

import pytest

from ... import launch
from ... import model
from ... import report

from ... import levels

NOMBRE = 300
LOT = 100
NOMBRES = [b"0", b"1", b"3", b"  +2", b"\t-1x", b"abc", b"", b"-65535", b"65536", b"-2147483648", b"2147483647"]


def flot(graine: int) -> bytes:
    """A dialogue of the first level, the main string's length followed
    along so that no choice goes past the capacity."""
    rnd = random.Random(graine)
    octet = lambda: rnd.choice(range(256)) if rnd.random() < 0.3 else rnd.choice(b"abcXYZ \r\0")  # noqa: E731

    def ligne(n):
        return bytes(octet() for _ in range(n)).replace(b"\n", b"n")

    def longueur(texte):
        return len(texte.replace(b"\0", b""))

    premiere = ligne(rnd.choice([0, 1, 5, 40, 256]))
    morceaux, n = [premiere + b"\n"], longueur(premiere)
    for _ in range(rnd.randrange(5, 50)):
        choix = rnd.choice(b"abcdefgabcdefg\nQZ\xff")
        suite = b"\n" if rnd.random() < 0.85 else rnd.choice([b"x", b"\0", b"\r"])
        if choix in b"bc" and n >= model.CAPACITE:
            choix = ord("d")
        morceaux.append(bytes([choix]) + suite)
        if choix == ord("a"):
            nouvelle = ligne(rnd.choice([0, 1, 10, 200, 256]))
            morceaux.append(nouvelle + b"\n")
            n = longueur(nouvelle)
        elif choix in b"bc":
            c = rnd.randrange(256)
            morceaux.append(bytes([c]) + b"\n")
            n = 0 if c == 0 and choix == ord("b") else n + (c != 0)
        elif choix == ord("e"):
            debut = rnd.choice([b"0", b"1", b"3", str(n).encode(), b"x"])
            if model.nombre(debut) > n:
                debut = b"0"
            morceaux.append(debut + b"\n" + rnd.choice(NOMBRES) + b"\n")
        elif choix == ord("f"):
            ajout = ligne(rnd.randrange(0, model.CAPACITE - n + 1))
            morceaux.append(ajout + b"\n")
            n += longueur(ajout)
    return b"".join(morceaux) + b"q\n"


FLOTS = {g: flot(g) for g in range(NOMBRE)}


def test_streams_stay_at_the_first_level():
    """Every stream is a dialogue of the first level: else a console that follows the description could fail here."""
    hors = {g: levels.premiere_addition(e) for g, e in FLOTS.items()}
    hors = {g: a for g, a in hors.items() if a is not None}
    assert not hors, f"streams past the description: {dict(list(hors.items())[:5])}"


@pytest.mark.parametrize("premier", range(0, NOMBRE, LOT), ids=lambda g: f"streams {g} to {g + LOT - 1}")
def test_described_streams(uchaine, premier, difference):
    """On random dialogues the description determines, the console ends with status 0 and writes what the model says."""
    graines = range(premier, premier + LOT)
    fautes = []
    for g, fin in zip(graines, launch.lance_tous(uchaine, [FLOTS[g] for g in graines])):
        attendue = model.console(FLOTS[g])
        if fin.statut != 0 or fin.sortie != attendue:
            # The report shows the first fault's run: the others' are let go.
            fautes.append((g, fin if not fautes else None, attendue))
    if fautes:
        for g, _, _ in fautes[:3]:
            difference(FLOTS[g])
        g, fin, attendue = fautes[0]
        report.echoue(report.rapport(f"stream {g}:", uchaine, FLOTS[g], fin, attendue, statut=0, erreurs=fin.erreurs,
                                     genere=True, avant=[f"{len(fautes)} of {LOT} streams differ from the model: "
                                                         f"{', '.join(str(f[0]) for f in fautes[:20])}"]))


pytestmark = pytest.mark.description
