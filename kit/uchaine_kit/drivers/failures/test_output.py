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

TOTAL = len(failing.EXPECTED_LONG)


def test_output_on_dev_full(uchaine):
    with open("/dev/full", "wb") as full:
        end = launch.run(uchaine, failing.WALK, output=full)
    failing.check(end, texts.WRITE_ERROR, None, failing.WALK)


LIMITS = [0, 1, 65535, 65536, 65537, 150_000, TOTAL - 3, TOTAL - 1, TOTAL]


@pytest.mark.parametrize("limit", LIMITS, ids=[f"after {n} of {TOTAL} bytes" for n in LIMITS])
def test_output_failing_later(uchaine, limit):
    end = launch.run(uchaine, failing.LONG, file_limit=limit, ignores=[signal.SIGXFSZ])
    failing.check(end, texts.WRITE_ERROR if limit < TOTAL else None, failing.EXPECTED_LONG[:limit], failing.LONG)


def test_output_refusing_full_buffers(uchaine):
    console, reader = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    # Linux doubles the figure, and a message may take all of it but 32
    # bytes: each write of a full 64 KiB buffer fails with EMSGSIZE, any
    # smaller one goes through.
    console.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 32783)
    received = []
    drain = threading.Thread(target=lambda: received.extend(iter(lambda: reader.recv(1 << 17), b"")))
    drain.start()
    end = launch.run(uchaine, failing.LONG, output=console, during=lambda _: console.close())
    drain.join()
    reader.close()
    failing.check(end, texts.WRITE_ERROR, None)
    assert received and failing.EXPECTED_LONG.endswith(received[-1]), \
        "the last flush did not go through, so the case does not show what it is for"
