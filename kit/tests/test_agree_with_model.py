"""Holds the model to the golden transcripts it wrote: the other tests take
it as their oracle, so it must still say what the transcripts say. One
case per transcript."""

import pytest

from uchaine_kit import model
from uchaine_kit import sources

NAMES = sources.transcripts()


def test_transcripts_exist(figure):
    figure("transcripts", len(NAMES))
    assert NAMES, "no transcript found: the check proves nothing"


@pytest.mark.parametrize("name", NAMES)
def test_model(name):
    input_, output = sources.transcript(name)
    assert model.console(input_) == output, f"the model differs from transcript {name}"


@pytest.mark.parametrize("name", NAMES)
def test_events_say_where(name):
    """The model's events on a transcript's input, and on it cut in two: each comes once its input is read (the output written by then is the model's for that input alone), a line's text is what the input holds from the read's start (NUL bytes dropped, the first 256 characters kept), a choice is the byte read after its menu."""
    input_ = sources.transcript(name)[0]
    for cut in (input_, input_[:len(input_) // 2]):
        output, events = model.events(cut)
        assert output == model.console(cut)
        start = 0
        for kind, what, value, consumed, written in events:
            assert model.console(cut[:consumed]).startswith(output[:written]), (kind, what, consumed, written)
            if kind == model.PROMPT:
                start = consumed
            elif kind == model.LINE:
                assert value == cut[start:consumed].split(b"\n")[0].replace(b"\0", b"")[:model.CAPACITY], (what, start)
            elif kind == model.CHOICE:
                assert what == (cut[start] if start < len(cut) else None), start
