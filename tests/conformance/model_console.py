"""The model (tests/harness/model.py) run as a console of its own, with
deliberate differences that can be switched on one by one: a console that
is not the project's, for the kit's own tests. With no difference it does
all the project does, the additions included, from its own code: reads
in bulk and hands its output over before a read that may wait, waits on
non-blocking descriptors, keeps an output failure for the next wait or
the end, writes a failure's message in one write within five seconds.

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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
import model  # noqa: E402
import texts  # noqa: E402

DIFFERENCES = {
    # description level
    "reversed-inverse-body": "d shows the inverse body reversed",
    # additions
    "no-truncation": "lines and results past 256 characters are kept whole",
    "arguments-ignored": "arguments are ignored, the console starts",
    "read-error-as-end": "a read error is taken for the end of input",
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

    def ecrit(self, octets):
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


def dialogue(entree, sortie, differences):
    seul = "description-only" in differences
    capacite = None if "no-truncation" in differences or seul else model.CAPACITE
    car = entree.car
    ecrit = sortie.ecrit

    def ligne():
        texte = bytearray()
        while True:
            c = car()
            if c is None:
                if seul:
                    raise Fin
                return bytes(texte)
            if c == 10:
                return bytes(texte)
            if c != 0 and (capacite is None or len(texte) < capacite):
                texte.append(c)

    def borne(texte):
        return texte if capacite is None else texte[:capacite]

    def nombre(texte):
        if seul:  # a long's conversion, not held within int
            return int(texte.split()[0]) & 0xFFFF if texte.strip().lstrip(b"+-").isdigit() else model.nombre(texte)
        return model.nombre(texte)

    ecrit(b"\nEntrez une chaine de caratere : ")
    main = ligne()
    libere = None
    while True:
        ecrit(model.MENU_AVANT + (libere if libere is not None else main) + model.MENU_APRES)
        choix = car()
        if choix is None and seul:
            raise Fin
        if choix is None or choix == ord("q"):
            sortie.vide()
            return
        car()
        choix = chr(choix)
        if choix == "a":
            ecrit(b"\nEntrer une nouvelle chaine principale : ")
            main, libere = ligne(), None
        elif choix in "bc":
            ecrit(b"\nCaratere a ajouter en tete : " if choix == "b" else b"\nCaratere a ajouter en queue : ")
            c = car()
            if c is None and seul:
                raise Fin
            if c is not None:
                ajout = bytes([c]) if c != 0 else b""
                main = (borne(ajout + main) if c != 0 else b"") if choix == "b" else borne(main + ajout)
                libere = None
            car()
        elif choix == "d":
            inverse = main[:-1][::-1] if "reversed-inverse-body" in differences else main[:-1]
            ecrit(b"\nInformations sur la chaine principale :"
                  + b"\nChaine vide : " + (b"vrai" if not main else b"faux")
                  + b"\nCaratere en tete : " + (main[:1] or b"\0")
                  + b"\nCaratere en queue : " + (main[-1:] or b"\0")
                  + b"\nCorps : " + main[1:] + b"\nCorps inverse : " + inverse
                  + b"\nLongueur : " + str(len(main)).encode() + b" \n")
        elif choix == "e":
            ecrit(b"\nIndex de debut de la sous-chaine : ")
            debut = nombre(ligne())
            ecrit(b"Longueur de la sous-chaine : ")
            nb = nombre(ligne())
            montre = main[debut:debut + nb] if debut <= len(main) or not seul else main[-1:]
            ecrit(b"Sous-Chaine : " + montre)
        elif choix == "f":
            ecrit(b"\nChaine a concatener : ")
            main, libere = borne(main + ligne()), None
        elif choix == "g":
            ecrit(b"\nCopie de la chaine principale : " + main)
        elif choix == "h":
            # Released: the project empties it; this one, described only,
            # shows the released text until it is replaced.
            main, libere = b"", (main if seul else None)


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
