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


def lisible(octets: bytes) -> str:
    return "".join(report.ECHAPPES.get(o) or (chr(o) if o == 10 or 32 <= o < 127 else f"\\x{o:02x}") for o in octets)


def vue(entree: bytes, sortie: bytes, courts: bool) -> str:
    """The transcript as a terminal shows it."""
    _, avant_fin, lignes_lues = model.deroule(entree)
    inserts = []
    for ou, debut in lignes_lues:
        fin = entree.find(b"\n", debut)
        inserts.append((ou, entree[debut:] if fin < 0 else entree[debut:fin + 1]))
    if avant_fin is not None:
        inserts.append((avant_fin, b"^D"))
    morceaux, avant = [], 0
    for ou, texte in sorted(inserts, key=lambda i: i[0]):  # stable: a line before the end
        morceaux += [sortie[avant:ou], texte]
        avant = ou
    morceaux.append(sortie[avant:])
    ecran = b"".join(morceaux)
    if courts:
        ecran = MENU.sub(lambda m: b"\n\n[menu: " + m.group(1) + b"]\n" + texts.CHOICE_PROMPT.lstrip(b"\n"), ecran)
    return lisible(ecran)


def imprime(format_: str) -> bytes:
    """The bytes printf writes for this format, for the escapes \\n, \\r,
    \\t, \\0, \\xHH and \\\\; any other escape is not understood."""
    octets = bytearray()
    for texte, echappe in re.findall(r"([^\\]+)|\\(x[0-9a-fA-F]{2}|.)", format_):
        if texte:
            octets += texte.encode()
        elif echappe[0] == "x":
            octets.append(int(echappe[1:], 16))
        else:
            octets += {"n": b"\n", "r": b"\r", "t": b"\t", "0": b"\0", "\\": b"\\"}[echappe]
    return bytes(octets)


def blocs_markdown(texte: str):
    """(line number, mark, block text) of every indented block."""
    lignes = texte.split("\n")
    i = 0
    while i < len(lignes):
        if not lignes[i].startswith("    ") or (i > 0 and lignes[i - 1].strip()):
            i += 1
            continue
        debut, marque = i, None
        j = i - 1
        while j >= 0 and not lignes[j].strip():
            j -= 1
        m = re.fullmatch(r"<!-- transcript (\S+)( short-menus)? -->", lignes[j]) if j >= 0 else None
        if m:
            marque = (m.group(1), bool(m.group(2)))
        bloc = []
        while i < len(lignes) and (lignes[i].startswith("    ") or not lignes[i].strip()):
            bloc.append(lignes[i][4:])
            i += 1
        yield debut + 1, marque, "\n".join(bloc).rstrip("\n")


def blocs_man(texte: str):
    lignes = texte.split("\n")
    marque = None
    for i, ligne in enumerate(lignes):
        m = re.fullmatch(r'\.\\" transcript (\S+)( short-menus)?', ligne)
        if m:
            marque = (m.group(1), bool(m.group(2)))
        elif ligne == ".nf":
            fin = lignes.index(".fi", i)
            bloc = "\n".join(lignes[i + 1:fin])
            bloc = bloc.replace("\\&", "").replace("\\-", "-").replace("\\e", "\\")
            yield i + 1, marque, bloc
            marque = None


def montre(bloc):
    """The dialogue of a block, without the command that runs it; and that
    command, or None."""
    commande, _, reste = bloc.partition("\n")
    return (reste, commande) if commande.startswith("$ ") else (bloc, None)


def faute(marque, bloc):
    """What is wrong with one block of the documentation, as lines, or
    None: no mark, a transcript the model does not write, a command that
    does not run the transcript's input, or a dialogue that is not the
    transcript's view (the lines around the first that differs)."""
    if marque is None:
        return ["a dialogue with no transcript mark"]
    nom, courts = marque
    entree, sortie = sources.transcript(nom)
    if model.console(entree) != sortie:
        return [f"transcript {nom} is not what the model says"]
    dialogue, commande = montre(bloc)
    if commande is not None:
        m = re.fullmatch(r"\$ printf '([^']*)' \| uchaine", commande)
        if commande != "$ uchaine" and (m is None or imprime(m.group(1)) != entree):
            return [f"the command is not uchaine run on transcript {nom}'s input"]
    attendu = vue(entree, sortie, courts).rstrip("\n").split("\n")
    vu = dialogue.split("\n")
    if vu == attendu:
        return None
    i = next((k for k, (a, b) in enumerate(zip(vu, attendu)) if a != b), min(len(vu), len(attendu)))
    autour = range(max(0, i - 2), i + 2)
    return [f"the dialogue shown differs from transcript {nom}'s view from its line {i + 1}; the transcript's:",
            *(f"    | {n + 1}: {attendu[n]}" for n in autour if n < len(attendu)), "  the document's:",
            *(f"    | {n + 1}: {vu[n]}" for n in autour if n < len(vu))]


def dialogues():
    """(document, line, mark, block) of every dialogue the documents show."""
    for document in sources.DOCUMENTS:
        texte = document.read_text()
        blocs = blocs_man(texte) if document.suffix[1:].isdigit() else blocs_markdown(texte)
        for ligne, marque, bloc in blocs:
            if marque is not None or texts.CHOICE_PROMPT.strip().decode() in bloc:  # else not a dialogue
                yield document, ligne, marque, bloc


