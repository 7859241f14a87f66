"""Plants known faults in a copy of the sources, one at a time, and checks
that the tests catch each: a check that never fails proves nothing. Slow
(a build per fault), so it is run by hand, not by CI.

    python3 scripts/mutants.py [NAME ...]

A fault is the text to change, found once in its file, and what replaces
it (see tests/README).
"""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

RACINE = pathlib.Path(__file__).resolve().parent.parent

# name: (file, text, replacement, build); "asan" is the preset of clang
# with the sanitizers and the fuzz target, "valgrind" the gcc preset, g++
# with valgrind over the transcripts.
MUTANTS = {
    "capacity off by one": ("chaine.cpp", "strnlen(src, CH_CAPACITE - n)", "strnlen(src, CH_CAPACITE + 1 - n)", "asan"),
    "a line's NUL bytes kept": ("chaine.cpp", "std::remove(dst, dst + pris, '\\0')", "(dst + pris)", "asan"),
    "the rest of a long line kept for the next read": ("chaine.cpp", "char *dst = garde ? ligne + n : rebut;", "char *dst = ligne + n;\n            if (!garde) break;", "asan"),
    "the copy shown by g never released": ("uchaine.cpp", "ecrjette(copiech(chmain));", "ecrch(copiech(chmain));", "valgrind"),
    "the main string kept at q": ("uchaine.cpp", "    destch(chmain);\n    chmain = nullptr;\n", "", "valgrind"),
    "a char holds getchar's result": ("chaine.cpp", "const int c = lirecar();\n            if (c == EOF", "const char c = static_cast<char>(lirecar());\n            if (c == EOF", "asan"),
    "a char holds the choice": ("uchaine.cpp", "const int choix = lirecar();", "const char choix = static_cast<char>(lirecar());", "asan"),
    "no flush before waiting": ("chaine.cpp", "        if (deja_lus(&lus) == 0)\n            vidsortie();\n", "", "asan"),
    "a line's later pieces waited for unflushed": ("chaine.cpp", "const int c = lirecar();\n            if (c == EOF", "const int c = n == 0 ? lirecar() : std::getchar();\n            if (c == EOF", "asan"),
    "a read error taken for the end of input": ("chaine.cpp", "        if (c != EOF || std::ferror(stdin) == 0)", "        if (true)", "asan"),
    "a non-blocking input taken for a failure": ("chaine.cpp", "    if (errno != EAGAIN && errno != EWOULDBLOCK)\n", "", "asan"),
    "a full non-blocking output taken for a failure": ("uchaine.cpp", "    if (sortie != nullptr)\n        stdout = sortie;\n", "", "asan"),
    "a message in two writes": ("chaine.cpp", "write(STDERR_FILENO, ligne, n)", "write(STDERR_FILENO, ligne, 1) + write(STDERR_FILENO, ligne + 1, n - 1)", "asan"),
    "a full standard error given up at once": ("chaine.cpp", "ATTENTE_ERREUR{5}", "ATTENTE_ERREUR{0}", "asan"),
    "a message dropped after the wait for room": ("chaine.cpp", "if (reste <= 0 || (poll(", "if (reste <= 0 || !(poll(", "asan"),
    "a stuck standard error waited for forever": ("chaine.cpp", "poll(&p, 1, static_cast<int>(reste))", "poll(&p, 1, -1)", "asan"),
    "a wait for room on standard error that spins": ("chaine.cpp", "poll(&p, 1, static_cast<int>(reste))", "poll(&p, 1, 0)", "asan"),
    "blocks of another size": ("chaine.cpp", "std::malloc(CH_BLOC)", "std::malloc(CH_BLOC + 8)", "asan"),
    "a refused block written through": ("chaine.cpp", "    if (s == nullptr)\n        panne(\"memoire insuffisante\\n\");\n", "", "asan"),
    "output failure ignored": ("chaine.cpp", "        panne(\"erreur d'ecriture sur la sortie standard\\n\");", "        return;", "asan"),
    "an output failure seen only by ferror ignored": ("chaine.cpp", " || std::ferror(stdout) != 0", "", "asan"),
    "sch reads past the text": ("chaine.cpp", "std::min<std::size_t>(debut, n)", "std::size_t{debut}", "asan"),
    "q of an empty text reads before it": ("chaine.cpp", "return n > 0 ? s[n - 1] : '\\0';", "return s[n - 1];", "asan"),
    "a wait for input that spins": ("chaine.cpp", "while (poll(&p, 1, -1) < 0)", "while (poll(&p, 1, 0) < 0)", "asan"),
    "a wait for output room that spins": ("uchaine.cpp", "poll(&p, 1, -1) >= 0", "poll(&p, 1, 0) >= 0", "asan"),
    "a line's 256th character dropped when it starts a read": ("chaine.cpp", "if (c != '\\0' && n < CH_CAPACITE)", "if (c != '\\0' && n < CH_CAPACITE - 1)", "asan"),
    "a line's 257th character kept when it starts a read": ("chaine.cpp", "if (c != '\\0' && n < CH_CAPACITE)", "if (c != '\\0' && n <= CH_CAPACITE)", "asan"),
    "a NUL that starts a read kept": ("chaine.cpp", "if (c != '\\0' && n < CH_CAPACITE)", "if (n < CH_CAPACITE)", "asan"),
    "the error flag kept after a non-blocking wait": ("chaine.cpp", "    std::clearerr(stdin);\n", "", "asan"),
    "h leaves the released block in place": ("uchaine.cpp", "remplace(chnouv());", "destch(chmain);", "asan"),
    "a standard error failing for good waited on": ("chaine.cpp", "write(STDERR_FILENO, ligne, n) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)", "write(STDERR_FILENO, ligne, n) < 0", "asan"),
    "a full standard error's room not watched for": ("chaine.cpp", "poll(&p, 1, static_cast<int>(reste))", "poll(&p, 0, static_cast<int>(reste))", "asan"),
}

PRESET = {"asan": "asan", "valgrind": "gcc"}
# The processors this run may use.
JOBS = str(len(os.sched_getaffinity(0)))


def essaie(nom, fichier, texte, remplacement, build):
    with tempfile.TemporaryDirectory() as tmp:
        copie = pathlib.Path(tmp) / "src"
        shutil.copytree(RACINE, copie, ignore=shutil.ignore_patterns("build*", ".git"))
        source = (copie / fichier).read_text()
        if source.count(texte) != 1:
            return f"the text to change is not found once in {fichier}"
        (copie / fichier).write_text(source.replace(texte, remplacement))
        b = copie / "build"
        subprocess.run(["cmake", "--preset", PRESET[build], "-B", b], cwd=copie, check=True, capture_output=True)
        if subprocess.run(["cmake", "--build", b, "-j", JOBS], capture_output=True).returncode:
            return "caught: the build fails"
        # The install and package checks test no fault planted here.
        r = subprocess.run(["ctest", "--test-dir", b, "-j", JOBS, "-LE", "^(install|packages)$"],
                           capture_output=True, text=True)
        echecs = [l.split(" - ")[1].split(" (")[0] for l in r.stdout.splitlines() if " - " in l and "(" in l]
        return f"caught by {len(echecs)}: {', '.join(echecs)}" if r.returncode else "NOT CAUGHT"


def main() -> int:
    noms = sys.argv[1:] or list(MUTANTS)
    rate = 0
    for nom in noms:
        verdict = essaie(nom, *MUTANTS[nom])
        rate += not verdict.startswith("caught")
        print(f"{nom}: {verdict}", flush=True)
    return 1 if rate else 0


if __name__ == "__main__":
    sys.exit(main())
