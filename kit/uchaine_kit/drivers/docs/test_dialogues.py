"""The dialogues the documents show (sources.DOCUMENTS; documents.py
finds them and says how a terminal shows one): each block must be the view
of its golden transcript, which the model must write, and the console
under test must write the transcript's output for its input, so that what
the documentation shows can drift neither from the transcripts nor from
the console. Each dialogue is a case, named by its document, line and
transcript, with the level of its transcript (conformance kit)."""

import pytest

from ... import documents
from ... import launch
from ... import report
from ... import sources

DIALOGUES = list(documents.dialogues())


@pytest.mark.description
def test_dialogues_exist(figure):
    figure("dialogues of the documentation checked", len(DIALOGUES))
    assert DIALOGUES, "no dialogue found in the documents: the check proves nothing"


def case():
    for d, l, m, b in DIALOGUES:
        yield pytest.param(d, l, m, b, marks=sources.level_mark(sources.TRANSCRIPT_LEVELS[m[0]] if m else None),
                           id=f"{sources.name(d)}:{l} {m[0] if m else 'unmarked'}")


@pytest.mark.parametrize("document, line, mark, block", case())
def test_dialogue(uchaine, document, line, mark, block, difference):
    """The dialogue shown is its transcript's view, and the console writes that transcript for its input."""
    fault = documents.fault(mark, block)
    if fault is not None:
        report.fail([f"{sources.name(document)}:{line}: {fault[0]}", *fault[1:]])
    name, _ = mark
    input_, output = sources.transcript(name)
    end = launch.run(uchaine, input_, error=launch.FILE)
    if (end.status, end.output, end.errors) != (0, output, b""):
        difference(input_)
        report.fail(report.describe(f"{sources.name(document)}:{line}: the console's output is not the dialogue shown "
                                    f"(transcript {name})", uchaine, input_, end, output))
