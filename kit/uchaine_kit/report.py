"""How a failing case is told, one way for every driver and for the
conformance kit: the input up to the first difference, the expected and
the actual output around it (numbered lines, the bytes that do not print
made visible), the status and standard error expected and seen, and the
input as a command to paste; for a generated input, the shortest one that
still shows a difference (minimise.py), looked for a few seconds.

    report.fail(report.describe(title, console, input_, end, expected))

A driver fails its case with fail(lines): pytest prints the lines as
they are, with no traceback before them. The lines describe gives carry
the facts of the run they tell (Report.runs: its input, the expected and
actual output around the first difference, how it ended, its standard
error, the shortest input found), and fail hands them on with the
failure (Failure), which the kit's plugin writes into its cases as they are:
the kit reports from them, rather than run the console again or read
pytest's text.
"""

import shlex
import signal
import time

import pytest

from . import launch
from . import minimise
from . import model
from . import settings

ESCAPED = {ord("\\"): "\\\\", ord("\r"): "\\r", 0: "\\0", ord("\t"): "\\t"}
# How long a driver looks for the shortest input of its first failing
# input: settings.current().search_seconds (none under the kit, which
# looks for its own within its budget).
# The inputs a case keeps of those that showed a difference (the
# difference fixture of conftest.py), for the kit to minimise.
DIFFERENCES = pytest.StashKey()
# What a run's record keeps, however much the console wrote: the lines of
# input shown before the first difference, and each line shown, cut past
# these (the kit's report shows no more).
INPUT_LINES, LINE_CHARACTERS = 15, 4096


def visible(bytes_: bytes) -> str:
    return "".join(ESCAPED.get(o) or (chr(o) if 32 <= o < 127 else f"\\x{o:02x}") for o in bytes_)


def as_lines(bytes_: bytes):
    """The lines of bytes_, shown; a last line feed ends the last line."""
    if not bytes_:
        return []
    lines = bytes_.split(b"\n")
    if len(lines) > 1 and lines[-1] == b"":
        lines.pop()
    return [visible(l) for l in lines]


def printf_command(input_: bytes, console) -> str:
    """A shell line that gives the console input_: printf's escapes in
    octal, which dash's printf understands as bash's does (not \\xHH)."""
    format_ = "".join("\\n" if o == 10 else "\\\\" if o == 92 else "%%" if o == 37 else
                      chr(o) if 32 <= o < 127 and o != 39 else f"\\{o:03o}" for o in input_)
    return f"printf '{format_}' | {shlex.join(console)}"


def around(bytes_, i, before=2, after=1):
    """The lines around byte i, numbered from 1."""
    start = bytes_.count(b"\n", 0, i)
    lines = as_lines(bytes_)
    return [(n + 1, lines[n]) for n in range(max(0, start - before), min(len(lines), start + after + 1))]


def first_difference(got, expected):
    """The index of the first byte where two outputs differ, or None."""
    i = next((k for k, (a, b) in enumerate(zip(got, expected)) if a != b), None)
    if i is None and len(got) != len(expected):
        i = min(len(got), len(expected))
    return i


def _cut(bytes_, n=300):
    """At most about n bytes of bytes_ shown: past that, its head and its
    tail, where what ended the program says so (a sandbox's limit, a
    sanitizer), however long what it wrote before."""
    if len(bytes_) <= n:
        return f"'{visible(bytes_)}'"
    return f"'{visible(bytes_[:n - 120])}' ... {len(bytes_)} bytes in all, ending '{visible(bytes_[-120:])}'"


def _errors(errors):
    """Standard error as the report shows it: its bytes, or its records."""
    if isinstance(errors, list):
        return "nothing" if not errors else " + ".join(_cut(e) for e in errors)
    return "nothing" if not errors else _cut(errors)


def status_said(status, end=None):
    """A status by what it is: "status N", "killed by SIGSEGV", or, for a
    run that hung (status None), how long it was waited for and whether it
    wrote anything."""
    if status is None:
        if end is None:
            return "hung"
        writes = len(end.output) if end.output is not None else None
        what = "with no output" if writes == 0 else f"having written {writes} bytes" if writes else ""
        return f"hung after {end.duration:.0f} s {what}".rstrip()
    if status < 0:
        try:
            return f"killed by {signal.Signals(-status).name}"
        except ValueError:
            return f"killed by signal {-status}"
    return f"status {status}"


def _bounded_line(line):
    if len(line) <= LINE_CHARACTERS:
        return line
    return f"{line[:LINE_CHARACTERS]}... ({len(line)} characters in all)"


def finding(input_, end, expected, status=0, errors=b""):
    """What the report shows of a run (launch.End) on input_ (bytes, or
    None when its input was no dialogue), which had to end with status,
    errors on standard error (bytes, or records) and write expected (None:
    not checked): plain data, bounded, as the kit's record of the run
    keeps it."""
    got = end.output if end.output is not None else b""
    i = first_difference(got, expected) if expected is not None else None
    shown = None
    if input_ is not None:
        cut = len(input_)
        if i is not None:
            _, _, lines_read = model.unroll(input_)
            following = [start for written, start in lines_read if written > i]
            cut = following[0] if following else len(input_)
        shown = as_lines(input_[:cut])
    seen = {
        "input up to the first difference": [_bounded_line(l) for l in shown[-INPUT_LINES:]]
        if shown is not None else None,
        "input lines before": max(0, len(shown) - INPUT_LINES) if shown is not None else 0,
        "first difference at output byte": i,
        "expected output": [_bounded_line(f"{n}: {l}") for n, l in around(expected, i)] if i is not None else [],
        "actual output": [_bounded_line(f"{n}: {l}") for n, l in around(got, i)] if i is not None else [],
        "expected status": status, "actual status": end.status,
        "expected": status_said(status), "actual": status_said(end.status, end),
        "expected stderr": _errors(errors), "actual stderr": _errors(end.errors),
        "hung": end.status is None,
    }
    if getattr(end, "written", None) is not None and end.written > len(got):
        seen["bytes written"] = f"{end.written} in all, of which the first {len(got) - launch.TAIL} and the last " \
            f"{launch.TAIL} are kept"
    return seen


def examine(console, input_):
    """A plain run of the console on input_ against the model: what the
    report shows of it."""
    return finding(input_, launch.run(console, input_, error=launch.FILE), model.console(input_))


def lines(ex, console=None, input_=None, says="the input"):
    """The report's lines for one finding; the input as a command to paste
    when it is short enough to read."""
    output = []
    shown = ex["input up to the first difference"]
    if shown is not None:
        output.append(f"  {says} up to the first difference:")
        if not shown:
            output.append("    (none: the difference comes before the first read)")
        before = ex.get("input lines before", 0) + max(0, len(shown) - INPUT_LINES)
        if before:
            output.append(f"    ({before} lines before these)")
        output += [f"    | {l}" for l in shown[-INPUT_LINES:]]
    if ex["first difference at output byte"] is not None:
        output.append(f"  output differs from byte {ex['first difference at output byte']}; expected:")
        output += [f"    | {l}" for l in ex["expected output"]]
        output.append("  actual:")
        output += [f"    | {l}" for l in ex["actual output"]]
    output.append(f"  ended: expected {ex.get('expected', ex['expected status'])}, actual {ex.get('actual', ex['actual status'])}; "
                  f"stderr: expected {ex['expected stderr']}, actual {ex['actual stderr']}")
    if input_ is not None and console is not None and len(input_) <= 400:
        output.append(f"  the input as a command: {printf_command(input_, console)}")
    return output


class Report(list):
    """The report's lines of a failing run, with runs, the facts they tell:
    for each run shown, what finding shows of it, with its title, its input
    (hex, or None when it was no dialogue) and, once found, the shortest
    input that still shows its difference."""

    def __init__(self, lines, runs):
        super().__init__(lines)
        self.runs = runs


def _run(title, input_, seen):
    return {"title": title, "input": input_.hex() if input_ is not None else None, **seen}


def lines_of_the_shortest(console, input_, short, runs=None):
    """The lines that give the shortest input found (minimise.shortest's
    answer, short) and what the console does on it; its facts added to
    runs' first, when given."""
    shortest, proves, _ = short
    seen = examine(console, shortest)
    if runs:
        runs[0].update({"shortest input": shortest.hex(), "1-minimal": proves,
                        "shortest input's run": _run("the shortest input", shortest, seen)})
    output = lines(seen, says="the shortest input")
    n = shortest.count(b"\n") + (not shortest.endswith(b"\n") and bool(shortest))
    output.append(f"  shortest input that still shows it ({n} lines, {len(shortest)} bytes, from {len(input_)}"
                  f"{'' if proves else '; not proven 1-minimal: the time or the runs for minimising ran out'}):")
    output.append(f"    {printf_command(shortest, console)}")
    return output


def describe(title, console, input_, end, expected, status=0, errors=b"", generate=False, before=()):
    """The whole report of one failing run (a Report): the lines before,
    title, what the run did, and, for a generated input (generate), the
    shortest input that still shows a difference, looked for the
    settings' search_seconds at most."""
    seen = finding(input_, end, expected, status, errors)
    runs = [_run(title, input_, seen)]
    text = [*before, title, *lines(seen, console, input_)]
    seconds = settings.current().search_seconds
    if generate and console is not None and seconds > 0:
        short = minimise.shortest(console, input_, time.monotonic() + seconds)
        if short is None:
            text.append("  (a plain run on this input shows no difference: the difference needs the case's surroundings)")
        else:
            text += lines_of_the_shortest(console, input_, short, runs)
    return Report(text, runs)


def outputs(got, expected, what):
    """The lines that tell where two outputs first differ, around it."""
    i = first_difference(got, expected)
    return [f"{what}: {len(got)} bytes written, {len(expected)} expected; output differs from byte {i}; expected:",
            *(f"    | {n}: {l}" for n, l in around(expected, i)), "  actual:",
            *(f"    | {n}: {l}" for n, l in around(got, i))]


class Failure(pytest.fail.Exception):
    """A case failed with its report's lines (lines), and the facts of the
    runs they tell (runs; see Report), for the kit's plugin."""

    def __init__(self, lines, runs=()):
        super().__init__("\n".join(lines), pytrace=False)
        self.lines, self.runs = list(lines), list(runs)


def fail(text):
    """Fails the case with the report's lines, as they are (a Report's
    with the facts of its runs)."""
    raise Failure(text if isinstance(text, list) else [text], getattr(text, "runs", ()))


def same_output(got, expected, what="the output differs from the model's"):
    """Fails the case unless the two outputs are the same, saying where they
    first differ. Not an assert in a driver: on CI, pytest explains a
    difference between two outputs of hundreds of kilobytes by a diff of
    their reprs, which takes minutes."""
    if got != expected:
        fail(outputs(got, expected, what))
