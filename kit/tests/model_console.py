"""The model (kit/uchaine_kit/model.py) run as a console of its own, with
deliberate differences that can be switched on one by one: a console that
is not the project's, for the kit's own tests. Its dialogue is the
model's, model.dialogue, with the differences given as its parameters;
around it, the console's own input and output: with no difference it
does all the project does, the additions included: reads in bulk and
hands its output over before a read that may wait, waits on non-blocking
descriptors, keeps an output failure for the next wait or the end, writes
a failure's message in one write within five seconds.

    model_console.sh DIFFERENCES [ARG...]

DIFFERENCES is "none" or names of DIFFERENCES below, joined by commas.
model_console.sh gives the signals their dispositions as inherited, which
Python changes at its start.
"""

# _signal is signal's own C module: signal itself imports enum, a sixth of
# a start, and this console starts thousands of times a run.
import _signal
import errno
import os
import select
import sys
import time

from uchaine_kit import model
from uchaine_kit import texts

DIFFERENCES = {
    # description level
    "reversed-inverse-body": "d shows the inverse body reversed",
    # additions
    "no-truncation": "lines and results past 256 characters are kept whole",
    "arguments-ignored": "arguments are ignored, the console starts",
    "read-error-as-end": "a read error is taken for the end of input",
    "numbers-wrapped": "e's numbers past int wrap, as a long cut to int does, rather than being held within it",
    "lost-at-end": "what is written after the end of input is lost, as by an exit without a flush",
    "description-only": "none of the project's additions",
}
TAMPON = 65536
ENTREE = int(os.environ.get("MODEL_CONSOLE_INPUT", "0"))


class Panne(Exception):
    pass


class Fin(Exception):
    """The end of input, for a console that then ends at once."""


def message(texte: bytes):
    """The failure's one line, in one write, given five seconds when standard
    error is full and non-blocking."""
    limite = time.monotonic() + 5
    while True:
        try:
            os.write(2, texte)
            return
        except BlockingIOError:
            reste = limite - time.monotonic()
            if reste <= 0:
                return
            select.select([], [2], [], reste)
        except OSError:
            return


class Sortie:
    def __init__(self):
        self.tampon = bytearray()
        self.en_panne = False
        self.perdue = False

    def ecrit(self, octets):
        if self.perdue:
            return
        self.tampon += octets
        while len(self.tampon) >= TAMPON:
            self._vers(bytes(self.tampon[:TAMPON]))
            del self.tampon[:TAMPON]

    def _vers(self, octets):
        vue = memoryview(octets)
        while vue:
            try:
                vue = vue[os.write(1, vue):]
            except BlockingIOError:
                select.select([], [1], [])
            except OSError:
                self.en_panne = True
                return

    def vide(self):
        octets, self.tampon = bytes(self.tampon), bytearray()
        self._vers(octets)
        if self.en_panne:
            raise Panne(texts.ECRITURE)


class Entree:
    def __init__(self, sortie, differences):
        self.sortie, self.differences = sortie, differences
        self.tampon, self.i, self.fini = b"", 0, False

    def car(self):
        if self.i >= len(self.tampon):
            if self.fini:
                return None
            self.sortie.vide()
            while True:
                try:
                    self.tampon, self.i = os.read(ENTREE, TAMPON), 0
                    break
                except BlockingIOError:
                    select.select([ENTREE], [], [])
                except OSError:
                    if "read-error-as-end" in self.differences:
                        self.tampon = b""
                        break
                    raise Panne(texts.LECTURE) from None
            if not self.tampon:
                self.fini = True
                if "lost-at-end" in self.differences:
                    self.sortie.perdue = True
                return None
        self.i += 1
        return self.tampon[self.i - 1]


def console(differences):
    sortie = Sortie()
    entree = Entree(sortie, differences)
    try:
        dialogue(entree, sortie, differences)
    except Fin:
        sortie.vide()


def fin_de_l_entree():
    raise Fin


def dialogue(entree, sortie, differences):
    """model.dialogue, with the differences switched on."""
    seul = "description-only" in differences
    options = {}
    if "no-truncation" in differences:
        options["capacite"] = None
    if "numbers-wrapped" in differences:
        options["lit_nombre"] = nombre_enroule
    if "reversed-inverse-body" in differences:
        options["inverse"] = lambda main: main[:-1][::-1]
    if seul:
        # The end of input ends it at once; a line keeps its first 256
        # characters, and a result past 256 leaves the main string as it
        # was (nothing is written past a block, as the description asks,
        # but not as this project does); a long's conversion, not held
        # within int; a start past the end shows the last character; and
        # after h, the released text shows until another replaces it.
        options.update(
            a_la_fin=fin_de_l_entree, liberee_montree=True, au_dela=lambda main, resultat: main,
            lit_nombre=lambda texte: int(texte.split()[0]) & 0xFFFF if texte.strip().lstrip(b"+-").isdigit()
            else model.nombre(texte),
            sous_chaine=lambda main, debut, nb: main[debut:debut + nb] if debut <= len(main) else main[-1:])
    model.dialogue(entree.car, sortie.ecrit, **options)
    sortie.vide()


def nombre_enroule(ligne):
    """model.nombre's reading, its value wrapped to 16 bits whatever its
    size: the low bits of a long, never held within int first."""
    return model.chiffres(ligne)[2] & 0xFFFF


def principal(argv):
    differences = set(argv[0].split(",")) - {"none"} if argv else set()
    inconnues = differences - set(DIFFERENCES)
    if inconnues:
        sys.stderr.write(f"model_console: unknown differences {sorted(inconnues)}\n")
        return 99
    args = argv[1:]
    seul = "description-only" in differences
    if not seul:
        # Python's own start ignores these and turns errors into exceptions;
        # the console, the project's way, does not.
        for s in os.environ.get("MODEL_CONSOLE_DEFAULT", "").split():
            _signal.signal(getattr(_signal, s), _signal.SIG_DFL)
    try:
        if args and not ("arguments-ignored" in differences or seul):
            sortie = Sortie()
            if args == ["--version"]:
                projet = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")).read()
                # Not re: its import is a good part of a start, and the
                # console starts thousands of times a run.
                version = projet.split("project(uchaine VERSION ", 1)[1].split()[0]
                sortie.ecrit(b"uchaine " + version.encode() + b"\n")
            elif args == ["--help"]:
                sortie.ecrit(texts.USAGE.encode() + b"\n\nLa console de test du module chaine ; voir uchaine(1).\n"
                             b"  --help     cet usage\n  --version  la version\n")
            else:
                message(texts.REFUS)
                return 2
            sortie.vide()
            return 0
        console(differences)
        return 0
    except Panne as p:
        if seul:
            raise OSError(errno.EIO, p.args[0].decode().strip()) from None
        message(p.args[0])
        return 1


if __name__ == "__main__":
    sys.exit(principal(sys.argv[1:]))
