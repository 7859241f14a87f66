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
import xml.etree.ElementTree as AND


def value(v):
    if isinstance(v, dict):
        return ", ".join(f"{value(x)} {k}" for k, x in v.items())
    return f"{v:,}" if isinstance(v, int) else str(v)


def driver(junit):
    """(name, cases, passed, figures) of one driver's JUnit file."""
    suite = AND.parse(junit).getroot()
    suite = suite if suite.tag == "testsuite" else suite.find("testsuite")
    case = int(suite.get("tests", 0))
    missed = sum(int(suite.get(k, 0)) for k in ("failures", "errors", "skipped"))
    # The suite's own properties alone: a case's properties (a failing
    # case's, say) are no figures.
    properties = suite.find("properties")
    figures = {p.get("name"): json.loads(p.get("value"))
               for p in (properties.findall("property") if properties is not None else [])}
    return suite.get("name"), case, case - missed, figures


def lines(build):
    yield f"{build.name}:"
    drivers = sorted(driver(f) for f in build.glob("tests/*/*/junit.xml"))
    fuzz = build / "fuzz.json"
    if fuzz.is_file():
        drivers.append(("fuzz", 0, 0, json.loads(fuzz.read_text())))
    if not drivers:
        yield "  no figures: the tests did not run"
    for name, case, good, figures in drivers:
        line = f"  {name}"
        if case:
            line += f": {good} of {case} cases passed"
        text = "; ".join(f"{k}: {value(v)}" for k, v in figures.items())
        yield line + ("; " if case else ": ") + text if text else line
    ctest = build / "ctest.xml"
    if ctest.is_file():
        valgrind = [c for c in AND.parse(ctest).getroot().iter("testcase") if c.get("name", "").endswith("_valgrind")]
        if valgrind:
            good = sum(c.get("status") == "run" and c.find("failure") is None for c in valgrind)
            yield f"  transcripts under valgrind memcheck, every heap block freed: {good} of {len(valgrind)}"


def main() -> int:
    text = "\n".join(l for b in sys.argv[2:] for l in lines(pathlib.Path(b))) + "\n"
    sys.stdout.write(text)
    pathlib.Path(sys.argv[1]).write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
