"""Standard output that cannot be written: /dev/full; or that fails late,
after N bytes went through (a file-size limit, SIGXFSZ ignored), N from the
first byte to the last few, and not at all at the full size; or that
refuses only the writes of a full buffer, so that the last flush goes
through and only ferror tells (a SOCK_SEQPACKET socket whose largest
message is set below 64 KiB). Status 1, the write error's message in one
record, exactly the first N bytes out."""

import signal
import socket
import threading

import pytest

from ... import launch
from . import failing
from ... import texts

# The level of every case here (kit/uchaine_kit/levels.py).
pytestmark = pytest.mark.addition("write errors")

TOTAL = len(failing.ATTENDU_LONG)


def test_output_on_dev_full(uchaine):
    with open("/dev/full", "wb") as plein:
        fin = launch.lance(uchaine, failing.PARCOURS, sortie=plein)
    failing.verifie(fin, texts.ECRITURE, None, failing.PARCOURS)


LIMITES = [0, 1, 65535, 65536, 65537, 150_000, TOTAL - 3, TOTAL - 1, TOTAL]


@pytest.mark.parametrize("limite", LIMITES, ids=[f"after {n} of {TOTAL} bytes" for n in LIMITES])
def test_output_failing_later(uchaine, limite):
    fin = launch.lance(uchaine, failing.LONG, limite_fichier=limite, ignores=[signal.SIGXFSZ])
    failing.verifie(fin, texts.ECRITURE if limite < TOTAL else None, failing.ATTENDU_LONG[:limite], failing.LONG)


def test_output_refusing_full_buffers(uchaine):
    console, lecteur = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    # Linux doubles the figure, and a message may take all of it but 32
    # bytes: each write of a full 64 KiB buffer fails with EMSGSIZE, any
    # smaller one goes through.
    console.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 32783)
    recus = []
    vidange = threading.Thread(target=lambda: recus.extend(iter(lambda: lecteur.recv(1 << 17), b"")))
    vidange.start()
    fin = launch.lance(uchaine, failing.LONG, sortie=console, pendant=lambda _: console.close())
    vidange.join()
    lecteur.close()
    failing.verifie(fin, texts.ECRITURE, None)
    assert recus and failing.ATTENDU_LONG.endswith(recus[-1]), \
        "the last flush did not go through, so the case does not show what it is for"
