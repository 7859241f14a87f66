"""The model (kit/uchaine_kit/model.py) run as a console of its own, with
deliberate differences that can be switched on one by one: a console that
is not the project's, for the kit's own tests. Its dialogue is the
model's, model.dialogue, with the differences given as its parameters;
around it, the console's own input and output: with no difference it
does all the project does, the additions included: reads in bulk and
hands its output over before a read that may wait, waits on non-blocking
descriptors, keeps an output failure for the next wait or the end, writes
a failure's message in one write within five seconds.

    model_console.sh DIFFERENCES [ARG...]

DIFFERENCES is "none" or names of DIFFERENCES below, joined by commas.
model_console.sh gives the signals their dispositions as inherited, which
Python changes at its start.
"""

# _signal is signal's own C module: signal itself imports enum, a sixth of
# a start, and this console starts thousands of times a run.
import _signal
import errno
import os
import select
import sys
import time

from uchaine_kit import model
from uchaine_kit import texts

DIFFERENCES = {
    # description level
    "reversed-inverse-body": "d shows the inverse body reversed",
    # additions
    "no-truncation": "lines and results past 256 characters are kept whole",
    "arguments-ignored": "arguments are ignored, the console starts",
    "read-error-as-end": "a read error is taken for the end of input",
    "numbers-wrapped": "e's numbers past int wrap, as a long cut to int does, rather than being held within it",
    "lost-at-end": "what is written after the end of input is lost, as by an exit without a flush",
    "description-only": "none of the project's additions",
}
BUFFER = 65536
INPUT = int(os.environ.get("MODEL_CONSOLE_INPUT", "0"))


class Broken(Exception):
    pass


class End(Exception):
    """The end of input, for a console that then ends at once."""


def message(text: bytes):
    """The failure's one line, in one write, given five seconds when standard
    error is full and non-blocking."""
    limit = time.monotonic() + 5
    while True:
        try:
            os.write(2, text)
            return
        except BlockingIOError:
            rest = limit - time.monotonic()
            if rest <= 0:
                return
            select.select([], [2], [], rest)
        except OSError:
            return


class Output:
    def __init__(self):
        self.buffer = bytearray()
        self.broken = False
        self.lost = False

    def write(self, bytes_):
        if self.lost:
            return
        self.buffer += bytes_
        while len(self.buffer) >= BUFFER:
            self._write_out(bytes(self.buffer[:BUFFER]))
            del self.buffer[:BUFFER]

    def _write_out(self, bytes_):
        view = memoryview(bytes_)
        while view:
            try:
                view = view[os.write(1, view):]
            except BlockingIOError:
                select.select([], [1], [])
            except OSError:
                self.broken = True
                return

    def flush(self):
        bytes_, self.buffer = bytes(self.buffer), bytearray()
        self._write_out(bytes_)
        if self.broken:
            raise Broken(texts.WRITE_ERROR)


class Input:
    def __init__(self, output, differences):
        self.output, self.differences = output, differences
        self.buffer, self.i, self.finished = b"", 0, False

    def next_byte(self):
        if self.i >= len(self.buffer):
            if self.finished:
                return None
            self.output.flush()
            while True:
                try:
                    self.buffer, self.i = os.read(INPUT, BUFFER), 0
                    break
                except BlockingIOError:
                    select.select([INPUT], [], [])
                except OSError:
                    if "read-error-as-end" in self.differences:
                        self.buffer = b""
                        break
                    raise Broken(texts.READ_ERROR) from None
            if not self.buffer:
                self.finished = True
                if "lost-at-end" in self.differences:
                    self.output.lost = True
                return None
        self.i += 1
        return self.buffer[self.i - 1]


def console(differences):
    output = Output()
    input_ = Input(output, differences)
    try:
        dialogue(input_, output, differences)
    except End:
        output.flush()


def end_of_input():
    raise End


def dialogue(input_, output, differences):
    """model.dialogue, with the differences switched on."""
    alone = "description-only" in differences
    options = {}
    if "no-truncation" in differences:
        options["capacity"] = None
    if "numbers-wrapped" in differences:
        options["read_number"] = wrapped_number
    if "reversed-inverse-body" in differences:
        options["inverse"] = lambda main: main[:-1][::-1]
    if alone:
        # The end of input ends it at once; a line keeps its first 256
        # characters, and a result past 256 leaves the main string as it
        # was (nothing is written past a block, as the description asks,
        # but not as this project does); a long's conversion, not held
        # within int; a start past the end shows the last character; and
        # after h, the released text shows until another replaces it.
        options.update(
            at_the_end=end_of_input, released_shown=True, beyond=lambda main, result: main,
            read_number=lambda text: int(text.split()[0]) & 0xFFFF if text.strip().lstrip(b"+-").isdigit()
            else model.number(text),
            substring=lambda main, start, length: main[start:start + length] if start <= len(main) else main[-1:])
    model.dialogue(input_.next_byte, output.write, **options)
    output.flush()


def wrapped_number(line):
    """model.number's reading, its value wrapped to 16 bits whatever its
    size: the low bits of a long, never held within int first."""
    return model.digits(line)[2] & 0xFFFF


def main(argv):
    differences = set(argv[0].split(",")) - {"none"} if argv else set()
    unknown = differences - set(DIFFERENCES)
    if unknown:
        sys.stderr.write(f"model_console: unknown differences {sorted(unknown)}\n")
        return 99
    args = argv[1:]
    alone = "description-only" in differences
    if not alone:
        # Python's own start ignores these and turns errors into exceptions;
        # the console, the project's way, does not.
        for s in os.environ.get("MODEL_CONSOLE_DEFAULT", "").split():
            _signal.signal(getattr(_signal, s), _signal.SIG_DFL)
    try:
        if args and not ("arguments-ignored" in differences or alone):
            output = Output()
            if args == ["--version"]:
                project = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")).read()
                # Not re: its import is a good part of a start, and the
                # console starts thousands of times a run.
                version = project.split("project(uchaine VERSION ", 1)[1].split()[0]
                output.write(b"uchaine " + version.encode() + b"\n")
            elif args == ["--help"]:
                output.write(texts.USAGE.encode() + b"\n\nLa console de test du module chaine ; voir uchaine(1).\n"
                             b"  --help     cet usage\n  --version  la version\n")
            else:
                message(texts.REFUSED_ARGUMENT)
                return 2
            output.flush()
            return 0
        console(differences)
        return 0
    except Broken as p:
        if alone:
            raise OSError(errno.EIO, p.args[0].decode().strip()) from None
        message(p.args[0])
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
