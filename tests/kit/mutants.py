"""The planted faults of scripts/mutants.py put through the conformance
kit, as another's module or console would be: a fault of chaine.cpp as a
module (--module), a fault of uchaine.cpp as a console built with it. For
each, the families that caught it and the size of the shortest input
shown, or NOT CAUGHT. Slow (a kit run per fault), so run by hand:

    /usr/bin/python3 tests/kit/mutants.py [NAME ...]
"""

import concurrent.futures
import importlib.util
import json
import os
import pathlib
import subprocess
import sys
import tempfile

KIT = pathlib.Path(__file__).resolve().parent
RACINE = KIT.parent.parent
_spec = importlib.util.spec_from_file_location("mutants", RACINE / "scripts" / "mutants.py")
_mutants = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_mutants)
MUTANTS = _mutants.MUTANTS


def essaie(nom, fichier, texte, remplacement, _build):
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        source = (RACINE / fichier).read_text()
        if source.count(texte) != 1:
            return f"{nom}: the text to change is not found once in {fichier}"
        mutant = tmp / f"mutant_{fichier}"
        mutant.write_text(source.replace(texte, remplacement))
        rapport = tmp / "report.json"
        kit = ["bash", str(RACINE / "scripts" / "conformance.sh"), "--json", str(rapport), "--work", str(tmp / "work"),
               "--minimise-seconds", "30"]
        if fichier == "chaine.cpp":
            argv = kit + ["--fuzz-seconds", "5", "--module", str(mutant)]
        else:
            console = tmp / "uchaine"
            r = subprocess.run(["g++", "-std=c++17", "-O2", "-I", str(RACINE), '-DUCHAINE_VERSION="1.1.0"',
                                str(mutant), str(RACINE / "chaine.cpp"), "-o", str(console)], capture_output=True, text=True)
            if r.returncode:
                return f"{nom}: caught: the console does not build"
            argv = kit + [str(console)]
        r = subprocess.run(argv, capture_output=True, text=True, errors="replace")
        try:
            donnees = json.loads(rapport.read_text())
        except (OSError, ValueError):
            return f"{nom}: the kit gave no report (status {r.returncode})"
        if "build" in donnees:
            return f"{nom}: caught: the module does not build"
        attrapes, tailles = [], []
        for famille, f in donnees["families"].items():
            ratees = [c for c in f["cases"] if c["outcome"] == "failed"]
            if ratees:
                attrapes.append(f"{famille} ({len(ratees)})")
            for c in ratees:
                d = c.get("detail") or {}
                if d.get("shortest input hex") is not None:
                    tailles.append((len(bytes.fromhex(d["shortest input hex"])), famille))
        if not attrapes:
            return f"{nom}: NOT CAUGHT"
        court = f"; shortest input shown: {min(tailles)[0]} bytes ({min(tailles)[1]})" if tailles else \
            "; no input to minimise (caught by its surroundings)"
        return f"{nom}: caught by {', '.join(attrapes)}{court}"


def main():
    noms = sys.argv[1:] or list(MUTANTS)
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, len(os.sched_getaffinity(0)) // 3)) as pool:
        verdicts = list(pool.map(lambda n: essaie(n, *MUTANTS[n]), noms))
    for v in verdicts:
        print(v, flush=True)
    return 1 if any("NOT CAUGHT" in v for v in verdicts) else 0


if __name__ == "__main__":
    sys.exit(main())
