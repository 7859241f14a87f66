"""A string module of this description put to the project's tests: the
project's console, its unit tests, its fuzzer and its refusing console
built with the module's sources instead of chaine.cpp, in a folder of its
own, and the families that run them. A module that does not build or
link is told by the compiler's first error, and by the functions of
chaine.h it does not define, by name.

The unit tests and the fuzzer run under AddressSanitizer and
UndefinedBehaviorSanitizer (clang), as in the project's asan build, so
that a read past a block shows; the consoles are built plainly, as the
project's own, and once more under the sanitizers (uchaine_sanitised),
on which the first level's properties run: a block written past its end,
read after its release or released twice fails the first level. Their
reports name a function and a line only through llvm-symbolizer
(package llvm), which each of them is given by its path (symboliser).

What the unit tests and the fuzzer say of themselves is the module's own
word: they run the module's code in their own process, which may write
their report or choose their exit. Their cases say so ("own word"): a
failure of theirs counts against the module, a pass of theirs never
makes a level pass. The family "blocks" is watched from outside: the
kit's own program (blocks_probe.cpp) calls the module's functions under
valgrind memcheck, whose report comes through a descriptor the kit
reads, and every block a call makes and the result holds must be one of
the description's size, with no invalid access on the way."""

import concurrent.futures
import functools
import fcntl
import glob
import json
import os
import pathlib
import re
import select
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import xml.etree.ElementTree as ElementTree

from . import levels
from . import model
from .sources import CHAINE_H, CONSOLE, CONSOLE_HEADERS, PACKAGE, UNIT


# Each GoogleTest case's level: the first addition one of its rows needs,
# as levels.ADDITIONS names them. A case that is not here says no level,
# and fails.
D = ("description", None)
UNIT_LEVELS = {
    "Construction.ResultsAreNewBlocksAndOperandsStayAsTheyWere": ("addition", "past capacity"),
    "Construction.NewStringsAndSingletons": D,
    "Construction.EveryResultIsABlockOfExactlyItsSize": D,
    "Construction.ConcOfAStringWithItselfGivesItTwice": D,
    "Construction.ACopyOutlivesItsOriginalAndTheOtherWayRound": D,
    "Queries.EmptinessLengthHeadTailBodyInverseBody": D,
    "Queries.SubstringsClampToTheText": ("addition", "substring past the end"),
    "Console.LinesAsTheyAreRead": ("addition", "past capacity"),
    "Console.LinesAndSingleCharactersShareOneReader": ("addition", "end of input"),
    "Console.WritesExactlyTheText": D,
    "Console.WhatWasWrittenIsOutBeforeAReadWaits": ("addition", "pipes and terminals"),
}
# The fuzzer holds every operation to a model that keeps the first 256
# characters of a result and clamps a substring to the text.
FUZZ_LEVEL = ("addition", "mixed")
# The families whose programs run the module's code in their own process:
# what they say of themselves is the module's own word (their report,
# their exit), never what makes a level pass.
OWN_WORD = {"unit", "fuzz"}
# Each family's level, for a family the kit's machine cannot run.
FAMILY_LEVELS = {"unit": None, "fuzz": FUZZ_LEVEL, "blocks": D}

# The programs built under the sanitizers: a fault of memory ends them with
# a report, leaks aside.
SANITISE = ["-fsanitize=address,undefined", "-fno-sanitize-recover=all", "-fno-omit-frame-pointer", "-g", "-O1"]
# Seconds a run of the unit tests may take, or the fuzzer past its own
# time, before it is taken to have hung and is killed, within what is left
# of the submission's budget.
WAIT = 60

# What the kit's machine must have for a family: a tiny program built as
# the family's program will be. (family, what it needs, argv, source).
GTEST_PROBE = "#include <gtest/gtest.h>\nTEST(A, B) {}\n"
FUZZ_PROBE = "#include <cstddef>\n#include <cstdint>\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }\n"


def probe(compiler, flags, source, folder, name):
    """Whether source builds with compiler and flags: what the kit's
    machine has, told apart from what the module does."""
    file = folder / f"{name}.cpp"
    file.write_text(source)
    r = subprocess.run([compiler, "-std=c++17", *flags[0], str(file), *flags[1], "-o", str(folder / name)],
                       capture_output=True, text=True, errors="replace")
    return r.returncode == 0


# The functions of chaine.h that the description does not name: the
# project's console needs them, and a module that lacks them gets plain
# ones, as a console of plain stdio would read and write (terminal_prompts.cpp
# says why a terminal's output is flushed before a read).
CONSOLE_OWN = {
    "lirecar": "int lirecar()\n{\n    if (isatty(STDOUT_FILENO) == 1)\n        std::fflush(stdout);\n"
               "    return std::getchar();\n}\n",
    "vidsortie": "void vidsortie()\n{\n    std::fflush(stdout);\n}\n",
}
# lirech's flush on a terminal, for the consoles (terminal_prompts.cpp).
PROMPTS = [str(PACKAGE / "terminal_prompts.cpp"), "-Wl,--wrap=_Z6lirechv"]
# How nm -C spells the types of chaine.h, and C the header's C++ ones.
DEMANGLED = {"const char *": "char const*", "char *": "char*", "char": "char", "std::uint8_t": "unsigned char",
             "std::uint16_t": "unsigned short"}


def declarations():
    """chaine.h's functions in its order: {name: (return type, [(type,
    parameter)...])}, types as the header spells them."""
    text = CHAINE_H.read_text()
    found = {}
    for m in re.finditer(r"^(?:\[\[nodiscard\]\] )?([\w:]+ ?\*?)\s*(\w+)\(([^;]*)\);", text, re.M):
        parameters = [re.fullmatch(r"(.*?)\s*(\w+)", p.strip()).groups() for p in m.group(3).split(",") if p.strip()]
        found[m.group(2)] = (m.group(1).strip(), [(t.strip(), n) for t, n in parameters])
    return found


def module_functions():
    """The functions a module must define, by name: chaine.h's, but those
    the console alone needs."""
    return [f for f in declarations() if f not in CONSOLE_OWN]


def _space(type_):
    return type_ if type_.endswith("*") else type_ + " "


def signature(name, returned, parameters, const=True):
    """A declaration as C++ writes it; const=False: the strings' operands
    as plain char *, which a module may declare them."""
    types = [t if const else t.replace("const char *", "char *") for t, _ in parameters]
    return f"{_space(returned)}{name}({', '.join(_space(t) + n for t, (_, n) in zip(types, parameters))})"


def demangled(name, parameters, const=True):
    """nm -C's name of that function."""
    types = [DEMANGLED[t] for t, _ in parameters]
    return f"{name}({', '.join(t if const else t.replace('char const*', 'char*') for t in types)})"


def c_declaration(name, returned, parameters, const=True):
    """The same function as C declares it."""
    c = {"std::uint8_t": "uint8_t", "std::uint16_t": "uint16_t"}
    types = [c.get(t, t if const else t.replace("const char *", "char *")) for t, _ in parameters]
    return f"{_space(c.get(returned, returned))}{name}({', '.join(_space(t) + n for t, (_, n) in zip(types, parameters)) or 'void'});"


def adapter(defined_cxx, defined_c):
    """The C++ source that gives the project's programs chaine.h's functions
    from the module's: a C function through a C interface, one whose
    strings are plain char * through a cast, and the console's own where
    the module has none. Those the module defines as chaine.h does are not
    in it."""
    c_side, plain, body = [], [], []
    for name, (returned, parameters) in declarations().items():
        if demangled(name, parameters) in defined_cxx:
            continue
        arguments = ", ".join(n for _, n in parameters)
        if name in defined_c:
            c_side.append(signature(name, returned, parameters) + ";")
            call = f"module_c::{name}({arguments})"
        elif demangled(name, parameters, const=False) in defined_cxx:
            plain.append(signature(name, returned, parameters, const=False) + ";")
            call = name + "(" + ", ".join(f"const_cast<char *>({n})" if t == "const char *" else n
                                          for t, n in parameters) + ")"
        elif name in CONSOLE_OWN:
            body.append(CONSOLE_OWN[name])
            continue
        else:
            continue
        body.append(f"{signature(name, returned, parameters)}\n{{\n    return {call};\n}}\n")
    text = ["// Made by the conformance kit: chaine.h's functions from the module's.",
            '#include "chaine.h"', "", "#include <cstdio>", "", "#include <unistd.h>", ""]
    if c_side:
        text += ["namespace module_c {", 'extern "C" {', *c_side, "}", "}", ""]
    text += plain + ([""] if plain else []) + body
    return "\n".join(text)


def c_types(source, names, gcc, folder, k, box, limit=None):
    """The functions among names whose definition in the C source differs in
    type from chaine.h's (its strings' operands char * or const char *):
    {name: the type it has}. Each is redeclared after the source, and the C
    compiler names the types that conflict."""
    source = pathlib.Path(source)
    gaps = {}
    for const in (True, False):
        attempt = folder / f"{k}_{source.stem}_types{int(const)}.c"
        d = declarations()
        attempt.write_text("#include <stdint.h>\n" + f'#include "{source.name}"\n'
                           + "".join(c_declaration(n, *d[n], const=const) + "\n" for n in names))
        rc, output = compile_([gcc, "-std=c11", "-fsyntax-only", "-iquote", str(source.parent), str(attempt)],
                              box, folder, env=dict(os.environ, LC_ALL="C"), limit=limit)
        gaps = dict(re.findall(r"previous (?:definition|declaration) of '(\w+)' with type '([^']*)'", output))
        names = [n for n in names if n in gaps]
        if not names:
            return {}
    return {n: gaps[n] for n in names}


def first_error(output):
    """The compiler's or the linker's first error, with the lines that
    follow it and belong to it."""
    lines = output.splitlines()
    for i, l in enumerate(lines):
        if re.search(r"\berror\b|undefined reference|multiple definition", l):
            suite = [l]
            for m in lines[i + 1:i + 6]:
                if re.search(r"\berror\b|\bwarning\b|^\S+:\d+:\d+: note", m) or not m.startswith(" "):
                    break
                suite.append(m)
            return "\n".join(suite)
    return "\n".join(lines[-10:])


# The limits of the submission's programs in the sandbox (sandbox.py):
# a build's compilers take more memory than a console; the sanitizers map
# more memory than any limit on data or address space lets them (their
# shadow), and the fuzzer keeps to its own (-rss_limit_mb).
BUILD_LIMITS = {"DATA_BYTES": 4 << 30, "AS_BYTES": 8 << 30, "FSIZE_BYTES": 1 << 30, "CPU_SECONDS": 300,
                "WALL_SECONDS": 0}
SANITISED_LIMITS = {"DATA_BYTES": 0, "AS_BYTES": 0, "CPU_SECONDS": WAIT, "WALL_SECONDS": 0}
# The console under the sanitizers: a console's limits, but on memory.
SANITISED_CONSOLE_LIMITS = {"DATA_BYTES": 0, "AS_BYTES": 0}


def symboliser():
    """The path of this machine's llvm-symbolizer, or None: without it, the
    reports of clang's sanitizers name no function and no line."""
    found = [shutil.which("llvm-symbolizer")] + sorted(glob.glob("/usr/lib/llvm-*/bin/llvm-symbolizer"),
                                                       key=lambda c: [int(x) for x in re.findall(r"\d+", c)],
                                                       reverse=True)
    return next((os.path.realpath(t) for t in found if t and os.access(t, os.X_OK)), None)


def sanitised_environment():
    """What a program built with the sanitizers runs with: its report goes
    to standard error and ends it, leaks aside (the kit holds no program
    to releasing every block), and names functions and lines through the symbolizer, whose
    path the sandbox shows to it."""
    env = {"ASAN_OPTIONS": "detect_leaks=0", "UBSAN_OPTIONS": "print_stacktrace=1"}
    path = symboliser()
    if path:
        env["ASAN_SYMBOLIZER_PATH"] = path
    return env


def sanitised_console(program):
    """The argv of a console built under the sanitizers, with its
    environment in front (env NAME=VALUE ...), as a command to paste."""
    return ["env", *(f"{k}={v}" for k, v in sanitised_environment().items()), program]


def in_the_sandbox(box, argv, folder, limits):
    """argv as it runs: in the sandbox box (None: as it is), writing only in
    folder, and starting there."""
    return argv if box is None else box.words(argv, written=[folder], limits=limits, folder=folder)


def compile_(argv, box=None, folder=None, env=None, limit=None):
    """(status, output) of a compiler's run, in the sandbox box; limit: the
    monotonic time by which it must be done (the submission's budget), past
    which it is stopped."""
    seconds = max(1, int(limit - time.monotonic())) if limit is not None else None
    limits = dict(BUILD_LIMITS, WALL_SECONDS=seconds) if seconds else BUILD_LIMITS
    try:
        r = subprocess.run(in_the_sandbox(box, argv, folder, limits), capture_output=True, text=True, errors="replace",
                           env=env, stdin=subprocess.DEVNULL, timeout=seconds and seconds + 5)
    except subprocess.TimeoutExpired:
        return 1, f"error: the build was stopped: it took the {seconds} s left of the submission's budget"
    return r.returncode, r.stdout + r.stderr


C_SOURCES = {".c"}


def c_compiler(cxx):
    """The C compiler that goes with a C++ one (clang++: clang, else gcc)."""
    name = "clang" if "clang" in os.path.basename(cxx) else "gcc"
    return shutil.which(name) or name


HEADERS = {".h", ".hh", ".hpp", ".hxx", ".inc"}


def copy_of_the_sources(sources, copies):
    """The module's sources and the headers beside them, copied into copies
    (a folder for each folder they come from), open to read for the
    sandbox's user, whatever the modes of the student's own folder: (the
    copies' paths, {copy's folder: the folder it comes from})."""
    shutil.rmtree(copies, ignore_errors=True)
    folders, paths = {}, []
    for s in map(pathlib.Path, sources):
        here = folders.setdefault(s.parent, copies / str(len(folders)))
        if not here.exists():
            here.mkdir(parents=True)
            for neighbour in s.parent.iterdir():
                if neighbour.suffix in HEADERS and neighbour.is_file() and not neighbour.is_symlink():
                    shutil.copyfile(neighbour, here / neighbour.name)
        shutil.copyfile(s, here / s.name)
        paths.append(str(here / s.name))
    for root, _, files in os.walk(copies):
        os.chmod(root, 0o755)
        for f in files:
            os.chmod(os.path.join(root, f), 0o644)
    return paths, {str(v): str(k) for k, v in folders.items()}


def build(sources, folder, version, limit=None, box=None):
    """build_ on copies of the sources (copy_of_the_sources), its words
    naming the student's own files. A header named among the sources is
    one, beside them, and not compiled."""
    copies, where_from = copy_of_the_sources(sources, pathlib.Path(folder).parent / "sources")
    result = build_([c for c in copies if pathlib.Path(c).suffix not in HEADERS], folder, version, limit, box)
    for copy, origin in where_from.items():
        if result.get("error"):
            result["error"] = result["error"].replace(copy + "/", origin + "/")
    return result


def build_(sources, folder, version, limit=None, box=None):
    """Builds the programs in folder: a dict with their paths, and under
    'families not run' the families the kit's machine cannot build (a missing
    package, named), or with 'error', the text that says why not. limit:
    the monotonic time by which it must be done; box: the sandbox the
    compilers run in (sandbox.Sandbox), or None. C sources (.c) are compiled as
    C, C++ ones as C++; the project's programs reach the module's functions
    through an adapter (adapter) where it defines them otherwise than
    chaine.h does."""
    start = time.monotonic()
    folder = pathlib.Path(folder)
    shutil.rmtree(folder, ignore_errors=True)
    (folder / "obj").mkdir(parents=True)
    # The module is compiled against a folder that holds chaine.h alone:
    # nothing else of the project's is there for it to include.
    (folder / "include").mkdir()
    shutil.copyfile(CHAINE_H, folder / "include" / "chaine.h")
    standard = ["-std=c++17", "-I", str(folder / "include")]
    # The project's console, with the headers of its own it includes beside
    # it, copied into the build's folder: the sandbox shows a compiler the
    # files its words name, and no folder of the kit's.
    (folder / "console").mkdir()
    for f in (CONSOLE, *CONSOLE_HEADERS):
        shutil.copyfile(f, folder / "console" / f.name)
    console = folder / "console" / CONSOLE.name
    gxx = shutil.which("g++") or "c++"
    clang = shutil.which("clang++")
    adapts = folder / "obj" / "adapter.cpp"

    def objects(cxx, flags, kind):
        """The commands that compile the module's sources and the adapter
        with cxx, or its C companion, and flags, and the objects."""
        commands, exited = [], []
        for i, s in enumerate([*sources, adapts]):
            object_ = folder / "obj" / f"{kind}_{i}_{pathlib.Path(s).stem}.o"
            c = pathlib.Path(s).suffix in C_SOURCES
            commands.append(([c_compiler(cxx), "-std=c11"] if c else [cxx, *standard])
                            + [*flags, "-c", str(s), "-o", str(object_)])
            exited.append(str(object_))
        return commands, exited

    with concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
        # What the machine has, found while the module compiles.
        # The unit tests under the sanitizers: with clang++, else with g++.
        unit_compilers = [c for c in (clang, gxx) if c]
        probes = {
            "unit": [pool.submit(probe, c, (SANITISE, ["-lgtest", "-lgtest_main", "-pthread"]), GTEST_PROBE,
                                 folder / "obj", f"sonde_gtest_{k}") for k, c in enumerate(unit_compilers)],
            "fuzz": pool.submit(probe, clang, (["-fsanitize=fuzzer,address,undefined"], []), FUZZ_PROBE,
                                folder / "obj", "sonde_fuzz") if clang else None,
        }
        simple = [folder / "obj" / f"simple_{i}_{pathlib.Path(s).stem}.o" for i, s in enumerate(sources)]
        facts = list(pool.map(lambda argv: compile_(argv, box, folder, limit=limit),
                              [([c_compiler(gxx), "-std=c11"] if pathlib.Path(s).suffix in C_SOURCES else [gxx, *standard])
                               + ["-O2", "-g", "-c", s, "-o", str(o)] for s, o in zip(sources, simple)]))
        for (rc, output), s in zip(facts, sources):
            if rc:
                return {"error": f"the module does not compile: {s}\n{first_error(output)}",
                        "missing": [], "duration": time.monotonic() - start}
        # What it defines: C++ functions by their signatures, C ones by name.
        defined_cxx, defined_c, gaps = set(), set(), {}
        for k, (s, o) in enumerate(zip(sources, simple)):
            nm = subprocess.run(["nm", "-C", "--defined-only", str(o)], capture_output=True, text=True).stdout
            if pathlib.Path(s).suffix in C_SOURCES:
                names = set(re.findall(r" T (\w+)$", nm, re.M)) & set(declarations())
                defined_c |= names
                gaps.update(c_types(s, sorted(names), c_compiler(gxx), folder / "obj", k, box, limit))
            else:
                defined_cxx |= set(re.findall(r" [TW] (\w+\([^)]*\))$", nm, re.M))
                # Those it declared extern "C": reached as a C module's are.
                defined_c |= set(re.findall(r" T (\w+)$", nm, re.M)) & set(declarations())
        missing_functions, otherwise = [], []
        for name in module_functions():
            returned, parameters = declarations()[name]
            expected = signature(name, returned, parameters)
            if name in gaps:
                otherwise.append(f"{name}: the module's is {gaps[name]}, where chaine.h declares {expected}")
            elif name not in defined_c and not {demangled(name, parameters), demangled(name, parameters, const=False)} & defined_cxx:
                others = sorted(d for d in defined_cxx if d.startswith(name + "("))
                if others:
                    otherwise.append(f"{name}: the module's is {', '.join(others)}, where chaine.h declares {expected}")
                else:
                    missing_functions.append(name)
        if missing_functions or otherwise:
            return {"error": "\n".join(
                ([f"the module does not define these functions of chaine.h: {', '.join(missing_functions)}"] if missing_functions else [])
                + (["the module defines these functions of chaine.h with other types (char * may stand for "
                    "const char *): " + "; ".join(otherwise)] if otherwise else [])),
                "missing": missing_functions, "duration": time.monotonic() - start}
        adapts.write_text(adapter(defined_cxx, defined_c))
        rc, output = compile_([gxx, *standard, "-O2", "-g", "-c", str(adapts), "-o", str(folder / "obj" / "simple_adapter.o")],
                              box, folder, limit=limit)
        if rc:
            return {"error": f"the module's functions cannot be reached as chaine.h declares them:\n{first_error(output)}",
                    "missing": [], "duration": time.monotonic() - start}
        o = [*map(str, simple), str(folder / "obj" / "simple_adapter.o")]
        families_not_run = {}
        unit_compiler = next((c for c, f in zip(unit_compilers, probes["unit"]) if f.result()), None)
        if unit_compiler is None:
            families_not_run["unit"] = (f"not run: the kit's machine cannot build a GoogleTest program with {' or '.join(unit_compilers)} "
                                        "and the sanitizers (packages libgtest-dev" + (", libclang-rt-dev" if clang else "") + ")")
        missing = blocks_tools_missing()
        if missing:
            families_not_run["blocks"] = f"not run: the kit's machine lacks {missing}"
        if not clang:
            families_not_run["fuzz"] = "not run: the kit's machine lacks clang++ (packages clang, libclang-rt-dev)"
        elif not probes["fuzz"].result():
            families_not_run["fuzz"] = "not run: the kit's machine's clang++ cannot build a fuzzer (package libclang-rt-dev)"
        # The module compiled once for each compiler and sanitizers a program needs.
        needs = {"sanitise": clang or gxx}
        if unit_compiler is not None:
            needs["unit"] = unit_compiler
        if "fuzz" not in families_not_run:
            needs["fuzz"] = clang
        flags = {"sanitise": SANITISE, "unit": SANITISE,
                 "fuzz": ["-g", "-O1", "-fsanitize=fuzzer-no-link,address,undefined"]}
        kinds = {g: objects(c, flags[g], g) for g, c in needs.items()
                 if g != "unit" or needs["unit"] != needs["sanitise"]}
        all_ = [c for commands, _ in kinds.values() for c in commands]
        facts = iter(pool.map(lambda argv: compile_(argv, box, folder, limit=limit), all_))
        compiles = {}
        for g, (commands, exited) in kinds.items():
            results = [next(facts) for _ in commands]
            rc, output = next(((rc, output) for rc, output in results if rc), (0, ""))
            compiles[g] = (rc, output, exited)
        compiles.setdefault("unit", compiles["sanitise"])
        targets = {
            "uchaine": (0, "", [gxx, *standard, "-O2", f'-DUCHAINE_VERSION="{version}"', str(console), *o,
                                *PROMPTS, "-o", str(folder / "uchaine")]),
            "uchaine_refusing": (0, "", [gxx, *standard, "-O2", f'-DUCHAINE_VERSION="{version}"', str(console),
                                         str(PACKAGE / "refusing_malloc.cpp"), *o, "-Wl,--wrap=malloc", *PROMPTS,
                                         "-o", str(folder / "uchaine_refusing")]),
            "uchaine_sanitised": (*compiles["sanitise"][:2],
                                  [needs["sanitise"], *standard, *SANITISE, f'-DUCHAINE_VERSION="{version}"',
                                   str(console), *compiles["sanitise"][2], *PROMPTS,
                                   "-o", str(folder / "uchaine_sanitised")]),
        }
        if unit_compiler is not None:
            targets["test_chaine"] = (*compiles["unit"][:2],
                                      [unit_compiler, *standard, *SANITISE, str(UNIT / "test_chaine.cpp"), *compiles["unit"][2],
                                      "-lgtest", "-lgtest_main", "-pthread", "-o", str(folder / "test_chaine")])
        # The kit's probe of the blocks, under valgrind: plain, as valgrind
        # watches a program built without the sanitizers.
        if "blocks" not in families_not_run:
            targets["blocks_probe"] = (0, "", [gxx, *standard, "-O0", "-g", str(BLOCKS_PROBE), *o,
                                               "-o", str(folder / "blocks_probe")])
        if "fuzz" in needs:
            targets["fuzz_chaine"] = (*compiles["fuzz"][:2],
                                      [clang, *standard, "-g", "-O1", "-fsanitize=fuzzer,address,undefined",
                                      str(UNIT / "fuzz_chaine.cpp"), *compiles["fuzz"][2], "-o", str(folder / "fuzz_chaine")])
        # A program whose objects did not compile keeps the compiler's words.
        facts = dict(zip(targets, pool.map(lambda c: c[:2] if c[0] else compile_(c[2], box, folder, limit=limit),
                                           targets.values())))
    sanitise_rc, sanitise_output = facts.pop("uchaine_sanitised")
    for name, (rc, output) in facts.items():
        if rc:
            undefined = sorted(set(re.findall(r"undefined reference to `(\w+)\(", output)))
            return {"error": f"{name} does not build with the module:\n{first_error(output)}"
                    + (f"\nfunctions missing: {', '.join(undefined)}" if undefined else ""),
                    "missing": undefined, "duration": time.monotonic() - start}
    result = {name: str(folder / name) for name in facts}
    # The module built plainly: without the sanitizers (a machine without
    # their libraries), the properties run on the plain console, and say so.
    if sanitise_rc == 0:
        result["uchaine_sanitised"] = str(folder / "uchaine_sanitised")
    else:
        result["without sanitizers"] = first_error(sanitise_output)
    result.update(error=None, duration=time.monotonic() - start, fuzz="fuzz" not in families_not_run, box=box)
    result["families not run"] = families_not_run
    return result


# What the kit reads of a file a submission's program could have written
# (its unit tests' report, its fuzzer's finds), at most.
CEILING = 4 << 20


def reads_on(path, ceiling=CEILING):
    """The bytes of path, a file a submission's program could have
    written, or None: read only when it is a regular file (no link followed,
    no FIFO waited on), its first ceiling bytes at most."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError:
        return None
    with os.fdopen(fd, "rb") as f:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            return None
        return f.read(ceiling)


def _cases(name, level, checks, fail, message="", differences=()):
    return {"name": name, "level": list(level) if level else None, "checks": checks,
            "outcome": "failed" if fail else "passed", "message": message, "differences": list(differences),
            "duration": 0.0}


def wait(limit, wanted=WAIT):
    """Seconds a run may take: wanted, within what is left of the budget."""
    return max(1.0, min(wanted, limit - time.monotonic())) if limit is not None else wanted


def wait_or_kill(proc, end, close):
    """proc's status once it ends, or None when it is killed, with its
    session, at the monotonic time end: once its output is closed it may
    take what is left until then; before, not a moment more."""
    try:
        return proc.wait(timeout=max(0.0, end - time.monotonic()) if close else 0)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        return None


def while_it_talks(argv, silence, ceiling, **options):
    """Runs argv (in a session of its own) until it ends, writes nothing on
    standard output for silence seconds, or has run ceiling seconds:
    (status, or None when killed so, standard output, standard error)."""
    with tempfile.TemporaryFile() as errors:
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=errors,
                                start_new_session=True, **options)
        output, end, seen, close = bytearray(), time.monotonic() + ceiling, time.monotonic(), False
        with proc.stdout:
            while not close:
                rest = min(end, seen + silence) - time.monotonic()
                if rest <= 0 or not select.select([proc.stdout], [], [], rest)[0]:
                    break
                block = os.read(proc.stdout.fileno(), 65536)
                close, seen = not block, time.monotonic()
                output += block
        status = wait_or_kill(proc, end, close)
        errors.seek(0)
        return status, output.decode(errors="replace"), errors.read().decode(errors="replace")


def unit(built, work, limit=None, silence=WAIT):
    """The unit tests, a case per GoogleTest test, each with its level. The
    run is taken to have hung when it has gone silence seconds without a
    line (GoogleTest writes one as each test starts and ends)."""
    start = time.monotonic()
    folder = work / "unit"
    folder.mkdir(parents=True, exist_ok=True)
    report = folder / "gtest.json"
    report.unlink(missing_ok=True)
    argv = [built["test_chaine"], f"--gtest_output=json:{report}"]
    box = built.get("box")
    if box:
        # In the sandbox, the report's file is all it may write of the work
        # folder (and its /tmp, of a bounded size): files without end in its
        # own folder would fill the kit's disk, each within its limit.
        report.touch()
        os.chmod(report, 0o666)
        argv = box.words(argv, written=[report], limits=dict(SANITISED_LIMITS, WALL_SECONDS=int(wait(limit)) + 1))
    status, output, errors = while_it_talks(
        argv, silence, wait(limit), cwd=folder, env=dict(os.environ, TMPDIR=str(folder), **sanitised_environment()))
    if status is None:
        case_start = re.findall(r"\[ RUN +\] (\S+)", output)
        return "unit", own_word([_cases("(the unit tests' run)", UNIT_LEVELS.get(case_start[-1]) if case_start else None,
                                        "the unit tests run to their end.", True,
                                        f"hung after {time.monotonic() - start:.0f} s"
                                        + (f" in {case_start[-1]}" if case_start else "")
                                        + ", and was killed")]), time.monotonic() - start
    case = []
    try:
        suites = json.loads(reads_on(report) or b"{}")["testsuites"]
    except (KeyError, ValueError):
        suites = []
    for suite in suites:
        for t in suite["testsuite"]:
            name = f"{suite['name']}.{t['name']}"
            level = UNIT_LEVELS.get(name)
            failures = [f["failure"] for f in t.get("failures", [])]
            message = "\n".join(failures)[-3000:] if failures else ""
            if level is None:
                message = f"this case says no level: add it to UNIT_LEVELS in kit/uchaine_kit/module.py\n{message}"
            case.append(_cases(name, level, f"the module's unit test {name} (tests/unit/test_chaine.cpp).",
                               bool(failures) or level is None, message))
            if t.get("result") == "SKIPPED" and case[-1]["outcome"] == "passed":
                # What cannot be checked on this build is not a pass.
                case[-1]["outcome"] = "skipped"
    if status and not any(c["outcome"] == "failed" for c in case):
        # A crash or a sanitizer's report ends the run before its report:
        # the report's first lines say what and where, its tail only how.
        report_ = levels.report_start(output + errors)
        case.append(_cases("(the unit tests' run)", None, "the unit tests run to their end.", True,
                           f"status {status}\n" + (report_ or (output + errors)[-3000:])))
    return "unit", own_word(case), time.monotonic() - start


def fuzz(built, work, seconds, limit=None, minimiser=10.0):
    """The fuzzer: its seeds replayed, then a brief run from them. An input
    that shows a difference is minimised by libFuzzer itself, 10 s at most
    each and minimiser seconds in all."""
    start = time.monotonic()
    folder = work / "fuzz"
    shutil.rmtree(folder, ignore_errors=True)
    (folder / "corpus").mkdir(parents=True)
    f = built["fuzz_chaine"]
    case = []
    for name, checks, args in [
        ("seeds replayed", "every seed of tests/unit/corpus runs against the fuzzer's model without a difference.",
         ["-runs=0", str(UNIT / "corpus")]),
        (f"fuzzed for {seconds:g} s", "libFuzzer finds no input where the module leaves the fuzzer's model.",
         [f"-max_total_time={seconds:g}", str(folder / "corpus"), str(UNIT / "corpus")]),
    ]:
        expected = wait(limit, seconds + WAIT)
        try:
            r = subprocess.run(in_the_sandbox(built.get("box"), [f, f"-artifact_prefix={folder}/", "-print_final_stats=1",
                                                                    "-timeout=10", *args],
                                              folder, dict(SANITISED_LIMITS, CPU_SECONDS=seconds + WAIT,
                                                           WALL_SECONDS=int(expected) + 1)), cwd=folder,
                               capture_output=True, text=True, errors="replace", timeout=expected, stdin=subprocess.DEVNULL,
                               env=dict(os.environ, **sanitised_environment()))
        except subprocess.TimeoutExpired:
            case.append(_cases(name, FUZZ_LEVEL, checks, True, f"hung after {expected:.0f} s, and was killed"))
            continue
        message = ""
        if r.returncode:
            message = levels.report_start(r.stderr) or \
                "\n".join(l for l in r.stderr.splitlines() if "ERROR" in l or "SUMMARY" in l or "==" in l)[-1500:]
            artefacts = [a for a in sorted(folder.glob("crash-*")) + sorted(folder.glob("leak-*")) + sorted(folder.glob("oom-*"))
                         if reads_on(a) is not None]
            if artefacts:
                short = folder / "minimal"
                short.unlink(missing_ok=True)
                timings = min(10.0, minimiser)
                if timings >= 1:
                    started = time.monotonic()
                    subprocess.run(in_the_sandbox(built.get("box"), [f, "-minimize_crash=1", f"-max_total_time={timings:.0f}",
                                                                     f"-exact_artifact_path={short}", str(artefacts[0])],
                                                  folder, dict(SANITISED_LIMITS, CPU_SECONDS=10 + WAIT,
                                                               WALL_SECONDS=int(wait(limit, timings + WAIT)) + 1)),
                                   cwd=folder, capture_output=True, stdin=subprocess.DEVNULL)
                    minimiser -= time.monotonic() - started
                minimal = reads_on(short)
                input_ = minimal if minimal is not None else reads_on(artefacts[0])
                format_ = "".join(f"\\{o:03o}" for o in input_)  # octal, which dash's printf reads as bash's (not \xHH)
                what = "shortest input found" if minimal is not None else "the input found (libFuzzer could not minimise it)" \
                    if timings >= 1 else "the input found (not minimised: the time for minimising went to other cases; " \
                                         "--minimise-seconds gives more)"
                message += (f"\n{what} ({len(input_)} bytes, from {artefacts[0].lstat().st_size}):\n"
                            f"  printf '{format_}' > input && {f} input")
        case.append(_cases(name, FUZZ_LEVEL, checks, r.returncode != 0, message))
    return "fuzz", own_word(case), time.monotonic() - start


def own_word(cases):
    """The cases of a program that runs the module's code in its own
    process, marked as the module's own word."""
    for c in cases:
        c["own word"] = True
    return cases


# The family "blocks": the kit's probe (blocks_probe.cpp), linked with the
# module, under valgrind memcheck.
BLOCKS_PROBE = PACKAGE / "blocks_probe.cpp"
# A string block's bytes: a text of 256 characters and its NUL.
BLOCK = model.CAPACITY + 1
# What the probe's calls of lirech read: a word, an empty line, a full line.
BLOCKS_INPUT = b"bonjour\n\n" + b"l" * model.CAPACITY + b"\n"
# The probe runs with this limit on open files. valgrind keeps the last
# descriptors below the limit it finds for its own, and refuses the
# program's write, close and dup2 on any descriptor from there on: its
# report comes through one past the limit. The program can still dup it
# and write on the copy, which is why the report is read as valgrind alone
# writes one (read_report), its end written after the program has ended;
# and in the sandbox it may start no other program (EXEC_ONCE), which
# would end valgrind before its end, a report of the program's own left
# whole on the copy. valgrind's tool is started then without its launcher,
# which would be a second program (valgrind_tool).
FD_LIMIT = 256
# The leak kinds of a block something still points to at the end: a
# result the probe keeps (inside it, for a pointer past the block's start).
HELD = {"Leak_StillReachable", "Leak_PossiblyLost"}
# What valgrind writes, element by element: the elements each may hold
# (none: text alone). Anything else, and any attribute, comment,
# declaration or instruction past the first line, is not valgrind's.
SCHEMA = {
    "valgrindoutput": {"protocolversion", "protocoltool", "preamble", "pid", "ppid", "tool", "usercomment", "args",
                       "status", "error", "errorcounts", "suppcounts", "clientmsg", "fatal_signal"},
    "preamble": {"line"}, "args": {"vargv", "argv"}, "vargv": {"exe", "arg"}, "argv": {"exe", "arg"},
    "status": {"state", "time"},
    "error": {"unique", "tid", "threadname", "kind", "what", "xwhat", "stack", "auxwhat", "xauxwhat", "origin"},
    "xwhat": {"text", "leakedbytes", "leakedblocks"}, "xauxwhat": {"text", "file", "line", "dir"},
    "origin": {"what", "stack"}, "stack": {"frame"}, "frame": {"ip", "obj", "fn", "dir", "file", "line"},
    "errorcounts": {"pair"}, "suppcounts": {"pair"}, "pair": {"count", "unique", "name"},
    "clientmsg": {"tid", "threadname", "text", "stack"},
    "fatal_signal": {"tid", "threadname", "signo", "signame", "sicode", "event", "siaddr", "stack"},
}


class NotValgrinds(Exception):
    """valgrind's report holds what valgrind does not write: the message says what."""


def blocks_tools_missing():
    """What the kit's machine lacks for the family blocks, named with its
    package, or None."""
    if not shutil.which("valgrind"):
        return "valgrind (package valgrind)"
    if not shutil.which("prlimit"):
        return "prlimit (package util-linux)"
    return None


@functools.lru_cache(maxsize=None)
def valgrind_tool():
    """(memcheck's own program for this machine, valgrind's launcher), as
    the launcher names it starting /bin/true; None when it names none."""
    launcher = shutil.which("valgrind")
    if not launcher:
        return None
    r = subprocess.run([launcher, "-d", "--tool=memcheck", "/bin/true"], capture_output=True, text=True,
                       errors="replace", stdin=subprocess.DEVNULL)
    m = re.search(r"launcher launching (/\S+)$", r.stderr, re.M)
    return (m.group(1), launcher) if m and os.access(m.group(1), os.X_OK) else None


def probe_calls():
    """The probe's calls of the module: {its line in blocks_probe.cpp:
    (the function, the call as written)}."""
    calls = {}
    for number, line in enumerate(BLOCKS_PROBE.read_text().splitlines(), 1):
        m = re.fullmatch(r"\s*keep\(((\w+)\(.*\))\);", line)
        if m:
            calls[number] = (m.group(2), m.group(1))
    return calls


def read_report(data, program):
    """valgrind's XML report (bytes) of a run of program, read as valgrind
    writes one and nothing else: (the errors seen while the program ran, the
    blocks left at its end), each an Element. Raises NotValgrinds when
    something in it is not valgrind's: the program wrote into it."""
    header = b'<?xml version="1.0"?>'
    if not data.startswith(header):
        raise NotValgrinds("it does not start as valgrind's XML does" if data else "it is empty")
    # What would hide valgrind's own words, or start a second report.
    for mark in (b"<!", b"<?"):
        if mark in data[len(header):]:
            raise NotValgrinds(f"it holds {mark.decode()}..., which valgrind never writes")
    try:
        root = ElementTree.fromstring(data)
    except ElementTree.ParseError as e:
        raise NotValgrinds(f"it is not one whole XML document ({e})") from None
    if root.tag != "valgrindoutput":
        raise NotValgrinds(f"its root is <{root.tag}>")

    def holds(element):
        if element.attrib:
            raise NotValgrinds(f"<{element.tag}> has attributes, which valgrind never writes")
        allowed = SCHEMA.get(element.tag, set())
        for child in element:
            if child.tag not in allowed:
                raise NotValgrinds(f"<{child.tag}> stands in <{element.tag}>, where valgrind writes no such thing")
            holds(child)

    holds(root)
    states = [(i, e.findtext("state")) for i, e in enumerate(root) if e.tag == "status"]
    if [state for _, state in states] != ["RUNNING", "FINISHED"]:
        raise NotValgrinds(f"its states are {[state for _, state in states]}, not RUNNING then FINISHED")
    exe = root.findtext("args/argv/exe")
    if exe != program:
        raise NotValgrinds(f"it is the report of {exe}, not of the probe")
    finished = states[1][0]
    during = [e for e in list(root)[:finished] if e.tag == "error"]
    after = [e for e in list(root)[finished:] if e.tag == "error"]
    if any(e.findtext("kind", "").startswith("Leak_") for e in during):
        raise NotValgrinds("it tells of blocks left at the end before the program ended")
    if any(not e.findtext("kind", "").startswith("Leak_") for e in after):
        raise NotValgrinds("it tells of an error after the program ended")
    unique = [e.findtext("unique") for e in during + after]
    if len(set(unique)) != len(unique):
        raise NotValgrinds("two of its errors have the same number")
    # Loss records 1 to N, each once, all of one N.
    numbers = [re.search(r"in loss record (\d+) of (\d+)$", e.findtext("xwhat/text", "")) for e in after]
    if not all(numbers) or sorted((int(m.group(1)), int(m.group(2))) for m in numbers) != \
            [(k, len(after)) for k in range(1, len(after) + 1)]:
        raise NotValgrinds("its loss records are not numbered 1 to N, each once")
    return during, after


def call_of(element, calls):
    """The probe's call under which valgrind saw element (an error, or a
    block left), from the line of blocks_probe.cpp in its main: (line,
    function, call), or None when none of the probe's calls made it."""
    for frame in element.iterfind("stack/frame"):
        if frame.findtext("fn") == "main" and frame.findtext("file") == BLOCKS_PROBE.name:
            line = int(frame.findtext("line") or 0)
            return (line, *calls[line]) if line in calls else None
    return None


def where(element):
    """Where valgrind saw an error: the innermost frame with a source line,
    as file:line, or else its function."""
    for frame in element.iterfind("stack/frame"):
        if frame.findtext("file"):
            return f"{frame.findtext('file')}:{frame.findtext('line')}"
    return next((f.findtext("fn") for f in element.iterfind("stack/frame") if f.findtext("fn")), "?")


def judge_blocks(data, cut, status, program, calls=None):
    """The family's cases from valgrind's report of the probe's run (data,
    cut past CEILING when cut) and the run's status (None: it did not end in
    its time): one for the run, one for each function the probe calls."""
    calls = calls or probe_calls()
    run = ("(valgrind's run)", "the kit's probe, linked with the module, runs under valgrind to its end, "
           "and valgrind's report, which comes through a descriptor of the kit's, is whole and valgrind's alone.")
    trouble = "it did not end in its time, and was killed" if status is None else \
        f"killed by signal {-status}" if status < 0 else f"status {status}" if status else None
    try:
        if cut:
            raise NotValgrinds(f"it ran past {CEILING} bytes")
        during, after = read_report(data, program)
    except NotValgrinds as e:
        return [_cases(run[0], D, run[1], True, (f"the probe's run: {trouble}\n" if trouble else "")
                       + f"valgrind's report cannot be taken for valgrind's: {e}; the module wrote into it, or "
                       "ended before valgrind could end it")]
    functions = list(dict.fromkeys(f for f, _ in calls.values()))
    faults = {f: [] for f in functions}
    outside = []
    for e in during:
        what = " ".join((e.findtext("what") or e.findtext("xwhat/text") or e.findtext("kind") or "").split())
        call = call_of(e, calls)
        if call:
            faults[call[1]].append(f"{what} in {call[1]} ({where(e)}), on {call[2]}")
        elif any(f.findtext("obj") == program for f in e.iterfind("stack/frame")):
            outside.append(f"{what} ({where(e)}), outside the probe's calls")
    held = {line: [] for line in calls}
    for e in after:
        call = call_of(e, calls)
        if call and e.findtext("kind") in HELD:
            size, count = int(e.findtext("xwhat/leakedbytes") or 0), int(e.findtext("xwhat/leakedblocks") or 0)
            held[call[0]].append(size // count if count else size)
    for line, (f, call) in calls.items():
        others = sorted(set(size for size in held[line] if size != BLOCK))
        if others:
            faults[f].append(f"{f} gives blocks of {', '.join(map(str, others))} bytes, where the description's are "
                             f"{BLOCK} (on {call})")
        elif not held[line] and trouble is None:
            faults[f].append(f"{f}'s result is no block of its own from the heap: nothing {call} made is held at the end")
    said = ([f"the probe's run: {trouble}"] if trouble else []) + outside
    cases = [_cases(run[0], D, run[1], bool(said), "\n".join(said))]
    for f in functions:
        # Each fault once, with the first call that shows it.
        first = {}
        for fault in faults[f]:
            first.setdefault(re.sub(r",? \(?on .*$", "", fault), fault)
        cases.append(_cases(f, D, f"every block {f} gives is one of its own from the heap, of exactly {BLOCK} bytes, "
                            "held by its result, with no invalid access on the way (the kit's probe, under "
                            "valgrind memcheck).", bool(first), "\n".join(first.values())))
    return cases


def blocks(built, work, limit=None):
    """The family blocks: the probe under valgrind, in the sandbox, its
    report read through a descriptor of the kit's."""
    start = time.monotonic()
    folder = work / "blocks"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    try:
        data, cut, status = probe_under_valgrind(built["blocks_probe"], built.get("box"), folder, limit)
    except OSError as e:
        return "blocks", [{**_cases("(the family)", D, "the family runs.", False), "outcome": "not run", "cause": "tool",
                           "message": f"not run: no descriptor past {FD_LIMIT} for valgrind's report here ({e})"}], 0.0
    return "blocks", judge_blocks(data, cut, status, built["blocks_probe"]), time.monotonic() - start


def probe_under_valgrind(program, box, folder, limit=None):
    """Runs program (the probe, built with a module) under valgrind in the
    sandbox box (None: as it is), writing only in folder, within what is
    left of the budget: (valgrind's report as bytes, whether it was cut at
    CEILING, the run's status or None when it did not end in its time).
    Raises OSError when no descriptor past FD_LIMIT can be had."""
    lines = folder / "lines"
    lines.write_bytes(BLOCKS_INPUT)
    reading, writing = os.pipe()
    try:
        fd = fcntl.fcntl(writing, fcntl.F_DUPFD_CLOEXEC, FD_LIMIT + 8)
    except OSError:
        os.close(reading)
        raise
    finally:
        os.close(writing)
    options = ["-q", "--tool=memcheck", "--xml=yes", f"--xml-fd={fd}", "--vgdb=no",
               # A program it starts stays under valgrind, and writes a report
               # of its own on the same descriptor: not valgrind's one report.
               "--trace-children=yes", "--child-silent-after-fork=yes",
               "--leak-check=full", "--show-leak-kinds=all", "--num-callers=50", program]
    env = {k: v for k, v in os.environ.items() if not k.startswith("VALGRIND")}
    tool = valgrind_tool() if box else None
    if tool:
        env.update(VALGRIND_LAUNCHER=tool[1], VALGRIND_LIB=os.path.dirname(tool[0]))
        words = box.words([tool[0], *options], written=[folder], folder=folder,
                          limits=dict(SANITISED_LIMITS, FILES=FD_LIMIT, EXEC_ONCE=True))
    else:
        words = ["prlimit", f"--nofile={FD_LIMIT}:{FD_LIMIT}", "--",
                 *in_the_sandbox(box, [shutil.which("valgrind"), *options], folder, SANITISED_LIMITS)]
    end = time.monotonic() + wait(limit)
    report, cut, closed = bytearray(), False, False
    with tempfile.TemporaryFile() as stderr, open(lines, "rb") as stdin:
        try:
            proc = subprocess.Popen(words, stdin=stdin, stdout=subprocess.DEVNULL, stderr=stderr, pass_fds=(fd,),
                                    cwd=folder, env=env, start_new_session=True)
        finally:
            os.close(fd)
        with os.fdopen(reading, "rb", buffering=0) as stream:
            while True:
                left = end - time.monotonic()
                if left <= 0 or not select.select([stream], [], [], left)[0]:
                    break
                piece = os.read(stream.fileno(), 65536)
                if not piece:
                    closed = True
                    break
                if len(report) < CEILING:
                    report += piece
                else:
                    cut = True
        status = wait_or_kill(proc, end, closed)
    return bytes(report), cut, status


def families(built, o, work):
    """The module's own families, as (name, function) for the kit's pool."""
    chosen = o["families"]
    tasks = []
    if "test_chaine" in built and (chosen is None or "unit" in chosen):
        # A run of the unit tests has hung when it has gone a run's limit
        # without a word.
        tasks.append(("unit", lambda: unit(built, work, o.get("deadline"), o.get("case_timeout", WAIT))))
    if "blocks_probe" in built and (chosen is None or "blocks" in chosen):
        tasks.append(("blocks", lambda: blocks(built, work, o.get("deadline"))))
    if built.get("fuzz") and (chosen is None or "fuzz" in chosen):
        tasks.append(("fuzz", lambda: fuzz(built, work, o["fuzz_seconds"], o.get("deadline"),
                                           o.get("minimise_seconds", 10.0))))
    return tasks
