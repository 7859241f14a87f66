"""Runs the console for the tests: one input, or many at once."""

import concurrent.futures
import os
import subprocess

ATTENTE = 20  # seconds; a run that takes longer has hung

# Every console a driver starts dies with it: killed or timed out, a driver
# leaves no console behind.
GARDE = ["setpriv", "--pdeathsig", "KILL"]


def commande(prog):
    return [*GARDE, prog]


def lecture(fd):
    """What a console wrote on fd since, or b"" once it has closed its side."""
    try:
        return os.read(fd, 65536)
    except OSError:  # a terminal whose other side is closed
        return b""


def lance(prog, entree, stdout=subprocess.PIPE, env=None):
    """(status, stdout, stderr) of one run; status None when it hung."""
    try:
        r = subprocess.run(commande(prog), input=entree, stdout=stdout, stderr=subprocess.PIPE,
                           env=env, timeout=ATTENTE)
    except subprocess.TimeoutExpired:
        return None, b"", b""
    return r.returncode, r.stdout, r.stderr


def lance_tous(prog, entrees):
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        return list(pool.map(lambda e: lance(prog, e), entrees))
