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
from .families import FAMILIES

# Families that spend their time waiting on the console (its standard
# error full, its descriptors non-blocking), not running it: they run
# beside the others rather than in a processor's turn.
BESIDE = {"failures_full_stderr", "failures_non_blocking"}
TARGETS = {"uchaine", "uchaine_refusing", "test_chaine", "fuzz_chaine", "uchaine_sanitised", "blocks_probe"}
# The family of the first level's properties, which a module's console
# built under the sanitizers runs (module.py).
PROPERTIES = "console_description_properties"
PYTEST = next((p for p in ("/usr/bin/pytest-3", "/usr/bin/pytest") if os.path.exists(p)), "pytest-3")


# The project's version, what --version must print by default.
project_version = options.project_version


# What a failing case shows: kit/uchaine_kit/report.py, as every driver shows it.

visible, examine = report.visible, report.examine


def printf_command(input_, console):
    """The command to paste: the submission's own, without the sandbox's words."""
    return report.printf_command(input_, launch.program_of(console))


# Running the families ------------------------------------------------------

# The budget's backstop (options.py, where --timeout is said).
WALL = options.WALL


def processor_taken():
    """Seconds of processor the kit's children have had: those it waited
    for, with theirs, and those that run now, with those they waited for."""
    u = resource.getrusage(resource.RUSAGE_CHILDREN)
    total = u.ru_utime + u.ru_stime
    tic = os.sysconf("SC_CLK_TCK")
    for pid in launch._descendants(os.getpid()):
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rpartition(")")[2].split()
        except OSError:  # ended meanwhile: its parent's count has it
            continue
        total += sum(int(x) for x in fields[11:15]) / tic  # utime, stime, cutime, cstime
    return total


def starved():
    """Whether the kit's running children have waited for a processor
    (/proc/PID/schedstat) longer than half the time they ran, a quarter of
    the time they have been alive, and a second: a machine too busy to
    grade on. A run that waits on itself (a sleeper) has been alive long
    and waited little; one that had its processors has hardly waited."""
    ran = expected = lived = 0.0
    tic = os.sysconf("SC_CLK_TCK")
    with open("/proc/uptime") as f:
        now = float(f.read().split()[0])
    for pid in launch._descendants(os.getpid()):
        try:
            with open(f"/proc/{pid}/schedstat") as f:
                c, a = (int(x) / 1e9 for x in f.read().split()[:2])
            with open(f"/proc/{pid}/stat") as f:
                started = int(f.read().rpartition(")")[2].split()[19]) / tic  # starttime
        except (OSError, ValueError, IndexError):
            continue
        ran, expected, lived = ran + c, expected + a, lived + max(0.0, now - started)
    return expected > max(1.0, ran / 2, lived / 4)


def budget_said(o):
    """Whether the submission may go on: None; "processor" when it has had
    its budget of processor (--timeout seconds on each of its processors);
    "wall" when it took WALL times --timeout, waiting on itself; "machine"
    when that came on a machine too busy to give it its processors."""
    if processor_taken() >= o["timeout"] * o["processors"]:
        return "processor"
    if time.monotonic() < o["deadline"]:
        return None
    return "machine" if starved() else "wall"


def over_budget(o, what):
    """The case that tells a family stopped or not started by the budget:
    the submission's doing (failed), or the machine's (not run: not
    graded)."""
    taken, elapsed, says = processor_taken(), time.monotonic() - o["start"], budget_said(o)
    check = "the family runs within the submission's budget."
    if says == "machine":
        return kit_cases("(the family)", None, check, "not run",
                         f"{what}: not graded: the machine gave it {taken:.0f} s of processor in {elapsed:.0f} s", "machine")
    if says == "wall":
        why = f"{elapsed:.0f} s ({WALL} times --timeout {o['timeout']:g} s), having had {taken:.0f} s of processor"
    else:
        why = (f"{taken:.0f} s of processor, its {o['timeout'] * o['processors']:g} s "
               f"(--timeout {o['timeout']:g} s on each of its {o['processors']} processors)")
    return kit_cases("(the family)", None, check, "failed", f"{what}: the submission's budget ran out: {why}")


def kit_cases(name, level, checks, issue, message, cause=None):
    """A case the kit tells itself: a family not run, or stopped."""
    return {"name": name, "level": list(level) if level else None, "checks": checks, "outcome": issue,
            "message": message, "differences": [], "duration": 0.0, **({"cause": cause} if cause else {})}


def run_family(name, driver, needs, console, o, folder):
    """One driver under pytest with the kit's plugin, in a folder of its own,
    within what is left of the submission's budget (o["deadline"]): (name,
    its cases, seconds)."""
    if budget_said(o):
        return name, [over_budget(o, "not started")], 0.0
    folder.mkdir(parents=True, exist_ok=True)
    results = folder / "cases.json"
    results.unlink(missing_ok=True)
    argv = [PYTEST, "-c", str(sources.HOME / "pytest.ini"), f"--rootdir={sources.HOME}", str(sources.DRIVERS / driver),
            "-p", "uchaine_kit.plugin", f"--kit-results={results}", f"--junitxml={folder / 'junit.xml'}"]
    if "version" in needs:
        argv.append(f"--expected-version={o['expected_version']}")
    # The commands in a file (kit/conftest.py), not as words of pytest's:
    # with the sandbox's in front, one per folder above the submission's
    # files, a command grows with the depth of the clone's path, and pytest
    # takes a long word for a file name, too long.
    commands_file = folder / "commands.json"
    commands_file.write_text(json.dumps({"uchaine": launch.pair_of(console),
                                         "refusing": launch.pair_of(o["refusing"]) if "refusing" in needs else None}))
    if o["level"]:
        argv.append(f"--kit-level={o['level']}")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(sources.HOME), os.environ.get("PYTHONPATH", "")]).rstrip(os.pathsep),
               PYTHONDONTWRITEBYTECODE="1", TMPDIR=str(folder), UCHAINE_COMMANDS=str(commands_file),
               **settings.Settings(case_seconds=o["case_timeout"], stop_after_hang=True,
                                   minimise_seconds=o["minimise_seconds"]).environment())
    start = time.monotonic()
    with open(folder / "pytest.log", "w+") as log:
        # Its own session, so that the budget's end stops the driver and
        # every console it started.
        proc = subprocess.Popen(argv, cwd=folder, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                stderr=subprocess.STDOUT, start_new_session=True, preexec_fn=sandbox.die_with_parent)
        status = None
        while status is None and not budget_said(o):
            try:
                status = proc.wait(timeout=1)
            except subprocess.TimeoutExpired:
                pass
        if status is None:
            end = over_budget(o, f"stopped after {time.monotonic() - start:.0f} s")
            os.killpg(proc.pid, 9)
            proc.wait()
        log.seek(0)
        output = log.read()
    duration = time.monotonic() - start
    if status is None:
        return name, [end], duration
    try:
        case = json.loads(results.read_text())["cases"]
    except (OSError, ValueError):
        case = []
    if status not in (0, 1, 5) or (status == 1 and not any(c["outcome"] in ("failed", "not run") for c in case)):
        # No case of its own tells what broke: pytest's log alone does.
        case.append({"name": "(the driver)", "level": None, "checks": "the driver runs and collects its cases.",
                    "outcome": "failed", "message": causes.without_machinery(output[-3000:]), "differences": [],
                     "duration": duration})
    return name, case, duration


def count(case):
    """(passed, failed, not run, skipped) among the cases."""
    return tuple(sum(c["outcome"] == issue for c in case) for issue in ("passed", "failed", "not run", "skipped"))


def own_word_families():
    """The families that are a module's own word (module.OWN_WORD)."""
    from . import module
    return module.OWN_WORD


def family_line(name, case, duration):
    passed, missed, not_run, ignores = count(case)
    if any(c.get("own word") for c in case):
        name += " (the module's own word)"
    if not case:
        return f"{'none':7} {name}: no case of the level asked ({duration:.1f} s)"
    if passed + missed + ignores == 0:
        why = "; ".join(dict.fromkeys(c["message"] for c in case))
        return f"{'not run':7} {name}: {why}"
    verdict = "FAILED" if missed else "passed" if passed + ignores > 0 and not not_run else "partial"
    tail = (f", {ignores} skipped" if ignores else "") + (f", {not_run} not run" if not_run else "")
    return f"{verdict:7} {name}: {passed} passed, {missed} failed{tail} ({duration:.1f} s)"


def level_text(level):
    if not level:
        return "no level"
    return "description" if level[0] == "description" else f"addition: {level[1]}"


# What a run's record holds (report.finding, through the plugin), each
# part of the kind the report reads: the lines a list of strings.
_RECORD = {"title": str, "input up to the first difference": (list, type(None)), "input lines before": int,
           "first difference at output byte": (int, type(None)), "expected output": list, "actual output": list,
           "expected status": (int, type(None)), "actual status": (int, type(None)), "expected": str, "actual": str,
           "expected stderr": str, "actual stderr": str, "hung": bool}


def runs_of(c):
    """The runs a failing case's record tells (the plugin's "runs"), those
    of the shape report.finding gives, each with its input as bytes (or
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
            input_ = bytes.fromhex(r["input"]) if r.get("input") is not None else None
        except (TypeError, ValueError):
            continue
        runs.append((input_, {k: r[k] for k in (*_RECORD, "bytes written") if k in r and k != "title"}))
    return runs


def hung_run(c):
    """(its input, what was seen) of the run of case c that hung, told by
    its record; None when none did."""
    return next(((e, seen) for e, seen in runs_of(c) if seen["hung"]), None)


def detail_lines(family, c, console, short):
    """The lines of the report for one failing case; fills c['detail'].
    short: what minimise.shortest found for its first input, or
    "budget" when the time for minimising was spent on other cases; a
    case whose run hung (its record says so) is not minimised. What the
    case's record tells of a run on an input is taken from it; the console
    is run only on an input the record does not tell (the shortest)."""
    own = "; the module's own word" if c.get("own word") else ""
    lines = [f"FAILED {family}::{c['name']} ({level_text(c['level'])}{own})", f"  checks: {c['checks']}"]
    detail, hung = {}, hung_run(c)
    seen_runs = {e: seen for e, seen in reversed(runs_of(c)) if e is not None}
    c.pop("runs", None)

    def seen_from(input_):
        return seen_runs[input_] if input_ in seen_runs else examine(console, input_)

    if c["differences"] and console is not None:
        input_ = hung[0] if hung and hung[0] is not None else bytes.fromhex(c["differences"][0])
        if hung is not None:
            lines.append("  (a hang is not minimised: each try would wait for it)")
            short = None
            shown_input = input_
        elif short == "budget":
            lines.append("  (not minimised: the time for minimising went to other cases; --minimise-seconds gives more)")
            short = None
            shown_input = input_
        elif short is None:
            detail["shortest input"] = None
            lines.append("  (the recorded input shows no difference on a plain run: the difference needs the case's surroundings)")
            shown_input = input_
        else:
            short_input, proves, runs = short
            shown_input = short_input
            cause = causes.cause(console, short_input)
            detail.update({"shortest input": visible(short_input), "shortest input hex": short_input.hex(),
                           "1-minimal": proves, "runs": runs,
                           "command": printf_command(short_input, console),
                           "addition it needs": None if cause["verdict"] == "description" else cause["addition"],
                           "cause": {"verdict": cause["verdict"], "addition": cause["addition"], "met": cause["met"],
                                     "command": cause["repaired"] is not None
                                     and printf_command(cause["repaired"], console) or None}})
        # A hang is told as its family saw it: a run more would wait as long.
        ex = hung[1] if hung is not None else seen_from(shown_input)
        detail.update(ex)
        if shown_input != input_:
            # What the case's own input shows, which the same console always
            # gives, for a class's row; the shortest input, which the time for
            # minimising shapes, for the report.
            own_view = seen_from(input_)
            detail["own input"] = {k: own_view[k] for k in ("input up to the first difference", "expected output",
                                                            "actual output", "actual")}
        lines += report.lines(ex, says="the shortest input" if short else "the input")
        if short:
            n = shown_input.count(b"\n") + (not shown_input.endswith(b"\n") and bool(shown_input))
            minimal = {True: "1-minimal", "within its level": "1-minimal among the inputs of its case's level"}.get(
                proves, "not proven 1-minimal: the time or the runs for minimising ran out")
            met = cause["met"]
            lines.append(f"  shortest input that still shows it ({n} lines, {len(shown_input)} bytes, from {len(input_)}; "
                         f"{minimal}; {'meets ' + ', '.join(met) if met else 'meets no addition'}):")
            lines.append(f"    {detail['command']}")
            lines.append("  " + causes.cause_line(cause, lambda e: printf_command(e, console)))
        elif len(shown_input) <= 400:
            lines.append(f"  the input as a command: {printf_command(shown_input, console)}")
    if c["message"] and not c["differences"]:
        # What the case said, as the plugin took it from the case itself.
        lines.append("  what the case saw:")
        lines += [f"    {l}" for l in c["message"].strip().splitlines()[-25:]]
    c["detail"] = detail
    return lines


def minimise_all(names, results, console, seconds):
    """The shortest input of each failing case that recorded one, within
    seconds in all: the first level's cases first, then one case of each
    family in turn. {id(case): what shortest found}."""
    files = [[c for c in results[n][0] if c["outcome"] == "failed" and c["differences"] and not hung_run(c)]
             for n in names]
    order = []
    while any(files):
        order += [f.pop(0) for f in files if f]
    order.sort(key=lambda c: not (c["level"] and c["level"][0] == "description"))
    limit = time.monotonic() + seconds
    short = {}
    for c in order:
        if time.monotonic() > limit or console is None:
            break
        input_ = bytes.fromhex(c["differences"][0])
        short[id(c)] = causes.shortest(console, input_, limit, level_keep(c["level"], input_))
    return short


def level_keep(level, input_):
    """Which candidates a case's shortest input may be looked for among:
    for a case of the first level, dialogues the description determines;
    for a case of an addition, those that need that addition or none
    (none: the difference is of the first level) or the one input_ itself
    needs first; random streams past the description, and a case with no
    level, any. None when any will do."""
    if not level or level[0] == "addition" and level[1] == "mixed":
        return None
    admitted = {None} if level[0] == "description" else {None, level[1], levels.first_addition(input_)}
    return lambda candidate: levels.first_addition(candidate) in admitted


def progress(text):
    if sys.stdout.isatty():
        print(text, flush=True)




def without_numbers(lines):
    return tuple(re.sub(r"^\d+: ", "", l) for l in lines)


def once(details):
    """The failing cases' lines, each difference shown once: a case whose
    output differs from the model's as an earlier one's does (the same
    lines expected and seen around the difference, the same end, the same
    standard error) is listed under that one instead."""
    groups, order = {}, []
    for name, c, lines in details:
        d = c.get("detail") or {}
        key = (without_numbers(d["expected output"]), without_numbers(d["actual output"]), d.get("actual"),
               d.get("actual stderr")) if d.get("expected output") or d.get("actual") else id(c)
        if key not in groups:
            groups[key] = []
            order.append((key, lines))
        groups[key].append(f"{name}::{c['name']} ({level_text(c['level'])})")
    output = []
    for key, lines in order:
        output += ["", *lines]
        others = groups[key][1:]
        if others:
            output.append(f"  the same difference in {len(others)} other case{'s' if len(others) > 1 else ''}:")
            output += [f"    {a}" for a in others]
    return output


def missing_tools(module):
    """The tools the kit needs that this machine lacks, by name and Debian
    package: a submission is never blamed for them."""
    missing = []
    if not os.path.exists(PYTEST):
        missing.append("pytest-3 (python3-pytest)")
    if module and not (shutil.which("g++") or shutil.which("c++")):
        missing.append("g++ (g++)")
    if module and not shutil.which("nm"):
        missing.append("nm (binutils)")
    return missing


def refusing_for(console, work, box=None):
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
    if not linked_dynamically(os.path.realpath(exe), box):
        return None, f"{exe} is linked statically: no malloc can be put before its own; give --refusing COMMAND"
    gxx = shutil.which("g++") or shutil.which("c++")
    if not gxx:
        return None, "the kit lacks g++ (g++) to build its malloc"
    so = work / "refusing_preload.so"
    r = subprocess.run([gxx, "-std=c++17", "-O2", "-shared", "-fPIC", str(sources.PACKAGE / "refusing_preload.cpp"), "-o", str(so)],
                       capture_output=True, text=True, errors="replace")
    if r.returncode:
        return None, f"the kit's malloc does not build: {(r.stdout + r.stderr).strip()[-300:]}"
    return commands.refusing(console, so, os.path.realpath(exe)), None


def linked_dynamically(exe, box):
    """Whether the ELF program exe has an interpreter (a PT_INTERP header,
    as readelf names it): linked dynamically. readelf reads the
    submission's file in its sandbox box, where there is one."""
    argv = [shutil.which("readelf") or "readelf", "--program-headers", "--wide", exe]
    r = subprocess.run(box.words(argv) if box else argv, capture_output=True, text=True, errors="replace",
                       stdin=subprocess.DEVNULL, env=dict(os.environ, LC_ALL="C"))
    return r.returncode == 0 and re.search(r"^\s*INTERP\s", r.stdout, re.M) is not None


def run_folder(base):
    """A folder of this run's own under base, made afresh: two runs at once
    from one clone never share a file."""
    base.mkdir(parents=True, exist_ok=True)
    stack = time.strftime("%Y%m%d-%H%M%S", time.gmtime())
    return pathlib.Path(tempfile.mkdtemp(prefix=f"run-{stack}-{os.getpid()}-", dir=base))


def verdicts(names, results):
    """{level's name: (verdict, passed, failed, not run)}, the description
    first, then each addition's; a case of no level (a driver that broke, a
    family stopped by the budget) counts against the description, as what
    it did not run may be of it. A case that is the module's own word
    (its unit tests', its fuzzer's) counts when it failed, never when it
    passed: own_word_counts() counts those apart."""
    by = {}
    for name in names:
        for c in results[name][0]:
            key = level_text(c["level"]) if c["level"] else "description"
            r, e, n = by.get(key, (0, 0, 0))
            passed = c["outcome"] == "passed" and not c.get("own word")
            by[key] = (r + passed, e + (c["outcome"] == "failed"), n + (c["outcome"] == "not run"))
    output = {}
    for key in sorted(by, key=lambda k: (k != "description", k)):
        r, e, n = by[key]
        verdict = "FAILED" if e else "not run" if r == 0 else "partial" if n else "passed"
        output[key] = (verdict, r, e, n)
    return output


def own_word_counts(names, results):
    """{level's name: (passed, failed)} of the cases that are the module's
    own word: what its own programs said of themselves."""
    counts = {}
    for name in names:
        for c in results[name][0]:
            if c.get("own word") and c["outcome"] in ("passed", "failed"):
                level = level_text(c["level"]) if c["level"] else "description"
                passed, failed = counts.get(level, (0, 0))
                counts[level] = (passed + (c["outcome"] == "passed"), failed + (c["outcome"] == "failed"))
    return counts


def main(o):
    """One run, on the settings options.read gives: the report, and the
    exit status."""
    start = time.monotonic()
    # The budget: --timeout seconds on each processor the run is given, of
    # processor time; WALL times --timeout of wall time at most.
    o["start"], o["processors"] = start, max(1, len(os.sched_getaffinity(0)))
    o["deadline"] = start + WALL * o["timeout"]
    missing = missing_tools(o["module"])
    if missing:
        print(f"conformance: this machine lacks {', '.join(missing)}: nothing was run, and no submission is "
              f"blamed ({sources.HOW_TO_INSTALL})", file=sys.stderr)
        return 3
    work = run_folder(pathlib.Path(o["work"]).resolve())
    settings.install(settings.Settings(case_seconds=o["case_timeout"], minimise_seconds=o["minimise_seconds"]))
    results = {}  # family: (cases, seconds)
    console = commands.from_the_submission(o["console"]) if o.get("console") else None
    tasks = []
    consoles = {}  # family: the console it runs, when not the submission's own
    families_not_run = {}  # family: (its level, why it is not run, whose the cause is)
    # What the submission runs runs in a sandbox (sandbox.py), or, with
    # --no-sandbox, as the kit's user.
    o["box"] = None
    if not o["no_sandbox"]:
        try:
            o["box"] = sandbox.prepare(work / "sandbox", hidden=[work])
        except sandbox.NoSandbox as e:
            print(sandbox.refused(e, "the submission", "it"), file=sys.stderr)
            return 3
    if o["module"]:
        from . import module
        progress("building the console, the unit tests, the fuzzer and the refusing console with the module")
        build = module.build(o["sources"], work / "build", o["expected_version"], o["deadline"], o["box"])
        if build["error"] and not_graded(o, work):
            return 3
        if build["error"]:
            print(f"work folder: {work}")
            print(build["error"])
            print("0 passed, 1 failed")
            write_json(o, {"work": str(work), "build": build, "families": {}, "passed": 0, "failed": 1})
            return 1
        console = commands.from_the_submission([build["uchaine"]])
        if "uchaine_sanitised" in build:
            consoles[PROPERTIES] = commands.from_the_submission(module.sanitised_console(build["uchaine_sanitised"]))
        else:
            print(f"conformance: the first level's properties run on the plain console, as the console does not "
                  f"build under the sanitizers here: {build['without sanitizers']}", file=sys.stderr)
        o["refusing"] = commands.from_the_submission([build["uchaine_refusing"]])
        progress(f"built in {build['duration']:.1f} s")
        tasks += [f for name, f in module.families(build, o, work) if not (o["level"] and name == "fuzz")]
        for name, why in build["families not run"].items():
            if o["families"] is None or name in o["families"]:
                families_not_run[name] = (module.FAMILY_LEVELS.get(name), why, "tool")
    elif o["sanitised"]:
        from . import module
        consoles[PROPERTIES] = commands.from_the_submission(module.sanitised_console(o["sanitised"]))
    if not o["module"] and o["refusing"] is None and (o["families"] is None or "failures_heap_refusal" in o["families"]) \
            and o["level"] != "description":
        o["refusing"], why = refusing_for(console, work, o["box"])
        if why:
            families_not_run["failures_heap_refusal"] = (("addition", "heap refusal"), why,
                                                         "tool" if "lacks" in why else "submission")
    shows = console
    if o["box"]:
        # The sandbox's wall limit a backstop behind a run's own limit
        # (--case-timeout, which a busy machine's waits do not count), so
        # that a console that hangs or spins is told hung, loaded or not.
        wall = {} if "UCHAINE_SANDBOX_SECONDS" in os.environ else \
            {"WALL_SECONDS": max(sandbox.WALL_SECONDS, int(6 * o["case_timeout"]))}
        console = o["box"].words(console, limits=wall)
        consoles = {n: o["box"].words(c, limits={**module.SANITISED_CONSOLE_LIMITS, **wall}) for n, c in consoles.items()}
        o["refusing"] = o["refusing"] and o["box"].words(o["refusing"], limits=wall)
    families = [f for f in FAMILIES if (o["families"] is None or f[0] in o["families"])
                and ("refusing" not in f[2] or o["refusing"])]
    beside = []
    for f in families:
        (beside if f[0] in BESIDE else tasks).append(
            lambda f=f: run_family(*f, consoles.get(f[0], console), o, work / f[0]))
    for name, (level, why, cause) in families_not_run.items():
        if o["level"] and level and level[0] != o["level"]:
            continue
        results[name] = ([kit_cases("(the family)", level, "the family runs.", "not run", why, cause)], 0.0)
    parallel = max(1, len(os.sched_getaffinity(0)))
    with concurrent.futures.ThreadPoolExecutor(max_workers=parallel) as pool, \
            concurrent.futures.ThreadPoolExecutor(max_workers=max(1, len(beside))) as pool_beside:
        futures = [pool_beside.submit(t) for t in beside] + [pool.submit(t) for t in tasks]
        for k, future in enumerate(concurrent.futures.as_completed(futures), 1):
            name, case, duration = future.result()
            if o["level"]:
                case = [c for c in case if not c["level"] or c["level"][0] == o["level"]]
            results[name] = (case, duration)
            progress(f"[{k}/{len(futures)}] {family_line(name, case, duration)}")
    rest = max(0.0, o["deadline"] - time.monotonic())
    minimiser = min(o["minimise_seconds"], rest)
    if any(c["outcome"] == "failed" and c["differences"] for n in results for c in results[n][0]):
        progress(f"looking for the shortest inputs ({minimiser:g} s at most)")
    order = ["unit", "fuzz", "blocks"] + [f[0] for f in FAMILIES]
    names = [n for n in order if n in results]
    short = minimise_all(names, results, console, minimiser)
    details, lack, described, causes_of = [], set(), set(), {}
    for name in names:
        for c in results[name][0]:
            if c["outcome"] != "failed":
                continue
            hung = hung_run(c)
            details.append((name, c, detail_lines(name, c, console, short.get(id(c), "budget"))))
            if not c["level"] or c["level"][0] != "addition":
                continue
            if c["differences"] and not hung and console is not None:
                # The cause of its own input's difference tells what is
                # missing, more surely than the case's own level: an
                # addition, or the first level. Its own input, not the
                # shortest, which the time for minimising shapes: the same
                # console gives the same columns, quiet or loaded.
                input_ = bytes.fromhex(c["differences"][0])
                if input_ not in causes_of:
                    causes_of[input_] = causes.cause(console, input_)
                cause = causes_of[input_]
                if cause["verdict"] == "description":
                    described.add(name)
                else:
                    lack.add(cause["addition"])
            elif c["level"][1] != "mixed":
                lack.add(c["level"][1])
    by_level = verdicts(names, results)
    if described and "description" in by_level:
        v, r, e, n = by_level["description"]
        by_level["description"] = ("FAILED", r, e, n)
    lack = sorted(lack)
    # The verdict by level first: a console that follows the description
    # reads "description: passed" before any addition's failure.
    report_lines = [f"work folder: {work}"]
    if o["box"]:
        report_lines.append(f"in the sandbox; memory: {sandbox.MEMORY_LIMIT}")
    if o["module"]:
        report_lines.append(f"the module built in {build['duration']:.1f} s: {', '.join(sorted(set(build) & TARGETS))}")
    own = own_word_counts(names, results)
    report_lines.append("by level:")
    for key, (v, r, e, n) in by_level.items():
        said = own.get(key)
        report_lines.append(f"  {key}: {v} ({r} passed, {e} failed{f', {n} not run' if n else ''})"
                            + (f"; besides, the module's own word: {said[0]} passed, {said[1]} failed" if said else ""))
    if own:
        report_lines.append("  (the module's own word: what its unit tests and fuzzer say of themselves, in its own "
                            "process; a failure counts, a pass never makes a level pass)")
    if not by_level:
        report_lines.append("  description: not run (no case ran)")
    if described:
        report_lines.append(f"the description's level failed, also shown in {', '.join(sorted(described))}: "
                            "the additions' failures may follow from it")
    elif by_level.get("description", ("",))[0] == "FAILED":
        report_lines.append("the description's level failed: the additions' failures may follow from it")
    if lack:
        report_lines.append("additions this console lacks, or does otherwise: " + ", ".join(lack))
    stops = o["box"].stops() if o["box"] else []
    if stops:
        # The relay's word, from the kit's own folder, not the program's.
        report_lines.append("stopped by the sandbox: " + "; ".join(stops))
    report_lines.append("")
    report_lines.append("by family:")
    for name in names:
        case, duration = results[name]
        report_lines.append(family_line(name, case, duration))
    all_ = [c for n in names for c in results[n][0]]
    passed, missed, not_run, _ = count(all_)
    # The passes counted are the kit's watch; the module's own word apart.
    own_passed = sum(c["outcome"] == "passed" and bool(c.get("own word")) for c in all_)
    passed -= own_passed
    duration = time.monotonic() - start
    if not_graded(o, work):
        return 3
    # The description's failing cases first, then the additions', under a
    # heading of their own: a console that follows the description reads
    # no failure of its before an addition's.
    first_ones = [d for d in details if not d[1]["level"] or d[1]["level"][0] != "addition"]
    additions = [d for d in details if d[1]["level"] and d[1]["level"][0] == "addition"]
    if first_ones:
        report_lines += ["", "the description's failing cases:", *once(first_ones)]
    if additions:
        report_lines += ["", "the additions' failing cases (where the description is silent or leaves the choice open):",
                         *once(additions)]
    print("\n".join(report_lines))
    print(f"\nthe kit took {duration:.1f} s on {parallel} processors (budget {o['timeout']:g} s, "
          f"{o['case_timeout']:g} s a run)")
    # Every level passed, each by cases the kit watched: the module's own
    # word alone passes none.
    followed = by_level.get("description", ("not run",))[0] if o["fail_on"] == "description" else \
        "passed" if missed == 0 and not_run == 0 and by_level and all(v[0] == "passed" for v in by_level.values()) \
        else "FAILED" if missed else "not run"
    tool = [c["message"] for c in all_ if c["outcome"] == "not run" and c.get("cause") == "tool"]
    machine = [c["message"] for c in all_ if c["outcome"] == "not run" and c.get("cause") == "machine"]
    status = 0 if followed == "passed" else 3 if missed == 0 and tool or machine and followed != "FAILED" else 1
    if status == 3 and machine:
        # What a busy machine kept from running is no grade, either way.
        tool.append(machine[-1].partition(": ")[2])
    print(f"exit status {status}: {o['fail_on']} {followed}" + (f" (the kit's machine: {'; '.join(tool)})" if status == 3 else "")
          + ("; --fail-on all follows every level" if o["fail_on"] == "description" else ""))
    print(f"{passed} passed, {missed} failed" + (f", {not_run} not run" if not_run else "")
          + (f"; besides, the module's own word: {own_passed} passed" if own_passed else ""))
    write_json(o, {"console": shows, "sandbox": bool(o["box"]), "work": str(work), "level": o["level"] or "both", "seconds": round(duration, 1),
                   "build seconds": round(build["duration"], 1) if o["module"] else None,
                   "levels": {k: {"verdict": v, "passed": r, "failed": e, "not run": n,
                                  **({"own word": dict(zip(("passed", "failed"), own[k]))} if k in own else {})}
                              for k, (v, r, e, n) in by_level.items()},
                   "families": {n: {"seconds": round(results[n][1], 1), "cases": results[n][0],
                                    **({"own word": True} if n in own_word_families() else {})} for n in names},
                   "additions lacking": lack, "passed": passed, "failed": missed, "not run": not_run,
                   "own word passed": own_passed,
                   "fail on": o["fail_on"], "status": status})
    return status


def not_graded(o, work):
    """Whether a sandbox of this run could not be made (bwrap's own failure,
    after the relay's tries): then nothing the submission did is known for
    sure, and the run is told as the kit's failure, not graded, with
    status 3; its families' results are left in the work folder."""
    lines = o["box"].not_started() if o["box"] else []
    if not lines:
        return False
    why = lines[0].removeprefix(sandbox.NOT_STARTED).strip()
    print(f"work folder: {work}")
    print(f"not graded: {len(lines)} run{'s' if len(lines) > 1 else ''} of the submission could not start, as bwrap "
          "could not make the sandbox; the machine's doing (a mount made or removed meanwhile, for one), not the "
          "submission's: grade it again")
    print(f"exit status 3: not graded, {why}")
    write_json(o, {"work": str(work), "status": 3, "not graded": why})
    return True


def write_json(o, data):
    if o.get("box") and "not graded" not in data:
        # What the sandbox stopped a program for, as its relay told the kit.
        data["stopped by the sandbox"] = o["box"].stops()
        data["memory limit"] = sandbox.MEMORY_LIMIT
    if o["json"]:
        with open(o["json"], "w") as f:
            json.dump(data, f, indent=1, default=str)

