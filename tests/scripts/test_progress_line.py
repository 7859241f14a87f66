"""The test command's progress line (scripts/progress.py, which parts.sh's
watched runs when its standard output is a terminal): while a step runs,
one line on the terminal says how far it is, within the terminal's width,
and is erased when the step ends; the step's output goes to its log
whole, and its status, or the signal that killed it, is the step's. Off a
terminal, watched writes nothing of its own.

The step here is a stand-in that writes what ctest or make write, a
segment at a time, and waits after each until the test has seen the line
it should draw: nothing depends on how quickly the machine runs."""

import errno
import fcntl
import os
import pathlib
import pty
import select
import signal
import struct
import subprocess
import sys
import termios
import textwrap
import time

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
PROGRESS = ROOT / "scripts" / "progress.py"
PARTS = ROOT / "scripts" / "parts.sh"
ERASE = b"\r\033[K"
# Far over the time the line takes to be drawn: only a line never drawn
# comes near it.
LIMIT = 60

# Segments: the lines the step writes, then the line the terminal must
# show (its start) before the step goes on; None, it goes on at once.
CTEST = [
    (["Test project /build", "      Start  2: unit_a", "      Start  7: console_slow"],
     b"  tests: 0 done; running longest: unit_a (0:"),
    ([" 1/3 Test  #2: unit_a ...........................   Passed    0.01 sec", "      Start  9: transcripts_b"],
     b"  tests: 1 of 3 done; running longest: console_slow (0:"),
    ([" 2/3 Test  #9: transcripts_b ....................   Passed    0.20 sec"],
     b"  tests: 2 of 3 done; running longest: console_slow (0:"),
    ([" 3/3 Test  #7: console_slow .....................   Passed    2.10 sec", "",
      "100% tests passed, 0 tests failed out of 3"], None),
]
MAKE = [
    (["-- Configuring done"], b"  configuring"),
    (["[ 12%] Building CXX object chaine.o"], b"  building: 12%"),
    (["[100%] Built target chaine"], None),
]
NARROW = [(CTEST[0][0], b"  tests: 0 done; running long"), ([], None)]


def written(segments):
    return "".join(f"{line}\n" for lines, _ in segments for line in lines)


def step(segments, go, status=0, signal_number=0):
    """The stand-in: writes each segment's lines, then, where the segment
    has a line to show, waits for the file GO.N (N the segment's place),
    then ends with STATUS or SIGNAL_NUMBER."""
    code = textwrap.dedent(f"""\
        import os, sys, time
        for n, (lines, shown) in enumerate({segments!r}):
            for line in lines:
                print(line, flush=True)
            end = time.monotonic() + {LIMIT}
            while shown and not os.path.exists(f"{go}.{{n}}") and time.monotonic() < end:
                time.sleep(0.02)
        if {signal_number}:
            os.kill(os.getpid(), {signal_number})
        sys.exit({status})
        """)
    return [sys.executable, "-c", code]


def on_a_terminal(argv, columns, segments, go):
    """ARGV run with its standard output and error on a terminal COLUMNS
    wide, the stand-in in it let go on past each segment once the
    segment's line is drawn: its status and all it wrote there."""
    parent, child = pty.openpty()
    fcntl.ioctl(child, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=child, stderr=child, cwd=ROOT)
    os.close(child)
    screen = b""
    waiting = [(n, shown) for n, (_, shown) in enumerate(segments) if shown]
    end = time.monotonic() + LIMIT
    while True:
        while waiting and any(line.startswith(waiting[0][1]) for line in drawn(screen)):
            pathlib.Path(f"{go}.{waiting.pop(0)[0]}").touch()
        if waiting and time.monotonic() > end:
            proc.kill()
            pytest.fail(f"no line {waiting[0][1]!r} drawn in {LIMIT} s; the terminal shows {screen!r}")
        if not select.select([parent], [], [], 0.1)[0]:
            continue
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
    assert not waiting, f"the step ended before {waiting[0][1]!r} was drawn"
    return proc.wait(timeout=LIMIT), screen


def drawn(screen):
    """The lines drawn over one another, in order."""
    return [line for line in screen.split(ERASE) if line]


@pytest.mark.parametrize("segments, columns", [
    pytest.param(CTEST, 100, id="ctest"),
    pytest.param(MAKE, 100, id="build"),
    pytest.param(NARROW, 30, id="narrow-terminal"),
])
def test_line_while_it_runs_erased_at_its_end(tmp_path, segments, columns):
    log = tmp_path / "journal.log"
    go = tmp_path / "go"
    status, screen = on_a_terminal([sys.executable, PROGRESS, log, *step(segments, go)], columns, segments, go)
    assert status == 0
    for line in drawn(screen):
        assert len(line) <= columns - 1, f"{line!r} is wider than the terminal"
    assert screen.endswith(ERASE), f"the last line is left on the terminal: {screen[-80:]!r}"
    assert log.read_text() == written(segments)


@pytest.mark.parametrize("status, signal_number, expected", [
    pytest.param(3, 0, 3, id="status"),
    pytest.param(0, int(signal.SIGTERM), -signal.SIGTERM, id="signal"),
])
def test_ends_as_the_step_ended(tmp_path, status, signal_number, expected):
    log = tmp_path / "journal.log"
    log.write_text("before\n")
    go = tmp_path / "go"
    segments = CTEST[:1]
    argv = [sys.executable, PROGRESS, log, *step(segments, go, status, signal_number)]
    got, screen = on_a_terminal(argv, 100, segments, go)
    assert got == expected
    assert screen.endswith(ERASE)
    assert log.read_text() == "before\n" + written(segments), "the journal is added to"


def watched(log, command):
    return ["bash", "-c", '. "$1"; shift; watched "$@"', "bash", PARTS, log, *command]


def test_watched_on_a_terminal_draws_the_line(tmp_path):
    log = tmp_path / "journal.log"
    go = tmp_path / "go"
    status, screen = on_a_terminal(watched(log, step(CTEST, go, 5)), 100, CTEST, go)
    assert status == 5
    assert screen.endswith(ERASE)


def test_watched_off_a_terminal_writes_nothing_of_its_own(tmp_path):
    log = tmp_path / "journal.log"
    log.write_text("before\n")
    segments = [(lines, None) for lines, _ in CTEST]
    run = subprocess.run(watched(log, step(segments, tmp_path / "go", 4)), stdin=subprocess.DEVNULL,
                         capture_output=True, cwd=ROOT)
    assert (run.returncode, run.stdout, run.stderr) == (4, b"", b"")
    assert log.read_text() == "before\n" + written(segments)
