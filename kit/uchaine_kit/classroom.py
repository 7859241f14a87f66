"""A class graded at once: every folder of the class's folder is one
student's submission, named after the folder, and each is one run of the
kit (conformance.py) in a process of its own, several at once, each on its
share of the processors. One table comes of them, a row per student.

    conformance.sh --class DIR [OPTION...]

A submission is, by what its folder holds:
- C or C++ sources of which one defines main: a console, built in the
  sandbox within the submission's budget (g++ -std=c++17 -O2, C with gcc
  -std=c11 -O2), then graded as a console;
- sources of which none defines main: a module, graded as --module;
- no sources and one executable file: a console, graded as it is.
Each folder is copied into the class's work folder first, so that a
submission is built and run from a copy of its own, and each run's sandbox
hides the class's folder and its work folder (UCHAINE_SANDBOX_HIDDEN, read
by sandbox.py): no submission sees another's files or results.

The table (class.md, class.csv, class.json in the class's work folder,
and printed): student, submission, the description's level, the
additions it has and those it lacks, its first difference in a few
words, what a module's own programs said of themselves (its unit tests',
its fuzzer's: its own word, which never makes a level pass), its
seconds. A submission that does not build, hung, gave nothing
to grade or was stopped by the sandbox is a row that says so. Exit status
0 when every submission was graded, 3 when some could not be for the
kit's reasons (a tool missing, the kit's own failure), 2 for a wrong use.
"""

import concurrent.futures
import csv
import io
import json
import os
import pathlib
import queue
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time

from . import families
from . import module
from . import options
from . import sandbox
from . import sources

C = {".c"}
CXX = {".cc", ".cpp", ".cxx", ".c++", ".C"}
COLONNES = ["student", "submission", "description", "additions it has", "additions it lacks", "first difference",
            "its own word", "seconds"]
# Seconds a kit's run may take past its budget (its relay's build, the
# shortest inputs, the report) before the class takes it for hung.
GRACE = 60


def sans_commentaires(texte):
    """C or C++ text without its comments, string and character literals."""
    return re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', " ", texte, flags=re.S)


def definit_main(chemin):
    texte = sans_commentaires(pathlib.Path(chemin).read_text(errors="replace"))
    return re.search(r"\b(?:int|void|auto)\s+main\s*\(", texte) is not None


# A file of a student's folder past this size is not read: no source or
# console of this exercise comes near it, and a sparse file would be
# copied whole.
TAILLE_MAX = 16 << 20


def etrange(dossier):
    """Why the kit will not read a student's folder, or None: an entry that
    is neither a folder nor a regular file (a FIFO, a device, a socket), a
    link leaving the folder, a file past TAILLE_MAX bytes, or one the kit
    cannot read. Nothing is opened to tell."""
    if os.path.islink(dossier):
        return "a link, not a folder of its own"
    racine = os.path.realpath(dossier)

    def refuse(e):
        raise e

    try:
        for haut, dossiers, fichiers in os.walk(dossier, onerror=refuse):
            for nom in dossiers + fichiers:
                chemin = os.path.join(haut, nom)
                quoi = os.path.relpath(chemin, dossier)
                st = os.lstat(chemin)
                if stat.S_ISLNK(st.st_mode):
                    cible = os.path.realpath(chemin)
                    if cible != racine and not cible.startswith(racine + os.sep):
                        return f"{quoi}: a link that leaves the folder"
                    st = os.stat(chemin)
                if stat.S_ISDIR(st.st_mode):
                    continue
                if not stat.S_ISREG(st.st_mode):
                    return f"{quoi}: neither a file nor a folder (a FIFO, a device or a socket)"
                if st.st_size > TAILLE_MAX:
                    return f"{quoi}: {st.st_size} bytes, past the {TAILLE_MAX} a file may have"
                if not os.access(chemin, os.R_OK):
                    return f"{quoi}: a file the kit cannot read"
    except OSError as e:
        return f"{os.path.relpath(e.filename, dossier) if e.filename else '.'}: {e.strerror}"
    return None


def ce_qu_est(dossier):
    """What a student's folder holds: (kind, files) where kind is "console
    sources", "module" or "console", or (None, why there is nothing to
    grade)."""
    fichiers = sorted(f for f in dossier.iterdir() if f.is_file() and not f.name.startswith("."))
    sources = [f for f in fichiers if f.suffix in C | CXX]
    if sources:
        return ("console sources" if any(map(definit_main, sources)) else "module"), sources
    executables = [f for f in fichiers if os.access(f, os.X_OK)]
    if len(executables) == 1:
        return "console", executables
    if executables:
        return None, f"several executable files ({', '.join(f.name for f in executables)}) and no sources: which is the console?"
    if not fichiers:
        return None, "an empty folder"
    return None, f"no C or C++ sources and no executable file among {', '.join(f.name for f in fichiers[:5])}"


def copie(depuis, vers):
    """The student's folder copied, open to read for the sandbox's user of
    no account (links kept as links: they resolve inside the sandbox)."""
    shutil.copytree(depuis, vers, symlinks=True)
    for racine, dossiers, fichiers in os.walk(vers):
        os.chmod(racine, 0o755)
        for f in fichiers:
            p = os.path.join(racine, f)
            if not os.path.islink(p):
                os.chmod(p, os.stat(p).st_mode | 0o444)


def construit_console(sources, dossier, bac, secondes, processeurs):
    """Builds a console's sources in dossier, plainly and once more under
    AddressSanitizer and UndefinedBehaviorSanitizer, for the first level's
    properties (a block written past its end shows there): (its path, the
    sanitised one's or None where the sanitizers cannot build it, None,
    None), or (None, None, the row's verdict, why: the compiler's first
    error, the sanitizer's word, the budget)."""
    dossier.mkdir(parents=True, exist_ok=True)
    tout_c = all(s.suffix in C for s in sources)
    limite = time.monotonic() + secondes

    def construit(nom, drapeaux):
        """(the program, or None, the row's verdict and why when it failed)."""
        objets, commandes = [], []
        for k, s in enumerate(sources):
            objet = dossier / f"{nom}_{k}_{s.stem}.o"
            objets.append(str(objet))
            langue = ["gcc", "-std=c11"] if s.suffix in C else ["g++", "-std=c++17"]
            commandes.append([*langue, *drapeaux, "-c", str(s), "-o", str(objet)])
        programme = dossier / nom
        commandes.append(["gcc" if tout_c else "g++", *drapeaux, *objets, "-o", str(programme)])
        for argv in commandes:
            reste = limite - time.monotonic()
            if reste <= 0:
                return None, "hung", f"the build took the submission's budget ({secondes:.0f} s)"
            mots = ["taskset", "-c", processeurs, *module.dans_le_bac(
                bac, argv, dossier, dict(module.LIMITES_BUILD, WALL_SECONDS=max(1, int(reste))))]
            with subprocess.Popen(mots, cwd=dossier, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                  errors="replace", stdin=subprocess.DEVNULL) as proc:
                try:
                    sortie = proc.communicate(timeout=reste + 5)[0]
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.communicate()
                    return None, "hung", f"the build took the submission's budget ({secondes:.0f} s)"
            # The relay's word on a limit that stopped it, never the compiler's
            # output, which the sources may fill with the same words.
            arret = (bac.stop_of(proc.pid) or "").removeprefix("the program ") if bac else None
            non_demarres = bac.non_demarres() if proc.returncode and bac else []
            if non_demarres:
                # bwrap could not make the sandbox: the machine's doing.
                return None, "not graded", f"its build: {non_demarres[-1].partition(sandbox.NON_DEMARRE)[2].strip()}"
            if proc.returncode:
                if arret:
                    return None, f"stopped by the sandbox: {arret}", f"its build: {arret}"
                # Its files named as the student knows them, not by the copy's path.
                premiere = module.premiere_erreur(sortie).splitlines()[0].replace(f"{sources[0].parent}/", "")
                return None, "does not build", premiere
        return programme, None, None

    programme, verdict, pourquoi = construit("console", ["-O2"])
    if verdict:
        return None, None, verdict, pourquoi
    sanitise, verdict, pourquoi = construit("console_sanitised", module.SANITISE)
    if verdict and verdict != "does not build":
        return None, None, verdict, pourquoi
    return programme, sanitise, None, None


def arret_du_bac(donnees):
    """What the sandbox stopped one of the programs of a kit's JSON report
    for, as the relay told the kit, without "the program"."""
    arrets = donnees.get("stopped by the sandbox") or []
    return arrets[0].removeprefix("the program ").strip() if arrets else None


def court(texte, n=60):
    texte = str(texte)
    return texte if len(texte) <= n else texte[:n - 3] + "..."


def numerotees(lignes):
    """{line number: text} of the lines a report shows around a difference."""
    sortie = {}
    for l in lignes or []:
        n, _, texte = l.partition(": ")
        if n.isdigit():
            sortie[int(n)] = texte
    return sortie


def en_peu_de_mots(famille, c):
    """A failing case's first difference in a few words."""
    d = c.get("detail") or {}
    # The case's own input, not its shortest, which the time for minimising
    # shapes: the same submission gives the same row, quiet or loaded.
    d = {**d, **d.get("own input", {})}
    morceaux = []
    attendues, obtenues = numerotees(d.get("expected output")), numerotees(d.get("actual output"))
    n = min((k for k in attendues.keys() | obtenues.keys() if attendues.get(k) != obtenues.get(k)), default=None)
    if n is None and attendues and d.get("first difference at output byte") is not None:
        # The lines agree, their ends not: a line feed more or fewer.
        morceaux.append(f"output differs from byte {d['first difference at output byte']}, "
                        f"at the end of line {max(attendues)}")
    elif n is not None and n not in obtenues:
        morceaux.append(f"the output stops before line {n}")
    elif n is not None:
        a, b = attendues.get(n), obtenues[n]
        # Long lines shown from a little before where they part.
        j = next((k for k, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b))) if a is not None else 0
        debut = max(0, j - 15) if j > 30 else 0
        vue = (lambda l: ("..." if debut else "") + court(l[debut:], 40))
        attendu = f"expected {repr_(vue(a))}" if a is not None else "expected no such line"
        morceaux.append(f"line {n}: {attendu}, got {repr_(vue(b)) if b else 'an empty line'}")
    if d.get("actual") and d.get("actual") != d.get("expected"):
        morceaux.append(d["actual"])
    if morceaux and d.get("input up to the first difference"):
        morceaux.append(f"after '{court(d['input up to the first difference'][-1], 40)}'")
    regle = re.search(r"^\s*rule broken: (.*?)(?: \((.*)\))?$", c.get("message") or "", re.M)
    if not morceaux and regle:
        # The rule whole, then what broke it and the input, cut rather than
        # the rule.
        message = c["message"]
        # SUMMARY: AddressSanitizer: heap-buffer-overflow /path/chaine.cpp:42 in aq(char*, char)
        resume = re.search(r"SUMMARY: \w+Sanitizer: (\S+) (\S+) in ([\w:~]+)", message)
        quoi = f": {resume.group(1)} in {resume.group(3)} ({os.path.basename(resume.group(2))})" if resume \
            else f" ({court(regle.group(2), 60)})" if regle.group(2) else ""
        morceaux.append(f"rule broken: {regle.group(1)}{quoi}")
        # Its own input, which the same submission always gives, rather than
        # its shortest, which the time for minimising shapes.
        entree = re.search(r"the input as a command: printf '((?:[^'\\]|\\.)*)'", message)
        taille = re.search(r"the input: (\d+) bytes", message)
        if entree:
            morceaux.append(f"on '{court(entree.group(1).replace(chr(92) + 'x0a', chr(92) + 'n'), 40)}'"
                            if entree.group(1) else "on an empty input")
        elif taille:
            morceaux.append(f"on an input of {taille.group(1)} bytes (report.txt gives its shortest)")
    if not morceaux:
        # What the case saw, but the lines that only say where (a file and its line).
        lignes = [l.strip() for l in (c.get("message") or "").splitlines()
                  if l.strip() and not re.fullmatch(r"\S+:\d+(:.*)?", l.strip())]
        quoi = " ".join(" ".join(lignes[:5]).split()) or c.get("checks", "")
        nom = "" if c["name"].startswith("(") or quoi.startswith(c["name"] + " ") else f" {c['name']}"
        morceaux.append(court(f"{nom.strip()}: {quoi}" if nom else quoi, 120))
    niveau = c.get("level") or []
    # The addition its shortest input's difference is put down to, which
    # says more surely than the case's own level what differs.
    cause = d.get("cause") or {}
    ajout = cause.get("addition") if cause.get("verdict") == "addition" else niveau[1] if len(niveau) > 1 else None
    quel = f" (addition: {ajout})" if niveau[:1] == ["addition"] and ajout else ""
    own = " (the module's own word)" if c.get("own word") else ""
    return f"{famille}{own}{quel}: " + "; ".join(morceaux)


def repr_(texte):
    return f"'{texte}'"


# The kit's own watches first, then what a module's own programs said.
ORDRE = ["transcripts", "docs_dialogues"] + [f[0] for f in families.FAMILLES] + ["blocks", "unit", "fuzz"]


def rang(famille):
    """Where a family's first difference comes among the others'."""
    return ORDRE.index(famille) if famille in ORDRE else len(ORDRE)


def own_word(donnees):
    """What a module's own programs said of themselves, family by family
    ("unit: 11 passed; fuzz: 1 failed of 2"), from a kit's JSON report;
    "-" for a console, which has none."""
    said = []
    for name, family in donnees.get("families", {}).items():
        if family.get("own word"):
            cases = [c for c in family["cases"] if c["outcome"] in ("passed", "failed")]
            failed = sum(c["outcome"] == "failed" for c in cases)
            said.append(f"{name}: {f'{failed} failed of {len(cases)}' if failed else f'{len(cases)} passed'}")
    return "; ".join(said) or "-"


def rangee_du_rapport(donnees):
    """(description's column, additions it has, it lacks, first
    difference) of a kit's JSON report."""
    niveaux = donnees.get("levels", {})
    # "mixed" holds random streams past the description, no addition of its own.
    lacks = [a for a in donnees.get("additions lacking", []) if a != "mixed"]
    has = [k.removeprefix("addition: ") for k, v in niveaux.items()
           if k.startswith("addition: ") and v["verdict"] == "passed" and k.removeprefix("addition: ") not in lacks + ["mixed"]]
    verdict = niveaux.get("description", {}).get("verdict", "not run")
    rates = [(n, c) for n, f in donnees.get("families", {}).items() for c in f["cases"] if c["outcome"] == "failed"]
    # The description's failures first: an addition's may follow from them.
    # Then by family, in an order of their own, not the order they ended
    # in, which varies from run to run: the golden dialogues first, which
    # a student reads most easily.
    rates.sort(key=lambda nc: (not (not nc[1]["level"] or nc[1]["level"][0] == "description"), rang(nc[0])))
    premiere = en_peu_de_mots(*rates[0]) if rates else ""
    arret = arret_du_bac(donnees)
    budget = next((c["message"] for _, c in rates if not c["level"] and "budget" in c["message"]
                   and "ran out" in c["message"]), None)
    if arret:
        verdict = f"stopped by the sandbox: {arret}"
    elif budget:
        verdict, premiere = "hung", budget
    elif rates and (rates[0][1].get("detail") or {}).get("actual", "").startswith("hung") \
            and verdict != "passed":
        verdict = "hung"
    return verdict, has, lacks, premiere


def grade(eleve, classe, travail, mots, o, bac, processeurs):
    """One student's row: their submission built if need be, then graded
    by one run of the kit in a process of its own, on processeurs, given
    the words mots (the class's options for each run)."""
    debut = time.monotonic()
    # Apart from the class's own files, which no student's name can be.
    ici = travail / "students" / eleve
    ici.mkdir(parents=True)
    rangee = dict(student=eleve, submission="", description="", **{"additions it has": [], "additions it lacks": []},
                  **{"first difference": "", "its own word": "", "seconds": 0.0, "graded": True,
                     "report": str(ici / "report.txt")})

    def fin(**champs):
        rangee.update(champs, seconds=round(time.monotonic() - debut, 1))
        # The same text in every output, the terminal's, md, csv and json.
        for cle, v in rangee.items():
            if isinstance(v, str) and cle != "report":
                rangee[cle] = sans_controle(v)
            elif isinstance(v, list):
                rangee[cle] = [sans_controle(x) for x in v]
        return rangee

    pourquoi = etrange(classe / eleve)
    if pourquoi:
        return fin(submission="nothing", description="not graded: an entry the kit does not read",
                   **{"first difference": pourquoi})
    genre, quoi = ce_qu_est(classe / eleve)
    if genre is None:
        return fin(submission="nothing", description="nothing to grade", **{"first difference": quoi})
    copie(classe / eleve, ici / "src")
    fichiers = [ici / "src" / f.name for f in quoi]
    budget = o["timeout"]
    if genre == "console sources":
        langue = "C" if all(f.suffix in C for f in fichiers) else "C++"
        rangee["submission"] = f"console sources ({langue}: {', '.join(f.name for f in fichiers)})"
        programme, sanitise, verdict, pourquoi = construit_console(fichiers, ici / "build", bac, budget, processeurs)
        if verdict:
            return fin(description=verdict, graded=verdict != "not graded", **{"first difference": pourquoi})
        budget = max(1.0, budget - (time.monotonic() - debut))
        soumission = ([f"--sanitised={sanitise}"] if sanitise else []) + [str(programme)]
    elif genre == "module":
        rangee["submission"] = f"module ({', '.join(f.name for f in fichiers)})"
        soumission = ["--module", *map(str, fichiers)]
    else:
        rangee["submission"] = f"console ({fichiers[0].name})"
        soumission = [str(fichiers[0])]
    rapport = ici / "report.json"
    argv = ["taskset", "-c", processeurs, sys.executable, str(sources.COMMAND), *mots,
            "--timeout", f"{max(1, round(budget))}", "--json", str(rapport), "--work", str(ici / "work"), *soumission]
    env = dict(os.environ, UCHAINE_SANDBOX_HIDDEN=os.pathsep.join([str(classe), str(travail)]))
    limite = options.MUR * budget + o["minimise_seconds"] + 2 * o["case_timeout"] + GRACE
    with open(ici / "report.txt", "w+") as sortie:
        proc = subprocess.Popen(argv, cwd=ici, env=env, stdout=sortie, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                start_new_session=True, preexec_fn=sandbox.die_with_parent)
        try:
            statut = proc.wait(timeout=limite)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, 9)
            proc.wait()
            # The kit's run keeps to its own backstop: past it, the machine's doing.
            return fin(description="not graded", graded=False,
                       **{"first difference": f"the kit's run did not end within {limite:.0f} s"})
        sortie.seek(0)
        texte = sortie.read()
    try:
        donnees = json.loads(rapport.read_text())
    except (OSError, ValueError):
        donnees = None
    if statut == 3 or statut not in (0, 1) or donnees is None:
        dernieres = [l for l in texte.splitlines() if l.strip()]
        machine = next((l.strip() for l in dernieres if "not graded: the machine gave it" in l), None)
        return fin(description="not graded", graded=False,
                   **{"first difference": machine.partition("not graded: ")[2] if machine else
                      f"the kit (status {statut}): {dernieres[-1] if dernieres else 'no word'}"})
    erreur = (donnees.get("build") or {}).get("erreur")
    if erreur:
        premiere = next((l for l in erreur.splitlines()[1:] if l.strip()), erreur.splitlines()[0])
        premiere = premiere.replace(f"{ici / 'src'}/", "")
        arret = arret_du_bac(donnees)
        return fin(description=f"stopped by the sandbox: {arret}" if arret else "does not build",
                   **{"first difference": premiere.strip()})
    verdict, has, lacks, premiere = rangee_du_rapport(donnees)
    return fin(description=verdict, **{"additions it has": has, "additions it lacks": lacks, "first difference": premiere,
                                       "its own word": own_word(donnees)})


def parts(processeurs, n):
    """The processors split into n shares as even as they go, as taskset's lists."""
    k = max(1, min(n, len(processeurs)))
    taille, reste = divmod(len(processeurs), k)
    shares, i = [], 0
    for j in range(k):
        t = taille + (j < reste)
        shares.append(",".join(map(str, processeurs[i:i + t])))
        i += t
    return shares


def sans_controle(texte):
    """texte with its control characters written as \\xHH: a student's
    folder name or output never moves a terminal's cursor, nor breaks a
    table's line."""
    return re.sub(r"[\x00-\x1f\x7f-\x9f]", lambda m: f"\\x{ord(m.group()):02x}", texte)


def cellule(rangee, colonne):
    """A row's cell as text; its texts were escaped as the row was made."""
    v = rangee[colonne]
    if isinstance(v, list):
        return ", ".join(v) if v else ("-" if colonne.startswith("additions") else "")
    return f"{v:.1f}" if isinstance(v, float) else str(v)


def markdown(rangees):
    def md(texte):
        return texte.replace("|", "\\|").replace("\n", " ")
    lignes = ["| " + " | ".join(COLONNES) + " |", "|" + "|".join("---" for _ in COLONNES) + "|"]
    lignes += ["| " + " | ".join(md(cellule(r, c)) for c in COLONNES) + " |" for r in rangees]
    return "\n".join(lignes) + "\n"


def en_csv(rangees):
    tampon = io.StringIO()
    w = csv.writer(tampon, lineterminator="\n")
    w.writerow(COLONNES)
    for r in rangees:
        w.writerow([cellule(r, c) for c in COLONNES])
    return tampon.getvalue()


def main(o):
    """A class, on the settings options.read gives: the table, and the exit
    status."""
    # The class's folder, the words that give each run the class's
    # options, the students --students names (None: all).
    classe, mots, seuls = pathlib.Path(o["class"]).resolve(), o["options"], o["students"]
    eleves = sorted(d.name for d in classe.iterdir() if d.is_dir() and not d.name.startswith("."))
    if seuls is not None:
        inconnus = [n for n in seuls if n not in eleves]
        if inconnus or not seuls:
            options.parser("class").error(f"--students: no such folder in {classe}: {', '.join(inconnus) or '(none named)'}")
        eleves = sorted(set(seuls))
    if not eleves:
        options.parser("class").error(f"--class: {classe} holds no folder, and each submission is one")
    debut = time.monotonic()
    base = pathlib.Path(o["work"]).resolve()
    base.mkdir(parents=True, exist_ok=True)
    travail = pathlib.Path(tempfile.mkdtemp(prefix=f"class-{time.strftime('%Y%m%d-%H%M%S', time.gmtime())}-{os.getpid()}-",
                                            dir=base))
    bac = None
    if not o["no_sandbox"]:
        try:
            # Its relay in a folder no student can be named after.
            bac = sandbox.prepare(travail / ".sandbox", caches=[travail, classe])
        except sandbox.SansBac as e:
            print(sandbox.refused(e, "the submissions", "them"), file=sys.stderr)
            return 3
    processeurs = sorted(os.sched_getaffinity(0))
    shares = queue.Queue()
    for s in parts(processeurs, len(eleves)):
        shares.put(s)
    # The modules first, then the sources, then the rest: the longest
    # first, so that the last to start do not end long after the others.
    rang = {"module": 0, "console sources": 1, "console": 2, None: 3}
    ordre = sorted(eleves, key=lambda e: rang[None if etrange(classe / e) else ce_qu_est(classe / e)[0]])

    def tache(eleve):
        share = shares.get()
        try:
            return grade(eleve, classe, travail, mots, o, bac, share)
        finally:
            shares.put(share)
        
    print(f"class folder: {travail}", flush=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=shares.qsize()) as pool:
        futurs = {pool.submit(tache, e): e for e in ordre}
        for k, f in enumerate(concurrent.futures.as_completed(futurs), 1):
            r = f.result()
            if sys.stdout.isatty():
                print(f"[{k}/{len(eleves)}] {cellule(r, 'student')}: {cellule(r, 'description')} ({r['seconds']:.1f} s)",
                      flush=True)
            futurs[f] = r
    rangees = sorted(futurs.values(), key=lambda r: r["student"])
    duree = time.monotonic() - debut
    (travail / "class.md").write_text(markdown(rangees))
    (travail / "class.csv").write_text(en_csv(rangees))
    non_notes = [r["student"] for r in rangees if not r["graded"]]
    statut = 3 if non_notes else 0
    with open(travail / "class.json", "w") as f:
        json.dump({"class": str(classe), "work": str(travail), "level": o["level"] or "both",
                   "processors": len(processeurs), "seconds": round(duree, 1), "status": statut,
                   "students": rangees}, f, indent=1)
    print(markdown(rangees))
    comptes = {}
    for r in rangees:
        cle = r["description"].partition(":")[0]
        comptes[cle] = comptes.get(cle, 0) + 1
    print(f"the class took {duree:.1f} s on {len(processeurs)} processors, {len(eleves)} submissions, "
          f"at most {shares.qsize()} at once")
    print("written: " + ", ".join(str(travail / n) for n in ("class.md", "class.csv", "class.json")))
    print(", ".join(f"{n} {v}" for v, n in sorted(comptes.items())))
    print(f"exit status {statut}: " + (f"not graded, for the kit's reasons: {', '.join(non_notes)} (see their report.txt; "
                                       f"--students {','.join(non_notes)} grades them alone again)"
                                       if non_notes else "every submission graded"))
    return statut

