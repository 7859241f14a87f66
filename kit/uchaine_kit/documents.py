"""The documents' dialogues (sources.DOCUMENTS: Markdown files and manual
pages), found and read one way, for the driver that holds them to the
transcripts and to the console (kit/uchaine_kit/drivers/docs/test_dialogues.py).

A dialogue is marked by the line before it: in Markdown, an HTML comment
`<!-- transcript NAME -->` before an indented block; in a manual page, a
comment `.\\" transcript NAME` before a `.nf` ... `.fi` block. NAME is a
transcript of kit/transcripts; the word `short-menus` after it asks for
short menus (below). A block may start with the command that runs it:
`$ uchaine`, or `$ printf '...' | uchaine` whose bytes must then be the
transcript's input. A block that shows a menu ("Choix :") without such a
mark is a dialogue too, and a fault.

The view is what a terminal shows: the console's output, and each line of
input where the console first reads from it (a user types a line once the
console waits for it), `^D` where the console first finds the input ended.
Bytes that do not print are written \\r, \\0, \\t or \\xHH, a backslash \\\\.
With short menus, each whole menu is written as its one line
`[menu: MAIN STRING]` followed by its last line `Choix :`.
"""

import re

from . import model
from . import report
from . import sources
from . import texts

MENU = re.compile(re.escape(texts.MENU_HEADING) + b"(.*?)" + re.escape(texts.MENU_CHOICES), re.S)


def readable(bytes_: bytes) -> str:
    return "".join(report.ESCAPED.get(o) or (chr(o) if o == 10 or 32 <= o < 127 else f"\\x{o:02x}") for o in bytes_)


def view(input_: bytes, output: bytes, short: bool) -> str:
    """The transcript as a terminal shows it."""
    _, before_end, lines_read = model.unroll(input_)
    inserts = []
    for at, start in lines_read:
        end = input_.find(b"\n", start)
        inserts.append((at, input_[start:] if end < 0 else input_[start:end + 1]))
    if before_end is not None:
        inserts.append((before_end, b"^D"))
    pieces, before = [], 0
    for at, text in sorted(inserts, key=lambda i: i[0]):  # stable: a line before the end
        pieces += [output[before:at], text]
        before = at
    pieces.append(output[before:])
    screen = b"".join(pieces)
    if short:
        screen = MENU.sub(lambda m: b"\n\n[menu: " + m.group(1) + b"]\n" + texts.CHOICE_PROMPT.lstrip(b"\n"), screen)
    return readable(screen)


def prints(format_: str) -> bytes:
    """The bytes printf writes for this format, for the escapes \\n, \\r,
    \\t, \\0, \\xHH and \\\\; any other escape is not understood."""
    bytes_ = bytearray()
    for text, escape in re.findall(r"([^\\]+)|\\(x[0-9a-fA-F]{2}|.)", format_):
        if text:
            bytes_ += text.encode()
        elif escape[0] == "x":
            bytes_.append(int(escape[1:], 16))
        else:
            bytes_ += {"n": b"\n", "r": b"\r", "t": b"\t", "0": b"\0", "\\": b"\\"}[escape]
    return bytes(bytes_)


def markdown_blocks(text: str):
    """(line number, mark, block text) of every indented block."""
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        if not lines[i].startswith("    ") or (i > 0 and lines[i - 1].strip()):
            i += 1
            continue
        start, mark = i, None
        j = i - 1
        while j >= 0 and not lines[j].strip():
            j -= 1
        m = re.fullmatch(r"<!-- transcript (\S+)( short-menus)? -->", lines[j]) if j >= 0 else None
        if m:
            mark = (m.group(1), bool(m.group(2)))
        block = []
        while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
            block.append(lines[i][4:])
            i += 1
        yield start + 1, mark, "\n".join(block).rstrip("\n")


def man_blocks(text: str):
    lines = text.split("\n")
    mark = None
    for i, line in enumerate(lines):
        m = re.fullmatch(r'\.\\" transcript (\S+)( short-menus)?', line)
        if m:
            mark = (m.group(1), bool(m.group(2)))
        elif line == ".nf":
            end = lines.index(".fi", i)
            block = "\n".join(lines[i + 1:end])
            block = block.replace("\\&", "").replace("\\-", "-").replace("\\e", "\\")
            yield i + 1, mark, block
            mark = None


def shows(block):
    """The dialogue of a block, without the command that runs it; and that
    command, or None."""
    command, _, rest = block.partition("\n")
    return (rest, command) if command.startswith("$ ") else (block, None)


def fault(mark, block):
    """What is wrong with one block of the documentation, as lines, or
    None: no mark, a transcript the model does not write, a command that
    does not run the transcript's input, or a dialogue that is not the
    transcript's view (the lines around the first that differs)."""
    if mark is None:
        return ["a dialogue with no transcript mark"]
    name, short = mark
    input_, output = sources.transcript(name)
    if model.console(input_) != output:
        return [f"transcript {name} is not what the model says"]
    dialogue, command = shows(block)
    if command is not None:
        m = re.fullmatch(r"\$ printf '([^']*)' \| uchaine", command)
        if command != "$ uchaine" and (m is None or prints(m.group(1)) != input_):
            return [f"the command is not uchaine run on transcript {name}'s input"]
    expected = view(input_, output, short).rstrip("\n").split("\n")
    seen = dialogue.split("\n")
    if seen == expected:
        return None
    i = next((k for k, (a, b) in enumerate(zip(seen, expected)) if a != b), min(len(seen), len(expected)))
    around = range(max(0, i - 2), i + 2)
    return [f"the dialogue shown differs from transcript {name}'s view from its line {i + 1}; the transcript's:",
            *(f"    | {n + 1}: {expected[n]}" for n in around if n < len(expected)), "  the document's:",
            *(f"    | {n + 1}: {seen[n]}" for n in around if n < len(seen))]


def dialogues():
    """(document, line, mark, block) of every dialogue the documents show."""
    for document in sources.DOCUMENTS:
        text = document.read_text()
        blocks = man_blocks(text) if document.suffix[1:].isdigit() else markdown_blocks(text)
        for line, mark, block in blocks:
            if mark is not None or texts.CHOICE_PROMPT.strip().decode() in block:  # else not a dialogue
                yield document, line, mark, block


