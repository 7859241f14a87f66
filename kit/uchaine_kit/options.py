"""The kit's command line, said once: its options, what each means (the
words --help prints, which kit/README lists and uchaine-kit(1) gives under
OPTIONS; conformance_options holds the three equal), their defaults, the
checks a wrong use fails with status 2 and one line, and the settings a
run (conformance.py) or a class (classroom.py) reads.

The command has three forms:

    uchaine-kit [OPTION...] CONSOLE [ARG...]
    uchaine-kit [OPTION...] --module FILE.cpp [FILE...]
    uchaine-kit --class DIR [OPTION...]

The words after the console are the console's, whatever they look like; a
module's files and the options may come in any order, and so may a class's
options. The form is told by a first, lenient reading of the words (the
same options, none of them checked), then the words are read again by that
form's own parser."""

import argparse
import os
import shlex
import sys

from . import commands
from . import families
from . import sources

# The budget's backstop: a submission may take WALL times its budget of
# wall time, when a busy machine gives it less than its processors.
WALL = 3

# What a run reads when an option is not given.
DEFAULTS = {"level": None, "json": None, "work": str(sources.WORK), "families": None, "refusing": None,
            "expected_version": None, "fuzz_seconds": 10.0, "minimise_seconds": 20.0, "fail_on": "description",
            "timeout": 300.0, "case_timeout": 10.0, "no_sandbox": False, "sanitised": None}
NUMBERS = ("fuzz_seconds", "minimise_seconds", "timeout", "case_timeout")
# The options a class gives each of its runs; the others are one
# submission's, or the class's own.
FOR_ONE_SUBMISSION = ("--json", "--refusing", "--module", "--sanitised")
# How the usage names the command: scripts/conformance.sh says how it is
# run from a checkout.
PROG = os.environ.get("UCHAINE_KIT_COMMAND") or "uchaine-kit"


def project_version():
    return sources.version()


class Layout(argparse.HelpFormatter):
    """argparse's layout, with a list of words shown as its name and
    "...", as the usage writes it (--module FILE..., CONSOLE [ARG...])."""

    def __init__(self, prog):
        super().__init__(prog, max_help_position=24)

    def _format_args(self, action, default_metavar):
        if action.nargs == argparse.REMAINDER:
            return action.metavar
        if action.nargs == "*":
            return f"{action.metavar}..."
        return super()._format_args(action, default_metavar)


class Parser(argparse.ArgumentParser):
    """A wrong use: one line that says what is wrong, then the usage, on
    standard error, and status 2. A lenient parser raises it instead."""

    def __init__(self, lenient=False, **kw):
        super().__init__(**kw, formatter_class=Layout, add_help=False, allow_abbrev=False, exit_on_error=not lenient)
        self.lenient = lenient
        # The options a class gives each of its runs.
        self.kit_actions = []

    def error(self, message):
        if self.lenient:
            raise argparse.ArgumentError(None, message)
        self.exit(2, f"conformance: {message}\n{self.format_usage()}"
                     f"({self.prog} {'--class DIR ' if self.usage == CLASS_USAGE else ''}--help gives the options)\n")


USAGE = """%(prog)s [OPTION...] CONSOLE [ARG...]
       %(prog)s [OPTION...] --module FILE.cpp [FILE...]
       %(prog)s --class DIR [OPTION...]"""
CLASS_USAGE = "%(prog)s --class DIR [OPTION...]"
DESCRIPTION = """The project's tests against any console, string module or class of
students' submissions of this description, in a sandbox: a report by
level and by family, and each failing case with the shortest input that
still shows it."""
CLASS_DESCRIPTION = """DIR: a folder of submissions, one folder each, named after its student:
C/C++ sources of which one defines main (a console, built in the
sandbox), sources without main (a module), or one executable file. Each
submission is graded as one run of the kit, given the options below; one
table comes of them, printed and written as class.md, class.csv and
class.json in the class's folder under --work. --json, --refusing,
--module and --sanitised are for one submission."""
EPILOG = ("Exit status 0 when the level --fail-on names passed, 1 otherwise, 2 for a wrong use, "
          "3 when what failed to run is the kit's machine's doing.")
CLASS_EPILOG = ("Exit status 0 when every submission was graded, 3 when some could not be for the kit's "
                "reasons, 2 for a wrong use.")


def parser(form, lenient=False):
    """The parser of one form of the command: "console" (the console's
    words after the options), "module" (its files among the options) or
    "class". lenient: every option, its value unchecked and perhaps
    missing, the unknown ones left: for telling the form."""
    if form == "class":
        p = Parser(lenient, prog=PROG, usage=CLASS_USAGE, description=CLASS_DESCRIPTION, epilog=CLASS_EPILOG)
    else:
        p = Parser(lenient, prog=PROG, usage=USAGE, description=DESCRIPTION, epilog=EPILOG)

    def option(group, *flags, hidden=False, **kw):
        if lenient and "metavar" in kw and "nargs" not in kw:
            kw["nargs"] = "?"
        if hidden:
            kw["help"] = argparse.SUPPRESS
        action = group.add_argument(*flags, **kw)
        if group is every and action.dest != "help":
            p.kit_actions.append(action)
        return action

    if form == "console":
        p.add_argument_group("the console").add_argument(
            "console", nargs=argparse.REMAINDER, metavar="CONSOLE [ARG...]",
            help="the console under test, a path or a command and its words, from where the kit is run; the words "
                 "after it are its own")
    elif form == "module":
        p.add_argument("files", nargs="*", help=argparse.SUPPRESS)
    else:
        p.add_argument("words", nargs="*", help=argparse.SUPPRESS)
    a_class = form == "class"
    one = p.add_argument_group("one submission") if not a_class else p
    classes = p.add_argument_group("a class")
    every = p.add_argument_group("options" if not a_class else "options, given to every submission's run")
    option(one, "--module", nargs="*", metavar="FILE", hidden=a_class,
           help="sources that define chaine.h's functions, in C or C++; the project's console, unit tests, fuzzer "
                "and refusing console, and the kit's probe of its blocks (run under valgrind), are built with them, "
                "and every family is run; the files and the options may come in any order")
    option(one, "--json", metavar="FILE", hidden=a_class, help="the report as JSON too")
    option(one, "--refusing", metavar="COMMAND", hidden=a_class,
           help="a console that refuses the Nth block (UCHAINE_REFUSED_BLOCK=N); without it, the kit puts a malloc "
                "of its own before the console")
    option(one, "--sanitised", metavar="PROGRAM", hidden=a_class,
           help="the same console built under AddressSanitizer and UndefinedBehaviorSanitizer: the first level's "
                "properties run on it")
    option(classes, "--class", metavar="DIR", action="append", dest="class_",
           help="every folder of DIR is one student's submission (a console's sources, a module's, or one "
                "executable), each graded by a run of its own, several at once: one table (class.md, class.csv, "
                "class.json); see --class DIR --help")
    option(classes, "--students", metavar="A,B,...",
           help="with --class, only these folders of DIR (one student alone, or those not graded the first time)")
    option(every, "--level", metavar="description", help="the cases the description determines, alone")
    option(every, "--fail-on", metavar="LEVEL",
           help="which level the exit status follows: description (the default) or all")
    option(every, "--timeout", metavar="N",
           help=f"seconds of processor the whole submission may take on each of its processors, its build included "
                f"(default {DEFAULTS['timeout']:g}), and {WALL} times N of wall time")
    option(every, "--case-timeout", metavar="N",
           help=f"seconds a run of the console may take before it is taken to have hung "
                f"(default {DEFAULTS['case_timeout']:g})")
    option(every, "--work", metavar="DIR",
           help="the folder in which each run makes a folder of its own (default build/conformance/ of the "
                "project's folder; installed, uchaine-kit/ of $XDG_CACHE_HOME, or of ~/.cache)")
    option(every, "--families", metavar="A,B,...", help="only these families (names as the report gives them)")
    option(every, "--expected-version", metavar="V", help="what --version must print (default the project's)")
    option(every, "--fuzz-seconds", metavar="N",
           help=f"how long the fuzzer runs on a module (default {DEFAULTS['fuzz_seconds']:g})")
    option(every, "--minimise-seconds", metavar="N",
           help=f"how long the shortest inputs are looked for, in all (default {DEFAULTS['minimise_seconds']:g})")
    option(every, "--no-sandbox", action="store_true",
           help="run the submission's programs without bubblewrap (as the kit's user, with its files and network)")
    option(every, "-h", "--help", action="store_true", help="print this text and end (after --class DIR, the class's)")
    return p


def form_of(argv):
    """Which of the three forms argv is: "class" when the options before
    the console name --class, "module" when they name --module, else
    "console"."""
    try:
        ns, _ = parser("console", lenient=True).parse_known_args(argv)
    except argparse.ArgumentError:
        return "console"  # its own parser will say what is wrong
    return "class" if ns.class_ is not None else "module" if ns.module is not None else "console"


def read(argv):
    """(the form, the settings) of a command line: the settings are the
    dict a run reads (conformance.py), and for a class (classroom.py) that
    of every run with the class's own keys ("class", "students", "options":
    the words that give each run the class's options). A wrong use ends
    the process, with status 2; --help, with 0."""
    form = form_of(argv)
    p = parser(form)
    ns = p.parse_args(argv) if form == "console" else p.parse_intermixed_args(argv)
    if ns.help:
        p.print_help()
        sys.exit(0)
    try:
        return form, settings(form, ns)
    except WrongUse as e:
        p.error(str(e))


class WrongUse(Exception):
    pass


def settings(form, ns):
    """The settings of one parsed command line, each option checked."""
    o = dict(DEFAULTS, expected_version=project_version(), module=form == "module")
    for key in DEFAULTS:
        if getattr(ns, key) not in (None, False):
            o[key] = getattr(ns, key)
    if form == "class":
        given = [f for f in FOR_ONE_SUBMISSION if getattr(ns, f[2:]) is not None]
        if given:
            raise WrongUse(f"{given[0]} is for one submission: a class writes class.json, and finds its modules "
                           "and builds its consoles itself")
        if ns.words:
            raise WrongUse(f"--class takes no console ({ns.words[0]}): each folder of the class is one submission")
        if len(ns.class_) > 1:
            raise WrongUse("--class is given once")
        if not os.path.isdir(ns.class_[0]):
            raise WrongUse(f"--class: {ns.class_[0]} is not a folder")
    elif ns.students is not None:
        raise WrongUse("--students is for a class (--class DIR)")
    if form == "module":
        rest = (ns.module or []) + ns.files
    elif form == "console":
        # Past a "--", the console's words, whatever they look like.
        rest = ns.console[1:] if ns.console[:1] == ["--"] else ns.console
    if form != "class" and not rest:
        raise WrongUse("--module needs source files" if form == "module" else "no console given")
    if o["level"] not in (None, "description"):
        raise WrongUse("--level takes description")
    if o["fail_on"] not in ("description", "all"):
        raise WrongUse("--fail-on takes description or all")
    for key in NUMBERS:
        try:
            o[key] = float(o[key])
        except ValueError:
            raise WrongUse(f"--{key.replace('_', '-')} takes a number") from None
        if o[key] < 0 or key in ("timeout", "case_timeout") and o[key] == 0:
            raise WrongUse(f"--{key.replace('_', '-')} takes a positive number")
    if o["families"] is not None:
        o["families"] = o["families"].split(",")
        known = {f[0] for f in families.FAMILIES} | set(families.MODULE_FAMILIES)
        unknown = [f for f in o["families"] if f not in known]
        if unknown:
            raise WrongUse(f"unknown families: {', '.join(unknown)} (known: {', '.join(sorted(known))})")
    if form == "class":
        o["class"] = ns.class_[0]
        o["students"] = None if ns.students is None else [n for n in ns.students.split(",") if n]
        # Each run's words, as they were given: the class reads them once
        # here, each run once more.
        o["options"] = [a.option_strings[-1] if a.nargs == 0 else f"{a.option_strings[-1]}={getattr(ns, a.dest)}"
                        for a in parser("class").kit_actions if getattr(ns, a.dest) not in (None, False)]
    elif form == "module":
        missing = [f for f in rest if not os.path.isfile(f)]
        if missing:
            raise WrongUse(f"no such file: {', '.join(missing)}")
        o["sources"] = [os.path.abspath(f) for f in rest]
    else:
        o["console"] = commands.absolute(rest)
    if o["refusing"]:
        o["refusing"] = commands.absolute(shlex.split(o["refusing"]))
    if o["sanitised"]:
        o["sanitised"] = os.path.abspath(o["sanitised"])
    return o
