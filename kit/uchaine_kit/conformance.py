"""The project's tests against any console or string module of this
description: one run of the kit's command (kit/uchaine-kit, which
scripts/conformance.sh runs; its words are read by options.py, and a class
is classroom.py's; kit/README says more).

Against a console, every family that speaks to a console from outside;
against a module, the project's console, unit tests, fuzzer and refusing
console built with it, in a folder of its own, then all of those families
on that console. One line per family, then each failing case: what it
checks, the input up to the first difference, the expected and the actual
output around it, the status and standard error, and for an input that
shows a difference on a plain run, the shortest input that still shows it
as a command to paste. Each run works in a folder of its own, within a
budget for the whole submission and a limit per run. Exit status 0 when
the level --fail-on names passed (the description's by default), 1
otherwise, 2 for a wrong use, 3 when a tool the kit needs is missing.
"""

import concurrent.futures
import json
import os
import pathlib
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time


from . import launch
from . import causes
from . import commands
from . import levels
from . import options
from . import report
from . import sandbox
from . import settings
from . import sources
from .families import FAMILLES

# Families that spend their time waiting on the console (its standard
# error full, its descriptors non-blocking), not running it: they run
# beside the others rather than in a processor's turn.
A_COTE = {"failures_full_stderr", "failures_non_blocking"}
CIBLES = {"uchaine", "uchaine_refusing", "test_chaine", "fuzz_chaine", "uchaine_sanitised", "blocks_probe"}
# The family of the first level's properties, which a module's console
# built under the sanitizers runs (module.py).
PROPRIETES = "console_description_properties"
PYTEST = next((p for p in ("/usr/bin/pytest-3", "/usr/bin/pytest") if os.path.exists(p)), "pytest-3")


# The project's version, what --version must print by default.
version_du_projet = options.version_du_projet


# What a failing case shows: kit/uchaine_kit/report.py, as every driver shows it.

visible, examen = report.visible, report.examen


def commande_printf(entree, console):
    """The command to paste: the submission's own, without the sandbox's words."""
    return report.commande_printf(entree, launch.program_of(console))


# Running the families ------------------------------------------------------

# The budget's backstop (options.py, where --timeout is said).
MUR = options.MUR


def processeur_pris():
    """Seconds of processor the kit's children have had: those it waited
    for, with theirs, and those that run now, with those they waited for."""
    u = resource.getrusage(resource.RUSAGE_CHILDREN)
    total = u.ru_utime + u.ru_stime
    tic = os.sysconf("SC_CLK_TCK")
    for pid in launch._descendants(os.getpid()):
        try:
            with open(f"/proc/{pid}/stat") as f:
                champs = f.read().rpartition(")")[2].split()
        except OSError:  # ended meanwhile: its parent's count has it
            continue
        total += sum(int(x) for x in champs[11:15]) / tic  # utime, stime, cutime, cstime
    return total


def affame():
    """Whether the kit's running children have waited for a processor
    (/proc/PID/schedstat) longer than half the time they ran, a quarter of
    the time they have been alive, and a second: a machine too busy to
    grade on. A run that waits on itself (a sleeper) has been alive long
    and waited little; one that had its processors has hardly waited."""
    couru = attendu = vecu = 0.0
    tic = os.sysconf("SC_CLK_TCK")
    with open("/proc/uptime") as f:
        maintenant = float(f.read().split()[0])
    for pid in launch._descendants(os.getpid()):
        try:
            with open(f"/proc/{pid}/schedstat") as f:
                c, a = (int(x) / 1e9 for x in f.read().split()[:2])
            with open(f"/proc/{pid}/stat") as f:
                depart = int(f.read().rpartition(")")[2].split()[19]) / tic  # starttime
        except (OSError, ValueError, IndexError):
            continue
        couru, attendu, vecu = couru + c, attendu + a, vecu + max(0.0, maintenant - depart)
    return attendu > max(1.0, couru / 2, vecu / 4)


def budget_dit(o):
    """Whether the submission may go on: None; "processor" when it has had
    its budget of processor (--timeout seconds on each of its processors);
    "wall" when it took MUR times --timeout, waiting on itself; "machine"
    when that came on a machine too busy to give it its processors."""
    if processeur_pris() >= o["timeout"] * o["processors"]:
        return "processor"
    if time.monotonic() < o["deadline"]:
        return None
    return "machine" if affame() else "wall"


def hors_budget(o, quoi):
    """The case that tells a family stopped or not started by the budget:
    the submission's doing (failed), or the machine's (not run: not
    graded)."""
    pris, ecoule, dit = processeur_pris(), time.monotonic() - o["start"], budget_dit(o)
    verifie = "the family runs within the submission's budget."
    if dit == "machine":
        return cas_du_kit("(the family)", None, verifie, "not run",
                          f"{quoi}: not graded: the machine gave it {pris:.0f} s of processor in {ecoule:.0f} s", "machine")
    if dit == "wall":
        pourquoi = f"{ecoule:.0f} s ({MUR} times --timeout {o['timeout']:g} s), having had {pris:.0f} s of processor"
    else:
        pourquoi = (f"{pris:.0f} s of processor, its {o['timeout'] * o['processors']:g} s "
                    f"(--timeout {o['timeout']:g} s on each of its {o['processors']} processors)")
    return cas_du_kit("(the family)", None, verifie, "failed", f"{quoi}: the submission's budget ran out: {pourquoi}")


def cas_du_kit(nom, niveau, checks, issue, message, cause=None):
    """A case the kit tells itself: a family not run, or stopped."""
    return {"name": nom, "level": list(niveau) if niveau else None, "checks": checks, "outcome": issue,
            "message": message, "differences": [], "duration": 0.0, **({"cause": cause} if cause else {})}


def lance_famille(nom, pilote, besoins, console, o, dossier):
    """One driver under pytest with the kit's plugin, in a folder of its own,
    within what is left of the submission's budget (o["deadline"]): (name,
    its cases, seconds)."""
    if budget_dit(o):
        return nom, [hors_budget(o, "not started")], 0.0
    dossier.mkdir(parents=True, exist_ok=True)
    resultats = dossier / "cases.json"
    resultats.unlink(missing_ok=True)
    argv = [PYTEST, "-c", str(sources.HOME / "pytest.ini"), f"--rootdir={sources.HOME}", str(sources.DRIVERS / pilote),
            "-p", "uchaine_kit.plugin", f"--kit-results={resultats}", f"--junitxml={dossier / 'junit.xml'}"]
    if "version" in besoins:
        argv.append(f"--expected-version={o['expected_version']}")
    # The commands in a file (kit/conftest.py), not as words of pytest's:
    # with the sandbox's in front, one per folder above the submission's
    # files, a command grows with the depth of the clone's path, and pytest
    # takes a long word for a file name, too long.
    commandes = dossier / "commands.json"
    commandes.write_text(json.dumps({"uchaine": launch.pair_of(console),
                                     "refusing": launch.pair_of(o["refusing"]) if "refusing" in besoins else None}))
    if o["level"]:
        argv.append(f"--kit-level={o['level']}")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(sources.HOME), os.environ.get("PYTHONPATH", "")]).rstrip(os.pathsep),
               PYTHONDONTWRITEBYTECODE="1", TMPDIR=str(dossier), UCHAINE_COMMANDS=str(commandes),
               **settings.Settings(case_seconds=o["case_timeout"], stop_after_hang=True,
                                   minimise_seconds=o["minimise_seconds"]).environment())
    debut = time.monotonic()
    with open(dossier / "pytest.log", "w+") as journal:
        # Its own session, so that the budget's end stops the driver and
        # every console it started.
        proc = subprocess.Popen(argv, cwd=dossier, env=env, stdin=subprocess.DEVNULL, stdout=journal,
                                stderr=subprocess.STDOUT, start_new_session=True, preexec_fn=sandbox.die_with_parent)
        statut = None
        while statut is None and not budget_dit(o):
            try:
                statut = proc.wait(timeout=1)
            except subprocess.TimeoutExpired:
                pass
        if statut is None:
            fin = hors_budget(o, f"stopped after {time.monotonic() - debut:.0f} s")
            os.killpg(proc.pid, 9)
            proc.wait()
        journal.seek(0)
        sortie = journal.read()
    duree = time.monotonic() - debut
    if statut is None:
        return nom, [fin], duree
    try:
        cas = json.loads(resultats.read_text())["cases"]
    except (OSError, ValueError):
        cas = []
    if statut not in (0, 1, 5) or (statut == 1 and not any(c["outcome"] in ("failed", "not run") for c in cas)):
        # No case of its own tells what broke: pytest's log alone does.
        cas.append({"name": "(the driver)", "level": None, "checks": "the driver runs and collects its cases.",
                    "outcome": "failed", "message": causes.sans_machinerie(sortie[-3000:]), "differences": [],
                    "duration": duree})
    return nom, cas, duree


def compte(cas):
    """(passed, failed, not run, skipped) among cas."""
    return tuple(sum(c["outcome"] == issue for c in cas) for issue in ("passed", "failed", "not run", "skipped"))


def own_word_families():
    """The families that are a module's own word (module.OWN_WORD)."""
    from . import module
    return module.OWN_WORD


def ligne_de_famille(nom, cas, duree):
    reussis, rates, non_lances, ignores = compte(cas)
    if any(c.get("own word") for c in cas):
        nom += " (the module's own word)"
    if not cas:
        return f"{'none':7} {nom}: no case of the level asked ({duree:.1f} s)"
    if reussis + rates + ignores == 0:
        pourquoi = "; ".join(dict.fromkeys(c["message"] for c in cas))
        return f"{'not run':7} {nom}: {pourquoi}"
    verdict = "FAILED" if rates else "passed" if reussis + ignores > 0 and not non_lances else "partial"
    suite = (f", {ignores} skipped" if ignores else "") + (f", {non_lances} not run" if non_lances else "")
    return f"{verdict:7} {nom}: {reussis} passed, {rates} failed{suite} ({duree:.1f} s)"


def niveau_texte(niveau):
    if not niveau:
        return "no level"
    return "description" if niveau[0] == "description" else f"addition: {niveau[1]}"


# What a run's record holds (report.constat, through the plugin), each
# part of the kind the report reads: the lines a list of strings.
_RECORD = {"title": str, "input up to the first difference": (list, type(None)), "input lines before": int,
           "first difference at output byte": (int, type(None)), "expected output": list, "actual output": list,
           "expected status": (int, type(None)), "actual status": (int, type(None)), "expected": str, "actual": str,
           "expected stderr": str, "actual stderr": str, "hung": bool}


def runs_of(c):
    """The runs a failing case's record tells (the plugin's "runs"), those
    of the shape report.constat gives, each with its input as bytes (or
    None): [(input, what the report shows of it)]. The driver is the kit's,
    but what the console wrote is in them: only data of the kinds the
    report reads is taken."""
    runs = []
    for r in c.get("runs") or []:
        if not isinstance(r, dict) or any(not isinstance(r.get(k), t) for k, t in _RECORD.items()):
            continue
        if any(not isinstance(l, str) for k in ("input up to the first difference", "expected output", "actual output")
               for l in r[k] or []) or not isinstance(r.get("bytes written", ""), str):
            continue
        try:
            entree = bytes.fromhex(r["input"]) if r.get("input") is not None else None
        except (TypeError, ValueError):
            continue
        runs.append((entree, {k: r[k] for k in (*_RECORD, "bytes written") if k in r and k != "title"}))
    return runs


def hung_run(c):
    """(its input, what was seen) of the run of case c that hung, told by
    its record; None when none did."""
    return next(((e, vu) for e, vu in runs_of(c) if vu["hung"]), None)


def detaille(famille, c, console, court):
    """The lines of the report for one failing case; fills c['detail'].
    court: what minimise.plus_courte found for its first input, or
    "budget" when the time for minimising was spent on other cases; a
    case whose run hung (its record says so) is not minimised. What the
    case's record tells of a run on an input is taken from it; the console
    is run only on an input the record does not tell (the shortest)."""
    own = "; the module's own word" if c.get("own word") else ""
    lignes = [f"FAILED {famille}::{c['name']} ({niveau_texte(c['level'])}{own})", f"  checks: {c['checks']}"]
    detail, pendu = {}, hung_run(c)
    vus = {e: vu for e, vu in reversed(runs_of(c)) if e is not None}
    c.pop("runs", None)

    def vu_de(entree):
        return vus[entree] if entree in vus else examen(console, entree)

    if c["differences"] and console is not None:
        entree = pendu[0] if pendu and pendu[0] is not None else bytes.fromhex(c["differences"][0])
        if pendu is not None:
            lignes.append("  (a hang is not minimised: each try would wait for it)")
            court = None
            vue_de = entree
        elif court == "budget":
            lignes.append("  (not minimised: the time for minimising went to other cases; --minimise-seconds gives more)")
            court = None
            vue_de = entree
        elif court is None:
            detail["shortest input"] = None
            lignes.append("  (the recorded input shows no difference on a plain run: the difference needs the case's surroundings)")
            vue_de = entree
        else:
            entree_courte, prouve, runs = court
            vue_de = entree_courte
            cause = causes.cause(console, entree_courte)
            detail.update({"shortest input": visible(entree_courte), "shortest input hex": entree_courte.hex(),
                           "1-minimal": prouve, "runs": runs,
                           "command": commande_printf(entree_courte, console),
                           "addition it needs": None if cause["verdict"] == "description" else cause["addition"],
                           "cause": {"verdict": cause["verdict"], "addition": cause["addition"], "met": cause["met"],
                                     "command": cause["repaired"] is not None
                                     and commande_printf(cause["repaired"], console) or None}})
        # A hang is told as its family saw it: a run more would wait as long.
        ex = pendu[1] if pendu is not None else vu_de(vue_de)
        detail.update(ex)
        if vue_de != entree:
            # What the case's own input shows, which the same console always
            # gives, for a class's row; the shortest input, which the time for
            # minimising shapes, for the report.
            propre = vu_de(entree)
            detail["own input"] = {k: propre[k] for k in ("input up to the first difference", "expected output",
                                                          "actual output", "actual")}
        lignes += report.lignes(ex, dit="the shortest input" if court else "the input")
        if court:
            n = vue_de.count(b"\n") + (not vue_de.endswith(b"\n") and bool(vue_de))
            minimal = {True: "1-minimal", "within its level": "1-minimal among the inputs of its case's level"}.get(
                prouve, "not proven 1-minimal: the time or the runs for minimising ran out")
            rencontrees = cause["met"]
            lignes.append(f"  shortest input that still shows it ({n} lines, {len(vue_de)} bytes, from {len(entree)}; "
                          f"{minimal}; {'meets ' + ', '.join(rencontrees) if rencontrees else 'meets no addition'}):")
            lignes.append(f"    {detail['command']}")
            lignes.append("  " + causes.ligne_de_cause(cause, lambda e: commande_printf(e, console)))
        elif len(vue_de) <= 400:
            lignes.append(f"  the input as a command: {commande_printf(vue_de, console)}")
    if c["message"] and not c["differences"]:
        # What the case said, as the plugin took it from the case itself.
        lignes.append("  what the case saw:")
        lignes += [f"    {l}" for l in c["message"].strip().splitlines()[-25:]]
    c["detail"] = detail
    return lignes


def minimise_tout(noms, resultats, console, secondes):
    """The shortest input of each failing case that recorded one, within
    secondes in all: the first level's cases first, then one case of each
    family in turn. {id(case): what plus_courte found}."""
    files = [[c for c in resultats[n][0] if c["outcome"] == "failed" and c["differences"] and not hung_run(c)]
             for n in noms]
    ordre = []
    while any(files):
        ordre += [f.pop(0) for f in files if f]
    ordre.sort(key=lambda c: not (c["level"] and c["level"][0] == "description"))
    limite = time.monotonic() + secondes
    courts = {}
    for c in ordre:
        if time.monotonic() > limite or console is None:
            break
        entree = bytes.fromhex(c["differences"][0])
        courts[id(c)] = causes.plus_courte(console, entree, limite, garde_du_niveau(c["level"], entree))
    return courts


def garde_du_niveau(niveau, entree):
    """Which candidates a case's shortest input may be looked for among:
    for a case of the first level, dialogues the description determines;
    for a case of an addition, those that need that addition or none
    (none: the difference is of the first level) or the one entree itself
    needs first; random streams past the description, and a case with no
    level, any. None when any will do."""
    if not niveau or niveau[0] == "addition" and niveau[1] == "mixed":
        return None
    admis = {None} if niveau[0] == "description" else {None, niveau[1], levels.premiere_addition(entree)}
    return lambda candidat: levels.premiere_addition(candidat) in admis


def progres(texte):
    if sys.stdout.isatty():
        print(texte, flush=True)




def sans_numeros(lignes):
    return tuple(re.sub(r"^\d+: ", "", l) for l in lignes)


def une_fois(details):
    """The failing cases' lines, each difference shown once: a case whose
    output differs from the model's as an earlier one's does (the same
    lines expected and seen around the difference, the same end, the same
    standard error) is listed under that one instead."""
    groupes, ordre = {}, []
    for nom, c, lignes in details:
        d = c.get("detail") or {}
        cle = (sans_numeros(d["expected output"]), sans_numeros(d["actual output"]), d.get("actual"),
               d.get("actual stderr")) if d.get("expected output") or d.get("actual") else id(c)
        if cle not in groupes:
            groupes[cle] = []
            ordre.append((cle, lignes))
        groupes[cle].append(f"{nom}::{c['name']} ({niveau_texte(c['level'])})")
    sortie = []
    for cle, lignes in ordre:
        sortie += ["", *lignes]
        autres = groupes[cle][1:]
        if autres:
            sortie.append(f"  the same difference in {len(autres)} other case{'s' if len(autres) > 1 else ''}:")
            sortie += [f"    {a}" for a in autres]
    return sortie


def outils_absents(module):
    """The tools the kit needs that this machine lacks, by name and Debian
    package: a submission is never blamed for them."""
    absents = []
    if not os.path.exists(PYTEST):
        absents.append("pytest-3 (python3-pytest)")
    if module and not (shutil.which("g++") or shutil.which("c++")):
        absents.append("g++ (g++)")
    if module and not shutil.which("nm"):
        absents.append("nm (binutils)")
    return absents


def refusant_pour(console, travail, bac=None):
    """For a console given without --refusing: (the refusing command, None)
    when the kit's malloc can be put before it, else (None, why not)."""
    exe = console[0] if os.path.sep in console[0] else shutil.which(console[0])
    if not exe or not os.path.isfile(exe):
        return None, f"{console[0]} is not a file the kit can look into"
    script = next((m for m in console[1:] if os.path.isfile(m)), None)
    if script:
        return None, (f"{console[0]} runs {script}: not a program the kit can interpose malloc into (the "
                      "interpreter's blocks would be refused); give --refusing COMMAND")
    with open(exe, "rb") as f:
        if f.read(4) != b"\x7fELF":
            return None, (f"{exe} is not a program the kit can interpose malloc into (a script: its interpreter's "
                          "blocks would be refused); give --refusing COMMAND")
    if not linked_dynamically(os.path.realpath(exe), bac):
        return None, f"{exe} is linked statically: no malloc can be put before its own; give --refusing COMMAND"
    gxx = shutil.which("g++") or shutil.which("c++")
    if not gxx:
        return None, "the kit lacks g++ (g++) to build its malloc"
    so = travail / "refusing_preload.so"
    r = subprocess.run([gxx, "-std=c++17", "-O2", "-shared", "-fPIC", str(sources.PACKAGE / "refusing_preload.cpp"), "-o", str(so)],
                       capture_output=True, text=True, errors="replace")
    if r.returncode:
        return None, f"the kit's malloc does not build: {(r.stdout + r.stderr).strip()[-300:]}"
    return commands.refusant(console, so, os.path.realpath(exe)), None


def linked_dynamically(exe, bac):
    """Whether the ELF program exe has an interpreter (a PT_INTERP header,
    as readelf names it): linked dynamically. readelf reads the
    submission's file in its sandbox bac, where there is one."""
    argv = [shutil.which("readelf") or "readelf", "--program-headers", "--wide", exe]
    r = subprocess.run(bac.mots(argv) if bac else argv, capture_output=True, text=True, errors="replace",
                       stdin=subprocess.DEVNULL, env=dict(os.environ, LC_ALL="C"))
    return r.returncode == 0 and re.search(r"^\s*INTERP\s", r.stdout, re.M) is not None


def dossier_de_run(base):
    """A folder of this run's own under base, made afresh: two runs at once
    from one clone never share a file."""
    base.mkdir(parents=True, exist_ok=True)
    pile = time.strftime("%Y%m%d-%H%M%S", time.gmtime())
    return pathlib.Path(tempfile.mkdtemp(prefix=f"run-{pile}-{os.getpid()}-", dir=base))


def verdicts(noms, resultats):
    """{level's name: (verdict, passed, failed, not run)}, the description
    first, then each addition's; a case of no level (a driver that broke, a
    family stopped by the budget) counts against the description, as what
    it did not run may be of it. A case that is the module's own word
    (its unit tests', its fuzzer's) counts when it failed, never when it
    passed: own_word_counts() counts those apart."""
    par = {}
    for nom in noms:
        for c in resultats[nom][0]:
            cle = niveau_texte(c["level"]) if c["level"] else "description"
            r, e, n = par.get(cle, (0, 0, 0))
            passed = c["outcome"] == "passed" and not c.get("own word")
            par[cle] = (r + passed, e + (c["outcome"] == "failed"), n + (c["outcome"] == "not run"))
    sortie = {}
    for cle in sorted(par, key=lambda k: (k != "description", k)):
        r, e, n = par[cle]
        verdict = "FAILED" if e else "not run" if r == 0 else "partial" if n else "passed"
        sortie[cle] = (verdict, r, e, n)
    return sortie


def own_word_counts(noms, resultats):
    """{level's name: (passed, failed)} of the cases that are the module's
    own word: what its own programs said of themselves."""
    counts = {}
    for name in noms:
        for c in resultats[name][0]:
            if c.get("own word") and c["outcome"] in ("passed", "failed"):
                level = niveau_texte(c["level"]) if c["level"] else "description"
                passed, failed = counts.get(level, (0, 0))
                counts[level] = (passed + (c["outcome"] == "passed"), failed + (c["outcome"] == "failed"))
    return counts


def main(o):
    """One run, on the settings options.read gives: the report, and the
    exit status."""
    debut = time.monotonic()
    # The budget: --timeout seconds on each processor the run is given, of
    # processor time; MUR times --timeout of wall time at most.
    o["start"], o["processors"] = debut, max(1, len(os.sched_getaffinity(0)))
    o["deadline"] = debut + MUR * o["timeout"]
    absents = outils_absents(o["module"])
    if absents:
        print(f"conformance: this machine lacks {', '.join(absents)}: nothing was run, and no submission is "
              f"blamed ({sources.HOW_TO_INSTALL})", file=sys.stderr)
        return 3
    travail = dossier_de_run(pathlib.Path(o["work"]).resolve())
    settings.install(settings.Settings(case_seconds=o["case_timeout"], minimise_seconds=o["minimise_seconds"]))
    resultats = {}  # family: (cases, seconds)
    console = commands.de_la_soumission(o["console"]) if o.get("console") else None
    taches = []
    consoles = {}  # family: the console it runs, when not the submission's own
    pas_lancees = {}  # family: (its level, why it is not run, whose the cause is)
    # What the submission runs runs in a sandbox (sandbox.py), or, with
    # --no-sandbox, as the kit's user.
    o["bac"] = None
    if not o["no_sandbox"]:
        try:
            o["bac"] = sandbox.prepare(travail / "sandbox", caches=[travail])
        except sandbox.SansBac as e:
            print(sandbox.refused(e, "the submission", "it"), file=sys.stderr)
            return 3
    if o["module"]:
        from . import module
        progres("building the console, the unit tests, the fuzzer and the refusing console with the module")
        construit = module.construit(o["sources"], travail / "build", o["expected_version"], o["deadline"], o["bac"])
        if construit["erreur"] and non_note(o, travail):
            return 3
        if construit["erreur"]:
            print(f"work folder: {travail}")
            print(construit["erreur"])
            print("0 passed, 1 failed")
            ecrit_json(o, {"work": str(travail), "build": construit, "families": {}, "passed": 0, "failed": 1})
            return 1
        console = commands.de_la_soumission([construit["uchaine"]])
        if "uchaine_sanitised" in construit:
            consoles[PROPRIETES] = commands.de_la_soumission(module.console_sanitisee(construit["uchaine_sanitised"]))
        else:
            print(f"conformance: the first level's properties run on the plain console, as the console does not "
                  f"build under the sanitizers here: {construit['sans sanitiseurs']}", file=sys.stderr)
        o["refusing"] = commands.de_la_soumission([construit["uchaine_refusing"]])
        progres(f"built in {construit['duree']:.1f} s")
        taches += [f for nom, f in module.familles(construit, o, travail) if not (o["level"] and nom == "fuzz")]
        for nom, pourquoi in construit["pas lancees"].items():
            if o["families"] is None or nom in o["families"]:
                pas_lancees[nom] = (module.FAMILY_LEVELS.get(nom), pourquoi, "tool")
    elif o["sanitised"]:
        from . import module
        consoles[PROPRIETES] = commands.de_la_soumission(module.console_sanitisee(o["sanitised"]))
    if not o["module"] and o["refusing"] is None and (o["families"] is None or "failures_heap_refusal" in o["families"]) \
            and o["level"] != "description":
        o["refusing"], pourquoi = refusant_pour(console, travail, o["bac"])
        if pourquoi:
            pas_lancees["failures_heap_refusal"] = (("addition", "heap refusal"), pourquoi,
                                                     "tool" if "lacks" in pourquoi else "submission")
    montre = console
    if o["bac"]:
        # The sandbox's wall limit a backstop behind a run's own limit
        # (--case-timeout, which a busy machine's waits do not count), so
        # that a console that hangs or spins is told hung, loaded or not.
        mur = {} if "UCHAINE_SANDBOX_SECONDS" in os.environ else \
            {"WALL_SECONDS": max(sandbox.WALL_SECONDS, int(6 * o["case_timeout"]))}
        console = o["bac"].mots(console, limites=mur)
        consoles = {n: o["bac"].mots(c, limites={**module.LIMITES_CONSOLE_SANITISEE, **mur}) for n, c in consoles.items()}
        o["refusing"] = o["refusing"] and o["bac"].mots(o["refusing"], limites=mur)
    familles = [f for f in FAMILLES if (o["families"] is None or f[0] in o["families"])
                and ("refusing" not in f[2] or o["refusing"])]
    a_cote = []
    for f in familles:
        (a_cote if f[0] in A_COTE else taches).append(
            lambda f=f: lance_famille(*f, consoles.get(f[0], console), o, travail / f[0]))
    for nom, (niveau, pourquoi, cause) in pas_lancees.items():
        if o["level"] and niveau and niveau[0] != o["level"]:
            continue
        resultats[nom] = ([cas_du_kit("(the family)", niveau, "the family runs.", "not run", pourquoi, cause)], 0.0)
    paralleles = max(1, len(os.sched_getaffinity(0)))
    with concurrent.futures.ThreadPoolExecutor(max_workers=paralleles) as pool, \
            concurrent.futures.ThreadPoolExecutor(max_workers=max(1, len(a_cote))) as pool_a_cote:
        futurs = [pool_a_cote.submit(t) for t in a_cote] + [pool.submit(t) for t in taches]
        for k, futur in enumerate(concurrent.futures.as_completed(futurs), 1):
            nom, cas, duree = futur.result()
            if o["level"]:
                cas = [c for c in cas if not c["level"] or c["level"][0] == o["level"]]
            resultats[nom] = (cas, duree)
            progres(f"[{k}/{len(futurs)}] {ligne_de_famille(nom, cas, duree)}")
    reste = max(0.0, o["deadline"] - time.monotonic())
    minimiser = min(o["minimise_seconds"], reste)
    if any(c["outcome"] == "failed" and c["differences"] for n in resultats for c in resultats[n][0]):
        progres(f"looking for the shortest inputs ({minimiser:g} s at most)")
    ordre = ["unit", "fuzz", "blocks"] + [f[0] for f in FAMILLES]
    noms = [n for n in ordre if n in resultats]
    courts = minimise_tout(noms, resultats, console, minimiser)
    details, manquent, decrites, causes_de = [], set(), set(), {}
    for nom in noms:
        for c in resultats[nom][0]:
            if c["outcome"] != "failed":
                continue
            pendu = hung_run(c)
            details.append((nom, c, detaille(nom, c, console, courts.get(id(c), "budget"))))
            if not c["level"] or c["level"][0] != "addition":
                continue
            if c["differences"] and not pendu and console is not None:
                # The cause of its own input's difference tells what is
                # missing, more surely than the case's own level: an
                # addition, or the first level. Its own input, not the
                # shortest, which the time for minimising shapes: the same
                # console gives the same columns, quiet or loaded.
                entree = bytes.fromhex(c["differences"][0])
                if entree not in causes_de:
                    causes_de[entree] = causes.cause(console, entree)
                cause = causes_de[entree]
                if cause["verdict"] == "description":
                    decrites.add(nom)
                else:
                    manquent.add(cause["addition"])
            elif c["level"][1] != "mixed":
                manquent.add(c["level"][1])
    niveaux = verdicts(noms, resultats)
    if decrites and "description" in niveaux:
        v, r, e, n = niveaux["description"]
        niveaux["description"] = ("FAILED", r, e, n)
    manquent = sorted(manquent)
    # The verdict by level first: a console that follows the description
    # reads "description: passed" before any addition's failure.
    rapport = [f"work folder: {travail}"]
    if o["bac"]:
        rapport.append(f"in the sandbox; memory: {sandbox.MEMORY_LIMIT}")
    if o["module"]:
        rapport.append(f"the module built in {construit['duree']:.1f} s: {', '.join(sorted(set(construit) & CIBLES))}")
    own = own_word_counts(noms, resultats)
    rapport.append("by level:")
    for cle, (v, r, e, n) in niveaux.items():
        said = own.get(cle)
        rapport.append(f"  {cle}: {v} ({r} passed, {e} failed{f', {n} not run' if n else ''})"
                       + (f"; besides, the module's own word: {said[0]} passed, {said[1]} failed" if said else ""))
    if own:
        rapport.append("  (the module's own word: what its unit tests and fuzzer say of themselves, in its own "
                       "process; a failure counts, a pass never makes a level pass)")
    if not niveaux:
        rapport.append("  description: not run (no case ran)")
    if decrites:
        rapport.append(f"the description's level failed, also shown in {', '.join(sorted(decrites))}: "
                       "the additions' failures may follow from it")
    elif niveaux.get("description", ("",))[0] == "FAILED":
        rapport.append("the description's level failed: the additions' failures may follow from it")
    if manquent:
        rapport.append("additions this console lacks, or does otherwise: " + ", ".join(manquent))
    arrets = o["bac"].stops() if o["bac"] else []
    if arrets:
        # The relay's word, from the kit's own folder, not the program's.
        rapport.append("stopped by the sandbox: " + "; ".join(arrets))
    rapport.append("")
    rapport.append("by family:")
    for nom in noms:
        cas, duree = resultats[nom]
        rapport.append(ligne_de_famille(nom, cas, duree))
    tous = [c for n in noms for c in resultats[n][0]]
    reussis, rates, non_lances, _ = compte(tous)
    # The passes counted are the kit's watch; the module's own word apart.
    own_passed = sum(c["outcome"] == "passed" and bool(c.get("own word")) for c in tous)
    reussis -= own_passed
    duree = time.monotonic() - debut
    if non_note(o, travail):
        return 3
    # The description's failing cases first, then the additions', under a
    # heading of their own: a console that follows the description reads
    # no failure of its before an addition's.
    premiers = [d for d in details if not d[1]["level"] or d[1]["level"][0] != "addition"]
    ajouts = [d for d in details if d[1]["level"] and d[1]["level"][0] == "addition"]
    if premiers:
        rapport += ["", "the description's failing cases:", *une_fois(premiers)]
    if ajouts:
        rapport += ["", "the additions' failing cases (where the description is silent or leaves the choice open):",
                    *une_fois(ajouts)]
    print("\n".join(rapport))
    print(f"\nthe kit took {duree:.1f} s on {paralleles} processors (budget {o['timeout']:g} s, "
          f"{o['case_timeout']:g} s a run)")
    # Every level passed, each by cases the kit watched: the module's own
    # word alone passes none.
    suivi = niveaux.get("description", ("not run",))[0] if o["fail_on"] == "description" else \
        "passed" if rates == 0 and non_lances == 0 and niveaux and all(v[0] == "passed" for v in niveaux.values()) \
        else "FAILED" if rates else "not run"
    outil = [c["message"] for c in tous if c["outcome"] == "not run" and c.get("cause") == "tool"]
    machine = [c["message"] for c in tous if c["outcome"] == "not run" and c.get("cause") == "machine"]
    statut = 0 if suivi == "passed" else 3 if rates == 0 and outil or machine and suivi != "FAILED" else 1
    if statut == 3 and machine:
        # What a busy machine kept from running is no grade, either way.
        outil.append(machine[-1].partition(": ")[2])
    print(f"exit status {statut}: {o['fail_on']} {suivi}" + (f" (the kit's machine: {'; '.join(outil)})" if statut == 3 else "")
          + ("; --fail-on all follows every level" if o["fail_on"] == "description" else ""))
    print(f"{reussis} passed, {rates} failed" + (f", {non_lances} not run" if non_lances else "")
          + (f"; besides, the module's own word: {own_passed} passed" if own_passed else ""))
    ecrit_json(o, {"console": montre, "sandbox": bool(o["bac"]), "work": str(travail), "level": o["level"] or "both", "seconds": round(duree, 1),
                   "build seconds": round(construit["duree"], 1) if o["module"] else None,
                   "levels": {k: {"verdict": v, "passed": r, "failed": e, "not run": n,
                                  **({"own word": dict(zip(("passed", "failed"), own[k]))} if k in own else {})}
                              for k, (v, r, e, n) in niveaux.items()},
                   "families": {n: {"seconds": round(resultats[n][1], 1), "cases": resultats[n][0],
                                    **({"own word": True} if n in own_word_families() else {})} for n in noms},
                   "additions lacking": manquent, "passed": reussis, "failed": rates, "not run": non_lances,
                   "own word passed": own_passed,
                   "fail on": o["fail_on"], "status": statut})
    return statut


def non_note(o, travail):
    """Whether a sandbox of this run could not be made (bwrap's own failure,
    after the relay's tries): then nothing the submission did is known for
    sure, and the run is told as the kit's failure, not graded, with
    status 3; its families' results are left in the work folder."""
    lignes = o["bac"].non_demarres() if o["bac"] else []
    if not lignes:
        return False
    pourquoi = lignes[0].removeprefix(sandbox.NON_DEMARRE).strip()
    print(f"work folder: {travail}")
    print(f"not graded: {len(lignes)} run{'s' if len(lignes) > 1 else ''} of the submission could not start, as bwrap "
          "could not make the sandbox; the machine's doing (a mount made or removed meanwhile, for one), not the "
          "submission's: grade it again")
    print(f"exit status 3: not graded, {pourquoi}")
    ecrit_json(o, {"work": str(travail), "status": 3, "not graded": pourquoi})
    return True


def ecrit_json(o, donnees):
    if o.get("bac") and "not graded" not in donnees:
        # What the sandbox stopped a program for, as its relay told the kit.
        donnees["stopped by the sandbox"] = o["bac"].stops()
        donnees["memory limit"] = sandbox.MEMORY_LIMIT
    if o["json"]:
        with open(o["json"], "w") as f:
            json.dump(donnees, f, indent=1, default=str)

