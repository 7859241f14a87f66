"""The console when its surroundings fail, one table of cases.

Every failure must end with status 1 and exactly one message on standard
error, written in one piece: standard error is a SOCK_SEQPACKET socket, on
which each write arrives as a record of its own, so a message torn in two
writes shows as two records. What the console wrote before the failure is
checked too, to the byte:
- standard input that cannot be read (a folder, a closed descriptor, one
  open for writing only), or that fails after some of the dialogue, at
  each kind of read (a line, a choice, a character): a socket whose peer
  goes away with data unread, which Linux reports as ECONNRESET once the
  data sent before is read;
- standard output that cannot be written (/dev/full), or that fails late,
  after N bytes went through (a file-size limit, SIGXFSZ ignored), N from
  the first byte to the last few; or that refuses only the writes of a
  full buffer, so that the last flush goes through and only ferror tells
  (a SOCK_SEQPACKET socket, whose largest message is set below 64 KiB);
- the heap refusing the Nth string block, for N = 1, 2, ... until a run
  goes through untouched, in a dialogue that uses every choice.
Then standard input left non-blocking (a pipe, a terminal read line by
line), fed in pieces, each once the console has read all before it, in
dialogues that end by q or by the end of input at a line, a choice, a
character; a non-blocking terminal for input and output alike, sent a long
dialogue at once and read slowly, or read late; and a non-blocking output
pipe, read late. The dialogue must go on and end as with a blocking
terminal or pipe, and the flags stay as they were. Where the console waits
PAUSE seconds, for input or for room, the CPU time it used (from wait4)
must stay far below the wait: a wait sleeps, it does not spin.
Last, a non-blocking standard error that is full when a message comes:
emptied later, the message must arrive whole, in one record; never
emptied, the console must still end, with status 1, after a few seconds.

    pannes.py UCHAINE UCHAINE_REFUS TRANSCRIPTS_DIR
"""

import os
import pathlib
import pty
import resource
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import tty

import lancer
import modele

LECTURE = b"erreur de lecture sur l'entree standard\n"
ECRITURE = b"erreur d'ecriture sur la sortie standard\n"
MEMOIRE = b"memoire insuffisante\n"


def lance_mesure(argv, stdin, stdout, env=None, preexec_fn=None, pendant=None, erreur=None):
    """(status, records written on standard error, CPU seconds the console
    used); status None when it hung. pendant(proc), when given, runs while
    the console does. erreur, when given, is standard error's socket pair:
    the end read here, and the console's end, made ready beforehand."""
    recoit, envoi = erreur or socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    proc = subprocess.Popen(argv, stdin=stdin, stdout=stdout, stderr=envoi, env=env,
                            preexec_fn=preexec_fn)
    envoi.close()
    if pendant is not None:
        pendant(proc)
    statut, cpu = lancer.attend(proc)
    messages = list(iter(lambda: recoit.recv(1 << 16), b""))
    recoit.close()
    return statut, messages, cpu


def lance(*args, **kwargs):
    """(status, records written on standard error); status None when it hung."""
    return lance_mesure(*args, **kwargs)[:2]


def avec_redirection(prog, redirection):
    return ["sh", "-c", 'exec "$@" ' + redirection, "sh", *lancer.commande(prog)]


def sortie_vers_fichier(prog, entree, limite=None):
    """(status, messages, what reached the file) with input from a file."""
    def borne():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limite, limite))

    with tempfile.TemporaryFile() as fin, tempfile.TemporaryFile() as fout:
        fin.write(entree)
        fin.seek(0)
        statut, messages = lance(lancer.commande(prog), fin, fout,
                                 preexec_fn=borne if limite is not None else None)
        fout.seek(0)
        return statut, messages, fout.read()


def sortie_par_paquets(prog, entree):
    """Runs prog with input from a file and standard output on a socket
    that takes messages of up to 65,534 bytes: each write of a full 64 KiB
    buffer fails with EMSGSIZE, any smaller one goes through."""
    console, lecteur = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    # Linux doubles the figure, and a message may take all of it but 32 bytes.
    console.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 32783)
    recus = []
    vidange = threading.Thread(target=lambda: recus.extend(iter(lambda: lecteur.recv(1 << 17), b"")))
    vidange.start()
    with tempfile.TemporaryFile() as fin:
        fin.write(entree)
        fin.seek(0)
        statut, messages = lance(lancer.commande(prog), fin, console, pendant=lambda _: console.close())
    vidange.join()
    lecteur.close()
    return statut, messages, recus


def entree_qui_lache(prog, prefixe):
    """Runs prog on a socket that carries prefixe, then fails."""
    console, pair = socket.socketpair()
    console.sendall(b"!")  # left unread by pair, so that its close resets the console's side
    pair.sendall(prefixe)
    with tempfile.TemporaryFile() as fout:
        statut, messages = lance(lancer.commande(prog), console, fout,
                                 pendant=lambda _: (console.close(), time.sleep(0.2), pair.close()))
        fout.seek(0)
        return statut, messages, fout.read()


# The waits that are timed last PAUSE seconds. A wait that sleeps costs the
# console a few milliseconds of CPU time, one that spins nearly all of it:
# a third of the pause tells them apart even on a loaded machine.
PAUSE = 1.5
DIALOGUE = b"bonjour\nc\n!\na\nsalut\nb\n>\nd\nq\n"
# Where DIALOGUE is cut: inside a line, between a choice and its line feed,
# at a character, at the one after it, at the start of a line.
COUPES = [3, 9, 10, 11, 13, 14, 17]
LONG = b"bonjour\n" + b"d\ng\n" * 2000 + b"q\n"  # some 900 KB out


def non_bloquante(prog, source, dialogue, mesure):
    """Runs prog with a non-blocking input or output; (status, messages,
    output as the model's, still non-blocking, CPU seconds).
    - "pipe", "terminal" (read line by line): the input only, fed in
      pieces cut at COUPES, each after a short pause once the console has
      read all before it, and ended once it has read them all; when
      mesure, the console waits PAUSE seconds for the second piece;
    - "terminal, input and output": sent the dialogue at once and read
      slowly, so that it is often full; when mesure, read only from PAUSE
      seconds on;
    - "output pipe": the output only, the input a file; read from PAUSE
      seconds on when mesure, else at once."""
    retard = PAUSE if mesure else 0
    recus = bytearray()

    def lecteur(fd, lent):
        time.sleep(retard)
        for morceau in iter(lambda: lancer.lecture(fd), b""):
            recus.extend(morceau)
            time.sleep(0.001 if lent else 0)

    with tempfile.TemporaryFile() as fout:
        if source in ("pipe", "terminal"):
            if source == "pipe":
                lit, ecrit = os.pipe()
                fin_de_fichier = None
            else:
                ecrit, lit, fin_de_fichier = lancer.terminal_ligne_a_ligne()
            os.set_blocking(lit, False)
            bornes = [0, *(c for c in COUPES if c < len(dialogue)), len(dialogue)]
            morceaux = [(PAUSE if mesure and i == 1 else 0.05, dialogue[a:b])
                        for i, (a, b) in enumerate(zip(bornes, bornes[1:]))]
            statut, messages, cpu = lance_mesure(
                lancer.commande(prog), lit, fout,
                pendant=lambda proc: lancer.par_morceaux(proc, ecrit, fout, morceaux, fin_de_fichier))
            fout.seek(0)
            sortie = fout.read()
            encore = not os.get_blocking(lit)
            os.close(lit)
            if fin_de_fichier:
                os.close(ecrit)
        elif source == "terminal, input and output":
            maitre, esclave = pty.openpty()
            tty.setraw(esclave)
            os.set_blocking(esclave, False)
            vidange = threading.Thread(target=lecteur, args=(maitre, True))
            vidange.start()

            def envoie(_):
                for i in range(0, len(dialogue), 1000):
                    os.write(maitre, dialogue[i:i + 1000])

            statut, messages, cpu = lance_mesure(lancer.commande(prog), esclave, esclave, pendant=envoie)
            encore = not os.get_blocking(esclave)
            os.close(esclave)  # the reader sees the end once the console's side is closed
            vidange.join()
            os.close(maitre)
            sortie = bytes(recus)
        else:
            lit, ecrit = os.pipe()
            os.set_blocking(ecrit, False)
            vidange = threading.Thread(target=lecteur, args=(lit, False))
            vidange.start()
            fout.write(dialogue)
            fout.seek(0)
            statut, messages, cpu = lance_mesure(lancer.commande(prog), fout, ecrit)
            encore = not os.get_blocking(ecrit)
            os.close(ecrit)
            vidange.join()
            os.close(lit)
            sortie = bytes(recus)
    return statut, messages, sortie == modele.console(dialogue), encore, cpu


def erreur_pleine(prog, videe):
    """Runs prog on an input it cannot read (a folder), its standard error a
    non-blocking socket filled beforehand, so that its message meets EAGAIN;
    the socket is emptied PAUSE seconds after the start when videe, else
    only once the console has ended. (status, what reached the output, the
    records read after those that filled it, CPU seconds)."""
    recoit, envoi = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    envoi.setblocking(False)
    remplissage = 0
    try:
        while True:
            envoi.send(b"#" * 100)
            remplissage += 1
    except BlockingIOError:
        pass

    def vide(_):
        time.sleep(PAUSE)
        for _ in range(remplissage):
            recoit.recv(1 << 16)

    with tempfile.TemporaryFile() as fout:
        depart = time.monotonic()
        statut, messages, cpu = lance_mesure(avec_redirection(prog, "< /"), None, fout,
                                             pendant=vide if videe else None, erreur=(recoit, envoi))
        duree = time.monotonic() - depart
        fout.seek(0)
        sortie = fout.read()
    return statut, sortie, messages if videe else messages[remplissage:], cpu, duree


def refus(prog, entree, n):
    env = dict(os.environ, UCHAINE_REFUS=str(n))
    with tempfile.TemporaryFile() as fin, tempfile.TemporaryFile() as fout:
        fin.write(entree)
        fin.seek(0)
        statut, messages = lance(lancer.commande(prog), fin, fout, env=env)
        fout.seek(0)
        return statut, messages, fout.read()


def main() -> int:
    uchaine, uchaine_refus, dossier = sys.argv[1], sys.argv[2], pathlib.Path(sys.argv[3])
    parcours = (dossier / "parcours.in").read_bytes()
    attendu_parcours = (dossier / "parcours.out").read_bytes()
    # Well over the 64 KiB output buffer: flushes happen in mid-dialogue.
    long = b"bonjour\nf\n" + b"x" * 250 + b"\n" + b"d\ng\ne\n0\n-1\n" * 100 + b"q\n"
    attendu_long = modele.console(long)
    total = len(attendu_long)
    sortie_vide, avant_fin = modele.console_jusqua_la_fin(b"")
    debut = sortie_vide[:avant_fin]
    fautes = []
    essais = 0

    def exige(cas, statut, messages, sortie, message, sortie_attendue):
        nonlocal essais
        essais += 1
        attendus = [message] if message else []
        statut_attendu = 1 if message else 0
        if statut != statut_attendu or messages != attendus:
            fautes.append(f"{cas}: status {statut}, standard error {messages!r}; "
                          f"expected {statut_attendu}, {attendus!r}")
        elif sortie != sortie_attendue:
            fautes.append(f"{cas}: {len(sortie)} bytes written, not the {len(sortie_attendue)} expected")

    for redirection in ("< /", "<&-", "0>/dev/null"):
        with tempfile.TemporaryFile() as fout:
            statut, messages = lance(avec_redirection(uchaine, redirection), None, fout)
            fout.seek(0)
            exige(f"input {redirection}", statut, messages, fout.read(), LECTURE, debut)

    for prefixe in (b"", b"bonjour\n", b"bonjour\nb\n", b"bonjour\nb\nx", b"bonjour\na\n",
                    b"bonjour\na\nsal", b"bonjour\ne\n3\n"):
        sortie_modele, avant_fin = modele.console_jusqua_la_fin(prefixe)
        exige(f"input failing after {prefixe!r}", *entree_qui_lache(uchaine, prefixe), LECTURE,
              sortie_modele[:avant_fin])

    with tempfile.TemporaryFile() as fin, open("/dev/full", "wb") as plein:
        fin.write(parcours)
        fin.seek(0)
        statut, messages = lance(lancer.commande(uchaine), fin, plein)
        exige("output on /dev/full", statut, messages, b"", ECRITURE, b"")

    for limite in (0, 1, 65535, 65536, 65537, 150_000, total - 3, total - 1, total):
        exige(f"output failing after {limite} of {total} bytes", *sortie_vers_fichier(uchaine, long, limite),
              ECRITURE if limite < total else None, attendu_long[:limite])

    statut, messages, ecrits = sortie_par_paquets(uchaine, long)
    exige("output refusing full buffers only", statut, messages, b"", ECRITURE, b"")
    if not ecrits or not attendu_long.endswith(ecrits[-1]):
        fautes.append("output refusing full buffers only: the last flush did not go through, "
                      "so the case does not show what it is for")

    exige("the refusing build, refusing nothing", *refus(uchaine_refus, parcours, 0), None, attendu_parcours)
    points = 0
    for n in range(1, 10_000):
        statut, messages, sortie = refus(uchaine_refus, parcours, n)
        if statut == 0:
            exige(f"block {n} never asked for", statut, messages, sortie, None, attendu_parcours)
            break
        points += 1
        avant = len(fautes)
        exige(f"block {n} refused", statut, messages, sortie, MEMOIRE, attendu_parcours[:len(sortie)])
        if len(fautes) > avant:
            break  # one such fault says it; the next points would say it again
    if points == 0:
        fautes.append("no block was refused: the check proves nothing")

    # Non-blocking: the dialogue goes on as with a blocking terminal or pipe,
    # and ends by q or by the end of input at a line, a choice, a character.
    for source, dialogue, mesure, quoi in (
            ("pipe", DIALOGUE, True, "input empty for a while"),
            ("terminal", DIALOGUE, True, "input empty for a while"),
            ("pipe", DIALOGUE[:16], False, "ending in a line"),
            ("pipe", DIALOGUE[:12], False, "ending at a choice"),
            ("pipe", DIALOGUE[:10], False, "ending at a character"),
            ("terminal", DIALOGUE[:16], False, "ending in a line"),
            ("terminal", DIALOGUE[:12], False, "ending at a choice"),
            ("terminal", DIALOGUE[:10], False, "ending at a character"),
            ("terminal, input and output", LONG, False, "read slowly"),
            ("terminal, input and output", LONG, True, "read late"),
            ("output pipe", LONG, True, "read late")):
        statut, messages, juste, encore, cpu = non_bloquante(uchaine, source, dialogue, mesure)
        essais += 1
        if statut != 0 or messages or not juste or not encore or (mesure and cpu > PAUSE / 3):
            fautes.append(f"non-blocking {source}, {quoi}: status {statut}, standard error {messages!r}, "
                          f"output {'as the model' if juste else 'differs'}, "
                          f"{'still non-blocking' if encore else 'made blocking'}, "
                          f"{cpu:.3f} s of CPU time over a wait of {PAUSE if mesure else 0} s")

    # A non-blocking standard error that is full: the message waits for room
    # and arrives whole once there is some; when there never is, the console
    # still ends, after a few seconds.
    # Never emptied, it ends once its wait of five seconds is over: the
    # bounds leave room for a slow start, not for a second wait.
    for videe in (True, False):
        statut, sortie, messages, cpu, duree = erreur_pleine(uchaine, videe)
        essais += 1
        attendus = [LECTURE] if videe else []
        cas = "full standard error, emptied later" if videe else "full standard error, never emptied"
        if (statut != 1 or messages != attendus or sortie != debut or cpu > PAUSE / 3
                or (not videe and not 5 <= duree < 9)):
            fautes.append(f"{cas}: status {statut}, messages {messages!r}, {len(sortie)} bytes written, "
                          f"{cpu:.3f} s of CPU time, ended after {duree:.1f} s; expected 1, {attendus!r}, "
                          f"{len(debut)} bytes, well under {PAUSE / 3} s of CPU time"
                          f"{'' if videe else ', ended after 5 to 9 s'}")

    for f in fautes:
        print(f)
    print(f"failure cases checked: {essais}, of which {points} refused-block points")
    print(f"{essais - len(fautes)} passed, {len(fautes)} failed")
    return 1 if fautes else 0


if __name__ == "__main__":
    sys.exit(main())
