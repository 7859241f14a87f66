"""Drives the console through pipes, then through a terminal, as a program
would: each answer is sent only once its prompt has arrived. A prompt held
back in a buffer shows as a wait that never ends, and fails here after a
few seconds. An answer
whose prompt is None is sent after a pause, with no prompt awaited: a line
that comes in pieces, the first one sent with the choice before it.

The prompts as the description has them come first: a short dialogue
typed at a terminal (raw, so that bytes pass as they are), every line
within the capacity, one starting with a byte 255 and one with a NUL,
and q at the end, a case of the first level; the long dialogue, past the
capacity and with h, is the addition's."""

import os
import select
import time

import pytest

from ... import launch
from ... import model
from ... import report
from ... import texts

CHOICES = texts.CHOICE_PROMPT
DIALOGUE = [  # what the console must have written last, then the answer
    (texts.FIRST_STRING_PROMPT, b"bonjour\n"),
    (CHOICES, b"c\n"),
    (texts.TAIL_CHAR_PROMPT, b"!\n"),
    (CHOICES, b"b\n"),
    (texts.HEAD_CHAR_PROMPT, b">\n"),
    (CHOICES, b"d\n"),
    (texts.LENGTH_LABEL + b"9" + texts.LENGTH_END + texts.MENU_HEADING + b">bonjour!" + texts.MENU_CHOICES, b"e\n"),
    (texts.SUBSTRING_START_PROMPT, b"1\n"),
    (texts.SUBSTRING_LENGTH_PROMPT, b"3\n"),
    (texts.SUBSTRING_LABEL + b"bon" + texts.MENU_HEADING + b">bonjour!" + texts.MENU_CHOICES, b"f\n"),
    (texts.CONCATENATION_PROMPT, b" toi\n"),
    (CHOICES, b"g\n"),
    (CHOICES, b"a\n"),
    (texts.NEW_STRING_PROMPT, b"salut\n"),
    (CHOICES, b"a\n" + b"x" * 200),
    (texts.NEW_STRING_PROMPT, b"y" * 200),
    (None, b"z" * 100 + b"\n"),
    (texts.MENU_HEADING + b"x" * 200 + b"y" * 56 + texts.MENU_CHOICES, b"h\n"),
    (CHOICES, b"q\n"),
]
# The prompts the description has, up to a at the end, then two lines
# each of whose first byte, sent once its prompt is out, starts a read: a
# byte 255 (EOF in a char) and a NUL (no trace in a text); then q.
DESCRIBED = DIALOGUE[:14] + [
    (CHOICES, b"f\n"),
    (texts.CONCATENATION_PROMPT, b"\xff!\n"),
    (CHOICES, b"f\n"),
    (texts.CONCATENATION_PROMPT, b"\0?\n"),
    (texts.MENU_HEADING + b"salut\xff!?" + texts.MENU_CHOICES, b"q\n"),
]
WAIT = 10.0


def conduit(link, dialogue):
    """during() for launch.run: dialogue, each answer once its prompt has
    arrived, then the input closed (pipes) and the output read to its end.
    Records what went wrong, or the bytes received and sent."""
    state = {"fault": None, "received": b"", "sent": b""}
    input_, output = link.writes, link.reads

    def during(proc):
        received = sent = b""
        before = None  # what the console had read of anything before its first prompt
        for step, (prompt, answer) in enumerate(dialogue):
            limit = time.monotonic() + WAIT
            # All the console can write before it reads further, the end of
            # input aside: once it has written something else, no wait
            # will bring the prompt.
            possible = model.console(sent)
            # An answer with no prompt of its own goes once the console has
            # read all that was sent before it, so that it starts a read.
            while prompt is None and (launch.bytes_read(proc) or 0) - before < len(sent):
                if time.monotonic() > limit:
                    state["fault"] = f"step {step}: the console did not read what came before within {WAIT} s"
                    proc.kill()
                    return
                time.sleep(0.001)
            while prompt is not None and not received.endswith(prompt):
                rest = limit - time.monotonic()
                if rest <= 0 or not select.select([output], [], [], rest)[0]:
                    state["fault"] = f"step {step}: {prompt!r} not seen within {WAIT} s; last bytes: {received[-80:]!r}"
                    proc.kill()
                    return
                piece = launch.reading(output)
                if not piece:
                    state["fault"] = f"step {step}: the console closed its output early"
                    proc.kill()
                    return
                received += piece
                if not possible.startswith(received):
                    state["fault"] = "\n".join(report.outputs(received, possible[:len(received)],
                                                              f"step {step}: the output has left the model's"))
                    proc.kill()
                    return
            if before is None:
                before = launch.bytes_read(proc)
            os.write(input_, answer)
            sent += answer
        if not link.terminal:
            link.close(link.writes)
        for piece in iter(lambda: launch.reading(output), b""):
            received += piece
        state["received"], state["sent"] = received, sent

    return state, during


CASES = [  # name, link, dialogue, level
    ("prompts on a terminal", "raw terminal", DESCRIBED, pytest.mark.description),
    ("through pipes", "pipe", DIALOGUE, pytest.mark.addition("pipes and terminals")),
    ("through a terminal", "raw terminal", DIALOGUE, pytest.mark.addition("pipes and terminals")),
]


@pytest.mark.parametrize("link, name, dialogue", [pytest.param(c[1], c[0], c[2], marks=c[3], id=c[0]) for c in CASES],
                         indirect=["link"])
def test_dialogue(uchaine, link, name, dialogue, figure):
    """The dialogue through pipes, or through a terminal (raw, so that bytes
    pass as they are): every prompt in time, the output the model's."""
    state, during = conduit(link, dialogue)

    def after_start(proc):
        link.close_console()
        during(proc)

    end = launch.run(uchaine, link.console_input, output=link.console_output, error=launch.FILE,
                     during=after_start)
    if state["fault"] is not None:
        report.fail(state["fault"])
    assert (end.status, end.errors) == (0, b""), "status and standard error"
    report.same_output(state["received"], model.console(state["sent"]), "the whole dialogue differs from the model's")
    expected = sum(prompt is not None for prompt, _ in dialogue)
    figure(name, {"answers": len(dialogue), "after their prompt": expected})
