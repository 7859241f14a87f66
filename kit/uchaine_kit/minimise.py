"""The shortest input that still shows a difference: pieces of the input's
lines taken out, then of each line's bytes, then one line dropped or
one byte taken out at a time until none can be: the result is 1-minimal
(no line can be dropped and no line shortened by a byte without the
difference going away). Candidates are tried a few batches at a time,
many runs at once, as launch.run_all runs them, and no further than
the first that still shows the difference. The conformance kit keeps
the candidates to a case's level (keep); a driver's own report does not.
"""

import os
import time

from . import launch
from . import model


def gap(end, input_):
    """Whether a run of the console on input_ differs from what the model
    says: its status, its output or its standard error."""
    return end.status != 0 or end.errors != b"" or end.output != model.console(input_)


class Tries:
    """The predicate, run in batches: whether each input still shows a
    difference; kept to the inputs keep(input) allows (see shortest),
    and bounded in runs and time."""

    def __init__(self, console, keep, limit, ceiling=6000):
        self.console, self.keep, self.ceiling, self.limit = console, keep, ceiling, limit
        self.seen, self.runs = {}, 0
        self.bundle = 2 * len(os.sched_getaffinity(0))

    def batch(self, inputs, always=False):
        fresh = [e for e in dict.fromkeys(inputs) if e not in self.seen]
        to_run = []
        for e in fresh:
            if self.keep is not None and not self.keep(e):
                self.seen[e] = False
            else:
                to_run.append(e)
        to_run = to_run[:max(0, self.ceiling - self.runs)] if always or not self.exhausted else []
        for e, end in zip(to_run, launch.run_all(self.console, to_run) if to_run else []):
            self.seen[e] = gap(end, e)
        self.runs += len(to_run)
        return [self.seen.get(e, False) for e in inputs]

    def first(self, inputs):
        """The index of the first of inputs that still shows the
        difference, or None."""
        for start in range(0, len(inputs), self.bundle):
            seen = self.batch(inputs[start:start + self.bundle])
            if any(seen):
                return start + seen.index(True)
        return None

    @property
    def exhausted(self):
        return self.runs >= self.ceiling or time.monotonic() > self.limit


def lines_of(input_):
    pieces = input_.split(b"\n")
    lines = [m + b"\n" for m in pieces[:-1]]
    return lines + ([pieces[-1]] if pieces[-1] else [])


def removes(elements, first):
    """elements with pieces taken out while the difference stays: pieces of
    half its length first, then of a quarter, down to one element, each
    size from the start to the end. first(candidate lists) -> the index
    of the first that shows the difference, or None. Unlike ddmin, it
    never tries a piece alone, and a size tried once is not tried again:
    near a length the difference needs (a line past the capacity), ddmin
    makes thousands of runs where this makes hundreds."""
    size = len(elements) // 2
    while size >= 1:
        start = 0
        while start < len(elements):
            places = range(start, len(elements), size)
            i = first([elements[:p] + elements[p + size:] for p in places])
            if i is None:
                break
            start = places[i]
            elements = elements[:start] + elements[start + size:]
        size //= 2
    return elements


def shortest(console, input_, limit, keep=None):
    """(shortest input, whether it is proven 1-minimal, runs), or None when
    input_ itself shows no difference on a plain run. keep(candidate),
    when given, tells the candidates that may be tried, so that the search
    does not slip to another difference (the kit keeps a case to its
    level). limit: the time.monotonic() past which no more runs are
    made."""
    tries = Tries(console, keep, limit)
    if not tries.batch([input_], always=True)[0]:
        return None
    joined = lambda lines: b"".join(lines)  # noqa: E731
    lines = removes(lines_of(input_), lambda cands: tries.first([joined(c) for c in cands]))
    for i in range(len(lines)):
        body, end = (lines[i][:-1], b"\n") if lines[i].endswith(b"\n") else (lines[i], b"")

        def variant(bytes_, i=i, end=end):
            return joined(lines[:i] + [bytes(bytes_) + end] + lines[i + 1:])

        rest = removes(list(body), lambda cands: tries.first([variant(c) for c in cands]))
        if tries.batch([variant(rest)])[0]:
            lines[i] = bytes(rest) + end
    while not tries.exhausted:
        candidates = [lines[:i] + lines[i + 1:] for i in range(len(lines))]
        for i, line in enumerate(lines):
            body = line[:-1] if line.endswith(b"\n") else line
            for j in range(len(body)):
                candidates.append(lines[:i] + [line[:j] + line[j + 1:]] + lines[i + 1:])
        i = tries.first([joined(c) for c in candidates])
        if i is None:
            return joined(lines), not tries.exhausted, tries.runs
        lines = [l for l in candidates[i] if l]
    return joined(lines), False, tries.runs
