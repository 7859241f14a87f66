"""A standard error that cannot take the message when a failure comes (the
input a folder, so that the console fails before its first read).
- Non-blocking and full: the message waits for room and goes out whole, in
  one record, as soon as there is some: emptied PAUSE seconds after the
  start, the console ends well before its five-second wait is over; never
  emptied, it still ends, once the wait is over: the bounds leave room for
  a slow start, not for a second wait.
- Failing for good (closed: EBADF; /dev/full: ENOSPC): nothing to wait
  for, the console ends at once.
Every case: status 1, the output what comes before the first read, and far
less CPU time than the wait: a wait sleeps, it does not spin."""

import socket
import time

import pytest

from ... import launch
from ... import report
from . import failing
from ... import texts

# The level of every case here (kit/uchaine_kit/levels.py).
pytestmark = pytest.mark.addition("full standard error")


def pleine():
    """A non-blocking socket pair for standard error, filled; and how many
    records fill it."""
    recoit, envoi = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    envoi.setblocking(False)
    remplissage = 0
    try:
        while True:
            envoi.send(b"#" * 100)
            remplissage += 1
    except BlockingIOError:
        pass
    return recoit, envoi, remplissage


def test_full_stderr_emptied_later(uchaine):
    recoit, envoi, remplissage = pleine()

    def vide(_):
        time.sleep(failing.PAUSE)
        for _ in range(remplissage):
            recoit.recv(1 << 16)

    fin = launch.lance(None, None, commande=failing.avec_redirection(uchaine, "< /"), pendant=vide,
                       erreur=(recoit, envoi))
    failing.verifie(fin, texts.LECTURE, failing.DEBUT)
    assert fin.cpu < failing.PAUSE / 3, f"{fin.cpu:.3f} s of CPU time over a wait of {failing.PAUSE} s"
    # Out as soon as there is room, not at the end of the wait.
    assert fin.duree < failing.PAUSE + 2, f"ended after {fin.duree:.1f} s, room made after {failing.PAUSE} s"


def test_full_stderr_never_emptied(uchaine):
    recoit, envoi, remplissage = pleine()
    fin = launch.lance(None, None, commande=failing.avec_redirection(uchaine, "< /"), erreur=(recoit, envoi))
    fin.erreurs = fin.erreurs[remplissage:]  # those that filled it, read once it has ended
    assert (fin.statut, fin.erreurs) == (1, []), "status and the records after the filling"
    report.meme_sortie(fin.sortie, failing.DEBUT, "the output")
    assert fin.cpu < failing.PAUSE / 3, f"{fin.cpu:.3f} s of CPU time over a wait of 5 s"
    assert 5 <= fin.duree < 9, f"ended after {fin.duree:.1f} s, not once its wait of 5 s was over"


@pytest.mark.parametrize("redirection", ["2>&-", "2>/dev/full"], ids=["closed", "on /dev/full"])
def test_stderr_failing(uchaine, redirection):
    fin = launch.lance(None, None, commande=failing.avec_redirection(uchaine, "< / " + redirection),
                       erreur=launch.FICHIER)
    assert fin.statut == 1
    report.meme_sortie(fin.sortie, failing.DEBUT, "the output")
    # Nothing to wait for: ended at once, without spinning.
    assert fin.cpu < failing.PAUSE / 3, f"{fin.cpu:.3f} s of CPU time"
    assert fin.duree < 2, f"ended after {fin.duree:.1f} s"
