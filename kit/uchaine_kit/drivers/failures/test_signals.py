"""Output that cannot be written, as a filter meets it: with the default
signal dispositions, the console dies of SIGPIPE when the reader of its
output goes away, and of SIGXFSZ when its output reaches the file-size
limit, with nothing on standard error; with those signals ignored, the
write fails instead, and the console ends with status 1 and its one-line
message. In every case, it does not end with status 0. The same again as
uchaine(1) shows it, typed in bash; each of those lines must stand in the
documents of the exit status (sources.EXIT_STATUS_DOCUMENTS) as it is
typed here.
"""

import os
import shlex
import signal
import tempfile

import pytest

from ... import launch
from ... import report
from ... import sources
from ... import texts

# The level of every case here (kit/uchaine_kit/levels.py).
pytestmark = pytest.mark.addition("signals")

# Far more output than a pipe or the file-size limit below holds: a
# thousand d, as uchaine(1) suggests.
DIALOGUE = b"bonjour\n" + b"d\n" * 1000 + b"q\n"


def reader_gone(prog, ignore):
    """The console writing into a pipe whose reader has gone before the
    first byte."""
    reads, writes = os.pipe()
    os.close(reads)
    try:
        return launch.run(prog, DIALOGUE, output=writes, ignores=[signal.SIGPIPE] if ignore else [])
    finally:
        os.close(writes)


def file_limit(prog, ignore):
    """The console writing into a file past the file-size limit."""
    return launch.run(prog, DIALOGUE, file_limit=10_000, ignores=[signal.SIGXFSZ] if ignore else [])


CASES = [  # name, run, signal ignored, status, standard error's records
    ("reader gone", reader_gone, False, -signal.SIGPIPE, []),
    ("reader gone, SIGPIPE ignored", reader_gone, True, 1, [texts.WRITE_ERROR]),
    ("file-size limit", file_limit, False, -signal.SIGXFSZ, []),
    ("file-size limit, SIGXFSZ ignored", file_limit, True, 1, [texts.WRITE_ERROR]),
]


@pytest.mark.parametrize("run, ignore, status, errors", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_signal(uchaine, run, ignore, status, errors):
    end = run(uchaine, ignore)
    if (end.status, end.errors) != (status, errors):
        report.fail(report.describe("the console did not end as a filter must:", None, DIALOGUE, end, None, status, errors))


# The shell lines of the documentation, the last line each must print and
# what must reach standard error: the console's message, or else none of
# its words but what bash running a script says of the signal; "uchaine" is
# the console under test.
MAKER = "{ echo bonjour; yes d | head -n 1000; echo q; } > script"
PIPE = 'uchaine < script | head -n 3; echo "${PIPESTATUS[0]}"'
LIMIT = "(ulimit -f 10; uchaine < script > sortie); echo $?"
IGNORED = "trap '' PIPE XFSZ; "
IN_A_SHELL = [(PIPE, b"141", b""), (LIMIT, b"153", b"File size limit exceeded"),
              (IGNORED + PIPE, b"1", texts.WRITE_ERROR), (IGNORED + LIMIT, b"1", texts.WRITE_ERROR)]
FROM_THE_CONSOLE = b"erreur"


@pytest.mark.parametrize("line, last, errors", IN_A_SHELL, ids=[c[0] for c in IN_A_SHELL])
def test_in_a_shell(uchaine, line, last, errors):
    """line typed in bash, in a folder where the documentation's own line
    has made script."""
    with tempfile.TemporaryDirectory() as folder:
        make(folder)
        definition = f'uchaine() {{ {shlex.join(launch.command_of(uchaine))} "$@"; }}; '
        end = launch.run(None, None, command=["bash", "-c", definition + line], cwd=folder,
                         error=launch.FILE)
    assert end.output.rstrip(b"\n").rsplit(b"\n", 1)[-1] == last, "the last line printed"
    if errors == texts.WRITE_ERROR:
        assert end.errors == texts.WRITE_ERROR
    else:
        assert errors in end.errors and FROM_THE_CONSOLE not in end.errors, \
            f"standard error {end.errors!r}: expected {errors!r} and nothing of the console's"


def make(folder):
    end = launch.run(None, b"", command=["bash", "-c", MAKER], cwd=folder, error=launch.FILE)
    assert end.status == 0, f"{MAKER}: status {end.status}, standard error {end.errors!r}"
    with open(os.path.join(folder, "script"), "rb") as f:
        return f.read()


def test_script_made():
    """The line the documentation shows makes the dialogue these runs use."""
    with tempfile.TemporaryDirectory() as folder:
        assert make(folder) == DIALOGUE


def shows(doc, line):
    """Whether the text of doc, a README or a manual page, shows line, its
    words perhaps wrapped over lines."""
    text = doc.read_text(encoding="utf-8").replace("\\-", "-").replace("\\&", "")
    return " ".join(line.split()) in " ".join(text.split())


SHOWN = [(doc, line) for doc in sources.EXIT_STATUS_DOCUMENTS for line in (MAKER, PIPE, LIMIT, IGNORED.strip())]


@pytest.mark.parametrize("doc, line", SHOWN, ids=[f"{sources.name(d)} shows {l}" for d, l in SHOWN])
def test_documentation_shows(doc, line):
    assert shows(doc, line), f"{doc} does not show {line}"


# Each status a page of the exit status describes, and the messages of the
# console it must quote there, in French whatever the page's language, as
# the console writes them.
STATUSES = {"0": [], "1": [texts.MEMORY_ERROR, texts.READ_ERROR, texts.WRITE_ERROR], "2": [texts.REFUSED_ARGUMENT]}
TITLES = ('.SH "EXIT STATUS"', '.SH "CODE DE RETOUR"')


def described_statuses(doc):
    """{status: the text of its item} of the page's exit status section,
    its words on one line."""
    lines = doc.read_text(encoding="utf-8").replace("\\-", "-").split("\n")
    start = next((i for i, l in enumerate(lines) if l in TITLES), None)
    assert start is not None, f"{doc}: no section {' or '.join(TITLES)}"
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith(".SH")), len(lines))
    items, status = {}, None
    for i in range(start + 1, end):
        if lines[i - 1] == ".TP" and lines[i].startswith(".B "):
            status = lines[i][3:]
            items[status] = []
        elif lines[i] in (".TP", ".PP"):
            status = None
        elif status is not None:
            items[status].append(lines[i])
    return {s: " ".join(" ".join(l).split()) for s, l in items.items()}


@pytest.mark.parametrize("doc", sources.EXIT_STATUS_DOCUMENTS, ids=sources.name)
def test_documentation_statuses(doc):
    """The page lists the statuses 0, 1 and 2, and under each quotes the
    console's messages that come with it."""
    described = described_statuses(doc)
    assert sorted(described) == sorted(STATUSES), f"{doc}: statuses described {sorted(described)}"
    for status, messages in STATUSES.items():
        for message in messages:
            quotes = '"' + message.decode().rstrip("\n") + '"'
            assert quotes in described[status], f"{doc}: status {status} does not quote {quotes}: {described[status]!r}"
