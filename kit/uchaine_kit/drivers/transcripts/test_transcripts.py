"""The golden transcripts: the console's output on each NAME.in must be
NAME.out, byte for byte, with status 0 and nothing on standard error. One
case per transcript, which ctest runs as transcripts_NAME (and again with
the console under valgrind, transcripts_NAME_valgrind), and the
conformance kit as its family transcripts; each transcript says its
level here."""

import pytest

from ... import launch
from ... import report
from ... import sources

def case():
    for name in sources.transcripts():
        if name not in sources.TRANSCRIPT_LEVELS:
            raise LookupError(f"transcript {name} has no level in TRANSCRIPT_LEVELS of kit/uchaine_kit/sources.py")
        yield pytest.param(name, marks=sources.level_mark(sources.TRANSCRIPT_LEVELS[name]), id=name)


@pytest.mark.parametrize("name", case())
def test_transcript(uchaine, name, difference):
    """The console writes the transcript's output for its input, ends with status 0, and writes nothing on standard error."""
    input_, output = sources.transcript(name)
    end = launch.run(uchaine, input_, error=launch.FILE)
    if (end.status, end.output, end.errors) != (0, output, b""):
        difference(input_)
        report.fail(report.describe(f"the console differs from transcript {name} ({name}.in, {name}.out):",
                                    uchaine, input_, end, output))
