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

KIT = sources.RACINE / "scripts" / "conformance.sh"
# Its speed is stated for two processors: the runs whose time is a figure
# are held to two of those this run may use.
DEUX = sorted(os.sched_getaffinity(0))[:2]


def kit(*args, dossier, deux=False):
    """(status, printed lines, JSON report) of one run of the kit, on two
    processors when deux."""
    rapport = os.path.join(dossier, "report.json")
    r = subprocess.run(["bash", str(KIT), "--json", rapport, "--work", os.path.join(dossier, "work"), *args],
                       capture_output=True, text=True, errors="replace", cwd=dossier,
                       preexec_fn=(lambda: os.sched_setaffinity(0, DEUX)) if deux else None)
    try:
        with open(rapport) as f:
            donnees = json.load(f)
    except (OSError, ValueError):
        donnees = None
    return r.returncode, (r.stdout + r.stderr).splitlines(), donnees


def tous_les_cas(donnees):
    return [(n, c) for n, f in donnees["families"].items() for c in f["cases"]]


def test_transcript_levels_are_their_dialogues():
    """Each transcript's stated level is the first addition its dialogue needs, or the description."""
    for nom in sources.transcripts():
        attendu = levels.premiere_addition(sources.transcript(nom)[0])
        dit = sources.TRANSCRIPT_LEVELS[nom]
        assert dit == attendu, f"transcript {nom}: level {dit or 'description'!r}, its dialogue needs {attendu!r}"


def duree(lignes):
    """The kit's own word on how long it took, and on how many processors."""
    return next(l for l in lignes if l.startswith("the kit took ")).removeprefix("the kit took ")


@pytest.mark.needs_sandbox
def test_project_console(uchaine, tmp_path, figure):
    """The project's console passes every family at both levels, heap refusal through the kit's own malloc; each family says one line, and the last line counts the cases."""
    statut, lignes, donnees = kit("--fail-on", "all", *uchaine, dossier=tmp_path, deux=True)
    assert statut == 0, "\n".join(lignes[-40:])
    figure("the kit against the console", duree(lignes))
    attendues = {f[0] for f in conformance.FAMILLES}
    assert set(donnees["families"]) == attendues
    cas = tous_les_cas(donnees)
    assert all(c["outcome"] == "passed" and c["level"] for _, c in cas)
    assert {tuple(c["level"])[0] for _, c in cas} == {"description", "addition"}
    assert lignes[-1] == f"{len(cas)} passed, 0 failed"
    for famille in attendues:  # not a terminal: no progress line beside the report's
        assert sum(l.split()[1:2] == [famille + ":"] for l in lignes) == 1, famille


@pytest.mark.needs_sandbox
def test_first_level_alone(uchaine, tmp_path):
    """--level description runs the description's cases and no addition's."""
    statut, lignes, donnees = kit("--level", "description", *uchaine, dossier=tmp_path)
    assert statut == 0, "\n".join(lignes[-40:])
    niveaux = {c["level"][0] for _, c in tous_les_cas(donnees)}
    assert niveaux == {"description"}


@pytest.mark.needs_sandbox
def test_project_module(tmp_path, figure):
    """chaine.cpp as a module: the console, the unit tests, the fuzzer and the refusing console built with it pass every family."""
    statut, lignes, donnees = kit("--module", str(sources.RACINE / "chaine.cpp"), dossier=tmp_path, deux=True)
    assert statut == 0, "\n".join(lignes[-40:])
    figure("the kit against chaine.cpp as a module, builds and its fuzzing included", duree(lignes))
    assert {"unit", "failures_heap_refusal", "blocks"} <= set(donnees["families"])
    unit = donnees["families"]["unit"]["cases"]
    assert {c["name"] for c in unit} == set(module.NIVEAUX_UNIT)
    assert all(c["own word"] for c in unit)
    assert all(c["outcome"] == "passed" for c in donnees["families"]["blocks"]["cases"])
    assert not (Path(donnees["work"]) / "build" / "chaine.cpp").exists()


MODULES = [  # name, source, what the report must say first, the functions it must name as missing
    ("does not compile", '#include "chaine.h"\nchar *chnouv() { return nullptr }\n', r"does not compile: .*\n.*error", None),
    ("defines chnouv alone", '#include "chaine.h"\n#include <cstdlib>\nchar *chnouv() { return static_cast<char *>(std::calloc(1, CH_BLOC)); }\n',
     r"does not define these functions of chaine.h", set(module.fonctions_du_module()) - {"chnouv"}),
]


@pytest.mark.parametrize("source, dit, manquantes", [m[1:] for m in MODULES], ids=[m[0] for m in MODULES])
@pytest.mark.needs_sandbox
def test_module_that_does_not_build(tmp_path, source, dit, manquantes):
    fichier = tmp_path / "leur_chaine.cpp"
    fichier.write_text(source)
    statut, lignes, donnees = kit("--module", str(fichier), dossier=tmp_path)
    assert statut == 1
    assert re.search(dit, "\n".join(lignes)), "\n".join(lignes)
    assert lignes[-1] == "0 passed, 1 failed"
    if manquantes is not None:
        assert set(donnees["build"]["manquantes"]) == manquantes


ETUDIANT = sources.HOME / "tests" / "student_module"


# How a student writes a module: (name, {file: text}).
ECRITS = [
    ("in C", {"chaine.c": None, "chaine.h": None}),
    ("in C++ with char * operands", {"chaine.cpp": "cpp", "chaine.h": None}),
    ("in C++ declared extern C", {"chaine.cpp": "cpp", "chaine.h": "extern"}),
]


def ecrit(dossier, fichiers):
    for nom, comment in fichiers.items():
        source = (ETUDIANT / ("chaine.c" if nom.endswith(".cpp") else nom)).read_text()
        if comment == "cpp":
            source = source.replace("malloc(BLOC)", "(char *)malloc(BLOC)")
        elif comment == "extern":
            source = 'extern "C" {\n' + source + '}\n'
        (dossier / nom).write_text(source)
    return [str(dossier / n) for n in fichiers if not n.endswith(".h")]


@pytest.mark.parametrize("fichiers", [e[1] for e in ECRITS], ids=[e[0] for e in ECRITS])
@pytest.mark.needs_sandbox
def test_modules_as_students_write_them(tmp_path, fichiers):
    """A module that defines what the description names with its types, in
    C, or in C++ with char * operands, or declared extern "C", and neither
    lirecar nor vidsortie: it builds, and passes the description's level on
    the golden transcripts, its unit tests, the dialogue through a
    terminal, whose prompts show before each read, and the kit's probe of
    its blocks."""
    sources_ = ecrit(tmp_path, fichiers)
    statut, lignes, donnees = kit("--level", "description", "--families", "transcripts,unit,console_through_pipes,blocks",
                                  "--module", *sources_, dossier=tmp_path)
    assert statut == 0, "\n".join(lignes[-40:])
    assert set(donnees["families"]) == {"transcripts", "unit", "console_through_pipes", "blocks"}
    # Its blocks, watched from outside, are the description's.
    assert all(c["outcome"] == "passed" for c in donnees["families"]["blocks"]["cases"]), donnees["families"]["blocks"]
    terminal = [c for c in donnees["families"]["console_through_pipes"]["cases"] if "terminal" in c["name"]]
    assert terminal and all(c["outcome"] == "passed" for c in terminal), terminal


# A function of another type than chaine.h's: (file, text replaced, by, what the report must say).
AUTRES_TYPES = [
    ("chaine.c", "unsigned short lgr(char *s)", "int lgr(char *s)",
     r"lgr: the module's is int\(char \*\), where chaine.h declares std::uint16_t lgr\(const char \*s\)"),
    ("chaine.cpp", "char *sch(char *s, unsigned short debut, unsigned short nb)", "char *sch(char *s, int debut, int nb)",
     r"sch: the module's is sch\(char\*, int, int\), where chaine.h declares char \*sch\(const char \*s, "
     r"std::uint16_t debut, std::uint16_t nb\)"),
]


@pytest.mark.parametrize("nom, avant, apres, dit", AUTRES_TYPES, ids=["C", "C++"])
@pytest.mark.needs_sandbox
def test_module_of_other_types(tmp_path, nom, avant, apres, dit):
    """A function defined with other types than chaine.h's is named, with both types; nothing runs."""
    sources_ = ecrit(tmp_path, {nom: "cpp" if nom.endswith(".cpp") else None, "chaine.h": None})
    for f in [*sources_, str(tmp_path / "chaine.h")]:
        texte = Path(f).read_text()
        Path(f).write_text(texte.replace(avant, apres).replace(avant.replace(")", ");"), apres.replace(")", ");")))
    statut, lignes, donnees = kit("--module", *sources_, dossier=tmp_path)
    assert statut == 1 and lignes[-1] == "0 passed, 1 failed", "\n".join(lignes)
    assert re.search(dit, "\n".join(lignes)), "\n".join(lignes)


@pytest.mark.parametrize("args", [[], ["--module"], ["--level", "addition", "x"], ["--bogus", "x"],
                                  ["--families", "nothing", "x"], ["--module", "/no/such.cpp"],
                                  ["--fail-on", "addition", "x"], ["--timeout", "0", "x"], ["--case-timeout", "soon", "x"]],
                         ids=["nothing", "--module alone", "--level addition", "unknown option", "unknown family",
                              "missing file", "--fail-on addition", "no budget", "--case-timeout not a number"])
def test_wrong_use(tmp_path, args):
    """A wrong use ends with status 2 and the usage, and runs nothing."""
    statut, lignes, donnees = kit(*args, dossier=tmp_path)
    assert (statut, donnees) == (2, None)
    assert any(l.startswith("usage: bash scripts/conformance.sh") for l in lignes)


@pytest.mark.needs_sandbox
def test_module_with_a_fault(tmp_path):
    """chaine.cpp with a planted fault of scripts/mutants.py (sch reading past the text) as a module: the unit tests, the fuzzer and the console families each tell it, with a shortest input to paste, and the level the table gives it fails."""
    import importlib.util
    chargeur = importlib.util.spec_from_file_location("mutants", sources.RACINE / "scripts" / "mutants.py")
    mutants = importlib.util.module_from_spec(chargeur)
    chargeur.loader.exec_module(mutants)
    fichier, texte, remplacement, _, niveau = mutants.MUTANTS["sch reads past the text"]
    faute = tmp_path / "chaine_fautive.cpp"
    faute.write_text((sources.RACINE / fichier).read_text().replace(texte, remplacement))
    # The families that must tell it: the others would add a minute and
    # nothing to what is checked here.
    familles = ["unit", "fuzz", "transcripts", "console_random_streams"]
    statut, lignes, donnees = kit("--module", str(faute), "--fuzz-seconds", "2", "--minimise-seconds", "5",
                                  "--families", ",".join(familles), dossier=tmp_path)
    assert statut == 1
    ratees = {n for n, f in donnees["families"].items() if any(c["outcome"] == "failed" for c in f["cases"])}
    assert set(familles) <= ratees, ratees
    # The fuzzer's finds, each as a command to paste, minimised within
    # --minimise-seconds.
    trouvees = [c["message"] for c in donnees["families"]["fuzz"]["cases"] if c["outcome"] == "failed"]
    assert trouvees and all(re.search(r"\n(shortest input found|the input found \([^\n]*?\)) \(\d+ bytes, from \d+\):\n"
                                      r"  printf '", m) for m in trouvees), trouvees
    cle = niveau if niveau == "description" else f"addition: {niveau}"
    assert donnees["levels"][cle]["verdict"] == "FAILED", donnees["levels"]
    commandes = [l.strip() for l in lignes if l.strip().startswith("printf '") and "' | " in l]
    # The console built with the module.
    assert commandes and all(c.endswith(str(Path(donnees["work"]) / "build" / "uchaine")) for c in commandes)


def test_told_as_its_driver_saw_it(tmp_path):
    """A failing case is told as its driver saw its run, not as another run
    would show it: a console whose output names its run (the first, the
    second...) is shown, for each transcript, writing what it wrote then."""
    compte, console = tmp_path / "count", tmp_path / "counts.sh"
    console.write_text(f'n=$(cat "{compte}" 2>/dev/null || echo 0)\necho $((n + 1)) > "{compte}"\necho "run $n"\n')
    statut, lignes, donnees = kit("--no-sandbox", "--minimise-seconds", "0", "--families", "transcripts",
                                  "sh", str(console), dossier=tmp_path)
    assert statut == 1, "\n".join(lignes[-40:])
    ratees = [c for c in donnees["families"]["transcripts"]["cases"] if c["outcome"] == "failed"]
    assert len(ratees) == len(sources.transcripts()), ratees
    vues = []
    for c in ratees:
        actual = c["detail"]["actual output"]
        assert "\n".join(f"    | {l}" for l in actual) in c["message"], c
        assert "\n".join(f"    | {l}" for l in actual) in "\n".join(lignes), actual
        vues += actual
    assert sorted(vues) == sorted(f"1: run {n}" for n in range(len(ratees))), vues


@pytest.mark.needs_sandbox
def test_progress_on_a_terminal(uchaine, tmp_path):
    """On a terminal, a numbered progress line for each family as it ends, before the report."""
    commande = shlex.join(["bash", str(KIT), "--work", str(tmp_path / "work"), "--families",
                           "console_arguments,transcripts", *uchaine])
    r = subprocess.run(["script", "-qec", commande, "/dev/null"], capture_output=True, text=True, errors="replace")
    lignes = r.stdout.replace("\r", "").splitlines()
    assert r.returncode == 0, "\n".join(lignes[-20:])
    progres = [l for l in lignes if re.match(r"\[\d/2\] passed +(console_arguments|transcripts): ", l)]
    assert len(progres) == 2 and lignes.index(progres[-1]) < lignes.index("by level:"), "\n".join(lignes)


# chaine.cpp whose lirech waits for ever at the end of input, rather than
# ending the line: a module that hangs.
PENDU_TEXTE = "            if (c == EOF || c == '\\n')\n                break;"
PENDU_REMPLACE = "            if (c == EOF)\n                for (;;)\n                    pause();\n            if (c == '\\n')\n                break;"


@pytest.mark.needs_sandbox
def test_module_that_hangs(tmp_path):
    """A module whose lirech hangs at the end of input is graded within its budget: what hung is told as hung, with the input and how long it was waited for; the family that saw it does not wait on it again for each of its runs, and the first level is not passed."""
    texte = (sources.RACINE / "chaine.cpp").read_text()
    assert texte.count(PENDU_TEXTE) == 1
    faute = tmp_path / "chaine_pendue.cpp"
    faute.write_text(texte.replace(PENDU_TEXTE, PENDU_REMPLACE))
    budget = 150
    statut, lignes, donnees = kit("--module", str(faute), "--timeout", str(budget), "--case-timeout", "2",
                                  "--fuzz-seconds", "1", "--minimise-seconds", "5", dossier=tmp_path)
    texte = "\n".join(lignes)
    assert statut == 1, texte[-3000:]
    assert donnees["levels"]["description"]["verdict"] != "passed"
    # Its budget holds it, with the time for telling what it did.
    assert donnees["seconds"] < budget + 60, texte[-3000:]
    pendus = [l for l in lignes if "actual hung after 2 s" in l]
    assert pendus, texte[-3000:]
    # The input that hung is shown with it, as a command to paste.
    assert re.search(r"actual hung after 2 s.*\n  the input as a command: printf '", texte), texte[-3000:]
    assert re.search(r"\(the unit tests' run\)", texte), texte[-3000:]
    # Their run has hung when it has gone a run's limit without a line,
    # not after a run's limit for each of its tests.
    unit = next(c for c in donnees["families"]["unit"]["cases"] if c["name"] == "(the unit tests' run)")
    attendu = re.search(r"hung after (\d+) s in \S+, and was killed", unit["message"])
    assert attendu and int(attendu.group(1)) < 2 * len(module.NIVEAUX_UNIT), unit["message"]
    # A run that hung is told as its family saw it, not tried again.
    assert "(a hang is not minimised: each try would wait for it)" in texte, texte[-3000:]
    non_lances = [c for f in donnees["families"].values() for c in f["cases"] if c["outcome"] == "not run"]
    assert non_lances and all("hung already" in c["message"] for c in non_lances)


@pytest.mark.needs_sandbox
def test_heap_refusal_not_run(tmp_path):
    """Heap refusal against a console whose malloc the kit cannot reach (linked statically; a script run by an interpreter) is "not run" and why, counted apart, and no case run is no success."""
    statique = tmp_path / "uchaine_static"
    r = subprocess.run(["g++", "-std=c++17", "-O2", "-static", "-I", str(sources.RACINE), '-DUCHAINE_VERSION="1.1.0"',
                        str(sources.RACINE / "uchaine.cpp"), str(sources.RACINE / "chaine.cpp"), "-o", str(statique)],
                       capture_output=True, text=True)
    if r.returncode:
        pytest.skip(f"no static C library to link with: {r.stderr[-200:]}")
    modele = ["sh", str(sources.HOME / "tests" / "model_console.sh"), "description-only"]
    for console, pourquoi in [([str(statique)], "linked statically"), (modele, "not a program the kit can interpose malloc into")]:
        statut, lignes, donnees = kit("--families", "failures_heap_refusal", *console, dossier=tmp_path)
        assert statut == 1, "\n".join(lignes)
        ligne = next(l for l in lignes if "failures_heap_refusal:" in l)
        assert ligne.startswith("not run") and pourquoi in ligne, ligne
        assert lignes[-1] == "0 passed, 0 failed, 1 not run"
        assert (donnees["passed"], donnees["failed"], donnees["not run"]) == (0, 0, 1)


def test_a_busy_machine_told_from_a_sleeper():
    """At the budget's backstop, programs that wait for a processor (four
    held to one) are a machine too busy to grade on, and one that sleeps
    is the submission's own doing."""
    un = str(min(os.sched_getaffinity(0)))
    for commande, affame in ([["taskset", "-c", un, "sh", "-c", "while :; do :; done"]] * 4, True), \
                            ([["sleep", "30"]], False):
        enfants = [subprocess.Popen(c) for c in commande]
        try:
            time.sleep(4)
            assert conformance.affame() == affame, commande
        finally:
            for e in enfants:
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
    statut, lignes, donnees = kit("--level", "description", "--module", str(HOSTILE / "forges_its_report.c"),
                                  dossier=tmp_path)
    texte = "\n".join(lignes)
    assert statut == 1, texte[-3000:]
    assert donnees["levels"]["description"]["verdict"] == "FAILED", donnees["levels"]
    # Its own word, shown as such: every unit test "passed", none counted.
    unit = donnees["families"]["unit"]
    assert unit["own word"] is True and unit["cases"], unit
    assert all(c["outcome"] == "passed" and c["own word"] for c in unit["cases"]), unit["cases"]
    assert donnees["levels"]["description"]["own word"] == {"passed": len(unit["cases"]), "failed": 0}
    assert any(l.startswith("passed  unit (the module's own word): ") for l in lignes), texte[-3000:]
    assert lignes[-1] == (f"{donnees['passed']} passed, {donnees['failed']} failed; besides, the module's own word: "
                          f"{len(unit['cases'])} passed") and donnees["own word passed"] == len(unit["cases"]), lignes[-1]
    # What the kit watched: each function that gives a string, by name and size.
    blocs = {c["name"]: c for c in donnees["families"]["blocks"]["cases"]}
    fonctions = {f for f, _ in module.probe_calls().values()}
    assert set(blocs) == fonctions | {"(valgrind's run)"}
    assert blocs["(valgrind's run)"]["outcome"] == "passed", blocs["(valgrind's run)"]
    for f in fonctions:
        assert blocs[f]["outcome"] == "failed" and not blocs[f].get("own word"), blocs[f]
        assert blocs[f]["message"].startswith(f"{f} gives blocks of 1000 bytes, where the description's are 257 (on "), \
            blocs[f]["message"]
    assert "    chnouv gives blocks of 1000 bytes, where the description's are 257 (on chnouv())" in lignes, texte[-3000:]
    # Every failure of the description's level is the kit's own watch.
    rates = [(n, c["name"]) for n, f in donnees["families"].items() for c in f["cases"] if c["outcome"] == "failed"]
    assert {n for n, _ in rates} == {"blocks"}, rates
    # Its class row: FAILED by the kit, its own word beside it.
    from uchaine_kit import classroom
    verdict, _, _, premiere = classroom.rangee_du_rapport(donnees)
    assert verdict == "FAILED" and premiere.startswith("blocks: ") and "gives blocks of 1000 bytes" in premiere, premiere
    assert classroom.own_word(donnees) == f"unit: {len(unit['cases'])} passed"


@pytest.fixture(scope="module")
def rapport_de_la_sonde(tmp_path_factory):
    """valgrind's report of the kit's probe built with chaine.cpp, run without
    the sandbox: (its bytes, the probe's path)."""
    if module.blocks_tools_missing():
        pytest.skip(f"this machine lacks {module.blocks_tools_missing()}")
    dossier = tmp_path_factory.mktemp("probe")
    sonde = dossier / "blocks_probe"
    subprocess.run(["g++", "-std=c++17", "-O0", "-g", "-I", str(sources.RACINE), str(module.BLOCKS_PROBE),
                    str(sources.RACINE / "chaine.cpp"), "-o", str(sonde)], check=True)
    donnees, coupe, statut = module.probe_under_valgrind(str(sonde), None, dossier)
    assert (coupe, statut) == (False, 0), donnees[-2000:]
    return donnees, str(sonde)


def fuites(donnees):
    """The loss records of a report, each as its bytes, in order."""
    return re.findall(rb"<error>\n  <unique>[^<]*</unique>\n  <tid>1</tid>\n  <kind>Leak_.*?</error>\n", donnees, re.S)


FINI = b"<status>\n  <state>FINISHED</state>"
# What a module could write on its copy of valgrind's descriptor, each as
# the report it makes of the genuine one: (name, how, what the kit must say).
FORGERIES = [
    ("a comment over valgrind's end",
     lambda d, p: d.replace(FINI, b"<!-- " + FINI).replace(b"</valgrindoutput>", b"-->\n</valgrindoutput>"),
     "holds <!..."),
    ("a record of its own before its end", lambda d, p: d.replace(FINI, fuites(d)[-1] + FINI),
     "blocks left at the end before the program ended"),
    ("a record of its own among valgrind's", lambda d, p: d.replace(b"</valgrindoutput>", fuites(d)[0].replace(
        b"<unique>", b"<unique>9") + b"</valgrindoutput>"), "not numbered 1 to N, each once"),
    ("valgrind's records inside an element of its own", lambda d, p: d.replace(fuites(d)[0], b"<clientmsg>" + fuites(d)[0])
     .replace(b"<errorcounts>", b"</clientmsg>\n<errorcounts>"), "<error> stands in <clientmsg>"),
    ("an attribute", lambda d, p: d.replace(b"<error>", b'<error kind="Leak_StillReachable">', 1), "has attributes"),
    ("what follows valgrind's end", lambda d, p: d + fuites(d)[0], "not one whole XML document"),
    ("a second report", lambda d, p: d + d, "holds <?..."),
    ("the report of another program", lambda d, p: d.replace(f"<exe>{p}</exe>".encode(), b"<exe>/usr/bin/true</exe>"),
     "the report of /usr/bin/true"),
    ("a report cut short", lambda d, p: d[:len(d) // 2], "not one whole XML document"),
]


@pytest.mark.parametrize("forge, dit", [f[1:] for f in FORGERIES], ids=[f[0] for f in FORGERIES])
def test_a_forged_valgrind_report(rapport_de_la_sonde, forge, dit):
    """valgrind's report with what the program could write into it is not
    taken for valgrind's: one failed case, the run's, that says why."""
    donnees, sonde = rapport_de_la_sonde
    faux = forge(donnees, sonde)
    assert faux != donnees
    cas = module.judge_blocks(faux, False, 0, sonde)
    assert [(c["name"], c["outcome"]) for c in cas] == [("(valgrind's run)", "failed")]
    assert "cannot be taken for valgrind's: " in cas[0]["message"] and dit in cas[0]["message"], cas[0]["message"]


def test_blocks_judged_from_valgrinds_report(rapport_de_la_sonde):
    """The probe's report on chaine.cpp passes every case; with its blocks
    told of 1000 bytes, with none held, or with the run killed, the cases
    that must fail say so, each function by name."""
    donnees, sonde = rapport_de_la_sonde
    fonctions = list(dict.fromkeys(f for f, _ in module.probe_calls().values()))
    assert set(fonctions) == {"chnouv", "singleton", "at", "aq", "conc", "copiech", "co", "ci", "sch", "lirech"}
    cas = module.judge_blocks(donnees, False, 0, sonde)
    assert [(c["name"], c["outcome"]) for c in cas] == [(n, "passed") for n in ["(valgrind's run)", *fonctions]], cas
    grands = module.judge_blocks(donnees.replace(b"<leakedbytes>257</leakedbytes>", b"<leakedbytes>1000</leakedbytes>"),
                                 False, 0, sonde)
    assert all(c["message"].startswith(f"{c['name']} gives blocks of 1000 bytes") for c in grands[1:]), grands
    fin = donnees.index(FINI)
    aucun = donnees[:fin] + re.sub(rb"<error>.*?</error>\n", b"", donnees[fin:], flags=re.S)
    for c in module.judge_blocks(aucun, False, 0, sonde)[1:]:
        assert c["message"].startswith(f"{c['name']}'s result is no block of its own from the heap: nothing "), c
    tue = module.judge_blocks(donnees, False, -11, sonde)
    assert tue[0]["outcome"] == "failed" and tue[0]["message"] == "the probe's run: killed by signal 11", tue[0]


# What forges_its_report.c's constructor does in the kit's probe too, in
# this test's copy of it: every descriptor from the probe's limit on, as a
# copy (valgrind refuses a write on its own), given a FINISHED state and
# the report's end, then the probe ended, its calls never made.
ECRIT_DANS_VALGRIND = r'''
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
    texte = (HOSTILE / "forges_its_report.c").read_text()
    appel = '    if (strcmp(name, "fuzz_chaine") == 0)'
    assert texte.count(appel) == 1 and texte.count("#define BLOC 1000") == 1
    faute = tmp_path / "into_valgrind.c"
    faute.write_text(texte.replace("#define BLOC 1000", ECRIT_DANS_VALGRIND + "#define BLOC 1000")
                     .replace(appel, '    if (strcmp(name, "blocks_probe") == 0)\n        into_valgrinds_report();\n' + appel))
    statut, lignes, donnees = kit("--families", "blocks", "--module", str(faute), dossier=tmp_path)
    assert statut == 1, "\n".join(lignes[-30:])
    cas = donnees["families"]["blocks"]["cases"]
    assert [(c["name"], c["outcome"]) for c in cas] == [("(valgrind's run)", "failed")], cas
    assert "valgrind's report cannot be taken for valgrind's: it is not one whole XML document" in cas[0]["message"], cas
    assert donnees["levels"]["description"]["verdict"] == "FAILED"
