"""The kit's command line (kit/uchaine_kit/options.py): its options said
alike in the three places a user reads them, --help (the parser's own
words), kit/README's list and uchaine-kit(1)'s OPTIONS, the French page
naming every one; and a table of command lines read into the settings a
run or a class reads, or refused with status 2 and one line. Nothing is
run: the words are read in this process."""

import argparse
import re

import pytest

from uchaine_kit import options
from uchaine_kit import sources


def said(text):
    return " ".join(text.split())


def parser_words():
    """{invocation: help} of every option the parsers show, the console's
    and the class's (one option, one text, whichever form shows it)."""
    words = {}
    for form in ("console", "class"):
        p = options.parser(form)
        layout = p._get_formatter()
        for action in p._actions:
            if action.help is argparse.SUPPRESS:
                continue
            invocation, text = said(layout._format_action_invocation(action)), said(action.help)
            assert words.setdefault(invocation, text) == text, f"{invocation}: two texts in the two forms"
    return words


def readme_words():
    """{invocation: text} of kit/README's list of options: an entry at two
    spaces, its text after two spaces more or on the lines below it."""
    lines = (sources.HOME / "README").read_text().splitlines()
    start = next(i for i, l in enumerate(lines) if l.startswith("Options ("))
    start = next(i for i in range(start, len(lines)) if lines[i].startswith("  "))
    entries = []
    for line in lines[start:]:
        if not line.strip():
            break
        entry = re.fullmatch(r"  (\S.*?)(?: {2,}(\S.*))?", line)
        if entry:
            entries.append([entry.group(1), entry.group(2) or ""])
        else:
            entries[-1][1] += " " + line
    return {said(i): said(t) for i, t in entries}


def groff_text(line):
    """A line of a manual page as its words: a font macro's arguments
    (those of .BI, .IR... run together, as the macros set them), escapes
    as the characters they write, other requests as nothing."""
    macro = re.fullmatch(r"\.(B|I|BI|IB|BR|RB|IR|RI)\s+(.*)", line)
    if macro:
        args = [q if q or not b else b for q, b in re.findall(r'"([^"]*)"|(\S+)', macro.group(2))]
        line = ("" if len(macro.group(1)) == 2 else " ").join(args)
    elif line.startswith((".", "'")):
        return ""
    for escape, character in (("\\-", "-"), ("\\&", ""), ("\\(aq", "'"), ("\\e", "\\")):
        line = line.replace(escape, character)
    return re.sub(r"\\f[BIRP]", "", line)


def page_words(page):
    """{tag: text} of the .TP entries of a page's OPTIONS."""
    text = page.read_text()
    section = re.search(r"^\.SH OPTIONS\n(.*?)^\.SH ", text, re.M | re.S).group(1)
    entries = {}
    for entry in section.split(".TP\n")[1:]:
        tag, *body = entry.split("\n")
        # The entry ends where a paragraph of the section's own starts.
        body = body[:next((i for i, l in enumerate(body) if l.startswith((".PP", ".SH"))), len(body))]
        entries[said(groff_text(tag))] = said(" ".join(groff_text(l) for l in body))
    return entries


def flags(invocations):
    return {f for i in invocations for f in re.findall(r"(?<!\S)--?[a-z][a-z-]*", i)}


def test_the_options_are_said_alike():
    """--help, kit/README and uchaine-kit(1) give each option in the same words; the French page names each."""
    ours = parser_words()
    english = page_words(sources.MAN / "uchaine-kit.1")
    for where, theirs in (("kit/README", readme_words()), ("man/uchaine-kit.1", english)):
        differ = [f"{i}:\n    --help: {ours.get(i)}\n    {where}: {theirs.get(i)}"
                  for i in sorted(ours.keys() | theirs.keys()) if ours.get(i) != theirs.get(i)]
        assert not differ, f"{where} does not give the options as --help does:\n" + "\n".join(differ)
    french = flags(page_words(sources.MAN / "fr" / "uchaine-kit.1"))
    assert french == flags(ours), f"man/fr/uchaine-kit.1 names {sorted(french)}, the parser {sorted(flags(ours))}"


def fill(value, tmp_path):
    """value with {dir}, {a} and {b} standing for a folder and two files of
    tmp_path."""
    if isinstance(value, list):
        return [fill(v, tmp_path) for v in value]
    places = {"dir": str(tmp_path), "a": str(tmp_path / "a.cpp"), "b": str(tmp_path / "b.c")}
    return value.format(**places) if isinstance(value, str) else value


def read(words, tmp_path):
    """(form, settings) of words, as fill() fills them."""
    (tmp_path / "a.cpp").touch()
    (tmp_path / "b.c").touch()
    return options.read(fill(words, tmp_path))


# words, form, what the settings hold ({a}, {b}, {dir} as in read()).
READ = [
    (["python3", "-u", "theirs.py", "--timeout", "5", "--help"], "console",
     {"console": ["python3", "-u", "theirs.py", "--timeout", "5", "--help"], "timeout": 300.0}),
    (["--timeout=5", "--case-timeout", "2", "--no-sandbox", "theirs"], "console",
     {"console": ["theirs"], "timeout": 5.0, "case_timeout": 2.0, "no_sandbox": True, "module": False}),
    (["--", "--odd-name", "-x"], "console", {"console": ["--odd-name", "-x"]}),
    (["--families", "transcripts,unit", "--level=description", "--fuzz-seconds", "-0", "theirs"], "console",
     {"families": ["transcripts", "unit"], "level": "description", "fuzz_seconds": 0.0}),
    (["--refusing", "refusing --twice", "theirs", "--class", "{dir}"], "console",
     {"refusing": ["refusing", "--twice"], "console": ["theirs", "--class", "{dir}"]}),
    (["--module", "{a}", "--fuzz-seconds", "2", "{b}", "--fail-on=all"], "module",
     {"sources": ["{a}", "{b}"], "fuzz_seconds": 2.0, "fail_on": "all", "module": True}),
    (["--module", "--level", "description", "--", "{a}"], "module", {"sources": ["{a}"], "level": "description"}),
    (["--students", "ann,bob", "--class", "{dir}", "--level", "description", "--no-sandbox", "--timeout", "9"], "class",
     {"class": "{dir}", "students": ["ann", "bob"], "timeout": 9.0, "no_sandbox": True,
      "options": ["--level=description", "--timeout=9", "--no-sandbox"]}),
]


@pytest.mark.parametrize("words, form, holds", READ, ids=[" ".join(c[0]) for c in READ])
def test_read(tmp_path, words, form, holds):
    got_form, o = read(words, tmp_path)
    assert got_form == form
    for key, value in holds.items():
        assert o[key] == fill(value, tmp_path), key
    if form == "class":
        # The words a class gives each run read as the class read them.
        _, run = options.read(o["options"] + ["theirs"])
        assert {k: run[k] for k in options.DEFAULTS} == {k: o[k] for k in options.DEFAULTS}


# words, what the one line says.
WRONG = [
    ([], "no console given"),
    (["--module"], "--module needs source files"),
    (["--bogus", "theirs"], "unrecognized arguments: --bogus"),
    (["--time", "5", "theirs"], "unrecognized arguments: --time"),
    (["--timeout"], "argument --timeout: expected one argument"),
    (["--level", "addition", "theirs"], "--level takes description"),
    (["--fail-on", "some", "theirs"], "--fail-on takes description or all"),
    (["--timeout", "0", "theirs"], "--timeout takes a positive number"),
    (["--minimise-seconds", "-1", "theirs"], "--minimise-seconds takes a positive number"),
    (["--case-timeout", "soon", "theirs"], "--case-timeout takes a number"),
    (["--families", "transcripts,nothing", "theirs"], "unknown families: nothing (known: "),
    (["--no-sandbox=yes", "theirs"], "argument --no-sandbox: ignored explicit argument 'yes'"),
    (["--module", "{a}", "/no/such.cpp"], "no such file: /no/such.cpp"),
    (["--module", "{a}", "--bogus"], "unrecognized arguments: --bogus"),
    (["--students", "ann", "theirs"], "--students is for a class (--class DIR)"),
    (["--class"], "argument --class: expected one argument"),
    (["--class", "{dir}/none"], "--class: {dir}/none is not a folder"),
    (["--class", "{dir}", "theirs"], "--class takes no console (theirs)"),
    (["--class", "{dir}", "--class", "{dir}"], "--class is given once"),
    (["--class", "{dir}", "--timeout", "soon"], "--timeout takes a number"),
    *[(["--class", "{dir}", o, "x"], f"{o} is for one submission") for o in ("--json", "--refusing", "--sanitised")],
    (["--class", "{dir}", "--module", "{a}"], "--module is for one submission"),
]


@pytest.mark.parametrize("words, says", WRONG, ids=[" ".join(c[0]) or "nothing" for c in WRONG])
def test_wrong_use(tmp_path, capsys, words, says):
    """Status 2, one line that says what is wrong, then the usage of the form."""
    with pytest.raises(SystemExit) as end:
        read(words, tmp_path)
    out, err = capsys.readouterr()
    line, usage, *_ = err.splitlines()
    assert (end.value.code, out) == (2, "")
    assert line.startswith("conformance: ") and fill(says, tmp_path) in line, line
    # A class's wrong use shows a class's usage.
    a_class = words[:1] == ["--class"]
    assert usage.startswith("usage: ") and usage.endswith("--class DIR [OPTION...]") == a_class, usage


@pytest.mark.parametrize("words, first", [(["--timeout", "soon", "--help"], "[OPTION...] CONSOLE [ARG...]"),
                                          (["--class", "{dir}/none", "-h"], "--class DIR [OPTION...]")])
def test_help(tmp_path, capsys, words, first):
    """--help prints its form's text on standard output, with status 0, whatever the other options say."""
    with pytest.raises(SystemExit) as end:
        read(words, tmp_path)
    out, err = capsys.readouterr()
    assert (end.value.code, err) == (0, "") and out.splitlines()[0].endswith(first), out
