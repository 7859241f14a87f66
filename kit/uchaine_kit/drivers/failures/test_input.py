"""Standard input that cannot be read: a folder, a closed descriptor, one
open for writing only; or that fails after some of the dialogue, at each
kind of read (a line, a choice, a character): a socket whose peer goes away
with data unread, which Linux reports as ECONNRESET once the data sent
before is read. Status 1, the read error's message in one record, and the
output the model writes up to that read."""

import socket
import time

import pytest

from ... import launch
from ... import model
from . import failing
from ... import texts

# The level of every case here (kit/uchaine_kit/levels.py).
pytestmark = pytest.mark.addition("read errors")


@pytest.mark.parametrize("redirection", ["< /", "<&-", "0>/dev/null"])
def test_unreadable_input(uchaine, redirection):
    end = launch.run(None, None, command=failing.with_redirection(uchaine, redirection))
    failing.check(end, texts.READ_ERROR, failing.START)


PREFIXES = [b"", b"bonjour\n", b"bonjour\nb\n", b"bonjour\nb\nx", b"bonjour\na\n", b"bonjour\na\nsal",
            b"bonjour\ne\n3\n"]


@pytest.mark.parametrize("prefix", PREFIXES, ids=[f"after {p!r}" for p in PREFIXES])
def test_input_failing_later(uchaine, prefix):
    console, pair = socket.socketpair()
    console.sendall(b"!")  # left unread by pair, so that its close resets the console's side
    pair.sendall(prefix)
    end = launch.run(uchaine, console, during=lambda _: (console.close(), time.sleep(0.2), pair.close()))
    output, before_end = model.console_to_the_end(prefix)
    failing.check(end, texts.READ_ERROR, output[:before_end], prefix)
