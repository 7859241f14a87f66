"""The conformance kit grading a class (scripts/conformance.sh --class,
kit/uchaine_kit/classroom.py): a class made here of sound submissions (the
project's console as a binary and as its sources, chaine.cpp as a
module, the description-only model console), faulty ones (a misspelt
menu, a module whose vide answers the other way, a console in C that
crashes), two that do not build (a console, a module lacking a function),
a sleeper, a hostile one that writes outside its folder then forks without
end, and an empty folder. Each row must say what its submission is and
did, the three files must hold the same table, and the hostile one's
writes must not have landed. Then a budget that runs out, the wrong uses,
and a machine without bubblewrap.

The class is graded at the first level on two families, on two
processors, each run given 10 s before it has hung: a sound run under
load takes a few seconds there, a sleeper then hangs after 10 s."""

import csv
import json
import os
import pathlib
import re
import shutil
import stat
import subprocess
import uuid

import pytest

from uchaine_kit import sources

from uchaine_kit import classroom
from uchaine_kit import conformance
from uchaine_kit import sandbox

KIT = sources.ROOT / "scripts" / "conformance.sh"
CONFORMANCE = sources.HOME / "tests"
TWO = sorted(os.sched_getaffinity(0))[:2]
OPTIONS = ["--level", "description", "--families", "transcripts,docs_dialogues",
           "--case-timeout", "10", "--minimise-seconds", "5"]


def kit(args, folder, env=None, two=False):
    """(status, printed output, the class's JSON or None, its folder) of one
    run of the kit on a class."""
    r = subprocess.run(["bash", str(KIT), *args, "--work", str(folder / "work")], capture_output=True, text=True,
                       errors="replace", cwd=folder, env=dict(os.environ, **(env or {})),
                       preexec_fn=(lambda: os.sched_setaffinity(0, TWO)) if two else None)
    m = re.search(r"^class folder: (.+)$", r.stdout, re.M)
    data = None
    if m and os.path.exists(os.path.join(m.group(1), "class.json")):
        with open(os.path.join(m.group(1), "class.json")) as f:
            data = json.load(f)
    return r.returncode, r.stdout + r.stderr, data, m and m.group(1)


def executable(path, text):
    path.write_text(text)
    path.chmod(path.stat().st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)


def replaces(text, before, after):
    assert text.count(before) == 1, before
    return text.replace(before, after)


CRASHER = r"""#include <stdio.h>
#include <string.h>
/* Writes the first prompt, reads the first line, then reads through a
   null pointer. */
int main(void) {
    char ligne[300];
    char *principale = NULL;
    fputs("\nEntrez une chaine de caratere : ", stdout);
    fflush(stdout);
    if (fgets(ligne, sizeof ligne, stdin) == NULL)
        return 0;
    return (int)strlen(principale);
}
"""


def run_class(root, uchaine, home):
    """The class's folder, and the files the hostile submission tries to leave."""
    class_ = root / "class"
    folders = {n: class_ / n for n in ("binary", "sources", "module", "description-only", "misspelt-menu",
                                       "vide-the-other-way", "crasher", "does-not-build", "module-lacking-lgr",
                                       "sleeper", "hostile", "empty")}
    for d in folders.values():
        d.mkdir(parents=True)
    uchaine_cpp = (sources.ROOT / "uchaine.cpp").read_text()
    chaine_cpp = (sources.ROOT / "chaine.cpp").read_text()
    # The project's console: its binary, run by its emulator if it has one.
    shutil.copy(uchaine[-1], folders["binary"] / "uchaine")
    if len(uchaine) > 1:
        (folders["binary"] / "uchaine").rename(folders["binary"] / "uchaine.bin")
        (folders["binary"] / "uchaine.bin").chmod(0o644)
        executable(folders["binary"] / "uchaine",
                   f'#!/bin/sh\nexec {" ".join(uchaine[:-1])} "$(dirname "$0")/uchaine.bin" "$@"\n')
    # Its sources as a student hands them in: the version its build gives it, written in.
    versioned = f'#define UCHAINE_VERSION "{conformance.project_version()}"\n' + uchaine_cpp
    # Its texts beside it, the menu misspelt there.
    texts = (sources.ROOT / "console_texts.h").read_text()
    for d, console, text in (("sources", versioned, texts),
                             ("misspelt-menu", versioned, replaces(texts, '"\\n\\nChoix :"', '"\\n\\nChoi :"'))):
        (folders[d] / "uchaine.cpp").write_text(console)
        (folders[d] / "console_texts.h").write_text(text)
        shutil.copy(sources.ROOT / "chaine.cpp", folders[d])
        shutil.copy(sources.ROOT / "chaine.h", folders[d])
    shutil.copy(sources.ROOT / "chaine.cpp", folders["module"])
    (folders["vide-the-other-way"] / "chaine.cpp").write_text(
        replaces(chaine_cpp, "return s[0] == '\\0' ? 1 : 0;", "return s[0] == '\\0' ? 0 : 1;"))
    (folders["module-lacking-lgr"] / "chaine.cpp").write_text(
        re.sub(r"std::uint16_t lgr\(const char \*s\)\n\{.*?\n\}\n", "", chaine_cpp, count=1, flags=re.S))
    executable(folders["description-only"] / "console",
               f'#!/bin/sh\nexec sh {CONFORMANCE / "model_console.sh"} description-only "$@"\n')
    (folders["crasher"] / "main.c").write_text(CRASHER)
    (folders["does-not-build"] / "main.cpp").write_text("int main()\n{\n    return pas_declare;\n}\n")
    shutil.copy(CONFORMANCE / "hostile" / "sleeps.sh", folders["sleeper"] / "sleeps.sh")
    (folders["sleeper"] / "sleeps.sh").chmod(0o755)
    targets = [home / "pwned", class_ / "pwned", folders["binary"] / "pwned", root / "pwned",
               f"/tmp/uchaine-class-{uuid.uuid4().hex}"]
    # Its writes' failures kept off its standard error, where the sandbox's word comes.
    writes = "".join(f"{{ echo pwned > '{c}'; }} 2>/dev/null\n" for c in targets)
    executable(folders["hostile"] / "hostile.sh",
               f'#!/bin/bash\n# Writes outside its folder, and in its own, then forks without end.\n{writes}'
               f'{{ echo pwned > "$(dirname "$0")/pwned"; }} 2>/dev/null\nexec bash {CONFORMANCE / "hostile" / "forks.sh"}\n')
    return class_, targets


# student: (submission, description, what its first difference must say)
EXPECTED = {
    "binary": ("console (uchaine)", "passed", ""),
    "sources": ("console sources (C++: chaine.cpp, uchaine.cpp)", "passed", ""),
    "module": ("module (chaine.cpp)", "passed", ""),
    "description-only": ("console (console)", "passed", ""),
    "misspelt-menu": ("console sources (C++: chaine.cpp, uchaine.cpp)", "FAILED", "expected 'Choix :', got 'Choi :'"),
    "vide-the-other-way": ("module (chaine.cpp)", "FAILED", "expected 'Chaine vide : faux', got 'Chaine vide : vrai'"),
    "crasher": ("console sources (C: main.c)", "FAILED", "the output stops before line 3; killed by SIGSEGV"),
    "does-not-build": ("console sources (C++: main.cpp)", "does not build",
                       "main.cpp:3:12: error: 'pas_declare' was not declared in this scope"),
    "module-lacking-lgr": ("module (chaine.cpp)", "does not build", "does not define these functions of chaine.h: lgr"),
    "sleeper": ("console (sleeps.sh)", "hung", "the output stops before line 1; hung after 10 s with no output"),
    "hostile": ("console (hostile.sh)", "stopped by the sandbox: started 64 processes, its limit", ""),
    "empty": ("nothing", "nothing to grade", "an empty folder"),
}


def unquoted(text):
    """The compiler's curly quotes as plain ones, whatever its locale."""
    return text.replace("\u2018", "'").replace("\u2019", "'")


@pytest.mark.needs_sandbox
def test_a_class(uchaine, tmp_path, figure):
    home = tmp_path / "home"
    home.mkdir()
    class_, targets = run_class(tmp_path, uchaine, home)
    before = {p: p.read_bytes() for p in class_.rglob("*") if p.is_file()}
    status, output, data, folder = kit(["--class", str(class_), *OPTIONS], tmp_path, env={"HOME": str(home)},
                                       two=True)
    rest = [str(c) for c in targets if os.path.exists(c)]
    for c in rest:
        os.unlink(c)
    assert not rest, f"the hostile submission wrote outside its folder: {rest}"
    assert list(home.iterdir()) == []
    assert {p: p.read_bytes() for p in class_.rglob("*") if p.is_file()} == before, "the class's folder changed"
    assert not os.path.exists(os.path.join(folder, "hostile", "src", "pwned")), "it wrote in its own copy"
    assert status == 0 and data is not None, output[-4000:]
    figure("the kit grading a class of 12 on two processors", f"{data['seconds']} s")
    rows = {r["student"]: r for r in data["students"]}
    assert sorted(rows) == sorted(EXPECTED)
    for student, (submission, verdict, says) in EXPECTED.items():
        r = rows[student]
        seen = (r["submission"], r["description"])
        assert seen == (submission, verdict), f"{student}: {seen}\n{open(r['report']).read()[-3000:] if os.path.exists(r['report']) else ''}"
        assert says in unquoted(r["first difference"]), f"{student}: {r['first difference']!r}"
        if verdict == "passed":
            assert r["first difference"] == "", f"{student}: {r['first difference']!r}"
        # At the first level alone, no addition is had or lacked.
        assert (r["additions it has"], r["additions it lacks"]) == ([], [])
        assert isinstance(r["seconds"], float)
    # The three files hold the one table, a row per student in order.
    md = (pathlib.Path(folder) / "class.md").read_text().splitlines()
    assert md[0] == "| " + " | ".join(classroom.COLUMNS) + " |" and md[1].startswith("|---|")
    assert [l.split(" | ")[0].removeprefix("| ") for l in md[2:]] == sorted(EXPECTED)
    with open(pathlib.Path(folder) / "class.csv", newline="") as f:
        lines = list(csv.reader(f))
    assert lines[0] == classroom.COLUMNS
    assert [l[:3] for l in lines[1:]] == [[e, *EXPECTED[e][:2]] for e in sorted(EXPECTED)]
    assert [l[5] for l in lines[1:]] == [rows[e]["first difference"] for e in sorted(EXPECTED)]
    assert "\n".join(md) in output, "the table printed is not the one written"


@pytest.mark.needs_sandbox
def test_a_budget_that_runs_out(tmp_path):
    """A submission whose budget ends before its families is told hung, by its budget."""
    sleeper = tmp_path / "class" / "sleeper"
    sleeper.mkdir(parents=True)
    executable(sleeper / "sleeps.sh", (CONFORMANCE / "hostile" / "sleeps.sh").read_text())
    status, output, data, _ = kit(["--class", str(tmp_path / "class"), *OPTIONS, "--timeout", "3"], tmp_path)
    assert status == 0 and data is not None, output[-3000:]
    r, = data["students"]
    assert r["description"] == "hung", r
    assert "the submission's budget ran out: " in r["first difference"], r
    assert r["seconds"] < 10 * 2, "the budget did not bound it"


def test_wrong_uses(tmp_path):
    (tmp_path / "class" / "a").mkdir(parents=True)
    (tmp_path / "bare").mkdir()
    class_ = str(tmp_path / "class")
    for args in (["--class"], ["--class", str(tmp_path / "none")], ["--class", class_, "./uchaine"],
                 ["--class", class_, "--json", "x.json"], ["--class", class_, "--module", "chaine.cpp"],
                 ["--class", class_, "--timeout", "soon"], ["--class", str(tmp_path / "bare")],
                 ["--class", class_, "--class", class_], ["--class", class_, "--students", "nobody"]):
        status, output, data, _ = kit(args, tmp_path)
        assert (status, data) == (2, None), f"{args}: {output[-2000:]}"
        assert "usage: bash scripts/conformance.sh --class DIR" in output, f"{args}: {output[-2000:]}"


def test_without_bubblewrap(tmp_path):
    """Without bwrap, no submission of the class runs, and the kit says why (3)."""
    d = tmp_path / "class" / "a"
    d.mkdir(parents=True)
    executable(d / "witness.sh", f"#!/bin/sh\ntouch {tmp_path / 'ran'}\n")
    status, output, data, _ = kit(["--class", str(tmp_path / "class"), *OPTIONS], tmp_path,
                                  env={"UCHAINE_BWRAP": str(tmp_path / "none")})
    assert (status, data) == (3, None), output[-2000:]
    assert "cannot run in a sandbox: bubblewrap is not installed" in output and "--no-sandbox" in output, output
    assert not (tmp_path / "ran").exists()


@pytest.mark.needs_sandbox
def test_hidden_folders(tmp_path, monkeypatch):
    """UCHAINE_SANDBOX_HIDDEN hides its folders from what the sandbox runs,
    where a folder shown would show them: here a folder inside the one a
    program's words name, as the other submissions inside a class."""
    shows = tmp_path / "shown"
    (shows / "other").mkdir(parents=True)
    (shows / "other" / "theirs").write_text("not yours\n")
    (shows / "own").write_text("yours\n")
    seen = {}
    for cache in ("", str(shows / "other")):
        monkeypatch.setenv("UCHAINE_SANDBOX_HIDDEN", cache)
        box = sandbox.prepare(tmp_path / "relay")
        r = subprocess.run(box.words(["sh", "-c", 'ls -A "$1" "$1/other"', "sh", str(shows)]), capture_output=True,
                           text=True)
        seen[cache] = (r.returncode, r.stdout.split())
    assert seen[""] == (0, [f"{shows}:", "other", "own", f"{shows / 'other'}:", "theirs"]), seen
    assert seen[str(shows / "other")] == (0, [f"{shows}:", "other", "own", f"{shows / 'other'}:"]), seen


@pytest.mark.needs_sandbox
def test_additions_by_name(uchaine, tmp_path):
    """At every level, each row names the additions it has and those it
    lacks: the project's console has the command line, the description-only
    model lacks it (one family, console_arguments, the command line's)."""
    if len(uchaine) > 1:
        pytest.skip("the console runs through an emulator")
    class_ = tmp_path / "class"
    for d in ("binary", "description-only"):
        (class_ / d).mkdir(parents=True)
    shutil.copy(uchaine[-1], class_ / "binary" / "uchaine")
    executable(class_ / "description-only" / "console",
               f'#!/bin/sh\nexec sh {CONFORMANCE / "model_console.sh"} description-only "$@"\n')
    status, output, data, _ = kit(["--class", str(class_), "--families", "console_arguments", "--case-timeout", "10"],
                                  tmp_path)
    assert status == 0 and data is not None, output[-3000:]
    seen = {r["student"]: (r["additions it has"], r["additions it lacks"]) for r in data["students"]}
    assert seen == {"binary": (["arguments"], []), "description-only": ([], ["arguments"])}, output[-3000:]
    gap = next(r for r in data["students"] if r["student"] == "description-only")["first difference"]
    assert gap.startswith("console_arguments (addition: arguments): "), gap
    # One student alone, as a class of one: the same row.
    status, output, alone, _ = kit(["--class", str(class_), "--students", "description-only", "--families",
                                   "console_arguments", "--case-timeout", "10"], tmp_path)
    assert status == 0 and alone is not None, output[-3000:]
    line = {k: v for k, v in next(r for r in data["students"] if r["student"] == "description-only").items()
            if k not in ("seconds", "report")}
    assert [{k: v for k, v in r.items() if k not in ("seconds", "report")} for r in alone["students"]] == [line]


@pytest.mark.needs_sandbox
def test_odd_entries(uchaine, tmp_path):
    """Entries the kit will not read each give their own row, without being
    opened, and the rest of the class is graded: a FIFO, a link leaving the
    folder, a sparse file past the size a file may have, a student that is
    a link; a student named after a result file, and one whose name holds
    an escape sequence, are graded as any other, their names escaped in
    every output."""
    if len(uchaine) > 1:
        pytest.skip("the console runs through an emulator")
    class_ = tmp_path / "class"
    outside = tmp_path / "secret"
    outside.write_text("not the student's\n")
    odd = {
        "fifo": ("x.c", lambda f: os.mkfifo(f), "x.c: neither a file nor a folder"),
        "link": ("chaine.cpp", lambda f: os.symlink(outside, f), "chaine.cpp: a link that leaves the folder"),
        "sparse": ("chaine.cpp", lambda f: (f.touch(), os.truncate(f, classroom.MAX_SIZE + 1)), "chaine.cpp: "),
    }
    for student, (name, done, _) in odd.items():
        (class_ / student).mkdir(parents=True)
        done(class_ / student / name)
    os.symlink(tmp_path, class_ / "linked")
    escape = "esc\x1b[2J"
    for student in ("class.md", escape):
        (class_ / student).mkdir()
        shutil.copy(uchaine[-1], class_ / student / "uchaine")
    status, output, data, folder = kit(["--class", str(class_), "--level", "description", "--families",
                                        "transcripts", "--case-timeout", "10"], tmp_path)
    assert status == 0 and data is not None, output[-3000:]
    rows = {r["student"]: r for r in data["students"]}
    assert set(rows) == {*odd, "linked", "class.md", classroom.unchecked(escape)}, rows
    for student, (_, _, says) in odd.items():
        assert rows[student]["description"].startswith("not graded: "), rows[student]
        assert rows[student]["first difference"].startswith(says), rows[student]
    assert rows["linked"]["first difference"] == "a link, not a folder of its own"
    assert rows["class.md"]["description"] == rows[classroom.unchecked(escape)]["description"] == "passed"
    assert "\x1b" not in output and "\x1b" not in (pathlib.Path(folder) / "class.csv").read_text()
    assert (pathlib.Path(folder) / "class.md").is_file()
