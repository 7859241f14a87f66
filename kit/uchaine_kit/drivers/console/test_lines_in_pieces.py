"""Long lines in pieces, each piece taken by a read of its own: a line's
characters come in bulk from what standard input holds read ahead, but the
first byte of every read comes one at a time, and the capacity must hold on
both paths. Lines of 254 to 300 characters are cut after 253, 254, 255, 256
and 257 of them, so that each character around the capacity, and the line
feed of the shorter lines, is once the first byte of a read; in lines of
300, a NUL takes each of those places in turn. Through a pipe and through
a terminal, the input then ends: each run must end by itself with status
0, nothing on standard error, and the model's output.
"""

import tempfile

import pytest

from ... import launch
from ... import model
from ... import report

# The level of every case here (kit/uchaine_kit/levels.py).
pytestmark = pytest.mark.addition("past capacity")

CUTS = range(253, 258)


def lines():
    letters = b"abcdefghijklmnopqrstuvwxyz"
    for n in range(254, 301):
        yield bytes(letters[i % 26] for i in range(n))
    for k in CUTS:
        line = bytearray(letters[i % 26] for i in range(300))
        line[k] = 0
        yield bytes(line)


def dialogue_pieces():
    """The dialogue's pieces: the first line, then each other one after the
    choice a, cut at CUTS; the input ends after the last."""
    pieces = []
    for i, line in enumerate(lines()):
        choice = b"a\n" if i > 0 else b""
        text = choice + line + b"\n"
        bounds = [0, *(len(choice) + k for k in CUTS if k <= len(line)), len(text)]
        pieces += [text[a:b] for a, b in zip(bounds, bounds[1:])]
    return pieces


@pytest.mark.parametrize("link", ["pipe", "terminal"], indirect=True, ids=["through a pipe", "through a terminal"])
def test_long_lines_in_pieces(uchaine, link, figure):
    pieces = dialogue_pieces()
    with tempfile.TemporaryFile() as fout:
        end = launch.run(uchaine, link.console_input, output=fout, error=launch.FILE,
                         during=lambda proc: launch.feed_in_pieces(proc, link, fout, [(0, p) for p in pieces]))
        output, _ = launch.rereads(fout)
    assert (end.status, end.errors[:300]) == (0, b"")
    report.same_output(output, model.console(b"".join(pieces)))
    figure("long lines in pieces through " + ("a terminal" if link.terminal else "a pipe"), {"pieces": len(pieces)})
