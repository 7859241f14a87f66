"""The first level where the bytes are open: faulty submissions that the
description rules out (each the project's source with one fault, FAULTS)
fail --level description within their budget,
each told by the rule it breaks and its shortest input; the model run as
a console with none of the additions passes it; and each rule of
levels.held is seen to hold and to break on a table of runs."""

import concurrent.futures
import json
import re
import subprocess

import pytest

from uchaine_kit import launch
from uchaine_kit import model
from uchaine_kit import sources
from uchaine_kit import texts

from uchaine_kit import levels

KIT = sources.ROOT / "scripts" / "conformance.sh"
# Generous: a sound run in the sandbox takes well under a second, but
# several kit runs at once on a loaded machine are slow. Shortest inputs
# are looked for SOUGHT s in all: the first failing case's search has its
# 5 s, which is all the reports checked here need.
BUDGET, PER_RUN, SOUGHT = 240, 8, 8

# Each faulty submission: the project's source it changes, the text
# changed (found once) and what takes its place, made at test time in the
# test's own folder, so that the rest of it stays the project's.
FAULTS = {
    # After h the main string is a null pointer, which the next menu writes.
    "null_after_h.cpp": ("uchaine.cpp", "            remplace(chnouv());\n",
                         "            destch(chmain);\n            chmain = nullptr;\n"),
    # lirech never ends at the end of input.
    "lirech_loops.cpp": ("chaine.cpp", "            if (c == EOF || c == '\\n')\n", "            if (c == '\\n')\n"),
    # aq on a text of 256 characters writes past its block.
    "aq_past_the_block.cpp": ("chaine.cpp", "    const char fin[] = {c, '\\0'};\n    char *r = chnouv();\n"
                              "    r[ajoute(r, ajoute(r, 0, s), fin)] = '\\0';\n",
                              "    char *r = chnouv();\n"
                              "    const std::size_t n = std::strlen(s);\n    std::memcpy(r, s, n);\n"
                              "    r[n] = c;\n    r[n + 1] = '\\0';\n"),
}


def faulty(folder, name):
    """The faulty source NAME, written in DOSSIER."""
    source, text, replacement = FAULTS[name]
    project = (sources.ROOT / source).read_text()
    assert project.count(text) == 1, f"{name}: the text to change is not found once in {source}"
    path = folder / name
    path.write_text(project.replace(text, replacement))
    return str(path)


def faulty_console(folder):
    """null_after_h.cpp built with the project's chaine.cpp, as a student's
    console would be."""
    exe = folder / "null_after_h"
    subprocess.run(["g++", "-std=c++17", "-O2", "-I", str(sources.ROOT), '-DUCHAINE_VERSION="1.1.0"',
                    faulty(folder, "null_after_h.cpp"), str(sources.ROOT / "chaine.cpp"), "-o", str(exe)], check=True)
    return [str(exe)]


def faulty_module(name):
    return lambda folder: ["--module", faulty(folder, name)]


# name, what is graded (a console built here, or a module's sources),
# the rule the report must name, what else it must say.
SUBMISSIONS = [
    ("console whose main string is null after h", faulty_console, levels.SIGNAL,
     [r"ended: killed by SIGSEGV", r"shortest input that still breaks it \(2 bytes[^\n]*\n\s+printf '\\nh' \| "]),
    ("module whose lirech loops at the end of input", faulty_module("lirech_loops.cpp"), levels.HUNG,
     [r"ended: hung after \d+ s", r"the input as a command: printf '"]),
    ("module whose aq writes past its block", faulty_module("aq_past_the_block.cpp"), levels.SANITISER,
     [r"ERROR: AddressSanitizer: heap-buffer-overflow", r"WRITE of size 1",
      r"#0 .* in aq\(char const\*, char\) \S*/aq_past_the_block\.cpp:\d+:\d+"]),
]
MODEL = ["sh", str(sources.HOME / "tests" / "model_console.sh"), "description-only"]


def kit(folder, *args):
    report = folder / "report.json"
    r = subprocess.run(["bash", str(KIT), "--json", str(report), "--work", str(folder / "work"), "--level", "description",
                        "--timeout", str(BUDGET), "--case-timeout", str(PER_RUN), "--fuzz-seconds", "2",
                        "--minimise-seconds", str(SOUGHT), *args],
                       capture_output=True, text=True, errors="replace", cwd=folder)
    try:
        data = json.loads(report.read_text())
    except (OSError, ValueError):
        data = None
    return r.returncode, r.stdout + r.stderr, data


@pytest.fixture(scope="module")
def reports(tmp_path_factory):
    """Each submission's run of the kit, two at a time: {name: (status, report, JSON)}."""
    def one(name, what, folder):
        args = what(folder) if callable(what) else what
        return name, kit(folder, *args)
    # The folders made here, before the threads: pytest makes its own
    # temporary folder on the first call, and two at once make two.
    works = [(name, what, tmp_path_factory.mktemp(re.sub(r"\W+", "_", name)))
             for name, what in [(s[0], s[1]) for s in SUBMISSIONS] + [("description-only", MODEL)]]
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        return dict(pool.map(lambda t: one(*t), works))


@pytest.mark.parametrize("name, what, rule, says", SUBMISSIONS, ids=[s[0] for s in SUBMISSIONS])
@pytest.mark.needs_sandbox
def test_faulty_submission_fails_the_first_level(reports, name, what, rule, says):
    """Each faulty submission fails --level description within its budget, its properties' family naming the rule it breaks, how its run ended, and its shortest input."""
    status, text, data = reports[name]
    assert status == 1 and data, text[-3000:]
    assert data["levels"]["description"]["verdict"] == "FAILED", text[-3000:]
    assert data["seconds"] < BUDGET + 60, text[-3000:]
    properties = data["families"]["console_description_properties"]["cases"]
    missed = [c for c in properties if c["outcome"] == "failed"]
    assert missed and any(f"rule broken: {rule} (" in c["message"] for c in missed), text[-3000:]
    for pattern in says:
        assert re.search(pattern, text), f"{pattern!r} not in the report:\n{text[-4000:]}"


@pytest.mark.needs_sandbox
def test_model_without_additions_passes(reports):
    """The model with none of the additions, a console that follows the description, passes the first level, its properties included."""
    status, text, data = reports["description-only"]
    assert status == 0, text[-3000:]
    properties = data["families"]["console_description_properties"]["cases"]
    assert properties and all(c["outcome"] == "passed" for c in properties)


def play(input_, **differences):
    """What the model writes for input_ with the differences of
    model.dialogue given."""
    output, rest = bytearray(), iter(input_)
    model.dialogue(lambda: next(rest, None), output.extend, **differences)
    return bytes(output)


def end(output, status=0, errors=b"", duration=0.1):
    return launch.End(status, output, errors, 0.0, duration, 0)


ALONE = dict(capacity=model.CAPACITY, released_shown=True, beyond=lambda main, result: main)
D = b"abc\nd\nq\n"
H = b"bonjour\nh\nd\nq\n"
LONG_LINE = b"x\na\n" + b"y" * 300 + b"\nd\nq\n"
MENU = texts.MENU_HEADING + b"abc" + texts.MENU_CHOICES
# rule, input, a run of it, whether the run breaks the rule.
TABLE = [
    (levels.HUNG, D, end(play(D)), False),
    (levels.HUNG, D, end(play(D)[:40], None, duration=8), True),
    (levels.SIGNAL, H, end(play(H, **ALONE)), False),
    (levels.SIGNAL, H, end(play(H)[:406], -11), True),
    (levels.SANITISER, D, end(play(D), 0, b"\n"), False),
    (levels.SANITISER, D, end(play(D), 1, b"==7==ERROR: AddressSanitizer: heap-use-after-free on address"), True),
    (levels.SANITISER, D, end(play(D), 1, [b"uchaine.cpp:9:3: runtime error: signed integer overflow\n"]), True),
    (levels.EXACT, H, end(play(H, **ALONE)), False),
    (levels.EXACT, D, end(play(D).replace(texts.BODY_LABEL + b"bc", texts.BODY_LABEL + b"cb")), True),
    (levels.EXACT, D, end(play(D)[:-1]), True),
    (levels.EXACT, H, end(play(H).replace(b"bonjour", b"BONJOUR", 2)), True),
    (levels.QUITS, LONG_LINE, end(play(LONG_LINE, **ALONE)), False),
    (levels.QUITS, LONG_LINE, end(play(LONG_LINE), 1), True),
    (levels.QUITS, LONG_LINE, end(play(LONG_LINE) + b"\nau revoir\n"), True),
    (levels.END, b"abc", end(play(b"abc")), False),
    (levels.END, b"abc", end(play(b"abc") + MENU * 3), False),
    (levels.END, b"abc", end(play(b"abc") + MENU * 100), True),
    # With nothing to read, a line feed more at the end is open; a menu for ever is not.
    (levels.END, b"", end(play(b"") + b"\n"), False),
    (levels.END, b"", end(play(b"") + MENU * 100), True),
    (levels.BOUND, LONG_LINE, end(play(LONG_LINE)), False),
    (levels.BOUND, LONG_LINE, end(play(LONG_LINE, capacity=None)), True),
    (levels.BOUND, LONG_LINE, end(play(LONG_LINE).replace(texts.LENGTH_LABEL + b"256 ", texts.LENGTH_LABEL + b"300 ")), True),
    (levels.AFTER_H, H, end(play(H, **ALONE)), False),
    (levels.AFTER_H, b"abc\nh\ng\nq\n", end(play(b"abc\nh\ng\nq\n", **ALONE)), False),
    (levels.AFTER_H, H, end(play(H).replace(texts.INFO_HEADING + texts.TRUE_WORD, b"")), True),
    (levels.AFTER_H, b"abc\nh\nc\nz\nq\n", end(play(b"abc\nh\nc\nz\nq\n").replace(texts.TAIL_CHAR_PROMPT, b"")), True),
    (levels.AFTER_H, H, end(play(b"bonjour\nh\n")[:406] + b"\nau revoir\n"), True),
]


@pytest.mark.parametrize("rule, input_, run, breaks", TABLE,
                         ids=[f"{t[0]} {'breaks' if t[3] else 'holds'} {k}" for k, t in enumerate(TABLE)])
def test_each_rule_holds_and_breaks(rule, input_, run, breaks):
    assert (rule in levels.held(input_, run)) == breaks, levels.held(input_, run)


def test_open_points_of_a_dialogue():
    """walk lists a dialogue's open points in order, each where the model's output stands then."""
    input_ = b"abc\ne\n9\n1\nh\nf\n" + b"z" * 257 + b"\n"
    p = levels.walk(input_)
    assert [n for n, _ in p.open_points] == ["substring past the end", "state after h", "past capacity", "end of input"]
    assert p.output == model.console(input_) and p.end == "end of input"
    assert all(p.output[:k].endswith(end_) for (_, k), end_ in
               zip(p.open_points, [texts.SUBSTRING_LABEL, texts.MENU_CHOICES, texts.CONCATENATION_PROMPT, texts.MENU_CHOICES]))
    assert levels.open_point(input_) == p.open_points[0] and levels.open_point(b"abc\nq\n") is None
