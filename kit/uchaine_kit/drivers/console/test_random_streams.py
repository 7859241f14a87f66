"""The console under arbitrary input: deterministic random byte streams
(every byte value, lines of 255, 256, 257 and 1000 characters, streams with
no final line feed, choices without their line feed). Each run must end by
itself with status 0, write nothing on standard error (no sanitizer
report), and write exactly what the model says. The streams are cases in
batches, a batch a case, named by their seeds; a failing batch tells its
first stream that differs, and the shortest input that still does.
"""

import random

import pytest

from ... import launch
from ... import model
from ... import report

# The level of every case here (kit/uchaine_kit/levels.py).
pytestmark = pytest.mark.addition("mixed")

COUNT = 500
BATCH = 100

NUMBERS = [b"-1", b"0", b"3", b"  +12", b"\t-7x", b"abc", b"", b"65536", b"-65535",
           b"2147483648", b"99999999999999999999", b"-99999999999999999999"]


def stream(seed: int) -> bytes:
    rnd = random.Random(seed)
    pieces = []

    def line(n):
        return bytes(rnd.choice(range(256)) if rnd.random() < 0.3 else rnd.choice(b"abcXYZ \r\0")
                     for _ in range(n)).replace(b"\n", b"n")

    pieces.append(line(rnd.choice([0, 5, 255, 256, 257, 1000])) + b"\n")
    for _ in range(rnd.randrange(5, 60)):
        choice = rnd.choice(b"abcdefghabcdefgh\nQZ\xff")
        end = b"\n" if rnd.random() < 0.85 else rnd.choice([b"", b"xy", b"\0"])
        pieces.append(bytes([choice]) + end)
        if choice in b"af":
            pieces.append(line(rnd.choice([0, 1, 10, 255, 256, 257, 1000])) + b"\n")
        elif choice in b"bc":
            pieces.append(bytes([rnd.randrange(256)]) + rnd.choice([b"\n", b"", b"zz"]))
        elif choice == ord("e"):
            pieces.append(rnd.choice(NUMBERS) + b"\n" + rnd.choice(NUMBERS) + b"\n")
        if rnd.random() < 0.05:
            pieces.append(bytes(rnd.randrange(256) for _ in range(rnd.randrange(1, 400))))
    input_ = b"".join(pieces)
    if rnd.random() < 0.3:
        input_ += b"q\n"
    if rnd.random() < 0.3:
        input_ = input_[:-1]  # no final line feed
    return input_


@pytest.fixture(scope="module")
def streams_bytes(figure):
    seen = []
    yield seen
    figure("random streams tried", {"streams": COUNT, "bytes of input": sum(seen)})


@pytest.mark.parametrize("first", range(0, COUNT, BATCH), ids=lambda g: f"streams {g} to {g + BATCH - 1}")
def test_random_streams(uchaine, first, streams_bytes, difference):
    seeds = range(first, first + BATCH)
    inputs = [stream(g) for g in seeds]
    faults = []
    for g, e, end in zip(seeds, inputs, launch.run_all(uchaine, inputs)):
        expected = model.console(e)
        if end.status != 0 or end.errors or end.output != expected:
            # The report shows the first fault's run: the others' are let go.
            faults.append((g, e, end if not faults else None, expected))
    streams_bytes.append(sum(map(len, inputs)))
    if faults:
        for _, e, _, _ in faults[:3]:
            difference(e)
        g, e, end, expected = faults[0]
        report.fail(report.describe(f"stream {g}:", uchaine, e, end, expected, generate=True,
                                    before=[f"{len(faults)} of {BATCH} streams differ from the model: "
                                            f"{', '.join(str(f[0]) for f in faults[:20])}"]))
