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

KIT = sources.ROOT / "scripts" / "conformance.sh"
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
FAMILIES = [f[0] for f in conformance.FAMILIES]
CUTS = {"console_cut_at_every_byte"}
PROPERTIES = {"console_description_properties"}
STREAMS = CUTS | PROPERTIES | {"console_random_streams", "console_described_streams"}


def without(excluded):
    return ["--families", ",".join(f for f in FAMILIES if f not in excluded)]


# difference, options, the families that must fail (all others run
# pass), the additions the report must say the console lacks (None: not checked, the first level
# having failed), whether the first level must pass.
CASES = [
    ("reversed-inverse-body", without(CUTS), {"transcripts", "docs_dialogues", "console_described_streams",
                                              "console_random_streams", "console_through_pipes",
                                              "failures_non_blocking", "failures_output",
                                              "console_description_properties"}, None, False),
    # Texts past 256 characters shown: the description rules them out.
    ("no-truncation", without(CUTS), {"transcripts", "console_random_streams", "console_lines_in_pieces",
                                      "console_through_pipes", "failures_output", "console_description_properties"},
     None, False),
    ("arguments-ignored", without(STREAMS), {"console_arguments"}, ["arguments"], True),
    ("read-error-as-end", without(STREAMS), {"failures_input", "failures_full_stderr"}, ["full standard error", "read errors"], True),
    # Their streams and transcripts meet other additions on the way (the
    # end of input, a start past the end), which the causes set aside.
    ("numbers-wrapped", without(CUTS), {"console_random_streams", "transcripts"}, ["numbers past int"], True),
    ("lost-at-end", without(CUTS), {"failures_non_blocking", "console_random_streams", "transcripts", "docs_dialogues"},
     ["end of input", "non-blocking input and output"], True),
    ("description-only", without(set()), {f for f in [
        "console_cut_at_every_byte", "failures_full_stderr", "failures_non_blocking", "console_random_streams",
        "failures_signals", "console_through_pipes", "failures_output", "failures_input",
        "console_arguments", "transcripts", "docs_dialogues"]},
     ["arguments", "end of input", "full standard error", "non-blocking input and output", "numbers past int",
      "past capacity", "pipes and terminals", "read errors", "signals", "state after h", "substring past the end",
      "write errors"], True),
]
IDS = [f"{c[0]} {' '.join(c[1][:2] if c[1][:1] == ['--level'] else [])}".strip() for c in CASES]


@pytest.fixture(scope="module")
def kit_reports(tmp_path_factory):
    """Every case's run of the kit, all at once: {id: (status, lines, report)}."""
    def one(ident, difference, options):
        folder = tmp_path_factory.mktemp(ident.replace(" ", "_"))
        report = folder / "report.json"
        r = subprocess.run(["bash", str(KIT), "--json", str(report), "--work", str(folder / "work"), "--no-sandbox",
                            "--minimise-seconds", "30" if difference in SOUGHT else "0", *options,
                            *CONSOLE, difference], capture_output=True, text=True, errors="replace")
        return ident, (r.returncode, r.stdout.splitlines(), json.loads(report.read_text()))

    tmp_path_factory.getbasetemp()  # made once, before the threads ask for it
    # A few at a time: each kit runs its families side by side, and some
    # of those time the console's waits. Two at least: a run ends with its
    # families that wait (some 10 s on non-blocking descriptors), while
    # the other's use the processors.
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(2, min(len(CASES), len(os.sched_getaffinity(0)) // 4))) as pool:
        return dict(pool.map(lambda c: one(c[0], c[1][0], c[1][1]), zip(IDS, CASES)))


@pytest.mark.parametrize("difference, options, failing, lack, first", CASES, ids=IDS)
def test_difference(kit_reports, difference, options, failing, lack, first):
    status, lines, data = kit_reports[IDS[CASES.index((difference, options, failing, lack, first))]]
    missed = {n for n, f in data["families"].items() if any(c["outcome"] == "failed" for c in f["cases"])}
    assert missed == failing, "the families that failed"
    # The exit status follows the first level by default (--fail-on).
    assert status == (0 if first else 1)
    not_run = f", {data['not run']} not run" if data["not run"] else ""
    assert lines[-1] == f"{data['passed']} passed, {data['failed']} failed{not_run}"
    # The first level's verdict comes first, before any failure is shown.
    first_said = next(i for i, l in enumerate(lines) if l.strip().startswith(("description:", "FAILED")))
    assert lines[first_said].strip().startswith(f"description: {'passed' if first else 'FAILED'} ("), lines[:first_said + 1]
    assert data["levels"]["description"]["verdict"] == ("passed" if first else "FAILED")
    first_ones = [c for f in data["families"].values() for c in f["cases"] if c["level"] and c["level"][0] == "description"]
    assert first_ones, "no case of the first level ran"
    assert all(c["outcome"] == "passed" for c in first_ones) == first, "the first level"
    if lack is not None:
        assert data["additions lacking"] == lack
    for name in failing:
        # Shown, or listed under an earlier case with the same difference.
        shows = [l for l in lines if l.startswith(f"FAILED {name}::") or l.startswith(f"    {name}::")]
        assert shows, f"no failing case of {name} shown"


def _shows_on(difference, input_):
    end = launch.run(CONSOLE + [difference], input_, error=launch.FILE)
    return minimise.gap(end, input_)


def _shows(input_):
    return _shows_on(SHORT_DIFFERENCE, input_)


SHORT_DIFFERENCE = "reversed-inverse-body"
# The differences whose shortest inputs are looked for (that one held to
# its word below too), and the cause each must be put down to: an
# addition's name, or the description's level. The others' cases say
# their additions themselves, and looking takes most of a run.
CAUSES = {SHORT_DIFFERENCE: "description", "numbers-wrapped": "numbers past int", "lost-at-end": "end of input"}
SOUGHT = set(CAUSES)


@pytest.mark.parametrize("difference", sorted(CAUSES))
def test_causes(kit_reports, difference):
    """Each shortest input's difference is put down to what the console does otherwise, whatever additions it meets on its way: the addition whose repair makes the console agree with the model, told with the repaired input, or the first level's."""
    _, lines, data = kit_reports[difference]
    expected = CAUSES[difference]
    seen = 0
    for family, f in data["families"].items():
        for c in f["cases"]:
            d = c.get("detail") or {}
            if c["outcome"] != "failed" or not d.get("shortest input hex"):
                continue
            cause = d["cause"]
            assert (cause["verdict"] if expected == "description" else cause["addition"]) == expected, \
                f"{family}::{c['name']}: {cause}"
            if cause["verdict"] == "addition":
                repair = subprocess.run(["bash", "-c", cause["command"].split(" | ")[0]], capture_output=True).stdout
                assert not _shows_on(difference, repair), f"{family}::{c['name']}: the repaired input still differs"
            seen += 1
    assert seen > 0, "no shortest input was given"
    start = 'its cause: the description\'s level' if expected == "description" else f'its cause: the addition "{expected}"; with '
    assert any(l.strip().startswith(start) for l in lines), f"no line {start!r}"


def test_no_search_without_time(kit_reports):
    """With --minimise-seconds 0 no shortest input is looked for, not even by the first level's properties, which look for their own: their failing cases say so."""
    _, _, data = kit_reports["no-truncation"]
    missed = [c for c in data["families"]["console_description_properties"]["cases"] if c["outcome"] == "failed"]
    assert missed
    for c in missed:
        assert "(not minimised: the time for minimising went to other cases" in c["message"], c["message"]
        assert "shortest input that still breaks it" not in c["message"], c["message"]


def test_no_machinery(kit_reports):
    """No report shows the kit's machinery: no traceback, source location or warning of pytest's or Python's, though a console's own standard error (the description-only console's Python traceback) is quoted as it is."""
    for ident, (_, lines, _) in kit_reports.items():
        assert not causes.machinery_in(lines), ident


def test_shortest_inputs(kit_reports):
    """Each shortest input the kit gives for the description's difference still shows it, keeps to its case's level, and is 1-minimal: dropping any line or any byte of a line loses it or leaves that level."""
    _, lines, data = kit_reports[SHORT_DIFFERENCE]
    seen = 0
    for family, f in data["families"].items():
        for c in f["cases"]:
            d = c.get("detail") or {}
            if c["outcome"] != "failed" or not d.get("shortest input") or not d.get("1-minimal"):
                continue
            command = d["command"]
            assert command.endswith("| " + shlex.join(CONSOLE + [SHORT_DIFFERENCE]))
            input_ = subprocess.run(["bash", "-c", command.split(" | ")[0]], capture_output=True).stdout
            assert _shows(input_), f"{family}::{c['name']}: the shortest input shows no difference"
            level, origin = c["level"], bytes.fromhex(c["differences"][0])
            admitted = {None} if level[0] == "description" else {None, level[1], levels.first_addition(origin)}
            if level[1] == "mixed":  # random streams past the description keep to no level
                admitted = {None, *levels.ADDITIONS}
            assert levels.first_addition(input_) in admitted, f"{family}::{c['name']}: off its level"
            split = minimise.lines_of(input_)
            shortest = [split[:i] + split[i + 1:] for i in range(len(split))]
            for i, l in enumerate(split):
                body = l[:-1] if l.endswith(b"\n") else l
                shortest += [split[:i] + [l[:j] + l[j + 1:]] + split[i + 1:] for j in range(len(body))]
            for p in shortest:
                e = b"".join(p)
                assert levels.first_addition(e) not in admitted or not _shows(e), \
                    f"{family}::{c['name']}: {e!r} is shorter and still shows the difference"
            seen += 1
    assert seen > 0, "no shortest input was given"


# Four consoles that the kit tells apart, and the families that tell them.
TOGETHER = [None, "description-only", "no-truncation", "arguments-ignored"]
FAMILIES_TOGETHER = ["--families", "transcripts,console_arguments,failures_input,docs_dialogues"]


@pytest.mark.needs_sandbox
def test_runs_at_once(uchaine, tmp_path):
    """Four runs of the kit at once from one clone, with one --work for all (as with none: the default is one folder too), each give the report they give alone: each run works in a folder of its own."""
    consoles = [list(uchaine) if d is None else CONSOLE + [d] for d in TOGETHER]

    def one(k, console, how):
        report = tmp_path / f"{how}-{k}.json"
        r = subprocess.run(["bash", str(KIT), "--json", str(report), "--work", str(tmp_path / "work"),
                            "--minimise-seconds", "0", "--fail-on", "all", *FAMILIES_TOGETHER, *console],
                           capture_output=True, text=True, errors="replace")
        data = json.loads(report.read_text())
        seen = {n: sorted((c["name"], c["outcome"]) for c in f["cases"]) for n, f in data["families"].items()}
        return r.returncode, seen, data["levels"], data["additions lacking"], data["work"]

    only = [one(k, c, "alone") for k, c in enumerate(consoles)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(consoles)) as pool:
        together = list(pool.map(lambda kc: one(kc[0], kc[1], "together"), enumerate(consoles)))
    for d, alone, beside in zip(TOGETHER, only, together):
        assert beside[:4] == alone[:4], f"{d or 'the project console'}: its report run beside the others differs"
    assert [s[0] for s in only] == [0, 1, 1, 1], "the consoles are not told apart"
    folders = [r[4] for r in only + together]
    assert len(set(folders)) == len(folders)
    assert all(os.path.dirname(d) == str(tmp_path / "work") for d in folders)
