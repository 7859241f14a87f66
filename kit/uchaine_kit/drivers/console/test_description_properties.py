"""What the description settles where the bytes are left open: past the
first open point of a dialogue (the end of input, a line or a result past
256 characters, the state after h, e past the text, a number past int),
the console's output is no longer the model's to compare, but each run
must still keep the rules of levels.held: the output exact up to that
point, no hang, no signal, no sanitizer report, q ending it with status 0
after a menu from any state, an end at the end of input without writing
for ever, no text past 256 characters shown, and after h the menu again
with the next choice answered. They are held on dialogues made for each
open point, on the golden transcripts and their cuts around each line
feed, on the random streams, and on long lines in pieces through a pipe.
A failing case names the rule broken, how the run ended, the input as a
command, and its own shortest input that still breaks the rule.
"""

import concurrent.futures
import os
import tempfile
import time

import pytest

from ... import launch
from ... import minimise
from ... import report
from ... import settings
from ... import sources

from ... import levels
from . import test_lines_in_pieces
from . import test_random_streams as at_random

# The level of every case here (kit/uchaine_kit/levels.py).
pytestmark = pytest.mark.description

# A case's own shortest input is looked for this long, in this many runs
# at most; a hang is not minimised (each try would wait for it). Under the
# kit, the family's searches share the time it gives to minimising
# (--minimise-seconds, UCHAINE_MINIMISE_SECONDS), in all.
SECONDS, RUNS = 5.0, 400
_KIT = settings.current().minimise_seconds
REST = [_KIT] if _KIT is not None else None

# Seconds the lines in pieces wait for the first prompt on their pipe
# before they are sent all the same: a prompt out before a read waits is
# an addition (pipes and terminals), and plain stdio keeps it buffered.
FIRST_PROMPT = 1.0
LONG_LINE = bytes(b"abcdefghijklmnopqrstuvwxyz"[i % 26] for i in range(300))
FULL = LONG_LINE[:256]
NEXT_ONES = [b"a\nautre\n", b"b\nx\n", b"c\ny\n", b"d\n", b"e\n0\n3\n", b"f\nplus\n", b"g\n", b"h\n", b"Z\n"]
# Dialogues made for each open point: name, input.
FACTS = [
    # The end of input, at each kind of read.
    ("nothing", b""),
    ("first line unended", b"abc"),
    ("at a choice", b"abc\n"),
    ("after a choice", b"abc\nd"),
    ("in a's line", b"abc\na\nxy"),
    ("at b's character", b"abc\nb\n"),
    ("after c's character", b"abc\nc\nz"),
    ("in e's first line", b"abc\ne\n1"),
    ("in e's second line", b"abc\ne\n1\n"),
    ("in f's line", b"abc\nf\nxyz"),
    # Lines and results past 256 characters, then what shows them.
    *[(f"a line of {n} then {s[:1].decode()!r}", LONG_LINE[:n] + b"\n" + s + b"d\ng\nq\n")
      for n in (257, 300) for s in (b"", b"c\nz\n", b"b\nz\n")],
    ("a line of 1000", bytes(1000 * [0x41]) + b"\nd\nq\n"),
    ("a line of 300 with NULs", LONG_LINE[:128] + b"\0" * 50 + LONG_LINE[:200] + b"\nd\nq\n"),
    ("c on 256", FULL + b"\nc\nz\nd\ng\nq\n"),
    ("b on 256", FULL + b"\nb\nz\nd\ng\nq\n"),
    ("f past 256", FULL[:200] + b"\nf\n" + FULL[:100] + b"\nd\ng\nq\n"),
    ("a past 256", b"x\na\n" + LONG_LINE + b"\nd\nq\n"),
    ("c on 256, then the end", FULL + b"\nc\nz\nd\n"),
    # The state after h, and each choice that follows it.
    *[(f"h then {s[:1].decode()!r}", b"bonjour\nh\n" + s + b"d\ng\nq\n") for s in NEXT_ONES],
    ("h then q", b"bonjour\nh\nq\n"),
    ("h then the end", b"bonjour\nh\n"),
    ("h at once, the end", b"bonjour\nh"),
    ("h on an empty string", b"\nh\nd\nq\n"),
    ("h twice then c", b"abc\nh\nh\nc\nz\nd\nq\n"),
    ("h then past 256", b"abc\nh\n" + b"f\n" + LONG_LINE + b"\nd\ng\nq\n"),
    ("h then e past", b"abc\nh\ne\n5\n2\nd\nq\n"),
    # e with a start past the text, and numbers past int.
    ("e past the text", b"abc\ne\n5\n2\nd\nq\n"),
    ("e past an empty text", b"\ne\n1\n1\nq\n"),
    ("e at 65535", b"abc\ne\n-1\n1\ng\nq\n"),
    ("start past int", b"abc\ne\n9999999999\n1\ng\nq\n"),
    ("count past int", b"abc\ne\n0\n-9999999999\ng\nq\n"),
    ("start just past int", b"abc\ne\n2147483648\n2\nq\n"),
    ("count past int, then the end", b"abc\ne\n1\n99999999999999999999"),
]


def transcribed():
    """Each golden transcript whole, and cut just before and just after each
    of its line feeds: the end of input in every state, at a third of the
    cost of a cut at every byte."""
    for name in sources.transcripts():
        input_ = sources.transcript(name)[0]
        cuts = {len(input_)} | {k for i, o in enumerate(input_) if o == 10 for k in (i, i + 1)}
        yield name, [input_[:k] for k in sorted(cuts)]


def run_all(console, inputs):
    """launch.run_all, but a run not started because one of this
    family hung already (under the kit) is None rather than the end of
    all of them."""
    def one(e):
        try:
            return launch.run(console, e, error=launch.FILE)
        except launch.AlreadyHung:
            return None
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
        yield from pool.map(one, inputs)


def shortest(console, input_, rule):
    """The shortest input found that still breaks rule: lines, then each
    line's bytes, then any byte taken out, within SECONDS and RUNS.
    (input, whether it is 1-minimal, runs)."""
    start = time.monotonic()
    limit, seen, runs = start + min(SECONDS, REST[0] if REST else SECONDS), {}, [0]

    def first(candidates):
        fresh = [c for c in dict.fromkeys(candidates) if c not in seen]
        fresh = fresh[:max(0, RUNS - runs[0])] if time.monotonic() < limit else []
        for c, end in zip(fresh, run_all(console, fresh)):
            seen[c] = end is not None and end.status is not None and rule in levels.held(c, end)
        runs[0] += len(fresh)
        return next((i for i, c in enumerate(candidates) if seen.get(c)), None)

    joined = b"".join
    lines = minimise.removes(minimise.lines_of(input_), lambda cands: first([joined(c) for c in cands]))
    for i in range(len(lines)):
        body, end = (lines[i][:-1], b"\n") if lines[i].endswith(b"\n") else (lines[i], b"")
        rest = minimise.removes(list(body), lambda cands, i=i, end=end:
                                first([joined(lines[:i] + [bytes(c) + end] + lines[i + 1:]) for c in cands]))
        lines[i] = bytes(rest) + end
    short = joined(lines)
    # Then a byte at a time, until none can be taken out: 1-minimal once
    # every such candidate was run.
    while True:
        only = list(dict.fromkeys(short[:j] + short[j + 1:] for j in range(len(short))))
        i = first(only)
        if i is None:
            proves = all(s in seen for s in only)
            break
        short = only[i]
    if REST:
        REST[0] = max(0.0, REST[0] - (time.monotonic() - start))
    return short, proves, runs[0]


def fail_on(console, faults, how_many, what):
    """Fails the case on its first failing run: the rule, how it ended,
    the input as a command, and its own shortest input."""
    input_, end, breaks = faults[0]
    rule, why = next(iter(breaks.items()))
    shows = launch.program_of(console)
    lines = [f"{len(faults)} of {how_many} {what} break the description's rules",
             f"rule broken: {rule} ({why})"]
    lines += [f"  also: {r} ({w})" for r, w in list(breaks.items())[1:]]
    point = levels.open_point(input_)
    lines.append(f"  first open point: {point[0]}, at output byte {point[1]}" if point else "  no open point")
    errors = levels._errors(end.errors)
    start = levels.report_start(errors.decode(errors="replace"))
    lines.append(f"  ended: {report.status_said(end.status, end)}; stderr: "
                 + ("the sanitizer's report, which starts:" if start else report.visible(errors[:300]) or "nothing"))
    lines += [f"    {l}" for l in (start or "").splitlines()]
    lines.append(f"  the input as a command: {report.printf_command(input_, shows)}" if len(input_) <= 600
                 else f"  the input: {len(input_)} bytes")
    if end.status is None:
        lines.append("  (a hang is not minimised: each try would wait for it)")
    elif REST is not None and REST[0] <= 0:
        lines.append("  (not minimised: the time for minimising went to other cases; --minimise-seconds gives more)")
    else:
        short, proves, runs = shortest(console, input_, rule)
        lines.append(f"  shortest input that still breaks it ({len(short)} bytes, from {len(input_)}, {runs} runs"
                     f"{'' if proves else '; not proven 1-minimal: the time or the runs ran out'}):")
        lines.append(f"    {report.printf_command(short, shows)}")
    report.fail(lines)


def holds(console, inputs, what):
    faults, not_run = [], 0
    for e, end in zip(inputs, run_all(console, inputs)):
        if end is None:
            not_run += 1
            continue
        breaks = levels.held(e, end)
        if breaks:
            # The report shows the first fault's run: the others' are let go.
            faults.append((e, end if not faults else None, breaks))
    if faults:
        fail_on(console, faults, len(inputs), what)
    if not_run:
        raise launch.already_hung()


def test_made_dialogues(uchaine):
    """Dialogues made for each open point keep the description's rules."""
    holds(uchaine, [e for _, e in FACTS], "made dialogues")


@pytest.mark.parametrize("name, cuts", list(transcribed()), ids=[n for n, _ in transcribed()])
def test_transcript_cuts(uchaine, name, cuts):
    """A transcript, and its cuts around each line feed, keep the description's rules."""
    holds(uchaine, cuts, f"cuts of {name}")


@pytest.mark.parametrize("first", range(0, at_random.COUNT, at_random.BATCH),
                         ids=lambda g: f"streams {g} to {g + at_random.BATCH - 1}")
def test_random_streams(uchaine, first):
    """Random byte streams, past the description everywhere, keep its rules."""
    seeds = range(first, first + at_random.BATCH)
    holds(uchaine, [at_random.stream(g) for g in seeds], "random streams")


@pytest.mark.parametrize("end", [b"", b"q\n"], ids=["then the end", "then q"])
def test_long_lines_in_pieces(uchaine, end):
    """Lines of 254 to 300 characters in pieces through a pipe keep the description's rules."""
    pieces = test_lines_in_pieces.dialogue_pieces() + ([end] if end else [])
    input_ = b"".join(pieces)
    with launch.open_link("pipe") as link, tempfile.TemporaryFile() as fout:
        run = launch.run(uchaine, link.console_input, output=fout, error=launch.FILE,
                         during=lambda proc: launch.feed_in_pieces(proc, link, fout, [(0, p) for p in pieces],
                                                                   prompt=FIRST_PROMPT))
        run.output, run.written = launch.rereads(fout)
    breaks = levels.held(input_, run)
    if breaks:
        fail_on(uchaine, [(input_, run, breaks)], 1, "dialogues in pieces")


def test_made_dialogues_reach_their_open_points():
    """Each made dialogue meets an open point, and all of them are met: else a check here would prove nothing."""
    seen = {levels.open_point(e)[0] for _, e in FACTS if levels.open_point(e)}
    assert seen == {"end of input", "past capacity", "state after h", "substring past the end", "numbers past int"}
