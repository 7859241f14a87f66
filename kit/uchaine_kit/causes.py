"""What a difference is to be put down to, and the shortest input that
shows it, as a student can read it.

A shortest input often meets one of the project's additions only on its
way (it ends without q, its number is past int) while its difference
comes from another, or from the description itself. So the dialogue is
played past every addition it meets (walk), each of which has a repair
that takes it out of the input:
- end of input: q added at its end (after the line feeds that bring the
  dialogue back to a choice);
- numbers past int: e's numbers brought within int;
- past capacity: a line cut to 256 characters, f's line to the room left
  in the main string, a b or c on a full main string dropped;
- state after h: the h dropped;
- substring past the end: e's start brought to the text's length.
The cause is the first addition met whose repair alone makes the console
agree with the model; when none does and the input with every repair,
which then needs no addition, still differs, the difference is the first
level's; else it is not proven, and the first addition met is named.

The shortest input itself (shortest) is the harness's, made 1-minimal
by the byte, line feeds included, then simplified as property-based
shrinking does: e's numbers toward 0 and every other byte toward "a",
with the same difference, then a last pass by the byte. What a case said
comes from the case itself (the plugin's record); pytest's log of a
driver that broke before any case could say it is kept to what it said
(without_machinery).
"""

import re

from . import launch
from . import levels
from . import minimise
from . import model

ENDS = (b"q\n", b"\nq\n", b"\n\nq\n", b"\n\n\nq\n")

# How each repair is told, in "with ..., the console agrees with the model".
REPAIRS = {
    "end of input": "q at its end",
    "numbers past int": "its numbers brought within int",
    "past capacity": "its lines and results brought within 256 characters",
    "state after h": "its h taken out",
    "substring past the end": "e's start brought to the text's length",
}


def walk(input_, repaired=frozenset()):
    """The dialogue input_ as the model plays it, past every addition.
    (the input with the additions named in repaired mended, the additions
    met in the order first met, the spans of e's lines in the input given
    back, where the choice that met the end of input began in it). The end
    of input's repair is repair's, which needs the rest.

    Read from the model's events, on the input as it is being repaired: a
    repair that leaves the state as it was (a number, a start, a line cut)
    is made where it is met, one that changes what follows (an h taken
    out, a b or c on a full main string dropped) ends the walk, and the
    next walk reads the input it gives, from its start."""
    met = []
    while True:
        edits, lines_of_e, end_in = _one_walk(input_, repaired, met)
        if not edits:
            return input_, met, lines_of_e, end_in
        pieces, before = [], 0
        for start, end, text in sorted(edits):
            pieces += [input_[before:start], text]
            before = end
        input_ = b"".join(pieces) + input_[before:]


def _one_walk(input_, repaired, met):
    """One walk of the model on input_, the additions it meets added to
    met: (the repairs of repaired it meets, each (start, end, the
    bytes that take their place), up to the first
    that changes what follows; e's lines' spans; where the choice that met
    the end of input began, or None)."""
    edits, lines_of_e = [], []
    end_in = None
    choice = choice_start = line_start = 0
    past = False  # the line being read is past capacity
    line = e_start = None  # the last line read, and e's first: [start, end before its line feed, bytes]
    strip = False  # the choice being served is taken out
    for kind, what, value, consumed, _ in model.events(input_)[1]:
        if kind == model.PROMPT:
            if what == "choice":
                if strip:
                    edits.append((choice_start, consumed, b""))
                    return edits, lines_of_e, end_in
                choice_start = consumed
            line_start, past = consumed, False
        elif kind == model.CHOICE:
            choice = what
        elif kind == model.LINE:
            end = consumed - (consumed > line_start and input_[consumed - 1] == 10)
            line = [line_start, end, input_[line_start:end]]
            if past:
                _replace(edits, line, _cut(line[2], model.CAPACITY))
            if what in ("e start", "e length"):
                e_start = line if what == "e start" else e_start
                lines_of_e.append((line_start, end))
                text = value
        elif kind == model.OPEN:
            if what not in met:
                met.append(what)
            if what == "end of input" and end_in is None:
                end_in = choice_start
            if what not in repaired:
                continue
            if what == "past capacity":
                if value is None:
                    # Cut once read; f's line is cut again to the room its result leaves.
                    past = True
                elif choice == ord("f"):
                    _replace(edits, line, _cut(line[2], model.CAPACITY - len(value)))
                else:
                    strip = True  # a b or c on a full main string
            elif what == "numbers past int":
                # Its NUL bytes, which leave no trace, go too.
                raw = line[2].replace(b"\0", b"")
                d, f, _ = model.digits(raw)
                clamped = max(model.INT_MIN, min(model.INT_MAX, model.digits(text)[2]))
                _replace(edits, line, raw[:d] + str(clamped).encode() + raw[f:])
            elif what == "substring past the end":
                _replace(edits, e_start, str(len(value)).encode())
            elif what == "state after h":
                strip = True
    return edits, lines_of_e, end_in


def _replace(edits, line, text):
    """The line [start, end, bytes] given text in place of its bytes, in
    edits too."""
    line[2] = text
    for k in range(len(edits) - 1, -1, -1):
        if edits[k][0] == line[0]:
            edits[k] = (line[0], line[1], text)
            return
    edits.append((line[0], line[1], text))


def _cut(raw, place):
    """A line's bytes up to the first of its characters past place, NUL
    bytes included: what it keeps of them within place."""
    n = 0
    for i, c in enumerate(raw):
        if c:
            if n == place:
                return raw[:i]
            n += 1
    return raw


def repair(input_, additions):
    """input_ with the additions named repaired, each where the dialogue
    meets it. The end of input's repair ends the dialogue by q, after
    the line feeds that bring it back to a choice; a choice the input
    ended within whose end would meet another addition (a c on a full
    main string given its character) is taken out first."""
    additions = frozenset(additions)
    repaired, met, _, choice = walk(input_, additions)
    if "end of input" in additions and "end of input" in met:
        before = set(walk(repaired, additions)[1]) - {"end of input"}
        for start in (repaired, repaired[:choice] if choice is not None else repaired):
            for end in ENDS:
                if set(walk(start + end, additions)[1]) <= before:
                    return start + end
        return repaired + ENDS[0]
    return repaired


def repair_all(input_):
    """input_ with every addition it meets repaired, and those the repairs
    make it meet (an h taken out leaves a full main string to a later c):
    an input that needs no addition, unless the repairs cannot give one."""
    additions = set(walk(input_)[1])
    while True:
        repaired = repair(input_, additions)
        fresh = set(walk(repaired)[1]) - additions
        if not fresh:
            return repaired, additions
        additions |= fresh


def gap(end, input_):
    return minimise.gap(end, input_)


def cause(console, input_):
    """What the difference input_ shows is put down to: {"verdict":
    "addition", "description" or "not proven"; "addition": the addition's
    name (the first met, when not proven); "met": the additions met, in
    order; "repaired": the input repaired, or None}."""
    met = [n for n in walk(input_)[1] if n in REPAIRS]
    if not met:
        return {"verdict": "description", "addition": None, "met": [], "repaired": None}
    only = [repair(input_, {n}) for n in met]
    all_, all_names = repair_all(input_)
    ends = list(launch.run_all(console, only + [all_]))
    for name, repaired, end in zip(met, only, ends):
        if not gap(end, repaired):
            return {"verdict": "addition", "addition": name, "met": met, "repaired": repaired}
    if levels.first_addition(all_) is None and gap(ends[-1], all_):
        return {"verdict": "description", "addition": None, "met": met,
                "repaired with": [n for n in REPAIRS if n in all_names], "repaired": all_}
    return {"verdict": "not proven", "addition": met[0], "met": met, "repaired": None}


def cause_line(c, command):
    """The report's line for cause c; command(input) gives the command to
    paste."""
    if c["verdict"] == "addition":
        return (f"its cause: the addition \"{c['addition']}\"; with {REPAIRS[c['addition']]}, the console "
                f"agrees with the model: {command(c['repaired'])}")
    if c["verdict"] == "description":
        if c["repaired"] is None:
            return "its cause: the description's level: the input needs no addition"
        repaired = ", ".join(REPAIRS[n] for n in c["repaired with"])
        return (f"its cause: the description's level: with {repaired}, it needs no addition and still "
                f"differs: {command(c['repaired'])}")
    return (f"its cause: not proven: no one repair of what it meets ({', '.join(c['met'])}) makes the console "
            f"agree with the model, nor do all of them leave a difference of the first level; the first "
            f"addition it meets: \"{c['addition']}\"")


# The shortest input --------------------------------------------------------

class Same(minimise.Tries):
    """The predicate of the simplification: the same difference as the
    shortest input's, ended the same way (status, standard error written
    or not) and with the same first addition met."""

    def __init__(self, console, keep, limit, reference, ref_end):
        super().__init__(console, keep, limit)
        self.addition = levels.first_addition(reference)
        self.end = (ref_end.status, ref_end.errors == b"")

    def batch(self, inputs, always=False):
        fresh = [e for e in dict.fromkeys(inputs) if e not in self.seen]
        to_run = []
        for e in fresh:
            if (self.keep is not None and not self.keep(e)) or levels.first_addition(e) != self.addition:
                self.seen[e] = False
            else:
                to_run.append(e)
        to_run = to_run[:max(0, self.ceiling - self.runs)] if always or not self.exhausted else []
        for e, end in zip(to_run, launch.run_all(self.console, to_run) if to_run else []):
            self.seen[e] = gap(end, e) and (end.status, end.errors == b"") == self.end
        self.runs += len(to_run)
        return [self.seen.get(e, False) for e in inputs]


def by_byte(tries, input_):
    """input_ with a line or one byte taken out at a time, line feeds
    included, until none can be: (the input, whether no removal was left
    untried)."""
    while True:
        lines = minimise.lines_of(input_)
        candidates = [b"".join(lines[:i] + lines[i + 1:]) for i in range(len(lines))]
        candidates = list(dict.fromkeys(candidates + [input_[:i] + input_[i + 1:] for i in range(len(input_))]))
        i = tries.first(candidates)
        if i is None:
            return input_, not tries.exhausted
        input_ = candidates[i]


def towards_zero(tries, input_):
    """e's numbers, one after the other, brought as near 0 as the
    difference allows: 0 first, then a search by steps between."""
    k = 0
    while True:
        spans = walk(input_)[2]
        if k >= len(spans) or tries.exhausted:
            return input_
        start, end = spans[k]
        d, f, clamped = model.digits(input_[start:end])
        d, f = start + d, start + f
        k += 1
        if f == d or clamped == 0:
            continue
        sign, low, high = (-1 if clamped < 0 else 1), 0, abs(clamped)

        def variant(m, e=input_, d=d, f=f, sign=sign):
            return e[:d] + str(sign * m).encode() + e[f:]

        if tries.batch([variant(0)])[0]:
            input_ = variant(0)
            continue
        best = input_
        while high - low > 1 and not tries.exhausted:
            step = max(1, (high - low) // (tries.bundle + 1))
            points = list(range(low + step, high, step))[:tries.bundle]
            seen = tries.batch([variant(m) for m in points])
            if any(seen):
                j = seen.index(True)
                low, high = (points[j - 1] if j else low), points[j]
                best = variant(high)
            else:
                low = points[-1]
        input_ = best


def towards_a(tries, input_):
    """Every byte but e's numbers and the line feeds brought to "a", a line
    at once when the difference allows, else one byte after the other."""
    start = 0
    while start < len(input_) and not tries.exhausted:
        end = input_.find(b"\n", start)
        end = len(input_) if end < 0 else end
        numbers = set()
        for d, f in walk(input_)[2]:
            dd, ff, _ = model.digits(input_[d:f])
            numbers.update(range(d + dd, d + ff))
        places = [i for i in range(start, end) if input_[i] != ord("a") and i not in numbers]
        if places:
            all_ = bytearray(input_)
            for i in places:
                all_[i] = ord("a")
            if len(places) > 1 and tries.batch([bytes(all_)])[0]:
                input_ = bytes(all_)
            else:
                while places:
                    cands = [input_[:i] + b"a" + input_[i + 1:] for i in places]
                    j = tries.first(cands)
                    if j is None:
                        break
                    input_ = cands[j]
                    places = places[j + 1:]
        start = end + 1
    return input_


def shortest(console, input_, limit, keep=None):
    """(shortest input, 1-minimal: True, "within its level" or False,
    runs), or None when input_ shows no difference on a plain run. The
    harness's search, then by the byte, then simplified (numbers toward
    0, bytes toward "a") and by the byte again; 1-minimal is True only
    when no input one byte shorter shows a difference, those the case's
    level left out (keep) included."""
    finds = minimise.shortest(console, input_, limit, keep)
    if finds is None:
        return None
    short, _, runs = finds
    tries = minimise.Tries(console, keep, limit)
    short, proves = by_byte(tries, short)
    ref_end = launch.run(console, short, error=launch.FILE)
    simple = Same(console, keep, limit, short, ref_end)
    simple.seen[short] = True
    short = towards_a(simple, towards_zero(simple, short))
    # The last pass keeps to the case's level alone: no shorter input of
    # it shows any difference.
    short, proves = by_byte(tries, short)
    runs += tries.runs + simple.runs + 1
    if not proves:
        return short, False, runs
    left = [c for c in dict.fromkeys(short[:i] + short[i + 1:] for i in range(len(short)))
            if keep is not None and not keep(c)]
    ends = launch.run_all(console, left) if left else []
    runs += len(left)
    if any(gap(f, e) for e, f in zip(left, ends)):
        return short, "within its level", runs
    return short, True, runs


# What a case saw -----------------------------------------------------------

_LITERAL = re.compile(r"""b?'(?:[^'\\]|\\.)*(?:'|$)|b?"(?:[^"\\]|\\.)*(?:"|$)""")
_PLACE = re.compile(r"""^\s*(File ".*", line \d+|\S+\.py:\d+(: .*)?$|\.\.\.$)""")
_FRAME = re.compile(r"^(=+ .* =+|_+ .* _+|=+|_+|-- Docs: .*|short test summary info.*|Use -v+ to get .*"
                    r"|Omitting \d+ identical items, use -vv to show|\.\.\.Full output truncated.*)$")
_WARNING = re.compile(r"\b\w*Warning\b|\bwarnings summary\b|warnings\.warn\(")


def machinery_in(lines):
    """The lines of a report that show the kit's machinery (a traceback,
    a source location, a warning, pytest's hints), what they quote of the
    console left aside: its input and output after "| ", its standard
    error after "stderr:", Python's literals. The kit's tests hold every
    report to none."""
    patterns = ("Traceback (most recent call last)", ".py:", 'File "', "Warning", "Use -v", "=====", "_____")

    def own(line):
        if line.lstrip().startswith("| "):
            return ""
        return mask(line.split("; stderr: expected ")[0])
    return [l for l in lines if any(m in own(l) for m in patterns)]


def mask(line):
    """The line with what it quotes (Python's literals, as an assert's
    explanation quotes a console's standard error) taken out: what is left
    is the machinery's own words."""
    return _LITERAL.sub("''", line)


def without_machinery(message):
    """What pytest's log of a driver that broke says, without pytest's and
    Python's machinery:
    pytest's E lines alone when it gave any (and the assert's explanation
    dropped when the assert had its own message), each Python traceback
    reduced to its last line, warnings and source locations taken out.
    What a line quotes (a literal, a "| " line of input or output) is the
    console's and stays as it is."""
    lines = message.splitlines()
    blocks, inside = [], False
    for l in lines:
        is_e = l == "E" or l.startswith("E ")
        if is_e and not inside:
            blocks.append([])
        if is_e:
            blocks[-1].append(l[4:] if l.startswith("E   ") else l[1:].strip())
        inside = is_e
    if blocks:
        # One block per failure; an assert that had its message says it
        # first, and pytest's explanation of it follows from "assert ".
        lines = []
        for block in blocks:
            if block[0].startswith("AssertionError: "):
                block[0] = block[0][len("AssertionError: "):]
                block = block[:next((i for i, l in enumerate(block) if i and l.startswith("assert ")), len(block))]
            lines += block
    kept = []
    i = 0
    while i < len(lines):
        l = lines[i]
        m = mask(l).strip()
        if m.startswith("Traceback (most recent call last):"):
            i += 1
            while i < len(lines) and (lines[i][:1].isspace() or not lines[i].strip()):
                i += 1
            continue  # the line after the frames, the exception, is kept
        if m.startswith(("During handling of the above exception", "The above exception was the direct cause")):
            i += 1
            continue
        if not m.startswith("|") and (_PLACE.match(m) or _FRAME.match(m) or _WARNING.search(m)):
            i += 1
            continue
        kept.append(l)
        i += 1
    return "\n".join(kept).strip("\n")
