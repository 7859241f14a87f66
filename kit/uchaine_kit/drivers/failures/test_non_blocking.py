"""Standard input left non-blocking (a pipe, a terminal read line by line),
fed in pieces, each once the console has read all before it, in dialogues
that end by q or by the end of input at a line, a choice, a character; a
non-blocking terminal for input and output alike, sent a long dialogue at
once and read slowly, or read late; and a non-blocking output pipe, read
late. The dialogue must go on and end as with a blocking terminal or pipe:
status 0, nothing on standard error, the model's output, and the flags
still as they were. Where the console waits PAUSE seconds, for input or
for room, the CPU time it used (from wait4) must stay far below the wait:
a wait sleeps, it does not spin."""

import os
import tempfile
import threading
import time

import pytest

from ... import launch
from ... import model
from . import failing
from .failing import PAUSE

# The level of every case here (kit/uchaine_kit/levels.py).
pytestmark = pytest.mark.addition("non-blocking input and output")

DIALOGUE = b"bonjour\nc\n!\na\nsalut\nb\n>\nd\nq\n"
# Where DIALOGUE is cut: inside a line, between a choice and its line feed,
# at a character, at the one after it, at the start of a line.
CUTS = [3, 9, 10, 11, 13, 14, 17]
LONG = b"bonjour\n" + b"d\ng\n" * 2000 + b"q\n"  # some 900 KB out


def reader(fd, delay, slow, received):
    time.sleep(delay)
    for piece in iter(lambda: launch.reading(fd), b""):
        received.extend(piece)
        time.sleep(0.001 if slow else 0)


def input_(prog, terminal, dialogue, measure):
    """The input only, fed in pieces cut at CUTS, each after a short
    pause once the console has read all before it, and ended once it has
    read them all; when measure, the console waits PAUSE seconds for the
    second piece. (End, still non-blocking)."""
    bounds = [0, *(c for c in CUTS if c < len(dialogue)), len(dialogue)]
    pieces = [(PAUSE if measure and i == 1 else 0.05, dialogue[a:b])
              for i, (a, b) in enumerate(zip(bounds, bounds[1:]))]
    with launch.open_link("terminal" if terminal else "pipe") as link, tempfile.TemporaryFile() as fout:
        reads = link.console_input
        os.set_blocking(reads, False)
        end = launch.run(prog, reads, output=fout, during=lambda proc: launch.feed_in_pieces(proc, link, fout, pieces))
        fout.seek(0)
        end.output = fout.read()
        still = not os.get_blocking(reads)
    return end, still


def terminal_input_and_output(prog, dialogue, measure):
    """Sent the dialogue at once and read slowly, so that the terminal is
    often full; when measure, read only from PAUSE seconds on."""
    with launch.open_link("raw terminal") as link:
        slave = link.console_input
        os.set_blocking(slave, False)
        received = bytearray()
        drain = threading.Thread(target=reader, args=(link.reads, PAUSE if measure else 0, True, received))
        drain.start()

        def sends(_):
            for i in range(0, len(dialogue), 1000):
                os.write(link.writes, dialogue[i:i + 1000])

        end = launch.run(prog, slave, output=slave, during=sends)
        still = not os.get_blocking(slave)
        link.close_console()  # the reader sees the end once the console's side is closed
        drain.join()
    end.output = bytes(received)
    return end, still


def output_pipe(prog, dialogue, measure):
    """The output only, the input a file; read from PAUSE seconds on when
    measure, else at once."""
    reads, writes = os.pipe()
    os.set_blocking(writes, False)
    received = bytearray()
    drain = threading.Thread(target=reader, args=(reads, PAUSE if measure else 0, False, received))
    drain.start()
    end = launch.run(prog, dialogue, output=writes)
    still = not os.get_blocking(writes)
    os.close(writes)
    drain.join()
    os.close(reads)
    end.output = bytes(received)
    return end, still


CASES = [  # name, run, dialogue, whether the wait is timed
    ("pipe, input empty for a while", lambda p, d, m: input_(p, False, d, m), DIALOGUE, True),
    ("terminal, input empty for a while", lambda p, d, m: input_(p, True, d, m), DIALOGUE, True),
    ("pipe, ending in a line", lambda p, d, m: input_(p, False, d, m), DIALOGUE[:16], False),
    ("pipe, ending at a choice", lambda p, d, m: input_(p, False, d, m), DIALOGUE[:12], False),
    ("pipe, ending at a character", lambda p, d, m: input_(p, False, d, m), DIALOGUE[:10], False),
    ("terminal, ending in a line", lambda p, d, m: input_(p, True, d, m), DIALOGUE[:16], False),
    ("terminal, ending at a choice", lambda p, d, m: input_(p, True, d, m), DIALOGUE[:12], False),
    ("terminal, ending at a character", lambda p, d, m: input_(p, True, d, m), DIALOGUE[:10], False),
    ("terminal for input and output, read slowly", terminal_input_and_output, LONG, False),
    ("terminal for input and output, read late", terminal_input_and_output, LONG, True),
    ("output pipe, read late", output_pipe, LONG, True),
]


@pytest.mark.parametrize("run, dialogue, measure", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_non_blocking(uchaine, run, dialogue, measure):
    end, still = run(uchaine, dialogue, measure)
    failing.check(end, None, model.console(dialogue), dialogue)
    assert still, "made blocking"
    if measure:
        assert end.cpu < PAUSE / 3, f"{end.cpu:.3f} s of CPU time over a wait of {PAUSE} s"
