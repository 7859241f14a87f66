"""What the failure families share: how a failure must end, and the
dialogues and surroundings they run the console in.

Every failure must end with status 1 and exactly one message on standard
error, in one record (launch.RECORDS: a message torn in two writes
shows as two records); what the console wrote before it is checked to the
byte. A run that must not fail ends with status 0 and nothing on standard
error.
"""

from ... import launch
from ... import model
from ... import report
from ... import sources

WALK, EXPECTED_WALK = sources.transcript("tour")
# Well over the 64 KiB output buffer: flushes happen in mid-dialogue.
LONG = b"bonjour\nf\n" + b"x" * 250 + b"\n" + b"d\ng\ne\n0\n-1\n" * 100 + b"q\n"
EXPECTED_LONG = model.console(LONG)
# What the console writes before its first read: all an unreadable input
# lets out.
_OUTPUT, _BEFORE_READING = model.console_to_the_end(b"")
START = _OUTPUT[:_BEFORE_READING]
# The waits that are timed last PAUSE seconds. A wait that sleeps costs the
# console a few milliseconds of CPU time, one that spins nearly all of it:
# a third of the pause tells them apart even on a loaded machine.
PAUSE = 1.5


def with_redirection(prog, redirection):
    """The argv that starts prog with a shell redirection applied first."""
    return ["sh", "-c", 'exec "$@" ' + redirection, "sh", *launch.command_of(prog)]


def check(end, message, expected_output, input_=None):
    """The run ended as a failure with message (bytes), or, message None,
    as a run that did not fail; and wrote expected_output, when that is
    not None. Else the case fails with the report of the run: its input
    (input_, when the dialogue is known) up to the first difference, the
    expected and actual output around it, its status and records."""
    expected = (1, [message]) if message else (0, [])
    seen = (end.status, end.errors)
    if seen != expected or (expected_output is not None and end.output != expected_output):
        report.fail(report.describe("the run did not end as it must:", None, input_, end, expected_output,
                                    status=expected[0], errors=expected[1]))
