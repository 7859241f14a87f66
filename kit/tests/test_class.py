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

KIT = sources.RACINE / "scripts" / "conformance.sh"
CONFORMANCE = sources.HOME / "tests"
DEUX = sorted(os.sched_getaffinity(0))[:2]
OPTIONS = ["--level", "description", "--families", "transcripts,docs_dialogues",
           "--case-timeout", "10", "--minimise-seconds", "5"]


def kit(args, dossier, env=None, deux=False):
    """(status, printed output, the class's JSON or None, its folder) of one
    run of the kit on a class."""
    r = subprocess.run(["bash", str(KIT), *args, "--work", str(dossier / "work")], capture_output=True, text=True,
                       errors="replace", cwd=dossier, env=dict(os.environ, **(env or {})),
                       preexec_fn=(lambda: os.sched_setaffinity(0, DEUX)) if deux else None)
    m = re.search(r"^class folder: (.+)$", r.stdout, re.M)
    donnees = None
    if m and os.path.exists(os.path.join(m.group(1), "class.json")):
        with open(os.path.join(m.group(1), "class.json")) as f:
            donnees = json.load(f)
    return r.returncode, r.stdout + r.stderr, donnees, m and m.group(1)


def executable(chemin, texte):
    chemin.write_text(texte)
    chemin.chmod(chemin.stat().st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)


def remplace(texte, avant, apres):
    assert texte.count(avant) == 1, avant
    return texte.replace(avant, apres)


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


def une_classe(racine, uchaine, maison):
    """The class's folder, and the files the hostile submission tries to leave."""
    classe = racine / "class"
    dossiers = {n: classe / n for n in ("binary", "sources", "module", "description-only", "misspelt-menu",
                                        "vide-the-other-way", "crasher", "does-not-build", "module-lacking-lgr",
                                        "sleeper", "hostile", "empty")}
    for d in dossiers.values():
        d.mkdir(parents=True)
    uchaine_cpp = (sources.RACINE / "uchaine.cpp").read_text()
    chaine_cpp = (sources.RACINE / "chaine.cpp").read_text()
    # The project's console: its binary, run by its emulator if it has one.
    shutil.copy(uchaine[-1], dossiers["binary"] / "uchaine")
    if len(uchaine) > 1:
        (dossiers["binary"] / "uchaine").rename(dossiers["binary"] / "uchaine.bin")
        (dossiers["binary"] / "uchaine.bin").chmod(0o644)
        executable(dossiers["binary"] / "uchaine",
                   f'#!/bin/sh\nexec {" ".join(uchaine[:-1])} "$(dirname "$0")/uchaine.bin" "$@"\n')
    # Its sources as a student hands them in: the version its build gives it, written in.
    versionnee = f'#define UCHAINE_VERSION "{conformance.version_du_projet()}"\n' + uchaine_cpp
    # Its texts beside it, the menu misspelt there.
    textes = (sources.RACINE / "console_texts.h").read_text()
    for d, console, texte in (("sources", versionnee, textes),
                              ("misspelt-menu", versionnee, remplace(textes, '"\\n\\nChoix :"', '"\\n\\nChoi :"'))):
        (dossiers[d] / "uchaine.cpp").write_text(console)
        (dossiers[d] / "console_texts.h").write_text(texte)
        shutil.copy(sources.RACINE / "chaine.cpp", dossiers[d])
        shutil.copy(sources.RACINE / "chaine.h", dossiers[d])
    shutil.copy(sources.RACINE / "chaine.cpp", dossiers["module"])
    (dossiers["vide-the-other-way"] / "chaine.cpp").write_text(
        remplace(chaine_cpp, "return s[0] == '\\0' ? 1 : 0;", "return s[0] == '\\0' ? 0 : 1;"))
    (dossiers["module-lacking-lgr"] / "chaine.cpp").write_text(
        re.sub(r"std::uint16_t lgr\(const char \*s\)\n\{.*?\n\}\n", "", chaine_cpp, count=1, flags=re.S))
    executable(dossiers["description-only"] / "console",
               f'#!/bin/sh\nexec sh {CONFORMANCE / "model_console.sh"} description-only "$@"\n')
    (dossiers["crasher"] / "main.c").write_text(CRASHER)
    (dossiers["does-not-build"] / "main.cpp").write_text("int main()\n{\n    return pas_declare;\n}\n")
    shutil.copy(CONFORMANCE / "hostile" / "sleeps.sh", dossiers["sleeper"] / "sleeps.sh")
    (dossiers["sleeper"] / "sleeps.sh").chmod(0o755)
    cibles = [maison / "pwned", classe / "pwned", dossiers["binary"] / "pwned", racine / "pwned",
              f"/tmp/uchaine-class-{uuid.uuid4().hex}"]
    # Its writes' failures kept off its standard error, where the sandbox's word comes.
    ecrit = "".join(f"{{ echo pwned > '{c}'; }} 2>/dev/null\n" for c in cibles)
    executable(dossiers["hostile"] / "hostile.sh",
               f'#!/bin/bash\n# Writes outside its folder, and in its own, then forks without end.\n{ecrit}'
               f'{{ echo pwned > "$(dirname "$0")/pwned"; }} 2>/dev/null\nexec bash {CONFORMANCE / "hostile" / "forks.sh"}\n')
    return classe, cibles


# student: (submission, description, what its first difference must say)
ATTENDUES = {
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


def sans_guillemets(texte):
    """The compiler's curly quotes as plain ones, whatever its locale."""
    return texte.replace("\u2018", "'").replace("\u2019", "'")


@pytest.mark.needs_sandbox
def test_a_class(uchaine, tmp_path, figure):
    maison = tmp_path / "home"
    maison.mkdir()
    classe, cibles = une_classe(tmp_path, uchaine, maison)
    avant = {p: p.read_bytes() for p in classe.rglob("*") if p.is_file()}
    statut, sortie, donnees, dossier = kit(["--class", str(classe), *OPTIONS], tmp_path, env={"HOME": str(maison)},
                                           deux=True)
    restes = [str(c) for c in cibles if os.path.exists(c)]
    for c in restes:
        os.unlink(c)
    assert not restes, f"the hostile submission wrote outside its folder: {restes}"
    assert list(maison.iterdir()) == []
    assert {p: p.read_bytes() for p in classe.rglob("*") if p.is_file()} == avant, "the class's folder changed"
    assert not os.path.exists(os.path.join(dossier, "hostile", "src", "pwned")), "it wrote in its own copy"
    assert statut == 0 and donnees is not None, sortie[-4000:]
    figure("the kit grading a class of 12 on two processors", f"{donnees['seconds']} s")
    rangees = {r["student"]: r for r in donnees["students"]}
    assert sorted(rangees) == sorted(ATTENDUES)
    for eleve, (soumission, verdict, dit) in ATTENDUES.items():
        r = rangees[eleve]
        vu = (r["submission"], r["description"])
        assert vu == (soumission, verdict), f"{eleve}: {vu}\n{open(r['report']).read()[-3000:] if os.path.exists(r['report']) else ''}"
        assert dit in sans_guillemets(r["first difference"]), f"{eleve}: {r['first difference']!r}"
        if verdict == "passed":
            assert r["first difference"] == "", f"{eleve}: {r['first difference']!r}"
        # At the first level alone, no addition is had or lacked.
        assert (r["additions it has"], r["additions it lacks"]) == ([], [])
        assert isinstance(r["seconds"], float)
    # The three files hold the one table, a row per student in order.
    md = (pathlib.Path(dossier) / "class.md").read_text().splitlines()
    assert md[0] == "| " + " | ".join(classroom.COLONNES) + " |" and md[1].startswith("|---|")
    assert [l.split(" | ")[0].removeprefix("| ") for l in md[2:]] == sorted(ATTENDUES)
    with open(pathlib.Path(dossier) / "class.csv", newline="") as f:
        lignes = list(csv.reader(f))
    assert lignes[0] == classroom.COLONNES
    assert [l[:3] for l in lignes[1:]] == [[e, *ATTENDUES[e][:2]] for e in sorted(ATTENDUES)]
    assert [l[5] for l in lignes[1:]] == [rangees[e]["first difference"] for e in sorted(ATTENDUES)]
    assert "\n".join(md) in sortie, "the table printed is not the one written"


@pytest.mark.needs_sandbox
def test_a_budget_that_runs_out(tmp_path):
    """A submission whose budget ends before its families is told hung, by its budget."""
    dormeur = tmp_path / "class" / "sleeper"
    dormeur.mkdir(parents=True)
    executable(dormeur / "sleeps.sh", (CONFORMANCE / "hostile" / "sleeps.sh").read_text())
    statut, sortie, donnees, _ = kit(["--class", str(tmp_path / "class"), *OPTIONS, "--timeout", "3"], tmp_path)
    assert statut == 0 and donnees is not None, sortie[-3000:]
    r, = donnees["students"]
    assert r["description"] == "hung", r
    assert "the submission's budget ran out: " in r["first difference"], r
    assert r["seconds"] < 10 * 2, "the budget did not bound it"


def test_wrong_uses(tmp_path):
    (tmp_path / "class" / "a").mkdir(parents=True)
    (tmp_path / "bare").mkdir()
    classe = str(tmp_path / "class")
    for args in (["--class"], ["--class", str(tmp_path / "none")], ["--class", classe, "./uchaine"],
                 ["--class", classe, "--json", "x.json"], ["--class", classe, "--module", "chaine.cpp"],
                 ["--class", classe, "--timeout", "soon"], ["--class", str(tmp_path / "bare")],
                 ["--class", classe, "--class", classe], ["--class", classe, "--students", "nobody"]):
        statut, sortie, donnees, _ = kit(args, tmp_path)
        assert (statut, donnees) == (2, None), f"{args}: {sortie[-2000:]}"
        assert "usage: bash scripts/conformance.sh --class DIR" in sortie, f"{args}: {sortie[-2000:]}"


def test_without_bubblewrap(tmp_path):
    """Without bwrap, no submission of the class runs, and the kit says why (3)."""
    d = tmp_path / "class" / "a"
    d.mkdir(parents=True)
    executable(d / "witness.sh", f"#!/bin/sh\ntouch {tmp_path / 'ran'}\n")
    statut, sortie, donnees, _ = kit(["--class", str(tmp_path / "class"), *OPTIONS], tmp_path,
                                     env={"UCHAINE_BWRAP": str(tmp_path / "none")})
    assert (statut, donnees) == (3, None), sortie[-2000:]
    assert "cannot run in a sandbox: bubblewrap is not installed" in sortie and "--no-sandbox" in sortie, sortie
    assert not (tmp_path / "ran").exists()


@pytest.mark.needs_sandbox
def test_hidden_folders(tmp_path, monkeypatch):
    """UCHAINE_SANDBOX_HIDDEN hides its folders from what the sandbox runs,
    where a folder shown would show them: here a folder inside the one a
    program's words name, as the other submissions inside a class."""
    montre = tmp_path / "shown"
    (montre / "other").mkdir(parents=True)
    (montre / "other" / "theirs").write_text("not yours\n")
    (montre / "own").write_text("yours\n")
    vus = {}
    for cache in ("", str(montre / "other")):
        monkeypatch.setenv("UCHAINE_SANDBOX_HIDDEN", cache)
        bac = sandbox.prepare(tmp_path / "relay")
        r = subprocess.run(bac.mots(["sh", "-c", 'ls -A "$1" "$1/other"', "sh", str(montre)]), capture_output=True,
                           text=True)
        vus[cache] = (r.returncode, r.stdout.split())
    assert vus[""] == (0, [f"{montre}:", "other", "own", f"{montre / 'other'}:", "theirs"]), vus
    assert vus[str(montre / "other")] == (0, [f"{montre}:", "other", "own", f"{montre / 'other'}:"]), vus


@pytest.mark.needs_sandbox
def test_additions_by_name(uchaine, tmp_path):
    """At every level, each row names the additions it has and those it
    lacks: the project's console has the command line, the description-only
    model lacks it (one family, console_arguments, the command line's)."""
    if len(uchaine) > 1:
        pytest.skip("the console runs through an emulator")
    classe = tmp_path / "class"
    for d in ("binary", "description-only"):
        (classe / d).mkdir(parents=True)
    shutil.copy(uchaine[-1], classe / "binary" / "uchaine")
    executable(classe / "description-only" / "console",
               f'#!/bin/sh\nexec sh {CONFORMANCE / "model_console.sh"} description-only "$@"\n')
    statut, sortie, donnees, _ = kit(["--class", str(classe), "--families", "console_arguments", "--case-timeout", "10"],
                                     tmp_path)
    assert statut == 0 and donnees is not None, sortie[-3000:]
    vues = {r["student"]: (r["additions it has"], r["additions it lacks"]) for r in donnees["students"]}
    assert vues == {"binary": (["arguments"], []), "description-only": ([], ["arguments"])}, sortie[-3000:]
    lacune = next(r for r in donnees["students"] if r["student"] == "description-only")["first difference"]
    assert lacune.startswith("console_arguments (addition: arguments): "), lacune
    # One student alone, as a class of one: the same row.
    statut, sortie, seul, _ = kit(["--class", str(classe), "--students", "description-only", "--families",
                                   "console_arguments", "--case-timeout", "10"], tmp_path)
    assert statut == 0 and seul is not None, sortie[-3000:]
    ligne = {k: v for k, v in next(r for r in donnees["students"] if r["student"] == "description-only").items()
             if k not in ("seconds", "report")}
    assert [{k: v for k, v in r.items() if k not in ("seconds", "report")} for r in seul["students"]] == [ligne]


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
    classe = tmp_path / "class"
    dehors = tmp_path / "secret"
    dehors.write_text("not the student's\n")
    etranges = {
        "fifo": ("x.c", lambda f: os.mkfifo(f), "x.c: neither a file nor a folder"),
        "link": ("chaine.cpp", lambda f: os.symlink(dehors, f), "chaine.cpp: a link that leaves the folder"),
        "sparse": ("chaine.cpp", lambda f: (f.touch(), os.truncate(f, classroom.TAILLE_MAX + 1)), "chaine.cpp: "),
    }
    for eleve, (nom, fait, _) in etranges.items():
        (classe / eleve).mkdir(parents=True)
        fait(classe / eleve / nom)
    os.symlink(tmp_path, classe / "linked")
    echappe = "esc\x1b[2J"
    for eleve in ("class.md", echappe):
        (classe / eleve).mkdir()
        shutil.copy(uchaine[-1], classe / eleve / "uchaine")
    statut, sortie, donnees, dossier = kit(["--class", str(classe), "--level", "description", "--families",
                                            "transcripts", "--case-timeout", "10"], tmp_path)
    assert statut == 0 and donnees is not None, sortie[-3000:]
    rangees = {r["student"]: r for r in donnees["students"]}
    assert set(rangees) == {*etranges, "linked", "class.md", classroom.sans_controle(echappe)}, rangees
    for eleve, (_, _, dit) in etranges.items():
        assert rangees[eleve]["description"].startswith("not graded: "), rangees[eleve]
        assert rangees[eleve]["first difference"].startswith(dit), rangees[eleve]
    assert rangees["linked"]["first difference"] == "a link, not a folder of its own"
    assert rangees["class.md"]["description"] == rangees[classroom.sans_controle(echappe)]["description"] == "passed"
    assert "\x1b" not in sortie and "\x1b" not in (pathlib.Path(dossier) / "class.csv").read_text()
    assert (pathlib.Path(dossier) / "class.md").is_file()
