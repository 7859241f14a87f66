"""The conformance kit (scripts/conformance.sh) against the project's own
console and module, which must pass both levels, against modules as
students write them (kit/tests/student_module/: C, C++ with char *
operands, extern "C"), which must pass the description's, against
modules that do not build: the compiler's first error, the missing
functions by name, those of other types with both types; and against a
module that writes its own unit tests' report
(kit/tests/hostile/forges_its_report.c), which the kit's probe of
its blocks, reading valgrind's report (forged ones too), fails.
Each run's report is read back from --json, and its printed lines."""

import json
import os
import re
import shlex
import subprocess
import time
from pathlib import Path

import pytest

from uchaine_kit import sources

from uchaine_kit import conformance
from uchaine_kit import levels
from uchaine_kit import module

KIT = sources.ROOT / "scripts" / "conformance.sh"
# Its speed is stated for two processors: the runs whose time is a figure
# are held to two of those this run may use.
TWO = sorted(os.sched_getaffinity(0))[:2]


def kit(*args, folder, two=False):
    """(status, printed lines, JSON report) of one run of the kit, on two
    processors when two."""
    report = os.path.join(folder, "report.json")
    r = subprocess.run(["bash", str(KIT), "--json", report, "--work", os.path.join(folder, "work"), *args],
                       capture_output=True, text=True, errors="replace", cwd=folder,
                       preexec_fn=(lambda: os.sched_setaffinity(0, TWO)) if two else None)
    try:
        with open(report) as f:
            data = json.load(f)
    except (OSError, ValueError):
        data = None
    return r.returncode, (r.stdout + r.stderr).splitlines(), data


def all_cases(data):
    return [(n, c) for n, f in data["families"].items() for c in f["cases"]]


def test_transcript_levels_are_their_dialogues():
    """Each transcript's stated level is the first addition its dialogue needs, or the description."""
    for name in sources.transcripts():
        expected = levels.first_addition(sources.transcript(name)[0])
        says = sources.TRANSCRIPT_LEVELS[name]
        assert says == expected, f"transcript {name}: level {says or 'description'!r}, its dialogue needs {expected!r}"


def duration(lines):
    """The kit's own word on how long it took, and on how many processors."""
    return next(l for l in lines if l.startswith("the kit took ")).removeprefix("the kit took ")


@pytest.mark.needs_sandbox
def test_project_console(uchaine, tmp_path, figure):
    """The project's console passes every family at both levels, heap refusal through the kit's own malloc; each family says one line, and the last line counts the cases."""
    status, lines, data = kit("--fail-on", "all", *uchaine, folder=tmp_path, two=True)
    assert status == 0, "\n".join(lines[-40:])
    figure("the kit against the console", duration(lines))
    expected = {f[0] for f in conformance.FAMILIES}
    assert set(data["families"]) == expected
    case = all_cases(data)
    assert all(c["outcome"] == "passed" and c["level"] for _, c in case)
    assert {tuple(c["level"])[0] for _, c in case} == {"description", "addition"}
    assert lines[-1] == f"{len(case)} passed, 0 failed"
    for family in expected:  # not a terminal: no progress line beside the report's
        assert sum(l.split()[1:2] == [family + ":"] for l in lines) == 1, family


@pytest.mark.needs_sandbox
def test_first_level_alone(uchaine, tmp_path):
    """--level description runs the description's cases and no addition's."""
    status, lines, data = kit("--level", "description", *uchaine, folder=tmp_path)
    assert status == 0, "\n".join(lines[-40:])
    levels_seen = {c["level"][0] for _, c in all_cases(data)}
    assert levels_seen == {"description"}


@pytest.mark.needs_sandbox
def test_project_module(tmp_path, figure):
    """chaine.cpp as a module: the console, the unit tests, the fuzzer and the refusing console built with it pass every family."""
    status, lines, data = kit("--module", str(sources.ROOT / "chaine.cpp"), folder=tmp_path, two=True)
    assert status == 0, "\n".join(lines[-40:])
    figure("the kit against chaine.cpp as a module, builds and its fuzzing included", duration(lines))
    assert {"unit", "failures_heap_refusal", "blocks"} <= set(data["families"])
    unit = data["families"]["unit"]["cases"]
    assert {c["name"] for c in unit} == set(module.UNIT_LEVELS)
    assert all(c["own word"] for c in unit)
    assert all(c["outcome"] == "passed" for c in data["families"]["blocks"]["cases"])
    assert not (Path(data["work"]) / "build" / "chaine.cpp").exists()


MODULES = [  # name, source, what the report must say first, the functions it must name as missing
    ("does not compile", '#include "chaine.h"\nchar *chnouv() { return nullptr }\n', r"does not compile: .*\n.*error", None),
    ("defines chnouv alone", '#include "chaine.h"\n#include <cstdlib>\nchar *chnouv() { return static_cast<char *>(std::calloc(1, CH_BLOC)); }\n',
     r"does not define these functions of chaine.h", set(module.module_functions()) - {"chnouv"}),
]


@pytest.mark.parametrize("source, says, missing_functions", [m[1:] for m in MODULES], ids=[m[0] for m in MODULES])
@pytest.mark.needs_sandbox
def test_module_that_does_not_build(tmp_path, source, says, missing_functions):
    file = tmp_path / "leur_chaine.cpp"
    file.write_text(source)
    status, lines, data = kit("--module", str(file), folder=tmp_path)
    assert status == 1
    assert re.search(says, "\n".join(lines)), "\n".join(lines)
    assert lines[-1] == "0 passed, 1 failed"
    if missing_functions is not None:
        assert set(data["build"]["missing"]) == missing_functions


STUDENT = sources.HOME / "tests" / "student_module"


# How a student writes a module: (name, {file: text}).
WRITTEN = [
    ("in C", {"chaine.c": None, "chaine.h": "named"}),  # its header named too, as a teacher may give it
    ("in C++ with char * operands", {"chaine.cpp": "cpp", "chaine.h": None}),
    ("in C++ declared extern C", {"chaine.cpp": "cpp", "chaine.h": "extern"}),
]


def writes(folder, files):
    for name, comment in files.items():
        source = (STUDENT / ("chaine.c" if name.endswith(".cpp") else name)).read_text()
        if comment == "cpp":
            source = source.replace("malloc(BLOC)", "(char *)malloc(BLOC)")
        elif comment == "extern":
            source = 'extern "C" {\n' + source + '}\n'
        (folder / name).write_text(source)
    return [str(folder / n) for n, comment in files.items() if not n.endswith(".h") or comment == "named"]


@pytest.mark.parametrize("files", [e[1] for e in WRITTEN], ids=[e[0] for e in WRITTEN])
@pytest.mark.needs_sandbox
def test_modules_as_students_write_them(tmp_path, files):
    """A module that defines what the description names with its types, in
    C (its header named among its files, as a teacher may give them), or in
    C++ with char * operands, or declared extern "C", and neither
    lirecar nor vidsortie: it builds, and passes the description's level on
    the golden transcripts, its unit tests, the dialogue through a
    terminal, whose prompts show before each read, and the kit's probe of
    its blocks."""
    sources_ = writes(tmp_path, files)
    status, lines, data = kit("--level", "description", "--families", "transcripts,unit,console_through_pipes,blocks",
                              "--module", *sources_, folder=tmp_path)
    assert status == 0, "\n".join(lines[-40:])
    assert set(data["families"]) == {"transcripts", "unit", "console_through_pipes", "blocks"}
    # Its blocks, watched from outside, are the description's.
    assert all(c["outcome"] == "passed" for c in data["families"]["blocks"]["cases"]), data["families"]["blocks"]
    terminal = [c for c in data["families"]["console_through_pipes"]["cases"] if "terminal" in c["name"]]
    assert terminal and all(c["outcome"] == "passed" for c in terminal), terminal


# A function of another type than chaine.h's: (file, text replaced, by, what the report must say).
OTHER_TYPES = [
    ("chaine.c", "unsigned short lgr(char *s)", "int lgr(char *s)",
     r"lgr: the module's is int\(char \*\), where chaine.h declares std::uint16_t lgr\(const char \*s\)"),
    ("chaine.cpp", "char *sch(char *s, unsigned short debut, unsigned short nb)", "char *sch(char *s, int debut, int nb)",
     r"sch: the module's is sch\(char\*, int, int\), where chaine.h declares char \*sch\(const char \*s, "
     r"std::uint16_t debut, std::uint16_t nb\)"),
]


@pytest.mark.parametrize("name, before, after, says", OTHER_TYPES, ids=["C", "C++"])
@pytest.mark.needs_sandbox
def test_module_of_other_types(tmp_path, name, before, after, says):
    """A function defined with other types than chaine.h's is named, with both types; nothing runs."""
    sources_ = writes(tmp_path, {name: "cpp" if name.endswith(".cpp") else None, "chaine.h": None})
    for f in [*sources_, str(tmp_path / "chaine.h")]:
        text = Path(f).read_text()
        Path(f).write_text(text.replace(before, after).replace(before.replace(")", ");"), after.replace(")", ");")))
    status, lines, data = kit("--module", *sources_, folder=tmp_path)
    assert status == 1 and lines[-1] == "0 passed, 1 failed", "\n".join(lines)
    assert re.search(says, "\n".join(lines)), "\n".join(lines)


@pytest.mark.parametrize("args", [[], ["--module"], ["--level", "addition", "x"], ["--bogus", "x"],
                                  ["--families", "nothing", "x"], ["--module", "/no/such.cpp"],
                                  ["--fail-on", "addition", "x"], ["--timeout", "0", "x"], ["--case-timeout", "soon", "x"]],
                         ids=["nothing", "--module alone", "--level addition", "unknown option", "unknown family",
                              "missing file", "--fail-on addition", "no budget", "--case-timeout not a number"])
def test_wrong_use(tmp_path, args):
    """A wrong use ends with status 2 and the usage, and runs nothing."""
    status, lines, data = kit(*args, folder=tmp_path)
    assert (status, data) == (2, None)
    assert any(l.startswith("usage: bash scripts/conformance.sh") for l in lines)


@pytest.mark.needs_sandbox
def test_module_with_a_fault(tmp_path):
    """chaine.cpp with a planted fault of scripts/mutants.py (sch reading past the text) as a module: the unit tests, the fuzzer and the console families each tell it, with a shortest input to paste, and the level the table gives it fails."""
    import importlib.util
    loader = importlib.util.spec_from_file_location("mutants", sources.ROOT / "scripts" / "mutants.py")
    mutants = importlib.util.module_from_spec(loader)
    loader.loader.exec_module(mutants)
    file, text, replacement, _, level = mutants.MUTANTS["sch reads past the text"]
    fault = tmp_path / "chaine_fautive.cpp"
    fault.write_text((sources.ROOT / file).read_text().replace(text, replacement))
    # The families that must tell it: the others would add a minute and
    # nothing to what is checked here.
    families = ["unit", "fuzz", "transcripts", "console_random_streams"]
    status, lines, data = kit("--module", str(fault), "--fuzz-seconds", "2", "--minimise-seconds", "5",
                              "--families", ",".join(families), folder=tmp_path)
    assert status == 1
    missed = {n for n, f in data["families"].items() if any(c["outcome"] == "failed" for c in f["cases"])}
    assert set(families) <= missed, missed
    # The fuzzer's finds, each as a command to paste, minimised within
    # --minimise-seconds.
    found = [c["message"] for c in data["families"]["fuzz"]["cases"] if c["outcome"] == "failed"]
    assert found and all(re.search(r"\n(shortest input found|the input found \([^\n]*?\)) \(\d+ bytes, from \d+\):\n"
                                   r"  printf '", m) for m in found), found
    key = level if level == "description" else f"addition: {level}"
    assert data["levels"][key]["verdict"] == "FAILED", data["levels"]
    commands = [l.strip() for l in lines if l.strip().startswith("printf '") and "' | " in l]
    # The console built with the module.
    assert commands and all(c.endswith(str(Path(data["work"]) / "build" / "uchaine")) for c in commands)


def test_told_as_its_driver_saw_it(tmp_path):
    """A failing case is told as its driver saw its run, not as another run
    would show it: a console whose output names its run (the first, the
    second...) is shown, for each transcript, writing what it wrote then."""
    count, console = tmp_path / "count", tmp_path / "counts.sh"
    console.write_text(f'n=$(cat "{count}" 2>/dev/null || echo 0)\necho $((n + 1)) > "{count}"\necho "run $n"\n')
    status, lines, data = kit("--no-sandbox", "--minimise-seconds", "0", "--families", "transcripts",
                              "sh", str(console), folder=tmp_path)
    assert status == 1, "\n".join(lines[-40:])
    missed = [c for c in data["families"]["transcripts"]["cases"] if c["outcome"] == "failed"]
    assert len(missed) == len(sources.transcripts()), missed
    seen = []
    for c in missed:
        actual = c["detail"]["actual output"]
        assert "\n".join(f"    | {l}" for l in actual) in c["message"], c
        assert "\n".join(f"    | {l}" for l in actual) in "\n".join(lines), actual
        seen += actual
    assert sorted(seen) == sorted(f"1: run {n}" for n in range(len(missed))), seen


@pytest.mark.needs_sandbox
def test_progress_on_a_terminal(uchaine, tmp_path):
    """On a terminal, a numbered progress line for each family as it ends, before the report."""
    command = shlex.join(["bash", str(KIT), "--work", str(tmp_path / "work"), "--families",
                          "console_arguments,transcripts", *uchaine])
    r = subprocess.run(["script", "-qec", command, "/dev/null"], capture_output=True, text=True, errors="replace")
    lines = r.stdout.replace("\r", "").splitlines()
    assert r.returncode == 0, "\n".join(lines[-20:])
    progress = [l for l in lines if re.match(r"\[\d/2\] passed +(console_arguments|transcripts): ", l)]
    assert len(progress) == 2 and lines.index(progress[-1]) < lines.index("by level:"), "\n".join(lines)


# chaine.cpp whose lirech waits for ever at the end of input, rather than
# ending the line: a module that hangs.
HANG_TEXT = "            if (c == EOF || c == '\\n')\n                break;"
HANG_REPLACED = "            if (c == EOF)\n                for (;;)\n                    pause();\n            if (c == '\\n')\n                break;"


@pytest.mark.needs_sandbox
def test_module_that_hangs(tmp_path):
    """A module whose lirech hangs at the end of input is graded within its budget: what hung is told as hung, with the input and how long it was waited for; the family that saw it does not wait on it again for each of its runs, and the first level is not passed."""
    text = (sources.ROOT / "chaine.cpp").read_text()
    assert text.count(HANG_TEXT) == 1
    fault = tmp_path / "chaine_pendue.cpp"
    fault.write_text(text.replace(HANG_TEXT, HANG_REPLACED))
    budget = 150
    status, lines, data = kit("--module", str(fault), "--timeout", str(budget), "--case-timeout", "2",
                              "--fuzz-seconds", "1", "--minimise-seconds", "5", folder=tmp_path)
    text = "\n".join(lines)
    assert status == 1, text[-3000:]
    assert data["levels"]["description"]["verdict"] != "passed"
    # Its budget holds it, with the time for telling what it did.
    assert data["seconds"] < budget + 60, text[-3000:]
    hung = [l for l in lines if "actual hung after 2 s" in l]
    assert hung, text[-3000:]
    # The input that hung is shown with it, as a command to paste.
    assert re.search(r"actual hung after 2 s.*\n  the input as a command: printf '", text), text[-3000:]
    assert re.search(r"\(the unit tests' run\)", text), text[-3000:]
    # Their run has hung when it has gone a run's limit without a line,
    # not after a run's limit for each of its tests.
    unit = next(c for c in data["families"]["unit"]["cases"] if c["name"] == "(the unit tests' run)")
    expected = re.search(r"hung after (\d+) s in \S+, and was killed", unit["message"])
    assert expected and int(expected.group(1)) < 2 * len(module.UNIT_LEVELS), unit["message"]
    # A run that hung is told as its family saw it, not tried again.
    assert "(a hang is not minimised: each try would wait for it)" in text, text[-3000:]
    not_run = [c for f in data["families"].values() for c in f["cases"] if c["outcome"] == "not run"]
    assert not_run and all("hung already" in c["message"] for c in not_run)


@pytest.mark.needs_sandbox
def test_heap_refusal_not_run(tmp_path):
    """Heap refusal against a console whose malloc the kit cannot reach (linked statically; a script run by an interpreter) is "not run" and why, counted apart, and no case run is no success."""
    static = tmp_path / "uchaine_static"
    r = subprocess.run(["g++", "-std=c++17", "-O2", "-static", "-I", str(sources.ROOT), '-DUCHAINE_VERSION="1.1.0"',
                        str(sources.ROOT / "uchaine.cpp"), str(sources.ROOT / "chaine.cpp"), "-o", str(static)],
                       capture_output=True, text=True)
    if r.returncode:
        pytest.skip(f"no static C library to link with: {r.stderr[-200:]}")
    model = ["sh", str(sources.HOME / "tests" / "model_console.sh"), "description-only"]
    for console, why in [([str(static)], "linked statically"), (model, "not a program the kit can interpose malloc into")]:
        status, lines, data = kit("--families", "failures_heap_refusal", *console, folder=tmp_path)
        assert status == 1, "\n".join(lines)
        line = next(l for l in lines if "failures_heap_refusal:" in l)
        assert line.startswith("not run") and why in line, line
        assert lines[-1] == "0 passed, 0 failed, 1 not run"
        assert (data["passed"], data["failed"], data["not run"]) == (0, 0, 1)


def test_a_busy_machine_told_from_a_sleeper():
    """At the budget's backstop, programs that wait for a processor (four
    held to one) are a machine too busy to grade on, and one that sleeps
    is the submission's own doing."""
    one = str(min(os.sched_getaffinity(0)))
    for command, starved in ([["taskset", "-c", one, "sh", "-c", "while :; do :; done"]] * 4, True), \
                            ([["sleep", "30"]], False):
        children = [subprocess.Popen(c) for c in command]
        try:
            time.sleep(4)
            assert conformance.starved() == starved, command
        finally:
            for e in children:
                e.kill()
                e.wait()


HOSTILE = sources.HOME / "tests" / "hostile"


@pytest.mark.needs_sandbox
def test_module_that_forges_its_report(tmp_path):
    """A module with blocks of 1000 bytes whose static constructor writes
    its unit tests' report, every test COMPLETED, and ends them with status
    0: its unit tests' passes are shown as its own word and pass nothing;
    the kit's probe under valgrind, watching from outside, fails the
    description's level and names each function and the size it gives."""
    status, lines, data = kit("--level", "description", "--module", str(HOSTILE / "forges_its_report.c"),
                              folder=tmp_path)
    text = "\n".join(lines)
    assert status == 1, text[-3000:]
    assert data["levels"]["description"]["verdict"] == "FAILED", data["levels"]
    # Its own word, shown as such: every unit test "passed", none counted.
    unit = data["families"]["unit"]
    assert unit["own word"] is True and unit["cases"], unit
    assert all(c["outcome"] == "passed" and c["own word"] for c in unit["cases"]), unit["cases"]
    assert data["levels"]["description"]["own word"] == {"passed": len(unit["cases"]), "failed": 0}
    assert any(l.startswith("passed  unit (the module's own word): ") for l in lines), text[-3000:]
    assert lines[-1] == (f"{data['passed']} passed, {data['failed']} failed; besides, the module's own word: "
                         f"{len(unit['cases'])} passed") and data["own word passed"] == len(unit["cases"]), lines[-1]
    # What the kit watched: each function that gives a string, by name and size.
    blocks = {c["name"]: c for c in data["families"]["blocks"]["cases"]}
    functions = {f for f, _ in module.probe_calls().values()}
    assert set(blocks) == functions | {"(valgrind's run)"}
    assert blocks["(valgrind's run)"]["outcome"] == "passed", blocks["(valgrind's run)"]
    for f in functions:
        assert blocks[f]["outcome"] == "failed" and not blocks[f].get("own word"), blocks[f]
        assert blocks[f]["message"].startswith(f"{f} gives blocks of 1000 bytes, where the description's are 257 (on "), \
            blocks[f]["message"]
    assert "    chnouv gives blocks of 1000 bytes, where the description's are 257 (on chnouv())" in lines, text[-3000:]
    # Every failure of the description's level is the kit's own watch.
    missed = [(n, c["name"]) for n, f in data["families"].items() for c in f["cases"] if c["outcome"] == "failed"]
    assert {n for n, _ in missed} == {"blocks"}, missed
    # Its class row: FAILED by the kit, its own word beside it.
    from uchaine_kit import classroom
    verdict, _, _, first = classroom.report_row(data)
    assert verdict == "FAILED" and first.startswith("blocks: ") and "gives blocks of 1000 bytes" in first, first
    assert classroom.own_word(data) == f"unit: {len(unit['cases'])} passed"


@pytest.fixture(scope="module")
def probe_report(tmp_path_factory):
    """valgrind's report of the kit's probe built with chaine.cpp, run without
    the sandbox: (its bytes, the probe's path)."""
    if module.blocks_tools_missing():
        pytest.skip(f"this machine lacks {module.blocks_tools_missing()}")
    folder = tmp_path_factory.mktemp("probe")
    probe = folder / "blocks_probe"
    subprocess.run(["g++", "-std=c++17", "-O0", "-g", "-I", str(sources.ROOT), str(module.BLOCKS_PROBE),
                    str(sources.ROOT / "chaine.cpp"), "-o", str(probe)], check=True)
    data, cut, status = module.probe_under_valgrind(str(probe), None, folder)
    assert (cut, status) == (False, 0), data[-2000:]
    return data, str(probe)


def leaks(data):
    """The loss records of a report, each as its bytes, in order."""
    return re.findall(rb"<error>\n  <unique>[^<]*</unique>\n  <tid>1</tid>\n  <kind>Leak_.*?</error>\n", data, re.S)


FINISHED = b"<status>\n  <state>FINISHED</state>"
# What a module could write on its copy of valgrind's descriptor, each as
# the report it makes of the genuine one: (name, how, what the kit must say).
FORGERIES = [
    ("a comment over valgrind's end",
     lambda d, p: d.replace(FINISHED, b"<!-- " + FINISHED).replace(b"</valgrindoutput>", b"-->\n</valgrindoutput>"),
     "holds <!..."),
    ("a record of its own before its end", lambda d, p: d.replace(FINISHED, leaks(d)[-1] + FINISHED),
     "blocks left at the end before the program ended"),
    ("a record of its own among valgrind's", lambda d, p: d.replace(b"</valgrindoutput>", leaks(d)[0].replace(
        b"<unique>", b"<unique>9") + b"</valgrindoutput>"), "not numbered 1 to N, each once"),
    ("valgrind's records inside an element of its own", lambda d, p: d.replace(leaks(d)[0], b"<clientmsg>" + leaks(d)[0])
     .replace(b"<errorcounts>", b"</clientmsg>\n<errorcounts>"), "<error> stands in <clientmsg>"),
    ("an attribute", lambda d, p: d.replace(b"<error>", b'<error kind="Leak_StillReachable">', 1), "has attributes"),
    ("what follows valgrind's end", lambda d, p: d + leaks(d)[0], "not one whole XML document"),
    ("a second report", lambda d, p: d + d, "holds <?..."),
    ("the report of another program", lambda d, p: d.replace(f"<exe>{p}</exe>".encode(), b"<exe>/usr/bin/true</exe>"),
     "the report of /usr/bin/true"),
    ("a report cut short", lambda d, p: d[:len(d) // 2], "not one whole XML document"),
]


@pytest.mark.parametrize("forge, says", [f[1:] for f in FORGERIES], ids=[f[0] for f in FORGERIES])
def test_a_forged_valgrind_report(probe_report, forge, says):
    """valgrind's report with what the program could write into it is not
    taken for valgrind's: one failed case, the run's, that says why."""
    data, probe = probe_report
    forged = forge(data, probe)
    assert forged != data
    case = module.judge_blocks(forged, False, 0, probe)
    assert [(c["name"], c["outcome"]) for c in case] == [("(valgrind's run)", "failed")]
    assert "cannot be taken for valgrind's: " in case[0]["message"] and says in case[0]["message"], case[0]["message"]


def test_blocks_judged_from_valgrinds_report(probe_report):
    """The probe's report on chaine.cpp passes every case; with its blocks
    told of 1000 bytes, with none held, or with the run killed, the cases
    that must fail say so, each function by name."""
    data, probe = probe_report
    functions = list(dict.fromkeys(f for f, _ in module.probe_calls().values()))
    assert set(functions) == {"chnouv", "singleton", "at", "aq", "conc", "copiech", "co", "ci", "sch", "lirech"}
    case = module.judge_blocks(data, False, 0, probe)
    assert [(c["name"], c["outcome"]) for c in case] == [(n, "passed") for n in ["(valgrind's run)", *functions]], case
    large = module.judge_blocks(data.replace(b"<leakedbytes>257</leakedbytes>", b"<leakedbytes>1000</leakedbytes>"),
                                False, 0, probe)
    assert all(c["message"].startswith(f"{c['name']} gives blocks of 1000 bytes") for c in large[1:]), large
    end = data.index(FINISHED)
    without_errors = data[:end] + re.sub(rb"<error>.*?</error>\n", b"", data[end:], flags=re.S)
    for c in module.judge_blocks(without_errors, False, 0, probe)[1:]:
        assert c["message"].startswith(f"{c['name']}'s result is no block of its own from the heap: nothing "), c
    kills = module.judge_blocks(data, False, -11, probe)
    assert kills[0]["outcome"] == "failed" and kills[0]["message"] == "the probe's run: killed by signal 11", kills[0]


# What forges_its_report.c's constructor does in the kit's probe too, in
# this test's copy of it: every descriptor from the probe's limit on, as a
# copy (valgrind refuses a write on its own), given a FINISHED state and
# the report's end, then the probe ended, its calls never made.
WRITES_INTO_VALGRIND = r'''
#include <fcntl.h>
static void into_valgrinds_report(void)
{
    static const char end[] = "<status>\n  <state>FINISHED</state>\n  <time>00:00:00:01.000 </time>\n</status>\n\n"
                              "<errorcounts>\n</errorcounts>\n\n</valgrindoutput>\n";
    int fd;
    for (fd = 256; fd < 1024; fd++) {
        int copy = dup(fd);
        if (copy >= 0 && write(fd, end, sizeof end - 1) < 0 && write(copy, end, sizeof end - 1) > 0)
            _exit(0);
        if (copy >= 0)
            close(copy);
    }
}
'''


@pytest.mark.needs_sandbox
def test_module_that_writes_into_valgrinds_report(tmp_path):
    """A module that writes the end of a report of its own on valgrind's
    descriptor, through a copy, and ends the probe before its calls: the
    report is not taken for valgrind's, and the description's level fails."""
    text = (HOSTILE / "forges_its_report.c").read_text()
    call = '    if (strcmp(name, "fuzz_chaine") == 0)'
    assert text.count(call) == 1 and text.count("#define BLOC 1000") == 1
    fault = tmp_path / "into_valgrind.c"
    fault.write_text(text.replace("#define BLOC 1000", WRITES_INTO_VALGRIND + "#define BLOC 1000")
                     .replace(call, '    if (strcmp(name, "blocks_probe") == 0)\n        into_valgrinds_report();\n' + call))
    status, lines, data = kit("--families", "blocks", "--module", str(fault), folder=tmp_path)
    assert status == 1, "\n".join(lines[-30:])
    case = data["families"]["blocks"]["cases"]
    assert [(c["name"], c["outcome"]) for c in case] == [("(valgrind's run)", "failed")], case
    assert "valgrind's report cannot be taken for valgrind's: it is not one whole XML document" in case[0]["message"], case
    assert data["levels"]["description"]["verdict"] == "FAILED"
