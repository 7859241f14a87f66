"""The end of input at every point: each golden transcript's input is cut
at every byte offset, one case per transcript. Each run must end by itself
with status 0, write nothing on standard error, have written the same as
the uncut run up to where its input ran out, and then what the model says
it finishes with. A failing case tells its first cut that differs, and
the shortest input that still does."""

import pytest

from ... import launch
from ... import model
from ... import report
from ... import sources

# The level of every case here (kit/uchaine_kit/levels.py).
pytestmark = pytest.mark.addition("end of input")

NOMS = sources.transcripts()


@pytest.fixture(scope="module")
def cuts_tried(figure):
    vus = []
    yield vus
    figure("cut points tried", sum(vus))


@pytest.mark.parametrize("nom", NOMS)
def test_cut_at_every_byte(uchaine, nom, cuts_tried, difference):
    entree, entiere = sources.transcript(nom)
    coupes = [entree[:k] for k in range(len(entree))]
    fautes = []
    for k, fin in enumerate(launch.lance_tous(uchaine, coupes)):
        attendue, avant_fin = model.console_jusqua_la_fin(coupes[k])
        if fin.statut != 0 or fin.erreurs:
            faute = (attendue, "status or standard error")
        elif fin.sortie[:avant_fin] != entiere[:avant_fin]:
            faute = (entiere[:avant_fin], "before the end of input, the output leaves the uncut run's")
        elif fin.sortie != attendue:
            faute = (attendue, "after the end of input, the output differs from the model's")
        else:
            continue
        # The report shows the first fault's run: the others' are let go.
        fautes.append((k, fin if not fautes else None, *faute))
    cuts_tried.append(len(coupes))
    if fautes:
        for k, *_ in fautes[:3]:
            difference(coupes[k])
        k, fin, attendue, quoi = fautes[0]
        report.echoue(report.rapport(f"{nom} cut at {k}: {quoi}", uchaine, coupes[k], fin, attendue, genere=True,
                                     avant=[f"{len(fautes)} of {len(coupes)} cuts of {nom} differ: at "
                                            f"{', '.join(str(f[0]) for f in fautes[:20])}"]))


def test_cut_points_exist():
    assert sum(len(sources.transcript(nom)[0]) for nom in NOMS) > 0, "no cut point: the check proves nothing"
