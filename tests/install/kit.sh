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
  { tail -n 20 install.log; fail "cmake --install --component kit failed"; }
kit_home=$PWD/stage/usr/share/uchaine-kit
version=$(sed -n 's/^project(uchaine VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
HOME=$PWD/home XDG_CACHE_HOME= PYTHONDONTWRITEBYTECODE=1 python3 - "$kit_home" "$version" "$PWD/home" <<'PY' || fail "the kit's home (above)"
import pathlib, re, sys
kit_home, version, home = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3]
sys.path.insert(0, str(kit_home / "kit"))
from uchaine_kit import families, sources
faults = []
def fault(text):
    faults.append(text)
if sources.ROOT != kit_home:
    fault(f"sources.ROOT is {sources.ROOT}, not {kit_home}")
if not sources.INSTALLED or sources.DEPS is not None:
    fault(f"not taken for installed (INSTALLED {sources.INSTALLED}, DEPS {sources.DEPS})")
if sources.version() != version:
    fault(f"version {sources.version()!r}, not project()'s {version!r}")
if sources.WORK != pathlib.Path(home) / ".cache" / "uchaine-kit":
    fault(f"default work folder {sources.WORK}")
needed = [sources.CHAINE_H, sources.CONSOLE, sources.UNIT / "test_chaine.cpp", sources.UNIT / "fuzz_chaine.cpp",
          sources.HOME / "pytest.ini", sources.HOME / "conftest.py", sources.PACKAGE / "families.txt",
          *sources.DOCUMENTS, *(sources.DRIVERS / f[1] for f in families.FAMILIES)]
needed += [sources.TRANSCRIPTS / f"{n}.{e}" for n in sources.TRANSCRIPT_LEVELS for e in ("in", "out")]
missing = [str(f.relative_to(kit_home)) for f in needed if not f.is_file()]
if missing:
    fault(f"not installed: {', '.join(missing)}")
if not any((sources.UNIT / "corpus").iterdir()):
    fault("no seed in tests/unit/corpus")
# Every "header" of the sources installed found beside the file that
# includes it, as the compilers find it: the kit builds them with one
# folder of headers of its own, which holds chaine.h alone (module.py).
for f in [*kit_home.rglob("*.cpp"), *kit_home.rglob("*.h")]:
    for h in re.findall(r'^\s*#\s*include\s*"([^"]+)"', f.read_text(), re.M):
        if h != "chaine.h" and not (f.parent / h).is_file():
            fault(f"{f.relative_to(kit_home)} includes \"{h}\", not installed beside it")
print("\n".join(faults), file=sys.stderr)
sys.exit(bool(faults))
PY
link=stage/usr/bin/uchaine-kit
[ -L "$link" ] && [[ $(readlink "$link") != /* ]] || fail "bin/uchaine-kit is not a relative link"
# Its manual pages, those the sources have.
for lang in "" fr/; do
  [ ! -f "$src/man/${lang}uchaine-kit.1" ] || [ -f "stage/usr/share/man/${lang}man1/uchaine-kit.1.gz" ] ||
    fail "man/${lang}uchaine-kit.1 not installed"
done
touch debut
# The project's console, installed by install_staged, without the sandbox
# (the layout is what is checked here; the kit's own tests hold the
# sandbox), two families that read the transcripts and --version; behind
# the emulator of a cross build, as the kit takes a console's words.
(cd ailleurs && HOME=$PWD/../home XDG_CACHE_HOME= "../$link" --no-sandbox --families transcripts,console_arguments \
  "${emulator[@]}" "$u/bin/uchaine" >../rapport 2>&1) || { cat rapport; fail "the staged kit did not pass the project's console"; }
grep -q "^work folder: $PWD/home/.cache/uchaine-kit/run-" rapport || { cat rapport; fail "not working under ~/.cache/uchaine-kit"; }
grep -q -x '  description: passed (.*)' rapport || { cat rapport; fail "the description's level did not pass"; }
left=$(find stage -newer debut)
[ -z "$left" ] || fail "the kit's run wrote in its home: $left"
