"""The two levels of the kit's cases, and where a dialogue leaves the first.

"description": what the console's description determines on its own: the
menu, the prompts, the answers read one byte or one line at a time, every
choice on texts of at most 256 characters, and q to end.
"addition": what this project decides where the description is silent or
leaves the choice open; each addition has a name, the one the report
gives a console that lacks it.

A case says its level once, with a marker on its row or its driver:
pytest.mark.description, or pytest.mark.addition(NAME) with NAME one of
ADDITIONS. first_addition() tells, for a dialogue given as its input,
the first addition the model meets on it, so that a dialogue kept at the
first level can be checked to stay there (the delta debugging of the
kit's minimiser does, and the tables' levels are held to it).

Where a dialogue reaches an open point, the first level still holds what
the description settles past it: walk() reads a dialogue as the
description does and lists its open points, and held() the rules a run
breaks (RULES).
"""

import dataclasses
import re

from . import model
from . import settings
from . import texts

# The additions, each with why the project makes it: kit/README lists
# the same, one line each.
ADDITIONS = {
    "end of input": "the menu loop has no other way out than q, and a dialogue piped in may end without it",
    "past capacity": "a line or a result longer than 256 characters does not fit in a block",
    "state after h": "the menu after h shows a main string that was released",
    "substring past the end": "e with a start past the end of the text is left open",
    "numbers past int": "atoi is undefined for numbers outside int",
    "arguments": "a command line is always there; --help, --version, and a refusal for anything else",
    "read errors": "standard input that cannot be read",
    "write errors": "standard output that cannot be written",
    "heap refusal": "malloc may refuse a block",
    "non-blocking input and output": "a descriptor left non-blocking by another program",
    "full standard error": "a failure's message on a standard error that cannot take it at once",
    "signals": "SIGPIPE and SIGXFSZ as a filter meets them",
    "pipes and terminals": "prompts and long lines when another program drives the console",
    # Not an addition of its own: random streams meet them all, and the
    # report names the one that the shortest input showing a difference needs.
    "mixed": "random streams past the description",
}

LEVELS = ("description", "addition")



@dataclasses.dataclass
class Walk:
    """A dialogue as the description reads it.
    - output: what the model writes for it (its own choices past the open
      points);
    - open_points: its open points in order, (addition's name, the output byte
      the model has reached there): the output up to that byte is the
      description's alone;
    - choice: each choice read, (its byte or None at the end of input,
      whether the byte dropped after it was there, the output byte where
      the menu before it starts);
    - end: "q" or "end of input", what ends the dialogue."""
    output: bytes
    open_points: list
    choice: list
    end: str


def walk(input_: bytes) -> Walk:
    """Reads input_ as the description does, from the model's events:
    past an open point the parse stays the description's (a line is read
    up to its line feed whatever its length, b and c read their character
    and drop one), only the texts are the model's choice."""
    output, events = model.events(input_)
    open_points, choice = [], []
    menu = 0
    for kind, what, value, _, written in events:
        if kind == model.OPEN:
            open_points.append((what, written))
        elif kind == model.PROMPT and what == "choice":
            menu = written
        elif kind == model.CHOICE:
            # q drops no byte: its is taken as there.
            choice.append((what, value is not None or what == ord("q"), menu))
    return Walk(output, open_points, choice, "end of input" if choice[-1][0] is None else "q")


def first_addition(input_: bytes):
    """The name of the first addition the dialogue input_ needs, as the
    model plays it, or None when the description alone determines all of
    it."""
    p = walk(input_)
    return p.open_points[0][0] if p.open_points else None


def open_point(input_: bytes):
    """The first open point of input_, (addition's name, the output byte the
    model has reached there), or None when there is none."""
    p = walk(input_)
    return p.open_points[0] if p.open_points else None


# The rules a run of the first level keeps wherever the bytes are open,
# each as the report names it.
EXACT = "the output is the description's up to its first open point"
HUNG = "the console never hangs"
SIGNAL = "the console is never killed by a signal"
SANITISER = "no sanitizer report"
QUITS = "q ends the console with status 0 after a menu, from any state"
END = "the end of input brings an end, without writing for ever"
BOUND = f"no text past {model.CAPACITY} characters is shown"
AFTER_H = "after h, the menu again and the next choice answered"
RULES = (HUNG, SIGNAL, SANITISER, EXACT, QUITS, END, BOUND, AFTER_H)

# Output past the model's that a console may write once its input has
# ended, per byte of input and once for the end itself (what it writes there
# is open, a line or a menu more): a console writing the menu for ever
# passes it.
BY_BYTE = 2048
SANITISER_REPORT = re.compile(rb"ERROR: (?:Address|Leak|Memory|Thread|UndefinedBehavior)Sanitizer|runtime error: "
                              rb"|SUMMARY: \w+Sanitizer")
LENGTH = re.compile(re.escape(texts.LENGTH_LABEL) + rb"(\d+)" + re.escape(texts.LENGTH_END))
TEXT = rb"[^\0]*?"
MENU = re.escape(texts.MENU_HEADING) + TEXT + re.escape(texts.MENU_CHOICES)
# What answers a choice right after the menu that follows h, the state
# being the implementer's: its prompts and labels, any text in them.
ANSWERS = {
    ord("a"): re.escape(texts.NEW_STRING_PROMPT),
    ord("b"): re.escape(texts.HEAD_CHAR_PROMPT),
    ord("c"): re.escape(texts.TAIL_CHAR_PROMPT),
    ord("d"): re.escape(texts.INFO_HEADING) + b"(?:" + re.escape(texts.TRUE_WORD) + b"|" + re.escape(texts.FALSE_WORD) + b")"
    + re.escape(texts.HEAD_CHAR_LABEL) + rb"[\s\S]" + re.escape(texts.TAIL_CHAR_LABEL) + rb"[\s\S]"
    + re.escape(texts.BODY_LABEL) + TEXT + re.escape(texts.REVERSED_BODY_LABEL) + TEXT
    + re.escape(texts.LENGTH_LABEL) + rb"\d+" + re.escape(texts.LENGTH_END + texts.MENU_HEADING),
    ord("e"): re.escape(texts.SUBSTRING_START_PROMPT),
    ord("f"): re.escape(texts.CONCATENATION_PROMPT),
    ord("g"): re.escape(texts.COPY_LABEL) + TEXT + re.escape(texts.MENU_HEADING),
}


def report_start(text: str, lines=8):
    """A sanitizer's report as it starts, where it says what was done and
    where (the error, the access, the first frames), with its summary; None
    when text holds no report."""
    all_ = text.splitlines()
    i = next((k for k, l in enumerate(all_) if SANITISER_REPORT.search(l.encode(errors="replace"))), None)
    if i is None:
        return None
    keep = [l for l in all_[i:] if l.strip()][:lines]
    summary = next((l for l in all_[i:] if l.startswith("SUMMARY: ")), None)
    return "\n".join(keep + ([summary] if summary and summary not in keep else []))


def _errors(errors):
    return b"".join(errors) if isinstance(errors, list) else (errors or b"")


def held(input_: bytes, run, p=None):
    """The rules of RULES that a run (launch.End) of a console on input_
    breaks, {rule: what shows it}, in RULES' order; empty when it keeps
    them all. p: walk(input_), when the caller has it."""
    p = p or walk(input_)
    output = run.output or b""
    breaks = {}
    if run.status is None:
        # Its limit, not the time it took, which a busy machine lengthens.
        breaks[HUNG] = f"it did not end within its limit of {settings.current().case_seconds:g} s"
    elif run.status < 0:
        breaks[SIGNAL] = f"killed by signal {-run.status}"
    if SANITISER_REPORT.search(_errors(run.errors)):
        breaks[SANITISER] = "its standard error holds a sanitizer's report"
    k = p.open_points[0][1] if p.open_points else len(p.output)
    expected = p.output[:k]
    seen = output[:k]
    # A console that hung or was killed may not have written all it had to:
    # what it wrote must be the description's still.
    finished = run.status is not None and run.status >= 0
    if seen != expected[:len(seen)] or (len(seen) < k and finished) or (not p.open_points and finished and output != p.output):
        i = next((j for j, (a, b) in enumerate(zip(seen, expected)) if a != b), min(len(seen), len(expected)))
        breaks[EXACT] = f"the output leaves the description's at byte {i}" + (
            f", before its first open point ({p.open_points[0][0]}, at byte {k})" if p.open_points else ", the dialogue having no open point")
    if run.status is not None:
        if p.end == "q" and (run.status != 0 or not output.endswith(texts.MENU_CHOICES) or texts.MENU_HEADING not in output):
            breaks[QUITS] = f"at q, {'status ' + str(run.status) if run.status else 'status 0'}" + (
                "" if output.endswith(texts.MENU_CHOICES) else ", and the output does not end with the menu")
        bound = len(p.output) + BY_BYTE * (len(input_) + 1)
        written = run.written if run.written is not None else len(output)
        if p.end == "end of input" and written > bound:
            breaks[END] = (f"{written} bytes written, past {bound}: the description's {len(p.output)}, and "
                           f"{BY_BYTE} for the end and for each of the {len(input_)} bytes of input")
    too_long = [int(m.group(1)) for m in LENGTH.finditer(output) if int(m.group(1)) > model.CAPACITY]
    shown = []
    start = output.find(texts.MENU_HEADING)
    while start >= 0:
        text = start + len(texts.MENU_HEADING)
        after = output.find(texts.MENU_CHOICES, text)
        if after < 0:
            break
        if after - text > model.CAPACITY:
            shown.append(after - text)
        start = output.find(texts.MENU_HEADING, after)
    if too_long or shown:
        breaks[BOUND] = "; ".join(([f"a length of {too_long[0]}"] if too_long else [])
                                  + ([f"a menu showing {shown[0]} characters"] if shown else []))
    if p.open_points and p.open_points[0][0] == "state after h" and run.status is not None and EXACT not in breaks:
        # The first h's menu starts where the description's output stops.
        following = next((c for c in p.choice if c[2] >= k), None)
        pattern = MENU
        if following and following[0] in ANSWERS and following[1]:
            pattern += ANSWERS[following[0]]
        if not re.match(pattern, output[k:]):
            breaks[AFTER_H] = "after h, " + (f"the choice {chr(following[0])!r} is not answered with its prompts and labels"
                                             if re.match(MENU, output[k:]) else "no menu follows")
    return {r: breaks[r] for r in RULES if r in breaks}
