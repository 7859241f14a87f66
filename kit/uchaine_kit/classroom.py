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
COLUMNS = ["student", "submission", "description", "additions it has", "additions it lacks", "first difference",
           "its own word", "seconds"]
# Seconds a kit's run may take past its budget (its relay's build, the
# shortest inputs, the report) before the class takes it for hung.
GRACE = 60


def without_comments(text):
    """C or C++ text without its comments, string and character literals."""
    return re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', " ", text, flags=re.S)


def defines_main(path):
    text = without_comments(pathlib.Path(path).read_text(errors="replace"))
    return re.search(r"\b(?:int|void|auto)\s+main\s*\(", text) is not None


# A file of a student's folder past this size is not read: no source or
# console of this exercise comes near it, and a sparse file would be
# copied whole.
MAX_SIZE = 16 << 20


def odd(folder):
    """Why the kit will not read a student's folder, or None: an entry that
    is neither a folder nor a regular file (a FIFO, a device, a socket), a
    link leaving the folder, a file past MAX_SIZE bytes, or one the kit
    cannot read. Nothing is opened to tell."""
    if os.path.islink(folder):
        return "a link, not a folder of its own"
    root = os.path.realpath(folder)

    def refuses(e):
        raise e

    try:
        for high, folders, files in os.walk(folder, onerror=refuses):
            for name in folders + files:
                path = os.path.join(high, name)
                what = os.path.relpath(path, folder)
                st = os.lstat(path)
                if stat.S_ISLNK(st.st_mode):
                    target = os.path.realpath(path)
                    if target != root and not target.startswith(root + os.sep):
                        return f"{what}: a link that leaves the folder"
                    st = os.stat(path)
                if stat.S_ISDIR(st.st_mode):
                    continue
                if not stat.S_ISREG(st.st_mode):
                    return f"{what}: neither a file nor a folder (a FIFO, a device or a socket)"
                if st.st_size > MAX_SIZE:
                    return f"{what}: {st.st_size} bytes, past the {MAX_SIZE} a file may have"
                if not os.access(path, os.R_OK):
                    return f"{what}: a file the kit cannot read"
    except OSError as e:
        return f"{os.path.relpath(e.filename, folder) if e.filename else '.'}: {e.strerror}"
    return None


def what_it_is(folder):
    """What a student's folder holds: (kind, files) where kind is "console
    sources", "module" or "console", or (None, why there is nothing to
    grade)."""
    files = sorted(f for f in folder.iterdir() if f.is_file() and not f.name.startswith("."))
    sources = [f for f in files if f.suffix in C | CXX]
    if sources:
        return ("console sources" if any(map(defines_main, sources)) else "module"), sources
    executables = [f for f in files if os.access(f, os.X_OK)]
    if len(executables) == 1:
        return "console", executables
    if executables:
        return None, f"several executable files ({', '.join(f.name for f in executables)}) and no sources: which is the console?"
    if not files:
        return None, "an empty folder"
    return None, f"no C or C++ sources and no executable file among {', '.join(f.name for f in files[:5])}"


def copy(since, towards):
    """The student's folder copied, open to read for the sandbox's user of
    no account (links kept as links: they resolve inside the sandbox)."""
    shutil.copytree(since, towards, symlinks=True)
    for root, folders, files in os.walk(towards):
        os.chmod(root, 0o755)
        for f in files:
            p = os.path.join(root, f)
            if not os.path.islink(p):
                os.chmod(p, os.stat(p).st_mode | 0o444)


def build_console(sources, folder, box, seconds, processors):
    """Builds a console's sources in folder, plainly and once more under
    AddressSanitizer and UndefinedBehaviorSanitizer, for the first level's
    properties (a block written past its end shows there): (its path, the
    sanitised one's or None where the sanitizers cannot build it, None,
    None), or (None, None, the row's verdict, why: the compiler's first
    error, the sanitizer's word, the budget)."""
    folder.mkdir(parents=True, exist_ok=True)
    all_c = all(s.suffix in C for s in sources)
    limit = time.monotonic() + seconds

    def build(name, flags):
        """(the program, or None, the row's verdict and why when it failed)."""
        objects, commands = [], []
        for k, s in enumerate(sources):
            object_ = folder / f"{name}_{k}_{s.stem}.o"
            objects.append(str(object_))
            language = ["gcc", "-std=c11"] if s.suffix in C else ["g++", "-std=c++17"]
            commands.append([*language, *flags, "-c", str(s), "-o", str(object_)])
        program = folder / name
        commands.append(["gcc" if all_c else "g++", *flags, *objects, "-o", str(program)])
        for argv in commands:
            rest = limit - time.monotonic()
            if rest <= 0:
                return None, "hung", f"the build took the submission's budget ({seconds:.0f} s)"
            words = ["taskset", "-c", processors, *module.in_the_sandbox(
                box, argv, folder, dict(module.BUILD_LIMITS, WALL_SECONDS=max(1, int(rest))))]
            with subprocess.Popen(words, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                  errors="replace", stdin=subprocess.DEVNULL) as proc:
                try:
                    output = proc.communicate(timeout=rest + 5)[0]
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.communicate()
                    return None, "hung", f"the build took the submission's budget ({seconds:.0f} s)"
            # The relay's word on a limit that stopped it, never the compiler's
            # output, which the sources may fill with the same words.
            stop = (box.stop_of(proc.pid) or "").removeprefix("the program ") if box else None
            not_started = box.not_started() if proc.returncode and box else []
            if not_started:
                # bwrap could not make the sandbox: the machine's doing.
                return None, "not graded", f"its build: {not_started[-1].partition(sandbox.NOT_STARTED)[2].strip()}"
            if proc.returncode:
                if stop:
                    return None, f"stopped by the sandbox: {stop}", f"its build: {stop}"
                # Its files named as the student knows them, not by the copy's path.
                first = module.first_error(output).splitlines()[0].replace(f"{sources[0].parent}/", "")
                return None, "does not build", first
        return program, None, None

    program, verdict, why = build("console", ["-O2"])
    if verdict:
        return None, None, verdict, why
    sanitise, verdict, why = build("console_sanitised", module.SANITISE)
    if verdict and verdict != "does not build":
        return None, None, verdict, why
    return program, sanitise, None, None


def sandbox_stop(data):
    """What the sandbox stopped one of the programs of a kit's JSON report
    for, as the relay told the kit, without "the program"."""
    stops = data.get("stopped by the sandbox") or []
    return stops[0].removeprefix("the program ").strip() if stops else None


def short(text, n=60):
    text = str(text)
    return text if len(text) <= n else text[:n - 3] + "..."


def numbered(lines):
    """{line number: text} of the lines a report shows around a difference."""
    output = {}
    for l in lines or []:
        n, _, text = l.partition(": ")
        if n.isdigit():
            output[int(n)] = text
    return output


def in_few_words(family, c):
    """A failing case's first difference in a few words."""
    d = c.get("detail") or {}
    # The case's own input, not its shortest, which the time for minimising
    # shapes: the same submission gives the same row, quiet or loaded.
    d = {**d, **d.get("own input", {})}
    pieces = []
    expected_lines, got_lines = numbered(d.get("expected output")), numbered(d.get("actual output"))
    n = min((k for k in expected_lines.keys() | got_lines.keys() if expected_lines.get(k) != got_lines.get(k)), default=None)
    if n is None and expected_lines and d.get("first difference at output byte") is not None:
        # The lines agree, their ends not: a line feed more or fewer.
        pieces.append(f"output differs from byte {d['first difference at output byte']}, "
                      f"at the end of line {max(expected_lines)}")
    elif n is not None and n not in got_lines:
        pieces.append(f"the output stops before line {n}")
    elif n is not None:
        a, b = expected_lines.get(n), got_lines[n]
        # Long lines shown from a little before where they part.
        j = next((k for k, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b))) if a is not None else 0
        start = max(0, j - 15) if j > 30 else 0
        view = (lambda l: ("..." if start else "") + short(l[start:], 40))
        expected = f"expected {repr_(view(a))}" if a is not None else "expected no such line"
        pieces.append(f"line {n}: {expected}, got {repr_(view(b)) if b else 'an empty line'}")
    if d.get("actual") and d.get("actual") != d.get("expected"):
        pieces.append(d["actual"])
    if pieces and d.get("input up to the first difference"):
        pieces.append(f"after '{short(d['input up to the first difference'][-1], 40)}'")
    rule = re.search(r"^\s*rule broken: (.*?)(?: \((.*)\))?$", c.get("message") or "", re.M)
    if not pieces and rule:
        # The rule whole, then what broke it and the input, cut rather than
        # the rule.
        message = c["message"]
        # SUMMARY: AddressSanitizer: heap-buffer-overflow /path/chaine.cpp:42 in aq(char*, char)
        summary = re.search(r"SUMMARY: \w+Sanitizer: (\S+) (\S+) in ([\w:~]+)", message)
        what = f": {summary.group(1)} in {summary.group(3)} ({os.path.basename(summary.group(2))})" if summary \
            else f" ({short(rule.group(2), 60)})" if rule.group(2) else ""
        pieces.append(f"rule broken: {rule.group(1)}{what}")
        # Its own input, which the same submission always gives, rather than
        # its shortest, which the time for minimising shapes.
        input_ = re.search(r"the input as a command: printf '((?:[^'\\]|\\.)*)'", message)
        size = re.search(r"the input: (\d+) bytes", message)
        if input_:
            pieces.append(f"on '{short(input_.group(1).replace(chr(92) + 'x0a', chr(92) + 'n'), 40)}'"
                          if input_.group(1) else "on an empty input")
        elif size:
            pieces.append(f"on an input of {size.group(1)} bytes (report.txt gives its shortest)")
    if not pieces:
        # What the case saw, but the lines that only say where (a file and its line).
        lines = [l.strip() for l in (c.get("message") or "").splitlines()
                 if l.strip() and not re.fullmatch(r"\S+:\d+(:.*)?", l.strip())]
        what = " ".join(" ".join(lines[:5]).split()) or c.get("checks", "")
        name = "" if c["name"].startswith("(") or what.startswith(c["name"] + " ") else f" {c['name']}"
        pieces.append(short(f"{name.strip()}: {what}" if name else what, 120))
    level = c.get("level") or []
    # The addition its shortest input's difference is put down to, which
    # says more surely than the case's own level what differs.
    cause = d.get("cause") or {}
    addition = cause.get("addition") if cause.get("verdict") == "addition" else level[1] if len(level) > 1 else None
    which = f" (addition: {addition})" if level[:1] == ["addition"] and addition else ""
    own = " (the module's own word)" if c.get("own word") else ""
    return f"{family}{own}{which}: " + "; ".join(pieces)


def repr_(text):
    return f"'{text}'"


# The kit's own watches first, then what a module's own programs said.
ORDER = ["transcripts", "docs_dialogues"] + [f[0] for f in families.FAMILIES] + ["blocks", "unit", "fuzz"]


def rank(family):
    """Where a family's first difference comes among the others'."""
    return ORDER.index(family) if family in ORDER else len(ORDER)


def own_word(data):
    """What a module's own programs said of themselves, family by family
    ("unit: 11 passed; fuzz: 1 failed of 2"), from a kit's JSON report;
    "-" for a console, which has none."""
    said = []
    for name, family in data.get("families", {}).items():
        if family.get("own word"):
            cases = [c for c in family["cases"] if c["outcome"] in ("passed", "failed")]
            failed = sum(c["outcome"] == "failed" for c in cases)
            said.append(f"{name}: {f'{failed} failed of {len(cases)}' if failed else f'{len(cases)} passed'}")
    return "; ".join(said) or "-"


def report_row(data):
    """(description's column, additions it has, it lacks, first
    difference) of a kit's JSON report."""
    levels = data.get("levels", {})
    # "mixed" holds random streams past the description, no addition of its own.
    lacks = [a for a in data.get("additions lacking", []) if a != "mixed"]
    has = [k.removeprefix("addition: ") for k, v in levels.items()
           if k.startswith("addition: ") and v["verdict"] == "passed" and k.removeprefix("addition: ") not in lacks + ["mixed"]]
    verdict = levels.get("description", {}).get("verdict", "not run")
    missed = [(n, c) for n, f in data.get("families", {}).items() for c in f["cases"] if c["outcome"] == "failed"]
    # The description's failures first: an addition's may follow from them.
    # Then by family, in an order of their own, not the order they ended
    # in, which varies from run to run: the golden dialogues first, which
    # a student reads most easily.
    missed.sort(key=lambda named: (not (not named[1]["level"] or named[1]["level"][0] == "description"), rank(named[0])))
    first = in_few_words(*missed[0]) if missed else ""
    stop = sandbox_stop(data)
    budget = next((c["message"] for _, c in missed if not c["level"] and "budget" in c["message"]
                   and "ran out" in c["message"]), None)
    if stop:
        verdict = f"stopped by the sandbox: {stop}"
    elif budget:
        verdict, first = "hung", budget
    elif missed and (missed[0][1].get("detail") or {}).get("actual", "").startswith("hung") \
            and verdict != "passed":
        verdict = "hung"
    return verdict, has, lacks, first


def grade(student, class_, work, words, o, box, processors):
    """One student's row: their submission built if need be, then graded
    by one run of the kit in a process of its own, on processors, given
    the words given (the class's options for each run)."""
    start = time.monotonic()
    # Apart from the class's own files, which no student's name can be.
    here = work / "students" / student
    here.mkdir(parents=True)
    row = dict(student=student, submission="", description="", **{"additions it has": [], "additions it lacks": []},
               **{"first difference": "", "its own word": "", "seconds": 0.0, "graded": True,
                  "report": str(here / "report.txt")})

    def end(**fields):
        row.update(fields, seconds=round(time.monotonic() - start, 1))
        # The same text in every output, the terminal's, md, csv and json.
        for key, v in row.items():
            if isinstance(v, str) and key != "report":
                row[key] = unchecked(v)
            elif isinstance(v, list):
                row[key] = [unchecked(x) for x in v]
        return row

    why = odd(class_ / student)
    if why:
        return end(submission="nothing", description="not graded: an entry the kit does not read",
                   **{"first difference": why})
    kind, what = what_it_is(class_ / student)
    if kind is None:
        return end(submission="nothing", description="nothing to grade", **{"first difference": what})
    copy(class_ / student, here / "src")
    files = [here / "src" / f.name for f in what]
    budget = o["timeout"]
    if kind == "console sources":
        language = "C" if all(f.suffix in C for f in files) else "C++"
        row["submission"] = f"console sources ({language}: {', '.join(f.name for f in files)})"
        program, sanitise, verdict, why = build_console(files, here / "build", box, budget, processors)
        if verdict:
            return end(description=verdict, graded=verdict != "not graded", **{"first difference": why})
        budget = max(1.0, budget - (time.monotonic() - start))
        submission = ([f"--sanitised={sanitise}"] if sanitise else []) + [str(program)]
    elif kind == "module":
        row["submission"] = f"module ({', '.join(f.name for f in files)})"
        submission = ["--module", *map(str, files)]
    else:
        row["submission"] = f"console ({files[0].name})"
        submission = [str(files[0])]
    report = here / "report.json"
    argv = ["taskset", "-c", processors, sys.executable, str(sources.COMMAND), *words,
            "--timeout", f"{max(1, round(budget))}", "--json", str(report), "--work", str(here / "work"), *submission]
    env = dict(os.environ, UCHAINE_SANDBOX_HIDDEN=os.pathsep.join([str(class_), str(work)]))
    limit = options.WALL * budget + o["minimise_seconds"] + 2 * o["case_timeout"] + GRACE
    with open(here / "report.txt", "w+") as output:
        proc = subprocess.Popen(argv, cwd=here, env=env, stdout=output, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                start_new_session=True, preexec_fn=sandbox.die_with_parent)
        try:
            status = proc.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, 9)
            proc.wait()
            # The kit's run keeps to its own backstop: past it, the machine's doing.
            return end(description="not graded", graded=False,
                       **{"first difference": f"the kit's run did not end within {limit:.0f} s"})
        output.seek(0)
        text = output.read()
    try:
        data = json.loads(report.read_text())
    except (OSError, ValueError):
        data = None
    if status == 3 or status not in (0, 1) or data is None:
        last = [l for l in text.splitlines() if l.strip()]
        machine = next((l.strip() for l in last if "not graded: the machine gave it" in l), None)
        return end(description="not graded", graded=False,
                   **{"first difference": machine.partition("not graded: ")[2] if machine else
                      f"the kit (status {status}): {last[-1] if last else 'no word'}"})
    error = (data.get("build") or {}).get("error")
    if error:
        first = next((l for l in error.splitlines()[1:] if l.strip()), error.splitlines()[0])
        first = first.replace(f"{here / 'src'}/", "")
        stop = sandbox_stop(data)
        return end(description=f"stopped by the sandbox: {stop}" if stop else "does not build",
                   **{"first difference": first.strip()})
    verdict, has, lacks, first = report_row(data)
    return end(description=verdict, **{"additions it has": has, "additions it lacks": lacks, "first difference": first,
                                       "its own word": own_word(data)})


def parts(processors, n):
    """The processors split into n shares as even as they go, as taskset's lists."""
    k = max(1, min(n, len(processors)))
    size, rest = divmod(len(processors), k)
    shares, i = [], 0
    for j in range(k):
        t = size + (j < rest)
        shares.append(",".join(map(str, processors[i:i + t])))
        i += t
    return shares


def unchecked(text):
    """text with its control characters written as \\xHH: a student's
    folder name or output never moves a terminal's cursor, nor breaks a
    table's line."""
    return re.sub(r"[\x00-\x1f\x7f-\x9f]", lambda m: f"\\x{ord(m.group()):02x}", text)


def cell(row, column):
    """A row's cell as text; its texts were escaped as the row was made."""
    v = row[column]
    if isinstance(v, list):
        return ", ".join(v) if v else ("-" if column.startswith("additions") else "")
    return f"{v:.1f}" if isinstance(v, float) else str(v)


def markdown(rows):
    def md(text):
        return text.replace("|", "\\|").replace("\n", " ")
    lines = ["| " + " | ".join(COLUMNS) + " |", "|" + "|".join("---" for _ in COLUMNS) + "|"]
    lines += ["| " + " | ".join(md(cell(r, c)) for c in COLUMNS) + " |" for r in rows]
    return "\n".join(lines) + "\n"


def as_csv(rows):
    buffer = io.StringIO()
    w = csv.writer(buffer, lineterminator="\n")
    w.writerow(COLUMNS)
    for r in rows:
        w.writerow([cell(r, c) for c in COLUMNS])
    return buffer.getvalue()


def main(o):
    """A class, on the settings options.read gives: the table, and the exit
    status."""
    # The class's folder, the words that give each run the class's
    # options, the students --students names (None: all).
    class_, words, only = pathlib.Path(o["class"]).resolve(), o["options"], o["students"]
    students = sorted(d.name for d in class_.iterdir() if d.is_dir() and not d.name.startswith("."))
    if only is not None:
        unknown = [n for n in only if n not in students]
        if unknown or not only:
            options.parser("class").error(f"--students: no such folder in {class_}: {', '.join(unknown) or '(none named)'}")
        students = sorted(set(only))
    if not students:
        options.parser("class").error(f"--class: {class_} holds no folder, and each submission is one")
    start = time.monotonic()
    base = pathlib.Path(o["work"]).resolve()
    base.mkdir(parents=True, exist_ok=True)
    work = pathlib.Path(tempfile.mkdtemp(prefix=f"class-{time.strftime('%Y%m%d-%H%M%S', time.gmtime())}-{os.getpid()}-",
                                         dir=base))
    box = None
    if not o["no_sandbox"]:
        try:
            # Its relay in a folder no student can be named after.
            box = sandbox.prepare(work / ".sandbox", hidden=[work, class_])
        except sandbox.NoSandbox as e:
            print(sandbox.refused(e, "the submissions", "them"), file=sys.stderr)
            return 3
    processors = sorted(os.sched_getaffinity(0))
    shares = queue.Queue()
    for s in parts(processors, len(students)):
        shares.put(s)
    # The modules first, then the sources, then the rest: the longest
    # first, so that the last to start do not end long after the others.
    rank = {"module": 0, "console sources": 1, "console": 2, None: 3}
    order = sorted(students, key=lambda e: rank[None if odd(class_ / e) else what_it_is(class_ / e)[0]])

    def task(student):
        share = shares.get()
        try:
            return grade(student, class_, work, words, o, box, share)
        finally:
            shares.put(share)
        
    print(f"class folder: {work}", flush=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=shares.qsize()) as pool:
        futures = {pool.submit(task, e): e for e in order}
        for k, f in enumerate(concurrent.futures.as_completed(futures), 1):
            r = f.result()
            if sys.stdout.isatty():
                print(f"[{k}/{len(students)}] {cell(r, 'student')}: {cell(r, 'description')} ({r['seconds']:.1f} s)",
                      flush=True)
            futures[f] = r
    rows = sorted(futures.values(), key=lambda r: r["student"])
    duration = time.monotonic() - start
    (work / "class.md").write_text(markdown(rows))
    (work / "class.csv").write_text(as_csv(rows))
    not_graded = [r["student"] for r in rows if not r["graded"]]
    status = 3 if not_graded else 0
    with open(work / "class.json", "w") as f:
        json.dump({"class": str(class_), "work": str(work), "level": o["level"] or "both",
                   "processors": len(processors), "seconds": round(duration, 1), "status": status,
                   "students": rows}, f, indent=1)
    print(markdown(rows))
    counts = {}
    for r in rows:
        key = r["description"].partition(":")[0]
        counts[key] = counts.get(key, 0) + 1
    print(f"the class took {duration:.1f} s on {len(processors)} processors, {len(students)} submissions, "
          f"at most {shares.qsize()} at once")
    print("written: " + ", ".join(str(work / n) for n in ("class.md", "class.csv", "class.json")))
    print(", ".join(f"{n} {v}" for v, n in sorted(counts.items())))
    print(f"exit status {status}: " + (f"not graded, for the kit's reasons: {', '.join(not_graded)} (see their report.txt; "
                                       f"--students {','.join(not_graded)} grades them alone again)"
                                       if not_graded else "every submission graded"))
    return status

