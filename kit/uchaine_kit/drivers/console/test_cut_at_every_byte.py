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

NAMES = sources.transcripts()


@pytest.fixture(scope="module")
def cuts_tried(figure):
    seen = []
    yield seen
    figure("cut points tried", sum(seen))


@pytest.mark.parametrize("name", NAMES)
def test_cut_at_every_byte(uchaine, name, cuts_tried, difference):
    input_, whole = sources.transcript(name)
    cuts = [input_[:k] for k in range(len(input_))]
    faults = []
    for k, end in enumerate(launch.run_all(uchaine, cuts)):
        expected, before_end = model.console_to_the_end(cuts[k])
        if end.status != 0 or end.errors:
            fault = (expected, "status or standard error")
        elif end.output[:before_end] != whole[:before_end]:
            fault = (whole[:before_end], "before the end of input, the output leaves the uncut run's")
        elif end.output != expected:
            fault = (expected, "after the end of input, the output differs from the model's")
        else:
            continue
        # The report shows the first fault's run: the others' are let go.
        faults.append((k, end if not faults else None, *fault))
    cuts_tried.append(len(cuts))
    if faults:
        for k, *_ in faults[:3]:
            difference(cuts[k])
        k, end, expected, what = faults[0]
        report.fail(report.describe(f"{name} cut at {k}: {what}", uchaine, cuts[k], end, expected, generate=True,
                                    before=[f"{len(faults)} of {len(cuts)} cuts of {name} differ: at "
                                            f"{', '.join(str(f[0]) for f in faults[:20])}"]))


def test_cut_points_exist():
    assert sum(len(sources.transcript(name)[0]) for name in NAMES) > 0, "no cut point: the check proves nothing"
