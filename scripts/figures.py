"""Prints the figures of the reliability checks from the data the tests
wrote (one JSON file per pytest driver under BUILD/resultats, ctest's
JUnit file, the fuzzer's figures) and writes them to OUT as well: a
figure is never scraped from a sentence nor typed by hand.

    python3 scripts/figures.py OUT BUILD [BUILD ...]

Each BUILD's drivers, in name order: their cases passed out of those run,
then their figures; then the transcripts run under valgrind (a ctest label).
"""

import json
import pathlib
import sys
import xml.etree.ElementTree as ET


def valeur(v):
    if isinstance(v, dict):
        return ", ".join(f"{valeur(x)} {k}" for k, x in v.items())
    return f"{v:,}" if isinstance(v, int) else str(v)


def lignes(build):
    resultats = build / "resultats"
    yield f"{build.name}:"
    fichiers = sorted(resultats.glob("*.json")) if resultats.is_dir() else []
    if not fichiers:
        yield "  no figures: the tests did not run"
    for f in fichiers:
        d = json.loads(f.read_text())
        ligne = f"  {f.stem}"
        if "cases" in d:
            ligne += f": {d['passed']} of {d['passed'] + d['failed']} cases passed"
        figures = "; ".join(f"{k}: {valeur(v)}" for k, v in d.get("figures", {}).items())
        yield ligne + ("; " if "cases" in d else ": ") + figures if figures else ligne
    ctest = resultats / "ctest.xml"
    if ctest.is_file():
        cas = ET.parse(ctest).getroot().iter("testcase")
        valgrind = [c for c in cas if c.get("name", "").startswith("valgrind_")]
        if valgrind:
            bons = sum(c.get("status") == "run" and c.find("failure") is None for c in valgrind)
            yield f"  transcripts under valgrind memcheck, every heap block freed: {bons} of {len(valgrind)}"


def main() -> int:
    texte = "\n".join(l for b in sys.argv[2:] for l in lignes(pathlib.Path(b))) + "\n"
    sys.stdout.write(texte)
    pathlib.Path(sys.argv[1]).write_text(texte)
    return 0


if __name__ == "__main__":
    sys.exit(main())
