"""The conformance kit against a console that is not the project's: the
model run as a console (model_console.py), with one deliberate difference
switched on at a time. The kit must report each difference, at its
level and by the addition's name, and nothing else: a console with one
difference fails exactly the families that show it, and every other
family passes; a description-only console passes the first level and is
told each addition it lacks. The shortest input
shown for a difference must be 1-minimal, and put down to the addition
the console does otherwise; no report shows the kit's machinery. The runs are made all at once,
a few at a time, as they are long: the model starts as a Python program
for every run."""

import concurrent.futures
import json
import os
import shlex
import subprocess

import pytest

from uchaine_kit import launch
from uchaine_kit import sources

from uchaine_kit import causes
from uchaine_kit import levels
from uchaine_kit import minimise

KIT = sources.RACINE / "scripts" / "conformance.sh"
CONSOLE = ["sh", str(sources.HOME / "tests" / "model_console.sh")]


from uchaine_kit import conformance

# Most of a run is the model's Python starting thousands of times, in the
# families of many runs each; each of those is put only to the
# differences it has to tell. The model is the project's own console, not
# a submission: it runs outside the sandbox, which would double the cost
# of each start (the sandbox is held by test_sandbox, and by test_kit on
# the project's console and module, every family included).
# - The end of input cut at every byte of every transcript: only to the
#   description-only console, where it must fail, as the end of input is
#   an addition; the other differences show in the transcripts themselves.
# - The streams, and the first level's properties (which run the same
#   streams and dialogues again), neither give the console arguments nor
#   make its reads fail: a difference there cannot show in them.
# - The description-only console runs every family once: its first
#   level passes, its additions fail, in one report.
FAMILLES = [f[0] for f in conformance.FAMILLES]
COUPES = {"console_cut_at_every_byte"}
PROPRIETES = {"console_description_properties"}
FLOTS = COUPES | PROPRIETES | {"console_random_streams", "console_described_streams"}


def sans(exclues):
    return ["--families", ",".join(f for f in FAMILLES if f not in exclues)]


# difference, options, the families that must fail (all others run
# pass), the additions the report must say the console lacks (None: not checked, the first level
# having failed), whether the first level must pass.
CAS = [
    ("reversed-inverse-body", sans(COUPES), {"transcripts", "docs_dialogues", "console_described_streams",
                                             "console_random_streams", "console_through_pipes",
                                             "failures_non_blocking", "failures_output",
                                             "console_description_properties"}, None, False),
    # Texts past 256 characters shown: the description rules them out.
    ("no-truncation", sans(COUPES), {"transcripts", "console_random_streams", "console_lines_in_pieces",
                                     "console_through_pipes", "failures_output", "console_description_properties"},
     None, False),
    ("arguments-ignored", sans(FLOTS), {"console_arguments"}, ["arguments"], True),
    ("read-error-as-end", sans(FLOTS), {"failures_input", "failures_full_stderr"}, ["full standard error", "read errors"], True),
    # Their streams and transcripts meet other additions on the way (the
    # end of input, a start past the end), which the causes set aside.
    ("numbers-wrapped", sans(COUPES), {"console_random_streams", "transcripts"}, ["numbers past int"], True),
    ("lost-at-end", sans(COUPES), {"failures_non_blocking", "console_random_streams", "transcripts", "docs_dialogues"},
     ["end of input", "non-blocking input and output"], True),
    ("description-only", sans(set()), {f for f in [
        "console_cut_at_every_byte", "failures_full_stderr", "failures_non_blocking", "console_random_streams",
        "failures_signals", "console_through_pipes", "failures_output", "failures_input",
        "console_arguments", "transcripts", "docs_dialogues"]},
     ["arguments", "end of input", "full standard error", "non-blocking input and output", "numbers past int",
      "past capacity", "pipes and terminals", "read errors", "signals", "state after h", "substring past the end",
      "write errors"], True),
]
IDS = [f"{c[0]} {' '.join(c[1][:2] if c[1][:1] == ['--level'] else [])}".strip() for c in CAS]


@pytest.fixture(scope="module")
def kit_reports(tmp_path_factory):
    """Every case's run of the kit, all at once: {id: (status, lines, report)}."""
    def un(ident, difference, options):
        dossier = tmp_path_factory.mktemp(ident.replace(" ", "_"))
        rapport = dossier / "report.json"
        r = subprocess.run(["bash", str(KIT), "--json", str(rapport), "--work", str(dossier / "work"), "--no-sandbox",
                            "--minimise-seconds", "30" if difference in CHERCHEES else "0", *options,
                            *CONSOLE, difference], capture_output=True, text=True, errors="replace")
        return ident, (r.returncode, r.stdout.splitlines(), json.loads(rapport.read_text()))

    tmp_path_factory.getbasetemp()  # made once, before the threads ask for it
    # A few at a time: each kit runs its families side by side, and some
    # of those time the console's waits. Two at least: a run ends with its
    # families that wait (some 10 s on non-blocking descriptors), while
    # the other's use the processors.
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(2, min(len(CAS), len(os.sched_getaffinity(0)) // 4))) as pool:
        return dict(pool.map(lambda c: un(c[0], c[1][0], c[1][1]), zip(IDS, CAS)))


@pytest.mark.parametrize("difference, options, echouent, manquent, premier", CAS, ids=IDS)
def test_difference(kit_reports, difference, options, echouent, manquent, premier):
    statut, lignes, donnees = kit_reports[IDS[CAS.index((difference, options, echouent, manquent, premier))]]
    ratees = {n for n, f in donnees["families"].items() if any(c["outcome"] == "failed" for c in f["cases"])}
    assert ratees == echouent, "the families that failed"
    # The exit status follows the first level by default (--fail-on).
    assert statut == (0 if premier else 1)
    non_lances = f", {donnees['not run']} not run" if donnees["not run"] else ""
    assert lignes[-1] == f"{donnees['passed']} passed, {donnees['failed']} failed{non_lances}"
    # The first level's verdict comes first, before any failure is shown.
    premier_dit = next(i for i, l in enumerate(lignes) if l.strip().startswith(("description:", "FAILED")))
    assert lignes[premier_dit].strip().startswith(f"description: {'passed' if premier else 'FAILED'} ("), lignes[:premier_dit + 1]
    assert donnees["levels"]["description"]["verdict"] == ("passed" if premier else "FAILED")
    premiers = [c for f in donnees["families"].values() for c in f["cases"] if c["level"] and c["level"][0] == "description"]
    assert premiers, "no case of the first level ran"
    assert all(c["outcome"] == "passed" for c in premiers) == premier, "the first level"
    if manquent is not None:
        assert donnees["additions lacking"] == manquent
    for nom in echouent:
        # Shown, or listed under an earlier case with the same difference.
        montre = [l for l in lignes if l.startswith(f"FAILED {nom}::") or l.startswith(f"    {nom}::")]
        assert montre, f"no failing case of {nom} shown"


def _montre_sur(difference, entree):
    fin = launch.lance(CONSOLE + [difference], entree, erreur=launch.FICHIER)
    return minimise.ecart(fin, entree)


def _montre(entree):
    return _montre_sur(DIFFERENCE_COURTE, entree)


DIFFERENCE_COURTE = "reversed-inverse-body"
# The differences whose shortest inputs are looked for (that one held to
# its word below too), and the cause each must be put down to: an
# addition's name, or the description's level. The others' cases say
# their additions themselves, and looking takes most of a run.
CAUSES = {DIFFERENCE_COURTE: "description", "numbers-wrapped": "numbers past int", "lost-at-end": "end of input"}
CHERCHEES = set(CAUSES)


@pytest.mark.parametrize("difference", sorted(CAUSES))
def test_causes(kit_reports, difference):
    """Each shortest input's difference is put down to what the console does otherwise, whatever additions it meets on its way: the addition whose repair makes the console agree with the model, told with the repaired input, or the first level's."""
    _, lignes, donnees = kit_reports[difference]
    attendue = CAUSES[difference]
    vues = 0
    for famille, f in donnees["families"].items():
        for c in f["cases"]:
            d = c.get("detail") or {}
            if c["outcome"] != "failed" or not d.get("shortest input hex"):
                continue
            cause = d["cause"]
            assert (cause["verdict"] if attendue == "description" else cause["addition"]) == attendue, \
                f"{famille}::{c['name']}: {cause}"
            if cause["verdict"] == "addition":
                repare = subprocess.run(["bash", "-c", cause["command"].split(" | ")[0]], capture_output=True).stdout
                assert not _montre_sur(difference, repare), f"{famille}::{c['name']}: the repaired input still differs"
            vues += 1
    assert vues > 0, "no shortest input was given"
    debut = 'its cause: the description\'s level' if attendue == "description" else f'its cause: the addition "{attendue}"; with '
    assert any(l.strip().startswith(debut) for l in lignes), f"no line {debut!r}"


def test_no_search_without_time(kit_reports):
    """With --minimise-seconds 0 no shortest input is looked for, not even by the first level's properties, which look for their own: their failing cases say so."""
    _, _, donnees = kit_reports["no-truncation"]
    ratees = [c for c in donnees["families"]["console_description_properties"]["cases"] if c["outcome"] == "failed"]
    assert ratees
    for c in ratees:
        assert "(not minimised: the time for minimising went to other cases" in c["message"], c["message"]
        assert "shortest input that still breaks it" not in c["message"], c["message"]


def test_no_machinery(kit_reports):
    """No report shows the kit's machinery: no traceback, source location or warning of pytest's or Python's, though a console's own standard error (the description-only console's Python traceback) is quoted as it is."""
    for ident, (_, lignes, _) in kit_reports.items():
        assert not causes.machinerie_dans(lignes), ident


def test_shortest_inputs(kit_reports):
    """Each shortest input the kit gives for the description's difference still shows it, keeps to its case's level, and is 1-minimal: dropping any line or any byte of a line loses it or leaves that level."""
    _, lignes, donnees = kit_reports[DIFFERENCE_COURTE]
    vues = 0
    for famille, f in donnees["families"].items():
        for c in f["cases"]:
            d = c.get("detail") or {}
            if c["outcome"] != "failed" or not d.get("shortest input") or not d.get("1-minimal"):
                continue
            commande = d["command"]
            assert commande.endswith("| " + shlex.join(CONSOLE + [DIFFERENCE_COURTE]))
            entree = subprocess.run(["bash", "-c", commande.split(" | ")[0]], capture_output=True).stdout
            assert _montre(entree), f"{famille}::{c['name']}: the shortest input shows no difference"
            niveau, origine = c["level"], bytes.fromhex(c["differences"][0])
            admis = {None} if niveau[0] == "description" else {None, niveau[1], levels.premiere_addition(origine)}
            if niveau[1] == "mixed":  # random streams past the description keep to no level
                admis = {None, *levels.ADDITIONS}
            assert levels.premiere_addition(entree) in admis, f"{famille}::{c['name']}: off its level"
            decoupe = minimise.lignes_de(entree)
            plus_courtes = [decoupe[:i] + decoupe[i + 1:] for i in range(len(decoupe))]
            for i, l in enumerate(decoupe):
                corps = l[:-1] if l.endswith(b"\n") else l
                plus_courtes += [decoupe[:i] + [l[:j] + l[j + 1:]] + decoupe[i + 1:] for j in range(len(corps))]
            for p in plus_courtes:
                e = b"".join(p)
                assert levels.premiere_addition(e) not in admis or not _montre(e), \
                    f"{famille}::{c['name']}: {e!r} is shorter and still shows the difference"
            vues += 1
    assert vues > 0, "no shortest input was given"


# Four consoles that the kit tells apart, and the families that tell them.
ENSEMBLE = [None, "description-only", "no-truncation", "arguments-ignored"]
ENSEMBLE_FAMILLES = ["--families", "transcripts,console_arguments,failures_input,docs_dialogues"]


@pytest.mark.needs_sandbox
def test_runs_at_once(uchaine, tmp_path):
    """Four runs of the kit at once from one clone, with one --work for all (as with none: the default is one folder too), each give the report they give alone: each run works in a folder of its own."""
    consoles = [list(uchaine) if d is None else CONSOLE + [d] for d in ENSEMBLE]

    def un(k, console, ou):
        rapport = tmp_path / f"{ou}-{k}.json"
        r = subprocess.run(["bash", str(KIT), "--json", str(rapport), "--work", str(tmp_path / "work"),
                            "--minimise-seconds", "0", "--fail-on", "all", *ENSEMBLE_FAMILLES, *console],
                           capture_output=True, text=True, errors="replace")
        donnees = json.loads(rapport.read_text())
        vus = {n: sorted((c["name"], c["outcome"]) for c in f["cases"]) for n, f in donnees["families"].items()}
        return r.returncode, vus, donnees["levels"], donnees["additions lacking"], donnees["work"]

    seuls = [un(k, c, "alone") for k, c in enumerate(consoles)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(consoles)) as pool:
        ensemble = list(pool.map(lambda kc: un(kc[0], kc[1], "together"), enumerate(consoles)))
    for d, seul, avec in zip(ENSEMBLE, seuls, ensemble):
        assert avec[:4] == seul[:4], f"{d or 'the project console'}: its report run beside the others differs"
    assert [s[0] for s in seuls] == [0, 1, 1, 1], "the consoles are not told apart"
    dossiers = [r[4] for r in seuls + ensemble]
    assert len(set(dossiers)) == len(dossiers)
    assert all(os.path.dirname(d) == str(tmp_path / "work") for d in dossiers)
