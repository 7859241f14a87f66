#!/usr/bin/env bash
# The conformance kit as the component kit installs it (the Debian package
# uchaine-kit's files), staged under /usr from install_staged's build tree:
# every file the kit reads (kit/uchaine_kit/sources.py) is in its home, and
# every header the project's sources there include stands beside the
# file that includes it, so that a module's console, unit tests and
# fuzzer build there; the home says it is installed (VERSION, the
# project's version); bin/uchaine-kit, a relative link, runs it from
# another folder, working under ~/.cache/uchaine-kit and writing nothing
# in its home. A plain install holds none of it (install_files).
. "$(dirname "$0")/common.sh"
rm -rf stage home ailleurs && mkdir home ailleurs
DESTDIR="$PWD/stage" cmake --install ../install_staged/build --prefix /usr --component kit >install.log ||
  { tail -n 20 install.log; faux "cmake --install --component kit failed"; }
maison=$PWD/stage/usr/share/uchaine-kit
version=$(sed -n 's/^project(uchaine VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
HOME=$PWD/home XDG_CACHE_HOME= PYTHONDONTWRITEBYTECODE=1 python3 - "$maison" "$version" "$PWD/home" <<'PY' || faux "the kit's home (above)"
import pathlib, re, sys
maison, version, home = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3]
sys.path.insert(0, str(maison / "kit"))
from uchaine_kit import families, sources
fautes = []
def faute(texte):
    fautes.append(texte)
if sources.RACINE != maison:
    faute(f"sources.RACINE is {sources.RACINE}, not {maison}")
if not sources.INSTALLED or sources.DEPS is not None:
    faute(f"not taken for installed (INSTALLED {sources.INSTALLED}, DEPS {sources.DEPS})")
if sources.version() != version:
    faute(f"version {sources.version()!r}, not project()'s {version!r}")
if sources.WORK != pathlib.Path(home) / ".cache" / "uchaine-kit":
    faute(f"default work folder {sources.WORK}")
lus = [sources.CHAINE_H, sources.CONSOLE, sources.UNIT / "test_chaine.cpp", sources.UNIT / "fuzz_chaine.cpp",
       sources.HOME / "pytest.ini", sources.HOME / "conftest.py", sources.PACKAGE / "families.txt",
       *sources.DOCUMENTS, *(sources.DRIVERS / f[1] for f in families.FAMILLES)]
lus += [sources.TRANSCRIPTS / f"{n}.{e}" for n in sources.TRANSCRIPT_LEVELS for e in ("in", "out")]
manquants = [str(f.relative_to(maison)) for f in lus if not f.is_file()]
if manquants:
    faute(f"not installed: {', '.join(manquants)}")
if not any((sources.UNIT / "corpus").iterdir()):
    faute("no seed in tests/unit/corpus")
# Every "header" of the sources installed found beside the file that
# includes it, as the compilers find it: the kit builds them with one
# folder of headers of its own, which holds chaine.h alone (module.py).
for f in [*maison.rglob("*.cpp"), *maison.rglob("*.h")]:
    for h in re.findall(r'^\s*#\s*include\s*"([^"]+)"', f.read_text(), re.M):
        if h != "chaine.h" and not (f.parent / h).is_file():
            faute(f"{f.relative_to(maison)} includes \"{h}\", not installed beside it")
print("\n".join(fautes), file=sys.stderr)
sys.exit(bool(fautes))
PY
lien=stage/usr/bin/uchaine-kit
[ -L "$lien" ] && [[ $(readlink "$lien") != /* ]] || faux "bin/uchaine-kit is not a relative link"
# Its manual pages, those the sources have.
for langue in "" fr/; do
  [ ! -f "$src/man/${langue}uchaine-kit.1" ] || [ -f "stage/usr/share/man/${langue}man1/uchaine-kit.1.gz" ] ||
    faux "man/${langue}uchaine-kit.1 not installed"
done
touch debut
# The project's console, installed by install_staged, without the sandbox
# (the layout is what is checked here; the kit's own tests hold the
# sandbox), two families that read the transcripts and --version; behind
# the emulator of a cross build, as the kit takes a console's words.
(cd ailleurs && HOME=$PWD/../home XDG_CACHE_HOME= "../$lien" --no-sandbox --families transcripts,console_arguments \
  "${emulateur[@]}" "$u/bin/uchaine" >../rapport 2>&1) || { cat rapport; faux "the staged kit did not pass the project's console"; }
grep -q "^work folder: $PWD/home/.cache/uchaine-kit/run-" rapport || { cat rapport; faux "not working under ~/.cache/uchaine-kit"; }
grep -q -x '  description: passed (.*)' rapport || { cat rapport; faux "the description's level did not pass"; }
laisses=$(find stage -newer debut)
[ -z "$laisses" ] || faux "the kit's run wrote in its home: $laisses"
