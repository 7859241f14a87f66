"""Starts the console for every test, one way: run() gives it a standard
input, output and error, an environment and limits, and tells its status,
what it wrote, its standard error's records, the CPU time it used and how
long it ran. Then many runs at once, and a console fed in pieces, a read at
a time, through a pipe or a terminal."""

import concurrent.futures
import contextlib
import dataclasses
import os
import pty
import resource
import signal
import socket
import subprocess
import tempfile
import termios
import time
import tty

from . import settings

# How long a run may take before it is taken to have hung and is killed:
# settings.current().case_seconds (UCHAINE_CASE_SECONDS under the kit).
# Under the kit (UCHAINE_AFTER_HANG=stop), once a run of this process has
# hung, no later run is started: a family that has seen a hang does not
# wait on it again for each of its runs. The first hang seen, the seconds
# it was waited for, is this module's alone (_first_hang); the case that
# met it tells the rest.
_first_hang = None


class AlreadyHung(Exception):
    """A run not started, as an earlier run of the same family hung."""


def already_hung():
    """The AlreadyHung that a run not started says."""
    return AlreadyHung(f"not run: a run of this family hung already (killed after {_first_hang:g} s)")

# Every console a driver starts dies with it: killed or timed out, a driver
# leaves no console behind.
KEEP = ["setpriv", "--pdeathsig", "KILL"]


class Command(list):
    """The argv of a program under test, made of a pair kept apart: what is
    put in front of the program (in_front: the conformance kit's sandbox)
    and program, the program's own words as its author gave them, so
    that a command shown to its author is theirs, and one handed on is the
    same pair, without cutting anything off."""

    def __init__(self, program, in_front=()):
        self.in_front, self.program = list(in_front), list(program)
        super().__init__([*self.in_front, *self.program])


def program_of(command):
    """The program's own words of a command (a Command, or a plain argv,
    which has nothing in front)."""
    return list(getattr(command, "program", command))


def pair_of(command):
    """A command as the pair {"in front": [...], "program": [...]}."""
    return {"in front": list(getattr(command, "in_front", [])), "program": program_of(command)}


def from_pair(pair):
    """The Command of a pair made by pair_of."""
    return Command(pair["program"], pair["in front"])


def command_of(prog):
    """The argv that starts prog, a path or an argv (an emulator or an
    interpreter before the program), so that it dies with the driver."""
    return [*KEEP, *([prog] if isinstance(prog, (str, os.PathLike)) else prog)]


def reading(fd):
    """What a console wrote on fd since, or b"" once it has closed its side."""
    try:
        return os.read(fd, 65536)
    except OSError:  # a terminal whose other side is closed
        return b""


def wait_for_a_processor(pid):
    """The longest that pid, or one of the processes it started, has waited
    for a processor to run on, in seconds (/proc/PID/schedstat): what a busy
    machine added to its time."""
    more = 0.0
    for p in (pid, *_descendants(pid)):
        try:
            with open(f"/proc/{p}/schedstat") as f:
                more = max(more, int(f.read().split()[1]) / 1e9)
        except (OSError, IndexError, ValueError):  # ended meanwhile, or a kernel that keeps no count
            pass
    return more


def wait_status(proc):
    """(status, CPU seconds) of a console started with Popen, from wait4: the
    time it spent running, not the time it took. Status None when it hung:
    it was the settings' case_seconds without ending, the time it waited
    for a processor on a busy machine not counted; it is killed then."""
    global _first_hang
    wait = settings.current().case_seconds
    limit, counted = time.monotonic() + wait, 0.0
    while True:
        pid, state, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            status = os.waitstatus_to_exitcode(state)
            break
        if time.monotonic() > limit:
            wait = wait_for_a_processor(proc.pid)
            if wait > counted:
                limit, counted = limit + wait - counted, wait
                continue
            proc.kill()
            _, state, usage = os.wait4(proc.pid, 0)
            status = None
            _first_hang = _first_hang or wait
            break
        time.sleep(0.01)
    proc.returncode = os.waitstatus_to_exitcode(state)  # collected here, not by Popen
    return status, usage.ru_utime + usage.ru_stime


def finished(proc):
    """Whether the console has ended, leaving its status to wait_status."""
    return os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None


def _rchar(pid):
    with open(f"/proc/{pid}/io") as f:
        return int(next(line for line in f if line.startswith("rchar:")).split()[1])


def _descendants(pid):
    """The processes pid has started, and theirs, as /proc lists them now."""
    children = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                children += f.read().split()
    except OSError:  # ended meanwhile
        return []
    return [p for e in children for p in (e, *_descendants(e))]


def bytes_read(proc):
    """The bytes the console's read calls have returned so far, those of its
    own start-up included, with those of the processes it started (the
    console itself, when what was started is a sandbox or a shell before
    it); None once it has ended, whose entry in /proc only root may read
    until it is waited for."""
    try:
        total = _rchar(proc.pid)
    except OSError:
        if finished(proc):
            return None
        raise
    for pid in _descendants(proc.pid):
        try:
            total += _rchar(pid)
        except OSError:  # ended meanwhile: what it read is no longer told
            pass
    return total


def terminal_line_by_line():
    """(master, slave, end-of-file byte) of a terminal read as a person types
    at it: line by line, without echo, every other byte as it is. Its
    end-of-file byte hands a piece over without a line feed, and alone at
    the start of a line makes a read return 0: the end of input. A slave
    read after the master has closed may fail instead, so the end of input
    is told that way."""
    master, slave = pty.openpty()
    tty.setraw(slave)
    attributes = termios.tcgetattr(slave)
    attributes[3] |= termios.ICANON
    termios.tcsetattr(slave, termios.TCSANOW, attributes)
    return master, slave, attributes[6][termios.VEOF]


class Link:
    """A console's standard input and output and our ends of them: through
    two pipes, or one terminal (read raw, or line by line as a person
    types: end_of_file is then its end-of-file byte). The console's ends
    are console_input and console_output, ours writes and reads (the same
    master on a terminal). close(fd) closes a descriptor once, and every
    one still open is closed when the link ends."""

    def __init__(self, kind):
        self.terminal = kind != "pipe"
        self.end_of_file = None
        if kind == "pipe":
            self.console_input, self.writes = os.pipe()
            self.reads, self.console_output = os.pipe()
        elif kind in ("terminal", "raw terminal"):
            if kind == "terminal":
                master, slave, self.end_of_file = terminal_line_by_line()
            else:
                master, slave = pty.openpty()
                tty.setraw(slave)
            self.console_input = self.console_output = slave
            self.writes = self.reads = master
        else:
            raise ValueError(kind)
        self.open_points = {self.console_input, self.console_output, self.writes, self.reads}

    def close(self, fd):
        if fd in self.open_points:
            self.open_points.discard(fd)
            os.close(fd)

    def close_console(self):
        """Closes the console's ends here, once it holds them, so that the
        end of its output, or of our input, shows."""
        self.close(self.console_input)
        self.close(self.console_output)


@contextlib.contextmanager
def open_link(kind):
    """A Link of kind "pipe", "terminal" or "raw terminal", closed at
    the end."""
    link = Link(kind)
    try:
        yield link
    finally:
        for fd in list(link.open_points):
            link.close(fd)


def feed_in_pieces(proc, link, output, pieces, prompt=None):
    """Feeds a console, whose standard input is that of the Link link
    and whose output goes to the file output, with pieces, pairs (pause,
    bytes): each piece is written after its pause, once the console's reads
    have returned all the pieces before it, so that its first byte is the
    first byte of a read. Once the console has read them all, the input
    ends: our end of a pipe is closed; a terminal read line by line is sent
    its end-of-file byte alone. Stops feeding when the console has
    ended, or has not read a piece within a run's limit (the settings'
    case_seconds); whether it hung
    is for its status to tell. prompt: seconds to wait for the first prompt
    before feeding it all the same (its start-up then taken to be over), for
    a console whose prompts wait in its buffer on a pipe; None: a run's
    limit, and a console whose first prompt never comes is fed nothing."""
    limit = time.monotonic() + settings.current().case_seconds

    def wait_until(condition):
        while not finished(proc) and time.monotonic() < limit:
            if condition():
                return True
            time.sleep(0.0005)
        return False

    def has_read(n):
        """Whether the console has read n bytes of its input; False once it
        has ended."""
        already = bytes_read(proc)
        return already is not None and already - before >= n

    # Its start-up is over, and no byte of its input read, once its first
    # prompt is out: it writes it before its first read.
    writes, end_of_file = link.writes, link.end_of_file
    start = time.monotonic()
    prompt_seen = wait_until(lambda: os.fstat(output.fileno()).st_size > 0
                             or (prompt is not None and time.monotonic() - start >= prompt))
    before = bytes_read(proc) if prompt_seen and not finished(proc) else None
    if before is not None:
        sent = 0
        for pause, piece in pieces:
            if not wait_until(lambda: has_read(sent)):
                break
            time.sleep(pause)
            pushes = end_of_file if end_of_file and not piece.endswith(b"\n") else b""
            os.write(writes, piece + pushes)
            sent += len(piece)
        else:
            if wait_until(lambda: has_read(sent)) and end_of_file:
                os.write(writes, end_of_file)
    if not link.terminal:
        link.close(writes)


FILE = "file"  # a temporary file, read back once the console has ended
RECORDS = "records"  # standard error only: a SOCK_SEQPACKET socket


@dataclasses.dataclass
class End:
    """How a run ended. status is None when it hung (it was killed then).
    output is what reached standard output when it was a FILE, else
    None; errors the records read from standard error (RECORDS),
    or its bytes (FILE); unread how many bytes of an input given as
    bytes were left unread; written, how many bytes reached standard output
    when it was a FILE, of which output keeps the first HEAD and the
    last TAIL (rereads)."""
    status: object
    output: object
    errors: object
    cpu: float
    duration: float
    unread: object
    written: object = None


# What is kept of what a run wrote to a file: its first HEAD bytes and its
# last TAIL, so that a console writing for ever costs a driver no more
# than that a run; far past what any dialogue of the tests makes the model
# write (some 300 KB at most).
HEAD, TAIL = 1 << 20, 4 << 10


def rereads(f):
    """(what is kept of the file f, its size), read from its start."""
    size = os.fstat(f.fileno()).st_size
    f.seek(0)
    if size <= HEAD + TAIL:
        return f.read(), size
    head = f.read(HEAD)
    f.seek(size - TAIL)
    return head + f.read(TAIL), size


def _open_destination(destination, stack):
    """The descriptor or file for a destination given to run, and, for a
    FILE, the file to read back."""
    if destination == FILE:
        f = stack.enter_context(tempfile.TemporaryFile())
        return f, f
    return destination, None


def run(prog, input_=b"", args=(), output=FILE, error=RECORDS, env=None,
        file_limit=None, ignores=(), during=None, command=None, cwd=None):
    """Runs prog (or the argv command, which starts it its own way) and
    tells how it ended (End).
    - input_: bytes (from a file, so that what is left unread can be told),
      or a descriptor or file object, or None for the caller's;
    - output: FILE, or a descriptor or file object;
    - error: RECORDS, each write a record of its own, so that a
      message torn in two shows as two; or a socket pair (the end read
      here, the console's end) made ready beforehand; or FILE;
    - env, the whole environment; file_limit, RLIMIT_FSIZE in bytes;
      ignores, signals set to SIG_IGN;
    - during(proc), when given, runs while the console does: it feeds or
      drains it; the console's ends of any socket pair are closed first."""
    with contextlib.ExitStack() as stack:
        unread_of = None
        if isinstance(input_, bytes):
            end = stack.enter_context(tempfile.TemporaryFile())
            end.write(input_)
            end.seek(0)
            stdin, unread_of = end, end
        else:
            stdin = input_
        stdout, reread = _open_destination(output, stack)
        receives = None
        if error == RECORDS:
            receives, stderr = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        elif isinstance(error, tuple):
            receives, stderr = error
        else:
            stderr, reread_error = _open_destination(error, stack)

        def before():
            for s in ignores:
                signal.signal(s, signal.SIG_IGN)
            if file_limit is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (file_limit, file_limit))

        if _first_hang is not None and settings.current().stop_after_hang:
            raise already_hung()
        argv = command if command is not None else [*command_of(prog), *args]
        started = time.monotonic()
        proc = subprocess.Popen(argv, stdin=stdin, stdout=stdout, stderr=stderr, env=env, cwd=cwd,
                                preexec_fn=before if ignores or file_limit is not None else None)
        if receives is not None:
            stderr.close()
        try:
            if during is not None:
                during(proc)
        finally:
            status, cpu = wait_status(proc)
        duration = time.monotonic() - started
        if receives is not None:
            errors = list(iter(lambda: receives.recv(1 << 16), b""))
            receives.close()
        else:
            errors, _ = rereads(reread_error)
        output = written = None
        if reread is not None:
            output, written = rereads(reread)
        unread = len(input_) - unread_of.tell() if unread_of is not None else None
        return End(status, output, errors, cpu, duration, unread, written)


def run_all(prog, inputs):
    """End of one run per input, many at once, in their order; each is let
    go once the caller has taken it."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
        yield from pool.map(lambda e: run(prog, e, error=FILE), inputs)
