"""What a submission runs, the kit runs inside bubblewrap (bwrap, Debian's
package bubblewrap): a console, the module's build, the module's programs.
Each program gets:
- no network (a network namespace of its own, loopback alone);
- a file system made of what it needs alone: the system's programs and
  libraries (/usr, and the links or folders / has for it, MACHINE), the
  few files of /etc a program or a compiler reads (ETC), /dev and its own
  /proc; its own files (those its words name) read-only; a private /tmp (a
  tmpfs of TMP_BYTES), which is its folder and HOME, and a /dev/shm of
  SHM_BYTES; the folders a build or a fuzzer writes in, writable. Nothing
  else of the machine's: no /home, /root, /run, /srv, /var, /opt, /mnt, no
  checkout of the kit's;
- an environment made anew: PATH, HOME and TMPDIR of its own, and of the
  kit's, only the variables named in KEPT (a locale, the sanitizers'
  options, the refusing console's block);
- its own processes only (a process namespace), no terminal of the kit's
  (a session of its own), no user namespace of its own to make, and a
  seccomp filter (libseccomp, in the relay) refusing the system calls a
  console or a module's tests never need: namespaces, mounts, ptrace,
  bpf, perf events, userfaultfd, io_uring, the kernel's keyrings;
- when the kit runs as root, a user of its own, unprivileged: a user id of
  no account, one per run (RUNS_AS_UID + the outer relay's process id), so
  that no run reaches another's processes or shares its process count, and
  no supplementary group; otherwise the kit's user, in a user namespace,
  where the relay inside is not dumpable, so that the program can neither
  trace it nor reach its descriptors through /proc;
- limits (sandbox_relay.cpp applies them inside, lowering, never raising,
  what the driver set): PROCESSES processes (and stopped as soon as it has
  filled them), DATA_BYTES of data, AS_BYTES of address space (but for a
  program built with AddressSanitizer, whose shadow takes terabytes of
  it), FSIZE_BYTES a file, CPU_SECONDS of processor time, WALL_SECONDS of
  running, no core file.
A limit that stops a program is told on its standard error, on a line of
its own that starts "uchaine sandbox: stopped:", for whoever reads it; the
kit itself takes it from a file the outer relay writes in a folder of the
kit's own (Sandbox.stop_of), never from what the program wrote, which may say
the same.
bwrap passes a death by a signal on as a status 128 + N: sandbox_relay is
the program's parent inside (the first process of its process
namespace), and the driver's child outside, and tells the one what the
other saw, so that a console killed by SIGSEGV is seen killed by SIGSEGV,
and its processor time reaches the driver's wait4. Every relay dies with
its parent, and bwrap and the program with it.

The words of Sandbox.words(program) go before a program's command, as an
emulator's do: launch.run starts them as it starts any console. The
command it gives (a launch.Command) is the pair of the sandbox's words
and the program's own, kept apart (launch.program_of, launch.pair_of), so
that what a report shows is the submission's command, never cut out of
the sandbox's.
"""

import ctypes
import hashlib
import os
import pathlib
import shutil
import signal
import subprocess


from . import launch
from . import sources

PROCESSES = 64
DATA_BYTES = 1 << 30
FSIZE_BYTES = 16 << 20
# Address space, for a program not built with AddressSanitizer: what it
# maps shared, which the data limit does not count, counts here.
AS_BYTES = 4 << 30
CPU_SECONDS = 20
# Seconds a program may run, sleeping or not, before the sandbox stops it:
# less than a driver waits (settings.Settings.case_seconds), so that the
# sandbox's word on it comes first. UCHAINE_SANDBOX_SECONDS sets another (the kit's own tests
# give a sleeper a few).
WALL_SECONDS = int(os.environ.get("UCHAINE_SANDBOX_SECONDS", "15"))
# What bounds a run's memory, as a report says it: each process's limits,
# for no cgroup is made.
MEMORY_LIMIT = (f"each process's limits ({DATA_BYTES >> 30} GiB of data, {AS_BYTES >> 30} GiB of address space, "
                "none under the sanitizers), no cgroup")
TMP_BYTES = 64 << 20
SHM_BYTES = 16 << 20
# The machine's, as / holds them: /usr, and the links into it that a
# merged /usr has (or the folders an older one has).
MACHINE = ["/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"]
# Of /etc, what the dynamic linker, the compilers and the shell read.
ETC = ["/etc/alternatives", "/etc/ld.so.cache", "/etc/ld.so.conf", "/etc/ld.so.conf.d"]
# The kit's variables a program keeps (the others are not passed on):
# the locale, the sanitizers' options, the refusing console's block,
# where valgrind's tool, started without its launcher, finds its own.
KEPT = ["LANG", "LC_ALL", "LC_CTYPE", "LC_MESSAGES", "ASAN_OPTIONS", "UBSAN_OPTIONS", "ASAN_SYMBOLIZER_PATH",
        "UCHAINE_REFUSED_BLOCK", "VALGRIND_LAUNCHER", "VALGRIND_LIB"]
PATH = "/usr/local/bin:/usr/bin:/bin"
# A user id of no account, far from those of people and of the system:
# the outer relay adds its process id, unique while it runs.
RUNS_AS_UID = 1 << 30

# Debian's bwrap; UCHAINE_BWRAP names another (the kit's tests name none, to
# see the kit refuse).
BWRAP = os.environ.get("UCHAINE_BWRAP", "/usr/bin/bwrap")


_LIBC = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def die_with_parent():
    """Popen's preexec_fn for what the kit starts (a driver, a submission's
    run of the kit): killed when the thread that started it ends, so that
    nothing the kit started outlives it, even killed by SIGKILL."""
    _LIBC.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class NoSandbox(Exception):
    """The sandbox cannot be made here: the message says why."""


def refused(error, what, pronoun):
    """The kit's two lines when the sandbox cannot be made (NoSandbox error)
    for what ("the submission"), with what the teacher can do about it."""
    remedy = ("install bubblewrap (apt-get install bubblewrap), or give" if "not installed" in str(error)
              else "give")
    return (f"conformance: {what} cannot run in a sandbox: {error}.\n"
            f"conformance: {remedy} --no-sandbox to run {pronoun} without one, as this user, "
            "with this user's files and network")


def available():
    """None when bwrap is there and starts a program here, else why not:
    what is missing, named (lacks), and bwrap's own words."""
    if not os.access(BWRAP, os.X_OK):
        return f"bubblewrap is not installed ({BWRAP} not found)"
    if not os.path.exists(SECCOMP_H):
        return f"libseccomp-dev is not installed ({SECCOMP_H} not found, for the sandbox's seccomp filter)"
    root = os.geteuid() == 0
    r = subprocess.run([BWRAP, *base(root), *machine(), "--", "true"], capture_output=True, text=True, errors="replace")
    if r.returncode:
        says = (r.stderr.strip().splitlines() or [f"status {r.returncode}"])[-1]
        return f"{lacks(says, root) or 'bwrap cannot start a program here'} (bwrap: {says.removeprefix('bwrap: ')})"
    return None


def lacks(says, root):
    """What this machine lacks for a sandbox, from what bwrap says (says) when it
    could not start one; None when they do not say."""
    if "/ slave" in says or "/ private" in says or "pivot_root" in says:
        return ("/ is not a mount point, as in a plain chroot (bind its root onto "
                "itself before chroot, as scripts/debian.sh does)")
    refusal = ("new namespace", "user namespace", "uid map", "gid map", "setgroups", "max_user_namespaces",
               "max_*_namespaces")
    if any(m in says for m in refusal):
        if root:
            return "this machine refuses to make namespaces, even to root (a container?)"
        return ("the kernel refuses user namespaces to this user "
                "(user.max_user_namespaces, kernel.unprivileged_userns_clone or an AppArmor rule; or run it as root)")
    return None


def base(root):
    """bwrap's words for the namespaces every program has; as root, bwrap
    needs no user namespace (none can be made inside a chroot), and the
    relay inside takes a user of its own."""
    # --as-pid-1: the relay inside is the process namespace's first
    # process, without bwrap's own reaper before it. That reaper's end is
    # never waited for (bwrap outside takes the status it passes and
    # exits), so the program's processor time would stop there, and a wait
    # that spins would pass the drivers' processor-time checks.
    words = ["--die-with-parent", "--new-session", "--unshare-pid", "--as-pid-1", "--unshare-net", "--unshare-ipc",
             "--unshare-uts", "--unshare-cgroup-try"]
    if not root:
        # No user namespace inside this one (as root, the seccomp filter
        # refuses them, and the program's user has no capability).
        words += ["--unshare-user", "--disable-userns"]
    return words


def machine():
    """bwrap's words for the machine's part of every sandbox: /usr and
    what / has for it, the files of /etc a program reads, /dev and /proc."""
    words = []
    for path in MACHINE:
        if os.path.islink(path):
            words += ["--symlink", os.readlink(path), path]
        elif os.path.isdir(path):
            words += ["--ro-bind", path, path]
    # (bwrap would make /etc for root alone)
    words += ["--perms", "0755", "--dir", "/etc"]
    for path in ETC:
        if os.path.exists(path):
            words += ["--ro-bind", path, path]
    return words + ["--dev", "/dev", "--perms", "1777", "--size", str(SHM_BYTES), "--tmpfs", "/dev/shm",
                    "--proc", "/proc"]


# The header the relay's seccomp filter is built with.
SECCOMP_H = "/usr/include/seccomp.h"


def install():
    """Installs bubblewrap and libseccomp-dev through scripts/deps.sh when
    one is missing; None, or why it could not. An installed kit installs
    nothing (sources.DEPS): available() names what is missing."""
    if sources.DEPS is None:
        return None
    packages = [p for p, path in (("bubblewrap", BWRAP), ("libseccomp-dev", SECCOMP_H))
                if not os.path.exists(path) and not (p == "bubblewrap" and os.path.exists("/usr/bin/bwrap"))]
    if not packages:
        return None
    r = subprocess.run(["bash", str(sources.DEPS), *packages], capture_output=True, text=True,
                       errors="replace")
    return None if r.returncode == 0 else (r.stderr.strip().splitlines() or ["deps.sh failed"])[-1]


def build_relay(folder):
    """sandbox_relay built in folder (once per run): its path."""
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    source = sources.PACKAGE / "sandbox_relay.cpp"
    relay = folder / f"sandbox_relay-{hashlib.sha256(source.read_bytes()).hexdigest()[:12]}"
    if not relay.exists():
        compiler = shutil.which("g++") or shutil.which("c++") or shutil.which("clang++")
        if compiler is None:
            raise NoSandbox("no C++ compiler (g++) to build the sandbox's relay, kit/uchaine_kit/sandbox_relay.cpp")
        temporary = folder / f"sandbox_relay.{os.getpid()}"
        # Two of it start with every run of a console: without libstdc++
        # to load and relocate, each start costs half as much.
        r = subprocess.run([compiler, "-std=c++17", "-O2", "-static-libstdc++", "-static-libgcc", str(source),
                            "-lseccomp", "-o", str(temporary)],
                           capture_output=True, text=True, errors="replace")
        if r.returncode:
            raise NoSandbox(f"the sandbox's relay does not build: {r.stdout + r.stderr}".strip())
        os.chmod(temporary, 0o755)
        os.replace(temporary, relay)
    return str(relay)


def prepare(folder, hidden=()):
    """The sandbox of one run of the kit, working in folder (its relay is
    built there); hidden: folders hidden besides the usual ones (the kit's
    work folder, other submissions). Raises NoSandbox when bwrap cannot run."""
    why = install()
    if why is None:
        why = available()
    if why:
        raise NoSandbox(why)
    return Sandbox(build_relay(folder), hidden)


def _read_small(path):
    """What a file the relay wrote holds (4 KiB at most), or None."""
    try:
        with open(path, "rb") as f:
            return f.read(4096).decode(errors="replace")
    except FileNotFoundError:
        return None


def _inside(path, folders):
    return any(path == d or path.startswith(d.rstrip("/") + "/") for d in folders)


class Sandbox:
    """The sandbox's words, for every program of one submission."""

    def __init__(self, relay, hidden=()):
        self.relay = relay
        # Where the relay tells a run whose sandbox could not be made, after
        # its tries (sandbox_relay.cpp), and, one file per run, what stopped
        # a program: beside it, in the kit's own folder, which no sandbox
        # shows.
        self.log = os.path.join(os.path.dirname(relay), "not-started.log")
        self.stops_folder = os.path.join(os.path.dirname(relay), "stops")
        os.makedirs(self.stops_folder, exist_ok=True)
        self.root = os.geteuid() == 0
        # UCHAINE_SANDBOX_HIDDEN: folders hidden from every program of this
        # run, where a folder shown would show them, as a class hides itself
        # and the other submissions from each. UCHAINE_SANDBOX_SHOWN: folders
        # shown to every program, read-only (the kit's own tests show the
        # model's folder to the console made of it).
        others = [c for c in os.environ.get("UCHAINE_SANDBOX_HIDDEN", "").split(os.pathsep) if c]
        self.hidden = sorted({os.path.realpath(c) for c in ["/tmp", *hidden, *others] if os.path.isdir(c)})
        self.shown = sorted({os.path.realpath(c) for c in os.environ.get("UCHAINE_SANDBOX_SHOWN", "").split(os.pathsep)
                             if c and os.path.exists(c)})

    def words(self, program, written=(), limits=None, folder=None):
        """The words to start program (an argv) with in the sandbox.
        written: folders it may write in (a build's, a fuzzer's); folder,
        where it starts (one of written; /tmp by default); limits, a dict
        overriding PROCESSES, DATA_BYTES, AS_BYTES, FSIZE_BYTES,
        CPU_SECONDS, WALL_SECONDS (0 for none), FILES (open files, 0: as
        they are) and EXEC_ONCE (True: program, an absolute path, may
        start no other program, FILES given below sandbox_relay's START_FD)."""
        l = {"PROCESSES": PROCESSES, "DATA_BYTES": DATA_BYTES, "AS_BYTES": AS_BYTES, "FSIZE_BYTES": FSIZE_BYTES,
             "CPU_SECONDS": CPU_SECONDS, "WALL_SECONDS": WALL_SECONDS, "FILES": 0, "EXEC_ONCE": False}
        l.update(limits or {})
        written = [os.path.realpath(e) for e in written]
        # Its own files: those its words name, with the relay.
        shown = {self.relay, *self.shown}
        for word in program:
            # A path, or a path given to a variable (env LD_PRELOAD=/x.so ...).
            word = word.partition("=")[2] if "=" in word and not word.startswith("/") else word
            if word.startswith("/") and os.path.exists(word) and not _inside(os.path.realpath(word), written):
                # (what it may write in it sees already, writable)
                real = os.path.realpath(word)
                word_folder = os.path.dirname(real)
                # Its folder, for a script's neighbours, where its user may go
                # through it; else the file alone.
                public = not self.root or os.stat(word_folder).st_mode & 0o001
                shown.add(real if os.path.isdir(real) or not public else word_folder)
        # What each path becomes: the machine's (shown by machine()), hidden
        # (a tmpfs), shown read-only, or writable; a path under none of
        # them is not there.
        kind = {c: "machine" for c in MACHINE + ETC if os.path.lexists(c)}
        kind.update({c: "cache" for c in self.hidden})
        kind.update({m: "ro" for m in shown})
        kind.update({e: "rw" for e in written})

        def region(path):
            """The kind of the deepest of those paths that holds path
            (None: not there, but for the folders bwrap makes on the way)."""
            holders = [g for g in kind if _inside(path, [g])]
            g = kind[max(holders, key=len)] if holders else None
            return {"dir": "cache", "machine": "ro"}.get(g, g)

        def ancestors(path):
            parts = path.strip("/").split("/")
            return ["/" + "/".join(parts[:k]) for k in range(1, len(parts))]

        targets = sorted(g for g in kind if kind[g] in ("ro", "rw"))
        if self.root:
            # A folder shown on the way to another, that its user may not go
            # through, is hidden, so that what is shown inside it is reached
            # through folders bwrap makes.
            for path in targets:
                for parent in ancestors(path):
                    if region(parent) in ("ro", "rw") and kind.get(parent) != "machine" \
                            and not os.stat(parent).st_mode & 0o001:
                        kind[parent] = "cache"
            # Its user, one of no account, writes there.
            for e in written:
                for folder_, _, _ in os.walk(e):
                    os.chmod(folder_, 0o777)
        # A hidden folder inside another, or where nothing shows, is hidden
        # already.
        for c in sorted((g for g in kind if kind[g] == "cache"), key=len, reverse=True):
            if c != "/tmp" and region(os.path.dirname(c)) in ("cache", None):
                del kind[c]
        # The folders bwrap makes on the way to what is shown, where nothing
        # is or in a hidden one, open to go through (it would make them for
        # root alone).
        for path in sorted(g for g in kind if kind[g] in ("ro", "rw")):
            for parent in ancestors(path):
                if parent not in kind and region(parent) in ("cache", None):
                    kind[parent] = "dir"
        words = [self.relay, "outer", self.log, self.stops_folder, "--", BWRAP, *base(self.root), *machine(),
                 "--clearenv", "--setenv", "PATH", PATH, "--setenv", "TMPDIR", "/tmp", "--setenv", "HOME", "/tmp",
                 "@KEEP@" + ",".join(KEPT)]
        # Parents before what they hold, so that each mount lands in what is
        # already there.
        for path in sorted(kind, key=lambda c: c.split("/")):
            g = kind[path]
            if g == "cache":
                # Hidden: an empty folder no one may write in; /tmp, a private one.
                words += ["--perms", "1777", "--size", str(TMP_BYTES)] if path == "/tmp" else ["--perms", "0555"]
                words += ["--tmpfs", path]
            elif g == "dir":
                words += ["--perms", "0755", "--dir", path]
            elif g == "ro":
                if region(os.path.dirname(path)) == "ro":
                    continue  # where the machine's own or a folder shown shows it already
                words += ["--ro-bind", path, path]
            elif g == "rw":
                words += ["--bind", path, path]
        words += ["--chdir", os.path.realpath(folder) if folder else "/tmp",
                  "--", self.relay, "inner", "@STATUS@", "@UID@" if self.root else "-",
                  str(l["PROCESSES"]), str(l["DATA_BYTES"]), str(l["AS_BYTES"]), str(l["FSIZE_BYTES"]),
                  str(l["CPU_SECONDS"]), str(l["WALL_SECONDS"]), str(l["FILES"]), "once" if l["EXEC_ONCE"] else "any",
                  "--"]
        return launch.Command(program, words)

    def stop_of(self, pid):
        """What the sandbox stopped the run whose outer relay had process id
        pid for ("ran for 15 s, its limit"...), as the relay wrote it in the
        kit's own folder; None when no limit of the sandbox stopped it. The
        file goes once read, for a later run that gets the same id."""
        path = os.path.join(self.stops_folder, str(pid))
        text = _read_small(path)
        if text is None:
            return None
        os.unlink(path)
        return text.splitlines()[-1] if text.strip() else None

    def stops(self):
        """What the sandbox stopped this kit's runs for, each reason once:
        [] when none was stopped."""
        seen = set()
        for name in os.listdir(self.stops_folder):
            seen.update(line.strip() for line in (_read_small(os.path.join(self.stops_folder, name)) or "").splitlines())
        return sorted(s for s in seen if s)

    def not_started(self):
        """The relay's lines for the runs whose sandbox could not be made
        (bwrap's own failure, after its tries): the kit's failure, not the
        submission's; [] when every sandbox was made."""
        try:
            with open(self.log, errors="replace") as f:
                return [l.strip() for l in f if l.strip()]
        except FileNotFoundError:
            return []


NOT_STARTED = "uchaine sandbox: not started:"

