"""The first level where the bytes are open: faulty submissions that the
description rules out (each the project's source with one fault, FAUTES)
fail --level description within their budget,
each told by the rule it breaks and its shortest input; the model run as
a console with none of the additions passes it; and each rule of
levels.tenus is seen to hold and to break on a table of runs."""

import concurrent.futures
import json
import re
import subprocess

import pytest

from uchaine_kit import launch
from uchaine_kit import model
from uchaine_kit import sources
from uchaine_kit import texts

from uchaine_kit import levels

KIT = sources.RACINE / "scripts" / "conformance.sh"
# Generous: a sound run in the sandbox takes well under a second, but
# several kit runs at once on a loaded machine are slow. Shortest inputs
# are looked for CHERCHE s in all: the first failing case's search has its
# 5 s, which is all the reports checked here need.
BUDGET, PAR_RUN, CHERCHE = 240, 8, 8

# Each faulty submission: the project's source it changes, the text
# changed (found once) and what takes its place, made at test time in the
# test's own folder, so that the rest of it stays the project's.
FAUTES = {
    # After h the main string is a null pointer, which the next menu writes.
    "null_after_h.cpp": ("uchaine.cpp", "            remplace(chnouv());\n",
                         "            destch(chmain);\n            chmain = nullptr;\n"),
    # lirech never ends at the end of input.
    "lirech_loops.cpp": ("chaine.cpp", "            if (c == EOF || c == '\\n')\n", "            if (c == '\\n')\n"),
    # aq on a text of 256 characters writes past its block.
    "aq_past_the_block.cpp": ("chaine.cpp", "    const char fin[] = {c, '\\0'};\n    char *r = chnouv();\n"
                              "    r[ajoute(r, ajoute(r, 0, s), fin)] = '\\0';\n",
                              "    char *r = chnouv();\n"
                              "    const std::size_t n = std::strlen(s);\n    std::memcpy(r, s, n);\n"
                              "    r[n] = c;\n    r[n + 1] = '\\0';\n"),
}


def fautif(dossier, nom):
    """The faulty source NAME, written in DOSSIER."""
    source, texte, remplacement = FAUTES[nom]
    projet = (sources.RACINE / source).read_text()
    assert projet.count(texte) == 1, f"{nom}: the text to change is not found once in {source}"
    chemin = dossier / nom
    chemin.write_text(projet.replace(texte, remplacement))
    return str(chemin)


def console_fautive(dossier):
    """null_after_h.cpp built with the project's chaine.cpp, as a student's
    console would be."""
    exe = dossier / "null_after_h"
    subprocess.run(["g++", "-std=c++17", "-O2", "-I", str(sources.RACINE), '-DUCHAINE_VERSION="1.1.0"',
                    fautif(dossier, "null_after_h.cpp"), str(sources.RACINE / "chaine.cpp"), "-o", str(exe)], check=True)
    return [str(exe)]


def module_fautif(nom):
    return lambda dossier: ["--module", fautif(dossier, nom)]


# name, what is graded (a console built here, or a module's sources),
# the rule the report must name, what else it must say.
SOUMISSIONS = [
    ("console whose main string is null after h", console_fautive, levels.SIGNAL,
     [r"ended: killed by SIGSEGV", r"shortest input that still breaks it \(2 bytes[^\n]*\n\s+printf '\\nh' \| "]),
    ("module whose lirech loops at the end of input", module_fautif("lirech_loops.cpp"), levels.PENDU,
     [r"ended: hung after \d+ s", r"the input as a command: printf '"]),
    ("module whose aq writes past its block", module_fautif("aq_past_the_block.cpp"), levels.SANITISEUR,
     [r"ERROR: AddressSanitizer: heap-buffer-overflow", r"WRITE of size 1",
      r"#0 .* in aq\(char const\*, char\) \S*/aq_past_the_block\.cpp:\d+:\d+"]),
]
MODELE = ["sh", str(sources.HOME / "tests" / "model_console.sh"), "description-only"]


def kit(dossier, *args):
    rapport = dossier / "report.json"
    r = subprocess.run(["bash", str(KIT), "--json", str(rapport), "--work", str(dossier / "work"), "--level", "description",
                        "--timeout", str(BUDGET), "--case-timeout", str(PAR_RUN), "--fuzz-seconds", "2",
                        "--minimise-seconds", str(CHERCHE), *args],
                       capture_output=True, text=True, errors="replace", cwd=dossier)
    try:
        donnees = json.loads(rapport.read_text())
    except (OSError, ValueError):
        donnees = None
    return r.returncode, r.stdout + r.stderr, donnees


@pytest.fixture(scope="module")
def rapports(tmp_path_factory):
    """Each submission's run of the kit, two at a time: {name: (status, report, JSON)}."""
    def un(nom, quoi, dossier):
        args = quoi(dossier) if callable(quoi) else quoi
        return nom, kit(dossier, *args)
    # The folders made here, before the threads: pytest makes its own
    # temporary folder on the first call, and two at once make two.
    travaux = [(nom, quoi, tmp_path_factory.mktemp(re.sub(r"\W+", "_", nom)))
               for nom, quoi in [(s[0], s[1]) for s in SOUMISSIONS] + [("description-only", MODELE)]]
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        return dict(pool.map(lambda t: un(*t), travaux))


@pytest.mark.parametrize("nom, quoi, regle, dit", SOUMISSIONS, ids=[s[0] for s in SOUMISSIONS])
@pytest.mark.needs_sandbox
def test_faulty_submission_fails_the_first_level(rapports, nom, quoi, regle, dit):
    """Each faulty submission fails --level description within its budget, its properties' family naming the rule it breaks, how its run ended, and its shortest input."""
    statut, texte, donnees = rapports[nom]
    assert statut == 1 and donnees, texte[-3000:]
    assert donnees["levels"]["description"]["verdict"] == "FAILED", texte[-3000:]
    assert donnees["seconds"] < BUDGET + 60, texte[-3000:]
    proprietes = donnees["families"]["console_description_properties"]["cases"]
    ratees = [c for c in proprietes if c["outcome"] == "failed"]
    assert ratees and any(f"rule broken: {regle} (" in c["message"] for c in ratees), texte[-3000:]
    for motif in dit:
        assert re.search(motif, texte), f"{motif!r} not in the report:\n{texte[-4000:]}"


@pytest.mark.needs_sandbox
def test_model_without_additions_passes(rapports):
    """The model with none of the additions, a console that follows the description, passes the first level, its properties included."""
    statut, texte, donnees = rapports["description-only"]
    assert statut == 0, texte[-3000:]
    proprietes = donnees["families"]["console_description_properties"]["cases"]
    assert proprietes and all(c["outcome"] == "passed" for c in proprietes)


def joue(entree, **differences):
    """What the model writes for entree with the differences of
    model.dialogue given."""
    sortie, suite = bytearray(), iter(entree)
    model.dialogue(lambda: next(suite, None), sortie.extend, **differences)
    return bytes(sortie)


def fin(sortie, statut=0, erreurs=b"", duree=0.1):
    return launch.Fin(statut, sortie, erreurs, 0.0, duree, 0)


SEUL = dict(capacite=model.CAPACITE, liberee_montree=True, au_dela=lambda main, resultat: main)
D = b"abc\nd\nq\n"
H = b"bonjour\nh\nd\nq\n"
LONGUE = b"x\na\n" + b"y" * 300 + b"\nd\nq\n"
MENU = texts.MENU_HEADING + b"abc" + texts.MENU_CHOICES
# rule, input, a run of it, whether the run breaks the rule.
TABLE = [
    (levels.PENDU, D, fin(joue(D)), False),
    (levels.PENDU, D, fin(joue(D)[:40], None, duree=8), True),
    (levels.SIGNAL, H, fin(joue(H, **SEUL)), False),
    (levels.SIGNAL, H, fin(joue(H)[:406], -11), True),
    (levels.SANITISEUR, D, fin(joue(D), 0, b"\n"), False),
    (levels.SANITISEUR, D, fin(joue(D), 1, b"==7==ERROR: AddressSanitizer: heap-use-after-free on address"), True),
    (levels.SANITISEUR, D, fin(joue(D), 1, [b"uchaine.cpp:9:3: runtime error: signed integer overflow\n"]), True),
    (levels.EXACTE, H, fin(joue(H, **SEUL)), False),
    (levels.EXACTE, D, fin(joue(D).replace(texts.BODY_LABEL + b"bc", texts.BODY_LABEL + b"cb")), True),
    (levels.EXACTE, D, fin(joue(D)[:-1]), True),
    (levels.EXACTE, H, fin(joue(H).replace(b"bonjour", b"BONJOUR", 2)), True),
    (levels.QUITTE, LONGUE, fin(joue(LONGUE, **SEUL)), False),
    (levels.QUITTE, LONGUE, fin(joue(LONGUE), 1), True),
    (levels.QUITTE, LONGUE, fin(joue(LONGUE) + b"\nau revoir\n"), True),
    (levels.FIN, b"abc", fin(joue(b"abc")), False),
    (levels.FIN, b"abc", fin(joue(b"abc") + MENU * 3), False),
    (levels.FIN, b"abc", fin(joue(b"abc") + MENU * 100), True),
    # With nothing to read, a line feed more at the end is open; a menu for ever is not.
    (levels.FIN, b"", fin(joue(b"") + b"\n"), False),
    (levels.FIN, b"", fin(joue(b"") + MENU * 100), True),
    (levels.BORNE, LONGUE, fin(joue(LONGUE)), False),
    (levels.BORNE, LONGUE, fin(joue(LONGUE, capacite=None)), True),
    (levels.BORNE, LONGUE, fin(joue(LONGUE).replace(texts.LENGTH_LABEL + b"256 ", texts.LENGTH_LABEL + b"300 ")), True),
    (levels.APRES_H, H, fin(joue(H, **SEUL)), False),
    (levels.APRES_H, b"abc\nh\ng\nq\n", fin(joue(b"abc\nh\ng\nq\n", **SEUL)), False),
    (levels.APRES_H, H, fin(joue(H).replace(texts.INFO_HEADING + texts.TRUE_WORD, b"")), True),
    (levels.APRES_H, b"abc\nh\nc\nz\nq\n", fin(joue(b"abc\nh\nc\nz\nq\n").replace(texts.TAIL_CHAR_PROMPT, b"")), True),
    (levels.APRES_H, H, fin(joue(b"bonjour\nh\n")[:406] + b"\nau revoir\n"), True),
]


@pytest.mark.parametrize("regle, entree, run, casse", TABLE,
                         ids=[f"{t[0]} {'breaks' if t[3] else 'holds'} {k}" for k, t in enumerate(TABLE)])
def test_each_rule_holds_and_breaks(regle, entree, run, casse):
    assert (regle in levels.tenus(entree, run)) == casse, levels.tenus(entree, run)


def test_open_points_of_a_dialogue():
    """parcours lists a dialogue's open points in order, each where the model's output stands then."""
    entree = b"abc\ne\n9\n1\nh\nf\n" + b"z" * 257 + b"\n"
    p = levels.parcours(entree)
    assert [n for n, _ in p.ouverts] == ["substring past the end", "state after h", "past capacity", "end of input"]
    assert p.sortie == model.console(entree) and p.fin == "end of input"
    assert all(p.sortie[:k].endswith(fin_) for (_, k), fin_ in
               zip(p.ouverts, [texts.SUBSTRING_LABEL, texts.MENU_CHOICES, texts.CONCATENATION_PROMPT, texts.MENU_CHOICES]))
    assert levels.point_ouvert(entree) == p.ouverts[0] and levels.point_ouvert(b"abc\nq\n") is None
