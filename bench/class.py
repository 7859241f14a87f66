"""How long the kit takes to grade a class: thirty submissions made here,
a third of them console binaries, a third consoles' sources, a third
modules, ten of them with a fault planted (three binaries, four sources,
three modules), graded by scripts/conformance.sh --class. It prints the
class's time, on how many processors, the table's counts, and whether
each planted fault was caught (the row FAILED) and each sound one passed;
first, what one run costs in the kit's sandbox: the median start of
/usr/bin/true in it and plainly, and their ratio.
No test runs it: the kit's time is a figure, printed here.

    python3 bench/class.py [--work DIR] [--processors N] [--every-level] [KIT OPTION...]

--work: where the class and its results go (default build/bench-class/);
--processors N: the first N processors this run may use (default all);
--every-level: every level, not --level description alone; the other
words go to the kit as they are.
"""

import argparse
import collections
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
# The conformance kit's package, from its home in this checkout: the one
# place a script outside the kit says where it is.
sys.path.insert(0, str(ROOT / "kit"))
from uchaine_kit import sandbox  # noqa: E402

# Faults the description's level tells: (file, text, what replaces it).
FAULTS = {
    "misspelt menu": ("console_texts.h", '"\\n\\nChoix :"', '"\\n\\nChoi :"'),
    "vide the other way": ("chaine.cpp", "return s[0] == '\\0' ? 1 : 0;", "return s[0] == '\\0' ? 0 : 1;"),
    "length one short": ("chaine.cpp", "strnlen(s, CH_CAPACITE));", "strnlen(s, CH_CAPACITE) - (s[0] != 0));"),
    "head is the tail": ("chaine.cpp", "char t(const char *s)\n{\n    return s[0];", "char t(const char *s)\n{\n    return q(s);"),
    "inverse body keeps the last": ("chaine.cpp", "n > 0 ? n - 1 : 0", "n"),
    "copy is empty": ("chaine.cpp", "    r[ajoute(r, 0, s)] = '\\0';\n    return r;\n}\n\nvoid destch",
                      "    r[0] = '\\0';\n    return r;\n}\n\nvoid destch"),
    "conc the other way": ("chaine.cpp", "r[ajoute(r, ajoute(r, 0, s1), s2)]", "r[ajoute(r, ajoute(r, 0, s2), s1)]"),
    "body from the third": ("chaine.cpp", "return sch(s, 1, CH_CAPACITE);", "return sch(s, 2, CH_CAPACITE);"),
    "substring one longer": ("chaine.cpp", "std::min<std::size_t>(nb, n - d)", "std::min<std::size_t>(nb + 1u, n - d)"),
    "menu without its last line": ("console_texts.h", '"\\nq. Quitter"\n', "\n"),
}
# Which kind each fault is planted in: binaries, sources, modules (a
# module's faults are chaine.cpp's).
CRASHED = {"binary": ["misspelt menu", "head is the tail", "copy is empty"],
           "sources": ["menu without its last line", "vide the other way", "length one short", "body from the third"],
           "module": ["inverse body keeps the last", "conc the other way", "substring one longer"]}


def version():
    m = re.search(r"project\(uchaine VERSION (\S+)", (ROOT / "CMakeLists.txt").read_text())
    return m.group(1) if m else "1"


def sources_with(fault):
    """uchaine.cpp, its texts (console_texts.h) and chaine.cpp, with the
    fault planted if any, as a student hands them in (the version written
    in)."""
    texts = {n: (ROOT / n).read_text() for n in ("uchaine.cpp", "console_texts.h", "chaine.cpp")}
    texts["uchaine.cpp"] = f'#define UCHAINE_VERSION "{version()}"\n' + texts["uchaine.cpp"]
    if fault:
        file, before, after = FAULTS[fault]
        assert texts[file].count(before) == 1, f"{fault}: {before!r} is not found once in {file}"
        texts[file] = texts[file].replace(before, after)
    return texts


def run_class(folder):
    """Thirty folders; {student: the fault planted, or None}."""
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    students = {}
    for kind in ("binary", "sources", "module"):
        faults = CRASHED[kind] + [None] * (10 - len(CRASHED[kind]))
        for k, fault in enumerate(faults):
            student = f"{kind}-{k:02d}" + (f"-{fault.replace(' ', '-')}" if fault else "")
            d = folder / student
            d.mkdir()
            texts = sources_with(fault)
            if kind == "module":
                (d / "chaine.cpp").write_text(texts["chaine.cpp"])
            else:
                for n, t in texts.items():
                    (d / n).write_text(t)
                shutil.copy(ROOT / "chaine.h", d)
            if kind == "binary":
                # Built here, as the student would have: the class holds the binary alone.
                r = subprocess.run(["g++", "-std=c++17", "-O2", "-I", str(d), str(d / "uchaine.cpp"), str(d / "chaine.cpp"),
                                    "-o", str(d / "uchaine")], capture_output=True, text=True)
                if r.returncode:
                    sys.exit(f"class.py: {student} does not build: {r.stderr[-2000:]}")
                for n in (*texts, "chaine.h"):
                    (d / n).unlink()
            students[student] = fault
    return students


def sandbox_start(work, times=200):
    """(median seconds of /usr/bin/true started in the kit's sandbox, and
    started plainly), each timed that many times, alternately."""
    words = sandbox.prepare(work / "sandbox").words(["/usr/bin/true"])
    timings = {"box": [], "plain": []}
    for _ in range(times):
        for name, argv in (("box", words), ("plain", ["/usr/bin/true"])):
            start = time.perf_counter()
            subprocess.run(argv, check=True)
            timings[name].append(time.perf_counter() - start)
    return tuple(sorted(timings[n])[times // 2] for n in ("box", "plain"))


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--work", default=str(ROOT / "build" / "bench-class"))
    p.add_argument("--processors", type=int)
    p.add_argument("--every-level", action="store_true")
    args, options = p.parse_known_args()
    if not args.every_level and not any(o.startswith("--level") for o in options):
        options = ["--level", "description", *options]
    work = pathlib.Path(args.work).resolve()
    students = run_class(work / "class")
    processors = sorted(os.sched_getaffinity(0))[:args.processors] if args.processors else None
    box, simple = sandbox_start(work)
    print(f"a run's start: {box * 1000:.2f} ms in the sandbox, {simple * 1000:.2f} ms plainly "
          f"(ratio {box / simple:.1f})")
    start = time.monotonic()
    r = subprocess.run(["bash", str(ROOT / "scripts" / "conformance.sh"), "--class", str(work / "class"),
                        "--work", str(work / "results"), *options], capture_output=True, text=True, errors="replace",
                       preexec_fn=(lambda: os.sched_setaffinity(0, processors)) if processors else None)
    duration = time.monotonic() - start
    m = re.search(r"^class folder: (.+)$", r.stdout, re.M)
    if not m or not os.path.exists(os.path.join(m.group(1), "class.json")):
        sys.exit(f"class.py: the kit wrote no table (status {r.returncode}):\n{(r.stdout + r.stderr)[-3000:]}")
    with open(os.path.join(m.group(1), "class.json")) as f:
        data = json.load(f)
    print(r.stdout.rstrip())
    counts = collections.Counter(x["description"].partition(":")[0] for x in data["students"])
    print(f"\n{len(students)} submissions ({' '.join(options) or 'every level'}), on {data['processors']} processors: "
          f"{duration:.1f} s, load average {os.getloadavg()[0]:.1f} at the end")
    print("verdicts: " + ", ".join(f"{n} {v}" for v, n in sorted(counts.items())))
    missing = []
    for x in data["students"]:
        fault = students[x["student"]]
        expected = "FAILED" if fault else "passed"
        if x["description"] != expected:
            missing.append(f"  {x['student']}: {x['description']} where {expected} was due ({x['first difference']})")
    seconds = sorted(x["seconds"] for x in data["students"])
    print(f"a submission's seconds: shortest {seconds[0]:.1f}, median {seconds[len(seconds) // 2]:.1f}, "
          f"longest {seconds[-1]:.1f}")
    print(f"planted faults caught: {sum(1 for x in data['students'] if students[x['student']] and x['description'] == 'FAILED')}"
          f" of {sum(1 for f in students.values() if f)}; sound ones passed: "
          f"{sum(1 for x in data['students'] if not students[x['student']] and x['description'] == 'passed')}"
          f" of {sum(1 for f in students.values() if not f)}")
    if missing:
        print("not as planted:\n" + "\n".join(missing))
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
