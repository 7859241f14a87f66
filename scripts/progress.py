"""python3 scripts/progress.py JOURNAL COMMAND...: runs COMMAND, its
standard output and error appended to JOURNAL, and ends as it ends, with
its status (or its signal). Meant for a terminal (scripts/parts.sh runs it
only when standard output is one): while COMMAND runs, one line there
says how far it is, read from what it writes to JOURNAL:

    tests: 41 of 111 done; running longest: conformance_kit (2:05)

for ctest (the tests done, of all that ctest runs, and the one that has
run longest among those still running), "building: 45%" for make's
steps, "configuring" for cmake's. The line is erased when COMMAND ends,
so that a step leaves on the terminal only what the script writes after
it."""

import os
import re
import shutil
import signal
import subprocess
import sys
import time

START = re.compile(r"^\s*Start\s+(\d+): (\S+)")
DONE = re.compile(r"^\s*(\d+)/(\d+) Test\s+#(\d+): ")
BUILT = re.compile(r"^\[\s*(\d+)%\]")
CONFIGURING = re.compile(r"^-- ")
ERASE = "\r\033[K"


class Progress:
    """What COMMAND has told so far, line by line."""

    def __init__(self):
        self.running = {}  # ctest's number of a test: (its name, when its start was read)
        self.done = None  # (tests done, of all)
        self.built = None
        self.configuring = False

    def read(self, line, now):
        if m := START.match(line):
            self.running[m[1]] = (m[2], now)
        elif m := DONE.match(line):
            self.done = (int(m[1]), int(m[2]))
            self.running.pop(m[3], None)
        elif m := BUILT.match(line):
            self.built = int(m[1])
        elif CONFIGURING.match(line):
            self.configuring = True

    def line(self, now):
        if self.running or self.done:
            done = f"{self.done[0]} of {self.done[1]}" if self.done else "0"
            text = f"tests: {done} done"
            if self.running:
                name, since = min(self.running.values(), key=lambda r: r[1])
                seconds = int(now - since)
                text += f"; running longest: {name} ({seconds // 60}:{seconds % 60:02d})"
            return text
        if self.built is not None:
            return f"building: {self.built}%"
        return "configuring" if self.configuring else ""


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: progress.py JOURNAL COMMAND...")
    log_path, command = sys.argv[1], sys.argv[2:]
    with open(log_path, "ab") as out:
        start = out.tell()
        child = subprocess.Popen(command, stdout=out, stderr=subprocess.STDOUT)
    # SIGTERM as SIGINT: the command is told (SIGINT reaches it from the
    # terminal by itself), the line erased, and this ends as it did.
    ended_by = None

    def stop(signum, _frame):
        nonlocal ended_by
        ended_by = signum
        if signum != signal.SIGINT:
            child.send_signal(signum)

    signal.signal(signal.SIGINT, stop)
    signal.signal(signal.SIGTERM, stop)
    progress = Progress()
    shown = ""
    rest = b""
    with open(log_path, "rb") as log:
        log.seek(start)
        while ended_by is None:
            try:
                status = child.wait(timeout=0.25)
            except subprocess.TimeoutExpired:
                status = None
            now = time.monotonic()
            *lines, rest = (rest + log.read()).split(b"\n")
            for line in lines:
                progress.read(line.decode(errors="replace"), now)
            if status is not None:
                break
            text = progress.line(now)
            if text:
                # Within the terminal's width, as the terminal itself says
                # it (not COLUMNS, which a shell or CI may have set for
                # another): a line that wraps is not erased whole.
                text = "  " + text
                try:
                    columns = os.get_terminal_size(sys.stdout.fileno()).columns
                except OSError:
                    columns = shutil.get_terminal_size().columns
                if columns > 1:
                    text = text[: columns - 1]
            if text != shown:
                sys.stdout.write(ERASE + text)
                sys.stdout.flush()
                shown = text
    if shown:
        sys.stdout.write(ERASE)
        sys.stdout.flush()
    status = child.wait()
    if ended_by is not None:
        signal.signal(ended_by, signal.SIG_DFL)
        os.kill(os.getpid(), ended_by)
    if status < 0:
        signal.signal(-status, signal.SIG_DFL)
        os.kill(os.getpid(), -status)
    sys.exit(status)


if __name__ == "__main__":
    main()
