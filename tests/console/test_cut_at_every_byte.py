"""The end of input at every point: each golden transcript's input is cut
at every byte offset, one case per transcript. Each run must end by itself
with status 0, write nothing on standard error, have written the same as
the uncut run up to where its input ran out, and then what the model says
it finishes with."""

import pytest

import launch
import model
import sources

# The level of every case here (tests/kit/levels.py).
pytestmark = pytest.mark.addition("end of input")

NOMS = sources.transcripts()


@pytest.fixture(scope="module")
def essais(figure):
    vus = []
    yield vus
    figure("cut points tried", sum(vus))


@pytest.mark.parametrize("nom", NOMS)
def test_cut_at_every_byte(uchaine, nom, essais, record_property):
    entree, entiere = sources.transcript(nom)
    coupes = [entree[:k] for k in range(len(entree))]
    fautes = []
    for k, fin in enumerate(launch.lance_tous(uchaine, coupes)):
        attendue, avant_fin = model.console_jusqua_la_fin(coupes[k])
        ou = f"{nom} cut at {k}"
        avant = len(fautes)
        if fin.statut != 0 or fin.erreurs:
            fautes.append(f"{ou}: status {fin.statut}, stderr {fin.erreurs[:200]!r}")
        elif fin.sortie[:avant_fin] != entiere[:avant_fin]:
            fautes.append(f"{ou}: before the end of input, the output leaves the uncut run's")
        elif fin.sortie != attendue:
            fautes.append(f"{ou}: after the end of input, the output differs from the model's")
        if len(fautes) > avant and len(fautes) <= 3:
            record_property("difference", coupes[k].hex())  # for the kit's shortest input
    essais.append(len(coupes))
    assert not fautes, "\n".join(fautes[:20])


def test_des_coupures_existent():
    assert sum(len(sources.transcript(nom)[0]) for nom in NOMS) > 0, "no cut point: the check proves nothing"
