"""Random dialogues that the description alone determines: lines and
results of at most 256 characters (NUL, carriage returns and bytes above
127 included), choices with or without their line feed and any byte as a
choice, numbers within int and starts within the text for e, no h, and q
at the end. Each run must end with status 0 and write exactly what the
model says. The other random streams (console_random_streams) go past all
of this; these keep a console that follows the description alone to what
it must do."""

import random

import pytest

from ... import launch
from ... import model
from ... import report

from ... import levels

COUNT = 300
BATCH = 100
NUMBERS = [b"0", b"1", b"3", b"  +2", b"\t-1x", b"abc", b"", b"-65535", b"65536", b"-2147483648", b"2147483647"]


def stream(seed: int) -> bytes:
    """A dialogue of the first level, the main string's length followed
    along so that no choice goes past the capacity."""
    rnd = random.Random(seed)
    byte = lambda: rnd.choice(range(256)) if rnd.random() < 0.3 else rnd.choice(b"abcXYZ \r\0")  # noqa: E731

    def line(n):
        return bytes(byte() for _ in range(n)).replace(b"\n", b"n")

    def length(text):
        return len(text.replace(b"\0", b""))

    first = line(rnd.choice([0, 1, 5, 40, 256]))
    pieces, n = [first + b"\n"], length(first)
    for _ in range(rnd.randrange(5, 50)):
        choice = rnd.choice(b"abcdefgabcdefg\nQZ\xff")
        ending = b"\n" if rnd.random() < 0.85 else rnd.choice([b"x", b"\0", b"\r"])
        if choice in b"bc" and n >= model.CAPACITY:
            choice = ord("d")
        pieces.append(bytes([choice]) + ending)
        if choice == ord("a"):
            new = line(rnd.choice([0, 1, 10, 200, 256]))
            pieces.append(new + b"\n")
            n = length(new)
        elif choice in b"bc":
            c = rnd.randrange(256)
            pieces.append(bytes([c]) + b"\n")
            n = 0 if c == 0 and choice == ord("b") else n + (c != 0)
        elif choice == ord("e"):
            start = rnd.choice([b"0", b"1", b"3", str(n).encode(), b"x"])
            if model.number(start) > n:
                start = b"0"
            pieces.append(start + b"\n" + rnd.choice(NUMBERS) + b"\n")
        elif choice == ord("f"):
            addition = line(rnd.randrange(0, model.CAPACITY - n + 1))
            pieces.append(addition + b"\n")
            n += length(addition)
    return b"".join(pieces) + b"q\n"


STREAMS = {g: stream(g) for g in range(COUNT)}


def test_streams_stay_at_the_first_level():
    """Every stream is a dialogue of the first level: else a console that follows the description could fail here."""
    outside = {g: levels.first_addition(e) for g, e in STREAMS.items()}
    outside = {g: a for g, a in outside.items() if a is not None}
    assert not outside, f"streams past the description: {dict(list(outside.items())[:5])}"


@pytest.mark.parametrize("first", range(0, COUNT, BATCH), ids=lambda g: f"streams {g} to {g + BATCH - 1}")
def test_described_streams(uchaine, first, difference):
    """On random dialogues the description determines, the console ends with status 0 and writes what the model says."""
    seeds = range(first, first + BATCH)
    faults = []
    for g, end in zip(seeds, launch.run_all(uchaine, [STREAMS[g] for g in seeds])):
        expected = model.console(STREAMS[g])
        if end.status != 0 or end.output != expected:
            # The report shows the first fault's run: the others' are let go.
            faults.append((g, end if not faults else None, expected))
    if faults:
        for g, _, _ in faults[:3]:
            difference(STREAMS[g])
        g, end, expected = faults[0]
        report.fail(report.describe(f"stream {g}:", uchaine, STREAMS[g], end, expected, status=0, errors=end.errors,
                                    generate=True, before=[f"{len(faults)} of {BATCH} streams differ from the model: "
                                                           f"{', '.join(str(f[0]) for f in faults[:20])}"]))


pytestmark = pytest.mark.description
