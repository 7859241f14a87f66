"""Prints the figures of the reliability checks from what the tests wrote
(the JUnit file of each pytest driver, in the test's own folder, its
figures kept there as test suite properties; ctest's JUnit file; the
fuzzer's figures) and writes them to OUT as well: a figure is never
scraped from a sentence nor typed by hand.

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


def pilote(junit):
    """(name, cases, passed, figures) of one driver's JUnit file."""
    suite = ET.parse(junit).getroot()
    suite = suite if suite.tag == "testsuite" else suite.find("testsuite")
    cas = int(suite.get("tests", 0))
    rates = sum(int(suite.get(k, 0)) for k in ("failures", "errors", "skipped"))
    # The suite's own properties alone: a case's properties (a failing
    # case's, say) are no figures.
    proprietes = suite.find("properties")
    figures = {p.get("name"): json.loads(p.get("value"))
               for p in (proprietes.findall("property") if proprietes is not None else [])}
    return suite.get("name"), cas, cas - rates, figures


def lignes(build):
    yield f"{build.name}:"
    pilotes = sorted(pilote(f) for f in build.glob("tests/*/*/junit.xml"))
    fuzz = build / "fuzz.json"
    if fuzz.is_file():
        pilotes.append(("fuzz", 0, 0, json.loads(fuzz.read_text())))
    if not pilotes:
        yield "  no figures: the tests did not run"
    for nom, cas, bons, figures in pilotes:
        ligne = f"  {nom}"
        if cas:
            ligne += f": {bons} of {cas} cases passed"
        texte = "; ".join(f"{k}: {valeur(v)}" for k, v in figures.items())
        yield ligne + ("; " if cas else ": ") + texte if texte else ligne
    ctest = build / "ctest.xml"
    if ctest.is_file():
        valgrind = [c for c in ET.parse(ctest).getroot().iter("testcase") if c.get("name", "").endswith("_valgrind")]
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
