"""Starts the console for every test, one way: lance() gives it a standard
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
# it was waited for, is this module's alone (first_hang); the case that
# met it tells the rest.
_first_hang = None


def first_hang():
    """The seconds the first run of this process that hung was waited for,
    or None when none has hung."""
    return _first_hang


class DejaPendu(Exception):
    """A run not started, as an earlier run of the same family hung."""


def deja_pendu():
    """The DejaPendu that a run not started says."""
    return DejaPendu(f"not run: a run of this family hung already (killed after {_first_hang:g} s)")

# Every console a driver starts dies with it: killed or timed out, a driver
# leaves no console behind.
GARDE = ["setpriv", "--pdeathsig", "KILL"]


class Commande(list):
    """The argv of a program under test, made of a pair kept apart: what is
    put in front of the program (in_front: the conformance kit's sandbox)
    and programme, the program's own words as its author gave them, so
    that a command shown to its author is theirs, and one handed on is the
    same pair, without cutting anything off."""

    def __init__(self, programme, in_front=()):
        self.in_front, self.programme = list(in_front), list(programme)
        super().__init__([*self.in_front, *self.programme])


def program_of(commande):
    """The program's own words of a command (a Commande, or a plain argv,
    which has nothing in front)."""
    return list(getattr(commande, "programme", commande))


def pair_of(commande):
    """A command as the pair {"in front": [...], "program": [...]}."""
    return {"in front": list(getattr(commande, "in_front", [])), "program": program_of(commande)}


def from_pair(paire):
    """The Commande of a pair made by pair_of."""
    return Commande(paire["program"], paire["in front"])


def commande_de(prog):
    """The argv that starts prog, a path or an argv (an emulator or an
    interpreter before the program), so that it dies with the driver."""
    return [*GARDE, *([prog] if isinstance(prog, (str, os.PathLike)) else prog)]


def lecture(fd):
    """What a console wrote on fd since, or b"" once it has closed its side."""
    try:
        return os.read(fd, 65536)
    except OSError:  # a terminal whose other side is closed
        return b""


def attente_d_un_processeur(pid):
    """The longest that pid, or one of the processes it started, has waited
    for a processor to run on, in seconds (/proc/PID/schedstat): what a busy
    machine added to its time."""
    plus = 0.0
    for p in (pid, *_descendants(pid)):
        try:
            with open(f"/proc/{p}/schedstat") as f:
                plus = max(plus, int(f.read().split()[1]) / 1e9)
        except (OSError, IndexError, ValueError):  # ended meanwhile, or a kernel that keeps no count
            pass
    return plus


def attend(proc):
    """(status, CPU seconds) of a console started with Popen, from wait4: the
    time it spent running, not the time it took. Status None when it hung:
    it was the settings' case_seconds without ending, the time it waited
    for a processor on a busy machine not counted; it is killed then."""
    global _first_hang
    attente = settings.current().case_seconds
    limite, comptee = time.monotonic() + attente, 0.0
    while True:
        pid, etat, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            statut = os.waitstatus_to_exitcode(etat)
            break
        if time.monotonic() > limite:
            attente = attente_d_un_processeur(proc.pid)
            if attente > comptee:
                limite, comptee = limite + attente - comptee, attente
                continue
            proc.kill()
            _, etat, usage = os.wait4(proc.pid, 0)
            statut = None
            _first_hang = _first_hang or attente
            break
        time.sleep(0.01)
    proc.returncode = os.waitstatus_to_exitcode(etat)  # collected here, not by Popen
    return statut, usage.ru_utime + usage.ru_stime


def fini(proc):
    """Whether the console has ended, leaving its status to attend."""
    return os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None


def _rchar(pid):
    with open(f"/proc/{pid}/io") as f:
        return int(next(ligne for ligne in f if ligne.startswith("rchar:")).split()[1])


def _descendants(pid):
    """The processes pid has started, and theirs, as /proc lists them now."""
    enfants = []
    try:
        for tache in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{tache}/children") as f:
                enfants += f.read().split()
    except OSError:  # ended meanwhile
        return []
    return [p for e in enfants for p in (e, *_descendants(e))]


def lus(proc):
    """The bytes the console's read calls have returned so far, those of its
    own start-up included, with those of the processes it started (the
    console itself, when what was started is a sandbox or a shell before
    it); None once it has ended, whose entry in /proc only root may read
    until it is waited for."""
    try:
        total = _rchar(proc.pid)
    except OSError:
        if fini(proc):
            return None
        raise
    for pid in _descendants(proc.pid):
        try:
            total += _rchar(pid)
        except OSError:  # ended meanwhile: what it read is no longer told
            pass
    return total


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


class Liaison:
    """A console's standard input and output and our ends of them: through
    two pipes, or one terminal (read raw, or line by line as a person
    types: fin_de_fichier is then its end-of-file byte). The console's ends
    are console_entree and console_sortie, ours ecrit and lit (the same
    master on a terminal). ferme(fd) closes a descriptor once, and every
    one still open is closed when the liaison ends."""

    def __init__(self, genre):
        self.terminal = genre != "pipe"
        self.fin_de_fichier = None
        if genre == "pipe":
            self.console_entree, self.ecrit = os.pipe()
            self.lit, self.console_sortie = os.pipe()
        elif genre in ("terminal", "raw terminal"):
            if genre == "terminal":
                maitre, esclave, self.fin_de_fichier = terminal_ligne_a_ligne()
            else:
                maitre, esclave = pty.openpty()
                tty.setraw(esclave)
            self.console_entree = self.console_sortie = esclave
            self.ecrit = self.lit = maitre
        else:
            raise ValueError(genre)
        self.ouverts = {self.console_entree, self.console_sortie, self.ecrit, self.lit}

    def ferme(self, fd):
        if fd in self.ouverts:
            self.ouverts.discard(fd)
            os.close(fd)

    def ferme_console(self):
        """Closes the console's ends here, once it holds them, so that the
        end of its output, or of our input, shows."""
        self.ferme(self.console_entree)
        self.ferme(self.console_sortie)


@contextlib.contextmanager
def liaison(genre):
    """A Liaison of genre "pipe", "terminal" or "raw terminal", closed at
    the end."""
    lien = Liaison(genre)
    try:
        yield lien
    finally:
        for fd in list(lien.ouverts):
            lien.ferme(fd)


def par_morceaux(proc, lien, sortie, morceaux, invite=None):
    """Feeds a console, whose standard input is that of the Liaison lien
    and whose output goes to the file sortie, with morceaux, pairs (pause,
    bytes): each piece is written after its pause, once the console's reads
    have returned all the pieces before it, so that its first byte is the
    first byte of a read. Once the console has read them all, the input
    ends: our end of a pipe is closed; a terminal read line by line is sent
    its end-of-file byte alone. Stops feeding when the console has
    ended, or has not read a piece within a run's limit (the settings'
    case_seconds); whether it hung
    is for its status to tell. invite: seconds to wait for the first prompt
    before feeding it all the same (its start-up then taken to be over), for
    a console whose prompts wait in its buffer on a pipe; None: a run's
    limit, and a console whose first prompt never comes is fed nothing."""
    limite = time.monotonic() + settings.current().case_seconds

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
    ecrit, fin_de_fichier = lien.ecrit, lien.fin_de_fichier
    debut = time.monotonic()
    invite_vue = attend_que(lambda: os.fstat(sortie.fileno()).st_size > 0
                            or (invite is not None and time.monotonic() - debut >= invite))
    avant = lus(proc) if invite_vue and not fini(proc) else None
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
    if not lien.terminal:
        lien.ferme(ecrit)


FICHIER = "file"  # a temporary file, read back once the console has ended
ENREGISTREMENTS = "records"  # standard error only: a SOCK_SEQPACKET socket


@dataclasses.dataclass
class Fin:
    """How a run ended. statut is None when it hung (it was killed then).
    sortie is what reached standard output when it was a FICHIER, else
    None; erreurs the records read from standard error (ENREGISTREMENTS),
    or its bytes (FICHIER); non_lus how many bytes of an input given as
    bytes were left unread; ecrits, how many bytes reached standard output
    when it was a FICHIER, of which sortie keeps the first TETE and the
    last QUEUE (relit)."""
    statut: object
    sortie: object
    erreurs: object
    cpu: float
    duree: float
    non_lus: object
    ecrits: object = None


# What is kept of what a run wrote to a file: its first TETE bytes and its
# last QUEUE, so that a console writing for ever costs a driver no more
# than that a run; far past what any dialogue of the tests makes the model
# write (some 300 KB at most).
TETE, QUEUE = 1 << 20, 4 << 10


def relit(f):
    """(what is kept of the file f, its size), read from its start."""
    taille = os.fstat(f.fileno()).st_size
    f.seek(0)
    if taille <= TETE + QUEUE:
        return f.read(), taille
    tete = f.read(TETE)
    f.seek(taille - QUEUE)
    return tete + f.read(QUEUE), taille


def _vers(destination, pile):
    """The descriptor or file for a destination given to lance, and, for a
    FICHIER, the file to read back."""
    if destination == FICHIER:
        f = pile.enter_context(tempfile.TemporaryFile())
        return f, f
    return destination, None


def lance(prog, entree=b"", args=(), sortie=FICHIER, erreur=ENREGISTREMENTS, env=None,
          limite_fichier=None, ignores=(), pendant=None, commande=None, cwd=None):
    """Runs prog (or the argv commande, which starts it its own way) and
    tells how it ended (Fin).
    - entree: bytes (from a file, so that what is left unread can be told),
      or a descriptor or file object, or None for the caller's;
    - sortie: FICHIER, or a descriptor or file object;
    - erreur: ENREGISTREMENTS, each write a record of its own, so that a
      message torn in two shows as two; or a socket pair (the end read
      here, the console's end) made ready beforehand; or FICHIER;
    - env, the whole environment; limite_fichier, RLIMIT_FSIZE in bytes;
      ignores, signals set to SIG_IGN;
    - pendant(proc), when given, runs while the console does: it feeds or
      drains it; the console's ends of any socket pair are closed first."""
    with contextlib.ExitStack() as pile:
        non_lus_de = None
        if isinstance(entree, bytes):
            fin = pile.enter_context(tempfile.TemporaryFile())
            fin.write(entree)
            fin.seek(0)
            stdin, non_lus_de = fin, fin
        else:
            stdin = entree
        stdout, relire = _vers(sortie, pile)
        recoit = None
        if erreur == ENREGISTREMENTS:
            recoit, stderr = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        elif isinstance(erreur, tuple):
            recoit, stderr = erreur
        else:
            stderr, relire_erreur = _vers(erreur, pile)

        def avant():
            for s in ignores:
                signal.signal(s, signal.SIG_IGN)
            if limite_fichier is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (limite_fichier, limite_fichier))

        if _first_hang is not None and settings.current().stop_after_hang:
            raise deja_pendu()
        argv = commande if commande is not None else [*commande_de(prog), *args]
        depart = time.monotonic()
        proc = subprocess.Popen(argv, stdin=stdin, stdout=stdout, stderr=stderr, env=env, cwd=cwd,
                                preexec_fn=avant if ignores or limite_fichier is not None else None)
        if recoit is not None:
            stderr.close()
        try:
            if pendant is not None:
                pendant(proc)
        finally:
            statut, cpu = attend(proc)
        duree = time.monotonic() - depart
        if recoit is not None:
            erreurs = list(iter(lambda: recoit.recv(1 << 16), b""))
            recoit.close()
        else:
            erreurs, _ = relit(relire_erreur)
        lu = ecrits = None
        if relire is not None:
            lu, ecrits = relit(relire)
        non_lus = len(entree) - non_lus_de.tell() if non_lus_de is not None else None
        return Fin(statut, lu, erreurs, cpu, duree, non_lus, ecrits)


def lance_tous(prog, entrees):
    """Fin of one run per input, many at once, in their order; each is let
    go once the caller has taken it."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
        yield from pool.map(lambda e: lance(prog, e, erreur=FICHIER), entrees)
