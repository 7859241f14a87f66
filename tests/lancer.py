"""Runs the console for the tests: one input, many at once, or one fed in
pieces, a read at a time; tells its status and the CPU time it used."""

import concurrent.futures
import os
import pty
import subprocess
import termios
import time
import tty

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


def attend(proc):
    """(status, CPU seconds) of a console started with Popen, from wait4: the
    time it spent running, not the time it took. Status None when it hung;
    it is killed then."""
    limite = time.monotonic() + ATTENTE
    while True:
        pid, etat, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            statut = os.waitstatus_to_exitcode(etat)
            break
        if time.monotonic() > limite:
            proc.kill()
            _, etat, usage = os.wait4(proc.pid, 0)
            statut = None
            break
        time.sleep(0.01)
    proc.returncode = os.waitstatus_to_exitcode(etat)  # collected here, not by Popen
    return statut, usage.ru_utime + usage.ru_stime


def fini(proc):
    """Whether the console has ended, leaving its status to attend."""
    return os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None


def lus(proc):
    """The bytes the console's read calls have returned so far, those of its
    own start-up included; None once it has ended, whose entry in /proc
    only root may read until it is waited for."""
    try:
        with open(f"/proc/{proc.pid}/io") as f:
            return int(next(ligne for ligne in f if ligne.startswith("rchar:")).split()[1])
    except OSError:
        if fini(proc):
            return None
        raise


def terminal_ligne_a_ligne():
    """(master, slave, end-of-file byte) of a terminal read as a person types
    at it: line by line, without echo, every other byte as it is. Its
    end-of-file byte hands a piece over without a line feed, and alone at
    the start of a line makes a read return 0: the end of input. A slave
    read after the master has closed may fail instead, so the end of input
    is told that way."""
    maitre, esclave = pty.openpty()
    tty.setraw(esclave)
    attributs = termios.tcgetattr(esclave)
    attributs[3] |= termios.ICANON
    termios.tcsetattr(esclave, termios.TCSANOW, attributs)
    return maitre, esclave, attributs[6][termios.VEOF]


def par_morceaux(proc, ecrit, sortie, morceaux, fin_de_fichier=None):
    """Feeds a console, whose standard input is the other end of ecrit and
    whose output goes to the file sortie, with morceaux, pairs (pause,
    bytes): each piece is written after its pause, once the console's reads
    have returned all the pieces before it, so that its first byte is the
    first byte of a read. Once the console has read them all, the input
    ends: ecrit is closed, or, for a terminal from terminal_ligne_a_ligne,
    whose end-of-file byte is fin_de_fichier, sent that byte alone, and
    ecrit left for the caller to close. Stops feeding when the console has
    ended, or has not read a piece within ATTENTE seconds; whether it hung
    is for its status to tell."""
    limite = time.monotonic() + ATTENTE

    def attend_que(condition):
        while not fini(proc) and time.monotonic() < limite:
            if condition():
                return True
            time.sleep(0.0005)
        return False

    def a_lu(n):
        """Whether the console has read n bytes of its input; False once it
        has ended."""
        deja = lus(proc)
        return deja is not None and deja - avant >= n

    # Its start-up is over, and no byte of its input read, once its first
    # prompt is out: it writes it before its first read.
    avant = lus(proc) if attend_que(lambda: os.fstat(sortie.fileno()).st_size > 0) else None
    if avant is not None:
        envoye = 0
        for pause, morceau in morceaux:
            if not attend_que(lambda: a_lu(envoye)):
                break
            time.sleep(pause)
            pousse = fin_de_fichier if fin_de_fichier and not morceau.endswith(b"\n") else b""
            os.write(ecrit, morceau + pousse)
            envoye += len(morceau)
        else:
            if attend_que(lambda: a_lu(envoye)) and fin_de_fichier:
                os.write(ecrit, fin_de_fichier)
    if not fin_de_fichier:
        os.close(ecrit)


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
