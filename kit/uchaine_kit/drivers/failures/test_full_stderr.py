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


def full():
    """A non-blocking socket pair for standard error, filled; and how many
    records fill it."""
    receives, sending = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    sending.setblocking(False)
    filling = 0
    try:
        while True:
            sending.send(b"#" * 100)
            filling += 1
    except BlockingIOError:
        pass
    return receives, sending, filling


def test_full_stderr_emptied_later(uchaine):
    receives, sending, filling = full()

    def drain(_):
        time.sleep(failing.PAUSE)
        for _ in range(filling):
            receives.recv(1 << 16)

    end = launch.run(None, None, command=failing.with_redirection(uchaine, "< /"), during=drain,
                     error=(receives, sending))
    failing.check(end, texts.READ_ERROR, failing.START)
    assert end.cpu < failing.PAUSE / 3, f"{end.cpu:.3f} s of CPU time over a wait of {failing.PAUSE} s"
    # Out as soon as there is room, not at the end of the wait.
    assert end.duration < failing.PAUSE + 2, f"ended after {end.duration:.1f} s, room made after {failing.PAUSE} s"


def test_full_stderr_never_emptied(uchaine):
    receives, sending, filling = full()
    end = launch.run(None, None, command=failing.with_redirection(uchaine, "< /"), error=(receives, sending))
    end.errors = end.errors[filling:]  # those that filled it, read once it has ended
    assert (end.status, end.errors) == (1, []), "status and the records after the filling"
    report.same_output(end.output, failing.START, "the output")
    assert end.cpu < failing.PAUSE / 3, f"{end.cpu:.3f} s of CPU time over a wait of 5 s"
    assert 5 <= end.duration < 9, f"ended after {end.duration:.1f} s, not once its wait of 5 s was over"


@pytest.mark.parametrize("redirection", ["2>&-", "2>/dev/full"], ids=["closed", "on /dev/full"])
def test_stderr_failing(uchaine, redirection):
    end = launch.run(None, None, command=failing.with_redirection(uchaine, "< / " + redirection),
                     error=launch.FILE)
    assert end.status == 1
    report.same_output(end.output, failing.START, "the output")
    # Nothing to wait for: ended at once, without spinning.
    assert end.cpu < failing.PAUSE / 3, f"{end.cpu:.3f} s of CPU time"
    assert end.duration < 2, f"ended after {end.duration:.1f} s"
