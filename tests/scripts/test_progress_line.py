"""The test command's progress line (scripts/progress.py, which parts.sh's
watched runs when its standard output is a terminal): while a step runs,
one line on the terminal says how far it is, within the terminal's width,
and is erased when the step ends; the step's output goes to its journal
whole, and its status, or the signal that killed it, is the step's. Off a
terminal, watched writes nothing of its own."""

import errno
import fcntl
import os
import pathlib
import pty
import signal
import struct
import subprocess
import sys
import termios
import textwrap

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
PROGRESS = ROOT / "scripts" / "progress.py"
PARTS = ROOT / "scripts" / "parts.sh"
ERASE = b"\r\033[K"

CTEST = [
    "Test project /build",
    "      Start  2: unit_a",
    "      Start  7: console_slow",
    "PAUSE",
    " 1/3 Test  #2: unit_a ...........................   Passed    0.01 sec",
    "      Start  9: transcripts_b",
    "PAUSE",
    " 2/3 Test  #9: transcripts_b ....................   Passed    0.20 sec",
    "PAUSE",
    " 3/3 Test  #7: console_slow .....................   Passed    2.10 sec",
    "",
    "100% tests passed, 0 tests failed out of 3",
]
MAKE = ["-- Configuring done", "PAUSE", "[ 12%] Building CXX object chaine.o", "PAUSE", "[100%] Built target chaine"]


def step(lines, status=0, signal_number=None):
    """A command that writes LINES (a pause at each "PAUSE", a few times
    the time the line takes to be drawn again), then ends with STATUS or
    SIGNAL_NUMBER."""
    code = textwrap.dedent(f"""\
        import os, sys, time
        for line in {lines!r}:
            if line == "PAUSE":
                time.sleep(0.8)
            else:
                print(line, flush=True)
        if {signal_number!r}:
            os.kill(os.getpid(), {signal_number!r})
        sys.exit({status})
        """)
    return [sys.executable, "-c", code]


def on_a_terminal(argv, columns):
    """ARGV run with its standard output and error on a terminal COLUMNS
    wide: its status and all it wrote there."""
    parent, child = pty.openpty()
    fcntl.ioctl(child, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=child, stderr=child, cwd=ROOT)
    os.close(child)
    screen = b""
    while True:
        try:
            chunk = os.read(parent, 4096)
        except OSError as e:
            if e.errno != errno.EIO:
                raise
            break
        if not chunk:
            break
        screen += chunk
    os.close(parent)
    return proc.wait(timeout=60), screen


def drawn(screen):
    """The lines drawn over one another, in order."""
    return [line for line in screen.split(ERASE) if line]


@pytest.mark.parametrize("lines, columns, expected", [
    pytest.param(CTEST, 100, [b"  tests: 0 done; running longest: unit_a (0:0",
                              b"  tests: 1 of 3 done; running longest: console_slow (0:0",
                              b"  tests: 2 of 3 done; running longest: console_slow (0:0"], id="ctest"),
    pytest.param(MAKE, 100, [b"  configuring", b"  building: 12%"], id="build"),
    pytest.param(CTEST[:4], 30, [b"  tests: 0 done; running long"], id="narrow-terminal"),
])
def test_line_while_it_runs_erased_at_its_end(tmp_path, lines, columns, expected):
    journal = tmp_path / "journal.log"
    status, screen = on_a_terminal([sys.executable, str(PROGRESS), str(journal), *step(lines)], columns)
    assert status == 0
    shown = drawn(screen)
    for line in shown:
        assert len(line) <= columns - 1, f"{line!r} is wider than the terminal"
    for want in expected:
        assert any(line.startswith(want) for line in shown), f"no line {want!r} among {shown!r}"
    assert shown[0].startswith(expected[0]), f"drawn first: {shown[0]!r}"
    assert screen.endswith(ERASE), f"the last line is left on the terminal: {screen[-80:]!r}"
    assert journal.read_text() == "".join(f"{line}\n" for line in lines if line != "PAUSE")


@pytest.mark.parametrize("status, signal_number, expected", [
    pytest.param(3, None, 3, id="status"),
    pytest.param(0, int(signal.SIGTERM), -signal.SIGTERM, id="signal"),
])
def test_ends_as_the_step_ended(tmp_path, status, signal_number, expected):
    journal = tmp_path / "journal.log"
    journal.write_text("before\n")
    got, screen = on_a_terminal(
        [sys.executable, str(PROGRESS), str(journal), *step(CTEST[:3] + ["PAUSE"], status, signal_number)], 100)
    assert got == expected
    assert screen.endswith(ERASE)
    assert journal.read_text() == "before\n" + "".join(f"{line}\n" for line in CTEST[:3]), "the journal is added to"


def watched(journal, command):
    return ["bash", "-c", '. "$1"; shift; watched "$@"', "bash", str(PARTS), str(journal), *command]


def test_watched_on_a_terminal_draws_the_line(tmp_path):
    journal = tmp_path / "journal.log"
    status, screen = on_a_terminal(watched(journal, step(CTEST[:7], 5)), 100)
    assert status == 5
    assert any(line.startswith(b"  tests: 1 of 3 done") for line in drawn(screen)), screen
    assert screen.endswith(ERASE)


def test_watched_off_a_terminal_writes_nothing_of_its_own(tmp_path):
    journal = tmp_path / "journal.log"
    journal.write_text("before\n")
    lines = [line for line in CTEST if line != "PAUSE"]
    run = subprocess.run(watched(journal, step(lines, 4)), stdin=subprocess.DEVNULL, capture_output=True, cwd=ROOT)
    assert (run.returncode, run.stdout, run.stderr) == (4, b"", b"")
    assert journal.read_text() == "before\n" + "".join(f"{line}\n" for line in lines)
