"""What the kit puts a difference down to, and the shortest input it shows
(kit/uchaine_kit/causes.py): each addition's repair takes exactly that addition
out of a dialogue; the cause named against the model console with one
difference or two is the one that difference is; the shortest inputs are
1-minimal by the byte, simplified toward "a" and 0, and the same from one
run to the next; and what a case saw comes without pytest's and Python's
machinery, from real pytest output."""

import json
import os
import random
import subprocess
import time

import pytest

from uchaine_kit import launch
from uchaine_kit import sources

from uchaine_kit import causes
from uchaine_kit import conformance
from uchaine_kit import levels
from uchaine_kit import minimise

CONSOLE = ["sh", str(sources.HOME / "tests" / "model_console.sh")]
# Generous: the model console is a Python program, and a loaded machine
# must not cut a search short, which would leave it unproven.
LIMIT = 600

FULL = b"x" * 256 + b"\n"

# input, the addition repaired, what the input becomes.
REPAIRS = [
    (b"u\ne\n\n-9999999999", "numbers past int", b"u\ne\n\n-2147483648"),
    (b"u\ne\n+99999999999x\n0\nq\n", "numbers past int", b"u\ne\n2147483647x\n0\nq\n"),
    (b"u\ne\n\n-99\x0099999999\nq\n", "numbers past int", b"u\ne\n\n-2147483648\nq\n"),
    (b"u\ne\n\n-9999999999", "end of input", b"u\ne\n\n-9999999999\nq\n"),
    (b"abc\nb", "end of input", b"abc\nb\n\n\nq\n"),
    (b"abc\na", "end of input", b"abc\na\n\nq\n"),
    (b"", "end of input", b"\nq\n"),
    # A c whose character would go on a full main string: the unfinished
    # choice goes rather than meet past capacity.
    (FULL + b"c\n", "end of input", FULL + b"q\n"),
    (b"x" * 300 + b"\nq\n", "past capacity", FULL + b"q\n"),
    (b"a\0" * 300 + b"\nq\n", "past capacity", b"a\0" * 256 + b"\nq\n"),
    (b"x" * 200 + b"\nf\n" + b"y" * 100 + b"\nq\n", "past capacity", b"x" * 200 + b"\nf\n" + b"y" * 56 + b"\nq\n"),
    # On an empty main string, f's line past 256 characters is, though its result is not.
    (b"\nf\n" + b"y" * 300, "past capacity", b"\nf\n" + b"y" * 256),
    (FULL + b"c\ny\nb\nz\nd\nq\n", "past capacity", FULL + b"d\nq\n"),
    (FULL + b"c\n\0\nq\n", "past capacity", FULL + b"c\n\0\nq\n"),  # a NUL adds nothing
    (b"ab\nh\nd\nq\n", "state after h", b"ab\nd\nq\n"),
    (b"abc\ne\n-1\n1\nq\n", "substring past the end", b"abc\ne\n3\n1\nq\n"),
    (b"abc\ne\n4\n0\nq\n", "substring past the end", b"abc\ne\n3\n0\nq\n"),
    # Two repairs, the first line's made after the second's.
    (b"abc\ne\n9\n99999999999\nq\n", ("substring past the end", "numbers past int"), b"abc\ne\n3\n2147483647\nq\n"),
]


@pytest.mark.parametrize("input_, addition, expected", REPAIRS, ids=[f"{a}: {e[:20]!r}" for e, a, _ in REPAIRS])
def test_repair(input_, addition, expected):
    """Each addition's repair, where the dialogue meets it: the input it gives, which no longer meets that addition."""
    additions = {addition} if isinstance(addition, str) else set(addition)
    assert (additions <= set(causes.walk(input_)[1])) == (input_ != expected)
    repaired = causes.repair(input_, additions)
    assert repaired == expected
    assert not additions & set(causes.walk(repaired)[1])


def test_walk_meets_what_the_levels_say():
    """On random dialogues, the first addition the walk meets is levels.first_addition's, each repair takes its addition out, and all of them together leave a dialogue that needs none."""
    random_ = random.Random(30)
    letters = b"abcdefghq\n\n0-9x\0"
    for _ in range(4000):
        input_ = bytes(random_.choice(letters) for _ in range(random_.randint(0, 40)))
        if random_.random() < 0.3:
            input_ = b"y" * random_.randint(250, 258) + b"\n" + input_
        if random_.random() < 0.3:
            input_ = input_.replace(b"9", b"99999999999")
        met = causes.walk(input_)[1]
        assert (met[:1] or [None])[0] == levels.first_addition(input_), input_
        for name in met:
            assert name not in causes.walk(causes.repair(input_, {name}))[1], (name, input_)
        assert levels.first_addition(causes.repair_all(input_)[0]) is None, input_


# differences of the model console, input, verdict, addition named, the
# input repaired (None: not checked).
CAUSES = [
    # The issue's own: named "end of input" by the first addition met.
    ("numbers-wrapped", b"u\ne\n\n-9999999999", "addition", "numbers past int", b"u\ne\n\n-2147483648"),
    ("lost-at-end", b"x" * 300, "addition", "end of input", b"x" * 300 + b"\nq\n"),
    ("no-truncation", b"x" * 300 + b"\nq\n", "addition", "past capacity", FULL + b"q\n"),
    ("description-only", b"abc\nh\nd\nq\n", "addition", "state after h", b"abc\nd\nq\n"),
    ("description-only", b"abc\ne\n5\n1\nq\n", "addition", "substring past the end", b"abc\ne\n3\n1\nq\n"),
    ("reversed-inverse-body", b"abc\nd\n", "description", None, b"abc\nd\nq\n"),
    ("reversed-inverse-body", b"abc\nd\nq\n", "description", None, None),
    # Each difference needs the other's repair as well: neither alone is proven.
    ("numbers-wrapped,lost-at-end", b"u\ne\n\n-9999999999", "not proven", "end of input", None),
]


@pytest.mark.parametrize("difference, input_, verdict, addition, repaired", CAUSES,
                         ids=[f"{c[0]}: {c[1][:20]!r}" for c in CAUSES])
def test_cause(difference, input_, verdict, addition, repaired):
    """The cause named for a difference: the addition whose repair alone makes the console agree with the model, the first level when every repair leaves a difference that needs no addition, else not proven with the first addition met."""
    console = CONSOLE + [difference]
    assert minimise.gap(launch.run(console, input_, error=launch.FILE), input_), "no difference to put down"
    c = causes.cause(console, input_)
    assert (c["verdict"], c["addition"]) == (verdict, addition)
    assert c["repaired"] == repaired
    line = causes.cause_line(c, lambda e: f"<{e!r}>")
    assert line.startswith({"addition": f'its cause: the addition "{addition}"; with ',
                            "description": "its cause: the description's level",
                            "not proven": "its cause: not proven"}[verdict]), line
    if repaired is not None:
        assert line.endswith(f"<{repaired!r}>")


def _one_byte_less(input_):
    return list(dict.fromkeys(input_[:i] + input_[i + 1:] for i in range(len(input_))))


# difference, input, the case's level, the shortest input expected, its
# 1-minimal.
SHORT_ONES = [
    # A line past 256 random bytes that ends without q, in a case of past
    # capacity: 257 bytes is the shortest of its level, 256 the shortest
    # of all, and the bytes are a's.
    ("lost-at-end", bytes(random.Random(7).choices([b for b in range(1, 256) if b != 10], k=300)),
     ("addition", "past capacity"), b"a" * 257, "within its level"),
    ("numbers-wrapped", b"zz\ne\n\n-9999999999", ("addition", "end of input"), b"a\ne\n\n-2147483649", True),
    ("numbers-wrapped", b"u\ne\n-1\n\ne\n\n-9999999999\n", ("addition", "substring past the end"),
     b"a\ne\n-1\n\ne\n\n-2147483649", "within its level"),
    ("reversed-inverse-body", b"bonjour\nd\nf\n!!\nd\nq\n", ("description", None), b"a\nf\n!a\nd\nq",
     "within its level"),
]


@pytest.mark.parametrize("difference, input_, level, expected, minimal", SHORT_ONES,
                         ids=[f"{c[0]}: {c[2][1] or c[2][0]}" for c in SHORT_ONES])
def test_shortest_input(difference, input_, level, expected, minimal):
    """The shortest input: 1-minimal by the byte, line feeds included, among its level's inputs and, when it says so, among all; numbers brought toward 0 and other bytes toward "a"; the same twice."""
    console = CONSOLE + [difference]
    keep = conformance.level_keep(level, input_)
    first = causes.shortest(console, input_, time.monotonic() + LIMIT, keep)
    short, proves, _ = first
    assert (short, proves) == (expected, minimal)
    assert causes.shortest(console, input_, time.monotonic() + LIMIT, keep)[:2] == first[:2], "not deterministic"
    assert minimise.gap(launch.run(console, short, error=launch.FILE), short)
    shortest = _one_byte_less(short)
    ends = launch.run_all(console, shortest)
    different = [e for e, f in zip(shortest, ends) if minimise.gap(f, e)]
    assert not [e for e in different if keep is None or keep(e)], "a shorter input of its level differs"
    assert bool(different) == (minimal == "within its level")


# Real pytest output, as the kit's plugin records it: what each case says,
# without how pytest and Python got there.
SAMPLE = '''
import subprocess
import warnings

import pytest

pytestmark = pytest.mark.description


def lit():
    raise OSError(5, "erreur de lecture")


def test_assert_with_its_message():
    warnings.warn("an old way", DeprecationWarning)
    assert [1, 2] == [1, 3], "the main string after b"


def test_assert_without_message():
    erreurs = b"Traceback (most recent call last):\\n  File \\"c.py\\", line 1\\nOSError: [Errno 5]\\n"
    assert erreurs == b"erreur de lecture sur l'entree standard\\n"


def test_exception():
    lit()


def test_traceback_in_a_message():
    r = subprocess.run(["python3", "-c", "import sys; sys.exit(int('x'))"], capture_output=True, text=True)
    pytest.fail("the helper failed:\\n" + r.stderr, pytrace=False)
'''
# What each case must show: the whole of it, or (an assert's explanation,
# which pytest words its own way from one version to the next) its start
# and what it must hold.
SEEN = {
    "test_assert_with_its_message": "the main string after b",
    "test_assert_without_message": ("assert b'Traceback (", "At index 0 diff: b'T' != b'e'"),
    "test_exception": "OSError: [Errno 5] erreur de lecture",
    "test_traceback_in_a_message": "the helper failed:\nValueError: invalid literal for int() with base 10: 'x'",
}


without_traces = causes.machinery_in


def test_what_a_case_saw(tmp_path):
    """What the plugin records of each failing case, from the case itself, and without_machinery on pytest's whole log (a driver that broke, which no case tells): the case's message or the exception's last line is kept, and no traceback, location or warning."""
    (tmp_path / "test_echantillon.py").write_text(SAMPLE)
    results = tmp_path / "cases.json"
    env = dict(os.environ, PYTHONPATH=str(sources.HOME),
               PYTHONDONTWRITEBYTECODE="1")
    r = subprocess.run([conformance.PYTEST, "-c", str(sources.HOME / "pytest.ini"), f"--rootdir={tmp_path}",
                        str(tmp_path / "test_echantillon.py"), "-p", "uchaine_kit.plugin", f"--kit-results={results}",
                        "-W", "default"], cwd=tmp_path, env=env, capture_output=True, text=True)
    assert r.returncode == 1, r.stdout + r.stderr
    case = {c["name"]: c["message"] for c in json.loads(results.read_text())["cases"]}
    assert set(case) == set(SEEN)
    for name, seen in case.items():
        if isinstance(SEEN[name], str):
            assert seen == SEEN[name], f"{name}:\n{seen}"
        else:
            # The console's own traceback, quoted, is the console's.
            assert seen.startswith(SEEN[name][0]) and SEEN[name][1] in seen, f"{name}:\n{seen}"
        assert not without_traces(seen.splitlines())
    log = r.stdout + r.stderr
    assert without_traces(log.splitlines()) and "Warning" in log and "Traceback" in log
    seen = causes.without_machinery(log)
    assert not without_traces(seen.splitlines()), seen
    assert "the main string after b" in seen and "OSError: [Errno 5] erreur de lecture" in seen


# A driver's failing runs, as report.describe tells them: the kit reads
# their facts back from the plugin's record, as they were, bounded.
RUNS = '''
import pytest

from uchaine_kit import launch
from uchaine_kit import report

pytestmark = pytest.mark.description
INPUT = b"abc\\nd\\n"


def test_run_that_hung():
    report.fail(report.describe("the run:", None, INPUT, launch.End(None, b"Texte : ", [], 0.0, 2.0, 3), b"Texte : abc\\n"))


def test_run_killed_writing_without_end():
    end = launch.End(-11, b"Texte : " + b"x" * (1 << 20), b"a" * 1000, 0.0, 0.1, 0, 1 << 21)
    report.fail(report.describe("the run:", ["sh", "c"], INPUT, end, b"Texte : abc\\n", before=["first of 2"]))


def test_assert():
    assert 1 == 2, "no run told"
'''


def test_runs_recorded(tmp_path):
    """A failing run's facts reach the kit through the plugin as the driver's report gave them: the same lines come of them, how it ended (a hang, a signal), its input, each output line bounded; a failure that tells no run records none."""
    (tmp_path / "test_runs.py").write_text(RUNS)
    results = tmp_path / "cases.json"
    r = subprocess.run([conformance.PYTEST, "-c", str(sources.HOME / "pytest.ini"), f"--rootdir={tmp_path}",
                        str(tmp_path / "test_runs.py"), "-p", "uchaine_kit.plugin", f"--kit-results={results}"],
                       cwd=tmp_path, env=dict(os.environ, PYTHONPATH=str(sources.HOME), PYTHONDONTWRITEBYTECODE="1"),
                       capture_output=True, text=True)
    assert r.returncode == 1, r.stdout + r.stderr
    case = {c["name"]: c for c in json.loads(results.read_text())["cases"]}
    from uchaine_kit import report
    hung, kills = conformance.runs_of(case["test_run_that_hung"]), conformance.runs_of(case["test_run_killed_writing_without_end"])
    assert [e for e, _ in hung + kills] == [b"abc\nd\n"] * 2
    assert conformance.hung_run(case["test_run_that_hung"]) == hung[0] and hung[0][1]["actual"] == "hung after 2 s having written 8 bytes"
    assert conformance.hung_run(case["test_run_killed_writing_without_end"]) is None
    assert kills[0][1]["actual"] == "killed by SIGSEGV" and "bytes written" in kills[0][1]
    assert max(map(len, kills[0][1]["actual output"])) < report.LINE_CHARACTERS + 100
    # The lines the kit makes of them are those the driver printed.
    for (input_, seen), console in [(hung[0], None), (kills[0], ["sh", "c"])]:
        assert "\n".join(["the run:", *report.lines(seen, console, input_)]) in r.stdout
    assert case["test_run_that_hung"]["message"].startswith("the run:\n")
    assert case["test_assert"]["message"] == "no run told" and not conformance.runs_of(case["test_assert"])
