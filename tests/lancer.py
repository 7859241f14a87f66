"""Runs the console on many inputs at once, for the tests that try many."""

import concurrent.futures
import os
import subprocess

ATTENTE = 20  # seconds; a run that takes longer has hung

# Every console a driver starts dies with it: killed or timed out, a driver
# leaves no console behind.
GARDE = ["setpriv", "--pdeathsig", "KILL"]


def commande(prog):
    return [*GARDE, prog]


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
