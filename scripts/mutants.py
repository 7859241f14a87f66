"""Plants known faults in a copy of the sources, one at a time, and checks
that the tests catch each: a check that never fails proves nothing. Slow
(a build per fault), so it is run by hand, not by CI.

    python3 scripts/mutants.py [-j N] [NAME ...]
    python3 scripts/mutants.py --kit [-j N] [NAME ...]

By default each fault is built with its preset and the tests run on it
(ctest, but the install's and the packages'): a fault is caught when the
build or a test fails, and the tests that failed are named. With --kit,
the faults go through the conformance kit (scripts/conformance.sh) as
another's module or console would: a fault of chaine.cpp as a module
(--module), a fault of uchaine.cpp as a console built with it. Each
fault has the level of the kit it belongs to: the description's when
the description rules out what it does (a text past 256 characters, a
crash, a hang, a block read after its release), else the addition whose
dialogues it changes; "valgrind" for a fault only valgrind sees (a
leak), which the kit, whose valgrind looks only at the blocks a module's
results hold, leaves uncaught by design.
Each line gives that level, the levels that failed, the families that
caught it and the size of the shortest input shown; NOT AT ITS LEVEL
when its own level did not fail. --reports DIR keeps the kit's
reports. -j N: the processors to use (by default those this run may
use). Ends with status 1 when a fault is not
caught, or with --kit not at its level.

A fault is the text to change, found once in its file, what replaces
it, its build and its level (see tests/README).
"""

import argparse
import concurrent.futures
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
# The conformance kit's package, from its home in this checkout: the one
# place a script outside the kit says where it is.
sys.path.insert(0, str(ROOT / "kit"))
from uchaine_kit import levels  # noqa: E402

# name: (file, text, replacement, build, level). build: "asan" is the
# preset of clang with the sanitizers and the fuzz target, "valgrind" the
# gcc preset, g++ with valgrind over the transcripts. level: the kit's
# level that must fail, "description" or one of levels.ADDITIONS, or
# "valgrind" where only valgrind can see the fault (a leak: the kit's
# valgrind looks only at the blocks a module's results hold).
MUTANTS = {
    "capacity off by one": ("chaine.cpp", "strnlen(src, CH_CAPACITE - n)", "strnlen(src, CH_CAPACITE + 1 - n)", "asan", "description"),
    "a line's NUL bytes kept": ("chaine.cpp", "std::remove(dst, dst + pris, '\\0')", "(dst + pris)", "asan", "description"),
    "the rest of a long line kept for the next read": ("chaine.cpp", "char *dst = garde ? ligne + n : rebut;", "char *dst = ligne + n;\n            if (!garde) break;", "asan", "description"),
    "the copy shown by g never released": ("uchaine.cpp", "ecrjette(copiech(chmain));", "ecrch(copiech(chmain));", "valgrind", "valgrind"),
    "the main string kept at q": ("uchaine.cpp", "    destch(chmain);\n    chmain = nullptr;\n", "", "valgrind", "valgrind"),
    "a char holds getchar's result": ("chaine.cpp", "const int c = lirecar();\n            if (c == EOF", "const char c = static_cast<char>(lirecar());\n            if (c == EOF", "asan", "description"),
    "a char holds the choice": ("uchaine.cpp", "const int choix = lirecar();", "const char choix = static_cast<char>(lirecar());", "asan", "description"),
    "no flush before waiting": ("chaine.cpp", "        if (deja_lus(&lus) == 0)\n            vidsortie();\n", "        (void)deja_lus(&lus);\n", "asan", "description"),
    "a line's later pieces waited for unflushed": ("chaine.cpp", "const int c = lirecar();\n            if (c == EOF", "const int c = n == 0 ? lirecar() : std::getchar();\n            if (c == EOF", "asan", "pipes and terminals"),
    "a read error taken for the end of input": ("chaine.cpp", "        if (c != EOF || std::ferror(stdin) == 0)", "        if (true)", "asan", "read errors"),
    "a non-blocking input taken for a failure": ("chaine.cpp", "    if (errno != EAGAIN && errno != EWOULDBLOCK)\n", "", "asan", "non-blocking input and output"),
    "a full non-blocking output taken for a failure": ("uchaine.cpp", "    if (sortie != nullptr)\n        stdout = sortie;\n", "", "asan", "non-blocking input and output"),
    "a message in two writes": ("chaine.cpp", "write(STDERR_FILENO, ligne, n)", "write(STDERR_FILENO, ligne, 1) + write(STDERR_FILENO, ligne + 1, n - 1)", "asan", "read errors"),
    "a full standard error given up at once": ("chaine.cpp", "ATTENTE_ERREUR{5}", "ATTENTE_ERREUR{0}", "asan", "full standard error"),
    "a message dropped after the wait for room": ("chaine.cpp", "if (reste <= 0 || (poll(", "if (reste <= 0 || !(poll(", "asan", "full standard error"),
    "a stuck standard error waited for forever": ("chaine.cpp", "poll(&p, 1, static_cast<int>(reste))", "poll(&p, 1, -1)", "asan", "full standard error"),
    "a wait for room on standard error that spins": ("chaine.cpp", "poll(&p, 1, static_cast<int>(reste))", "poll(&p, 1, 0)", "asan", "full standard error"),
    "blocks of another size": ("chaine.cpp", "std::malloc(CH_BLOC)", "std::malloc(CH_BLOC + 8)", "asan", "description"),
    "a refused block written through": ("chaine.cpp", "    if (s == nullptr)\n        panne(\"memoire insuffisante\\n\");\n", "", "asan", "heap refusal"),
    "output failure ignored": ("chaine.cpp", "        panne(\"erreur d'ecriture sur la sortie standard\\n\");", "        return;", "asan", "write errors"),
    "an output failure seen only by ferror ignored": ("chaine.cpp", " || std::ferror(stdout) != 0", "", "asan", "write errors"),
    "sch reads past the text": ("chaine.cpp", "std::min<std::size_t>(debut, n)", "std::size_t{debut}", "asan", "description"),
    "q of an empty text reads before it": ("chaine.cpp", "return n > 0 ? s[n - 1] : '\\0';", "return s[n - 1];", "asan", "description"),
    "a wait for input that spins": ("chaine.cpp", "while (poll(&p, 1, -1) < 0)", "while (poll(&p, 1, 0) < 0)", "asan", "non-blocking input and output"),
    "a wait for output room that spins": ("uchaine.cpp", "poll(&p, 1, -1) >= 0", "poll(&p, 1, 0) >= 0", "asan", "non-blocking input and output"),
    "a line's 256th character dropped when it starts a read": ("chaine.cpp", "if (c != '\\0' && n < CH_CAPACITE)", "if (c != '\\0' && n < CH_CAPACITE - 1)", "asan", "description"),
    "a line's 257th character kept when it starts a read": ("chaine.cpp", "if (c != '\\0' && n < CH_CAPACITE)", "if (c != '\\0' && n <= CH_CAPACITE)", "asan", "description"),
    "a NUL that starts a read kept": ("chaine.cpp", "if (c != '\\0' && n < CH_CAPACITE)", "if (n < CH_CAPACITE)", "asan", "description"),
    "the error flag kept after a non-blocking wait": ("chaine.cpp", "    std::clearerr(stdin);\n", "", "asan", "non-blocking input and output"),
    "h leaves the released block in place": ("uchaine.cpp", "remplace(chnouv());", "destch(chmain);", "asan", "description"),
    "a standard error failing for good waited on": ("chaine.cpp", "write(STDERR_FILENO, ligne, n) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)", "write(STDERR_FILENO, ligne, n) < 0", "asan", "full standard error"),
    "a full standard error's room not watched for": ("chaine.cpp", "poll(&p, 1, static_cast<int>(reste))", "poll(&p, 0, static_cast<int>(reste))", "asan", "full standard error"),
}

PRESET = {"asan": "asan", "valgrind": "gcc"}
WITHOUT_KIT = "valgrind"  # the level of a fault the kit cannot see


def known_levels():
    """The levels a fault may have: the kit's own list of them."""
    return {"description", WITHOUT_KIT} | set(levels.ADDITIONS) - {"mixed"}


def by_the_tests(name, file, text, replacement, build, _level, jobs):
    """The fault built with its preset, then the tests on it."""
    with tempfile.TemporaryDirectory() as tmp:
        copy = pathlib.Path(tmp) / "src"
        shutil.copytree(ROOT, copy, ignore=shutil.ignore_patterns("build*", ".git"))
        source = (copy / file).read_text()
        if source.count(text) != 1:
            return f"{name}: the text to change is not found once in {file}"
        (copy / file).write_text(source.replace(text, replacement))
        b = copy / "build"
        subprocess.run(["cmake", "--preset", PRESET[build], "-B", b], cwd=copy, check=True, capture_output=True)
        if subprocess.run(["cmake", "--build", b, "-j", str(jobs)], capture_output=True).returncode:
            return f"{name}: caught: the build fails"
        # The install and package checks test no fault planted here.
        r = subprocess.run(["ctest", "--test-dir", b, "-j", str(jobs), "-LE", "^(install|packages)$"],
                           capture_output=True, text=True)
        failures = [l.split(" - ")[1].split(" (")[0] for l in r.stdout.splitlines() if " - " in l and "(" in l]
        return f"{name}: caught by {len(failures)}: {', '.join(failures)}" if r.returncode else f"{name}: NOT CAUGHT"


def by_the_kit(name, file, text, replacement, _build, level, _jobs, keep=None):
    """The fault through the conformance kit, as a module or as a console:
    (its line, whether it is caught at its level). keep: a folder where
    the kit's report on it is kept, as NAME.txt and NAME.json."""
    expected = "valgrind (the kit looks for no leak)" if level == WITHOUT_KIT else level
    head = f"{name}: level {expected}"
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        source = (ROOT / file).read_text()
        if source.count(text) != 1:
            return f"{head}: the text to change is not found once in {file}", False
        mutant = tmp / f"mutant_{file}"
        mutant.write_text(source.replace(text, replacement))
        report = tmp / "report.json"
        kit = ["bash", str(ROOT / "scripts" / "conformance.sh"), "--json", str(report), "--work", str(tmp / "work"),
               "--minimise-seconds", "30"]
        if file == "chaine.cpp":
            argv = kit + ["--fuzz-seconds", "5", "--module", str(mutant)]
        else:
            console = tmp / "uchaine"
            r = subprocess.run(["g++", "-std=c++17", "-O2", "-I", str(ROOT), '-DUCHAINE_VERSION="1.1.0"',
                                str(mutant), str(ROOT / "chaine.cpp"), "-o", str(console)], capture_output=True, text=True)
            if r.returncode:
                return f"{head}: caught: the console does not build", level != WITHOUT_KIT
            argv = kit + [str(console)]
        r = subprocess.run(argv, capture_output=True, text=True, errors="replace")
        if keep is not None:
            (keep / f"{name}.txt").write_text(r.stdout + r.stderr)
            if report.exists():
                shutil.copy(report, keep / f"{name}.json")
        try:
            data = json.loads(report.read_text())
        except (OSError, ValueError):
            return f"{head}: the kit gave no report (status {r.returncode})", False
        if "build" in data:
            # A module that does not build fails the first level.
            return f"{head}: caught: the module does not build", level in ("description", WITHOUT_KIT)
        # "description" or "addition: NAME", as the report's verdicts by level say them.
        missed = [n.removeprefix("addition: ") for n, v in data["levels"].items() if v["verdict"] == "FAILED"]
        caught, sizes = [], []
        for family, f in data["families"].items():
            case = [c for c in f["cases"] if c["outcome"] == "failed"]
            if case:
                caught.append(f"{family} ({len(case)})")
            for c in case:
                d = c.get("detail") or {}
                if d.get("shortest input hex") is not None:
                    sizes.append((len(bytes.fromhex(d["shortest input hex"])), family))
        if not caught:
            return f"{head}: not caught", level == WITHOUT_KIT
        at_its_level = level in missed or level == WITHOUT_KIT
        short = f"; shortest input shown: {min(sizes)[0]} bytes ({min(sizes)[1]})" if sizes else \
            "; no input to minimise (caught by its surroundings)"
        return (f"{head}: {'caught' if at_its_level else 'NOT AT ITS LEVEL'}; levels failed: "
                f"{', '.join(missed) or 'none'}; by {', '.join(caught)}{short}"), at_its_level


def main() -> int:
    a = argparse.ArgumentParser(description="Plants known faults one at a time and checks that each is caught.")
    a.add_argument("--kit", action="store_true", help="put the faults through the conformance kit instead of the tests")
    a.add_argument("-j", "--jobs", type=int, default=len(os.sched_getaffinity(0)),
                   help="processors to use (default: those this run may use)")
    a.add_argument("--reports", type=pathlib.Path, metavar="DIR",
                   help="with --kit, keep the kit's report on each fault in DIR (NAME.txt, NAME.json)")
    a.add_argument("names", nargs="*", metavar="NAME", help="faults of the table MUTANTS (default: every one)")
    o = a.parse_args()
    unknown = [n for n in o.names if n not in MUTANTS]
    if unknown:
        a.error("no such fault in MUTANTS: " + ", ".join(unknown))
    names = o.names or list(MUTANTS)
    known = known_levels()
    without_level = [n for n in MUTANTS if MUTANTS[n][4] not in known]
    if without_level:
        a.error("no such level (kit/uchaine_kit/levels.py): " + ", ".join(f"{n}: {MUTANTS[n][4]}" for n in without_level))
    missed = 0
    if o.reports is not None:
        o.reports.mkdir(parents=True, exist_ok=True)
    if o.kit:
        # A kit run uses about three processors: several faults at once.
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, o.jobs // 3)) as pool:
            for v, well in pool.map(lambda n: by_the_kit(n, *MUTANTS[n], o.jobs, o.reports), names):
                missed += not well
                print(v, flush=True)
        print(f"{len(names) - missed} of {len(names)} as their level says; {missed} not", flush=True)
    else:
        for name in names:
            v = by_the_tests(name, *MUTANTS[name], o.jobs)
            missed += ": caught" not in v
            print(v, flush=True)
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
