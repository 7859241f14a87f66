"""A plain model of the uchaine console: what it must write for a given input.

Written from the console's rules, not from its code, so that the two can be
held against each other. Used to write the golden transcripts and by the
tests that feed the console arbitrary input.

As it goes, the dialogue can tell what happens (events): where it
waits for input, each line, character and number it reads, each choice it
serves, and each open point it meets, the places where the console's
description leaves the bytes to the implementer and this model follows
the project's choice. The kit's levels (levels.py) and the causes of a
difference (causes.py) read those events rather than the dialogue.

    PYTHONPATH=kit python3 -m uchaine_kit.model < dialogue.in > dialogue.out
"""

import sys

from . import texts

# How many characters a text holds: a line read keeps its first CAPACITY,
# a result longer than it is cut to it.
CAPACITY = 256

INT_MIN, INT_MAX = -(2**31), 2**31 - 1
_BLANKS = b" \t\n\v\f\r"
_DIGITS = b"0123456789"

# The events' kinds, each event (kind, what, value, input byte, output byte):
# the input read and the output written when it happens.
PROMPT = "prompt"        # what: the read about to start ("main", "choice", "a", "b", "c", "e start", "e length", "f"),
#                          before its prompt or menu is written
LINE = "line"            # a line read to its line feed or the end of input; what: as PROMPT's; value: its text
CHARACTER = "character"  # b's or c's character; what: "b" or "c"; value: the byte, None at the end of input
NUMBER = "number"        # one of e's numbers; what: "e start" or "e length"; value: the number e uses
CHOICE = "choice"        # a choice served, once the byte after it is dropped; what: the choice's byte (None
#                          at the end of input); value: the byte dropped (None at the end, and for q)
OPEN = "open"            # an open point met; what: its addition's name (levels.ADDITIONS); value: for
#                          "past capacity", None for a line and the main string before it for a result;
#                          for "substring past the end" and "state after h", the main string


def digits(line: bytes):
    """A number as strtol reads it in base 10: (where its sign or first
    digit is, where its digits end, its value, unbounded); (start, start,
    0) when there are no digits."""
    start = len(line) - len(line.lstrip(_BLANKS))
    i = start + (line[start:start + 1] in (b"+", b"-"))
    end = len(line) - len(line[i:].lstrip(_DIGITS))
    if end == i:
        return start, start, 0
    # In pieces: int() refuses a text of more than 4300 digits.
    value = 0
    for k in range(i, end, 4000):
        piece = line[k:min(end, k + 4000)]
        value = value * 10 ** len(piece) + int(piece)
    return start, end, -value if line[start] == ord("-") else value


def number(line: bytes) -> int:
    """strtol in base 10, held within int, then the low 16 bits."""
    return max(INT_MIN, min(INT_MAX, digits(line)[2])) & 0xFFFF


def console(input_: bytes) -> bytes:
    """Everything the console writes on standard output for this input."""
    return _play(input_)


def console_to_the_end(input_: bytes):
    """What the console writes for this input, and how much of it it had
    written when it first found the input ended (None if it never did)."""
    end = []
    output = _play(input_, lambda e: end.append(e[4]) if e[0] == OPEN and e[1] == "end of input" else None)
    return output, (end[0] if end else None)


def events(input_: bytes):
    """(what the console writes for this input, the dialogue's events in
    order, each (kind, what, value, input byte, output byte): how much of
    the input had been read and of the output written then)."""
    list_ = []
    return _play(input_, list_.append), list_


def _play(input_, listener=None):
    """The dialogue on input_; listener(event) is given each event."""
    import functools  # here: the model console, which starts thousands of times a run, has no use for it
    remaining = iter(input_)
    output = bytearray()
    relay = None
    if listener is not None:
        n, rest = len(input_), remaining.__length_hint__

        def relay(kind, what, value):
            listener((kind, what, value, n - rest(), len(output)))
    dialogue(functools.partial(next, remaining, None), output.extend, listener=relay)
    return bytes(output)


def unroll(input_: bytes):
    """What the console writes for this input; how much of it it had written
    when it first found the input ended (None if it never did); and, for
    each input line it read from, (output written by then, where the line
    starts in the input): where a terminal shows the line typed."""
    pos = 0
    output = bytearray()
    before_end = None
    lines_read = []

    def next_byte():
        nonlocal pos, before_end
        if pos >= len(input_):
            if before_end is None:
                before_end = len(output)
            return None
        if pos == 0 or input_[pos - 1] == 10:
            lines_read.append((len(output), pos))
        pos += 1
        return input_[pos - 1]

    dialogue(next_byte, output.extend)
    return bytes(output), before_end, lines_read


def dialogue(next_byte, write, capacity=CAPACITY, read_number=number, substring=None, inverse=None,
             released_shown=False, at_the_end=None, beyond=None, listener=None):
    """The dialogue, its input and output given: next_byte() is the next byte read,
    or None at the end of input; write(bytes) writes. Ends at q, or at the
    end of input met at a choice. listener(kind, what, value), when given, is
    told each event as it happens (the kinds above, without the
    positions). The other parameters are the deliberate differences of the
    model console (kit/tests/model_console.py); as they are given, the
    project's rules:
    - capacity: how many characters a line or a result keeps (None: all);
    - read_number(line): the number a line of e gives;
    - substring(main, start, length): what e shows (None: the slice);
    - inverse(main): the inverse body d shows (None: all but the last);
    - released_shown: whether the menu after h shows the released text
      until another replaces it (else the empty main string);
    - at_the_end(): called where the dialogue meets the end of input (a
      line, a choice, the character of b or c), before it goes on;
    - beyond(main, result): what the main string becomes when a result
      of b, c or f is longer than capacity (None: its first capacity
      characters)."""
    end_seen = []

    def end_read():
        # Told once: the first read that finds the input ended.
        if not end_seen:
            end_seen.append(True)
            listener(OPEN, "end of input", None)

    def line(what) -> bytes:
        text = bytearray()
        passes = False
        while True:
            c = next_byte()
            if c is None:
                if listener:
                    end_read()
                if at_the_end:
                    at_the_end()
                break
            if c == 10:
                break
            if c != 0 and (capacity is None or len(text) < capacity):
                text.append(c)
            elif c != 0 and listener and not passes:
                passes = True  # told once a line, where it goes past
                listener(OPEN, "past capacity", None)
        text = bytes(text)
        if listener:
            listener(LINE, what, text)
        return text

    def prompt(what, text):
        if listener:
            listener(PROMPT, what, None)
        write(text)

    def number_read(what):
        text = line(what)
        value = read_number(text)
        if listener:
            listener(NUMBER, what, value)
            if not INT_MIN <= digits(text)[2] <= INT_MAX:
                listener(OPEN, "numbers past int", None)
        return value

    def bound(text, old):
        if capacity is None or len(text) <= capacity:
            return text
        if listener:
            listener(OPEN, "past capacity", old)
        return beyond(old, text) if beyond else text[:capacity]

    def byte_read(byte):
        # A byte read whose end of input is told, and nothing else.
        if byte is None and listener:
            end_read()
        return byte

    prompt("main", texts.FIRST_STRING_PROMPT)
    main = line("main")
    released = None
    while True:
        prompt("choice", texts.MENU_HEADING + (main if released is None else released) + texts.MENU_CHOICES)
        choice = byte_read(next_byte())
        if choice is None and at_the_end:
            at_the_end()
        if choice is None or choice == ord("q"):
            if listener:
                listener(CHOICE, choice, None)
            return
        releases = byte_read(next_byte())
        if listener:
            listener(CHOICE, choice, releases)
        choice = chr(choice)
        if choice == "a":
            prompt("a", texts.NEW_STRING_PROMPT)
            main, released = line("a"), None
        elif choice in "bc":
            prompt(choice, texts.HEAD_CHAR_PROMPT if choice == "b" else texts.TAIL_CHAR_PROMPT)
            c = byte_read(next_byte())
            if c is None and at_the_end:
                at_the_end()
            if listener:
                listener(CHARACTER, choice, c)
            if c is not None:
                addition = bytes([c]) if c != 0 else b""
                if choice == "b":
                    # A NUL at the head ends the text at once.
                    main = bound(addition + main, main) if c != 0 else b""
                else:
                    main = bound(main + addition, main)
                released = None
            byte_read(next_byte())
        elif choice == "d":
            write(texts.INFO_HEADING + (texts.FALSE_WORD if main else texts.TRUE_WORD)
                  + texts.HEAD_CHAR_LABEL + (main[:1] or b"\0")
                  + texts.TAIL_CHAR_LABEL + (main[-1:] or b"\0")
                  + texts.BODY_LABEL + main[1:]
                  + texts.REVERSED_BODY_LABEL + (inverse(main) if inverse else main[:-1])
                  + texts.LENGTH_LABEL + str(len(main)).encode() + texts.LENGTH_END)
        elif choice == "e":
            prompt("e start", texts.SUBSTRING_START_PROMPT)
            start = number_read("e start")
            prompt("e length", texts.SUBSTRING_LENGTH_PROMPT)
            nb = number_read("e length")
            write(texts.SUBSTRING_LABEL)
            if listener and start > len(main):
                listener(OPEN, "substring past the end", main)
            write(substring(main, start, nb) if substring else main[start:start + nb])
        elif choice == "f":
            prompt("f", texts.CONCATENATION_PROMPT)
            addition = line("f")
            main, released = bound(main + addition, main), None
        elif choice == "g":
            write(texts.COPY_LABEL + main)
        elif choice == "h":
            if listener:
                listener(OPEN, "state after h", main)
            main, released = b"", (main if released_shown else None)


if __name__ == "__main__":
    sys.stdout.buffer.write(console(sys.stdin.buffer.read()))
