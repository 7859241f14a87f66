"""Holds the model to the golden transcripts it wrote: the other tests take
it as their oracle, so it must still say what the transcripts say."""

import pathlib
import sys

import modele

dossier = pathlib.Path(sys.argv[1])
faux = [e.stem for e in sorted(dossier.glob("*.in"))
        if modele.console(e.read_bytes()) != e.with_suffix(".out").read_bytes()]
total = len(list(dossier.glob("*.in")))
print(f"transcripts: {total}, of which {total - len(faux)} agree with the model")
print(f"{total - len(faux)} passed, {len(faux)} failed")
for nom in faux:
    print("differs:", nom)
sys.exit(1 if faux or total == 0 else 0)
