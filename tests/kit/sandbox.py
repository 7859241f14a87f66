"""What a submission runs, the kit runs inside bubblewrap (bwrap, Debian's
package bubblewrap): a console, the module's build, the module's programs.
Each program gets:
- no network (a network namespace of its own, loopback alone);
- the file system read-only, the user's home, /root, /home, /var/tmp and
  the kit's work folder hidden (empty, and no one may write in them), its own files shown
  again read-only; a private /tmp (a tmpfs of TMP_BYTES), which is its
  folder, TMPDIR and HOME; the folders a build or a fuzzer writes in,
  writable (Bac.ecrits);
- its own processes only (a process namespace), no terminal of the kit's
  (a session of its own);
- when the kit runs as root, a user of its own, unprivileged: a user id of
  no account, one per run (RUNS_AS_UID + the outer relay's process id), so
  that no run reaches another's processes or shares its process count;
  otherwise the kit's user, in a user namespace;
- limits (sandbox_relay.cpp applies them inside, lowering, never raising,
  what the driver set): PROCESSES processes (and stopped as soon as it has
  filled them), DATA_BYTES of data, FSIZE_BYTES a file, CPU_SECONDS of
  processor time, WALL_SECONDS of running, no core file; each limit that
  stops it is told on its standard error, on a line of its own that starts
  "uchaine sandbox: stopped:".
bwrap passes a death by a signal on as a status 128 + N: sandbox_relay is
the program's parent inside (the first process of its process
namespace), and the driver's child outside, and tells the one what the
other saw, so that a console killed by SIGSEGV is seen killed by SIGSEGV,
and its processor time reaches the driver's wait4.

The words of Bac.mots(program) go before a program's command, as an
emulator's do: launch.lance starts them as it starts any console. The
command it gives (a launch.Commande) keeps the program's own words apart
(sans_bac), so that what a report shows is the submission's command,
never cut out of the sandbox's.
"""

import hashlib
import os
import pathlib
import shutil
import subprocess
import sys

KIT = pathlib.Path(__file__).resolve().parent
RACINE = KIT.parent.parent
sys.path.insert(0, str(KIT.parent / "harness"))

import launch  # noqa: E402

PROCESSES = 64
DATA_BYTES = 1 << 30
FSIZE_BYTES = 16 << 20
CPU_SECONDS = 20
# Seconds a program may run, sleeping or not, before the sandbox stops it:
# less than a driver waits (launch.ATTENTE), so that the sandbox's word on
# it comes first. UCHAINE_SANDBOX_SECONDS sets another (the kit's own tests
# give a sleeper a few).
WALL_SECONDS = int(os.environ.get("UCHAINE_SANDBOX_SECONDS", "15"))
TMP_BYTES = 64 << 20
# A user id of no account, far from those of people and of the system:
# the outer relay adds its process id, unique while it runs.
RUNS_AS_UID = 1 << 30

# Debian's bwrap; UCHAINE_BWRAP names another (the kit's tests name none, to
# see the kit refuse).
BWRAP = os.environ.get("UCHAINE_BWRAP", "/usr/bin/bwrap")


class SansBac(Exception):
    """The sandbox cannot be made here: the message says why."""


def disponible():
    """None when bwrap is there and starts a program here, else why not:
    what is missing, named (manque), and bwrap's own words."""
    if not os.access(BWRAP, os.X_OK):
        return f"bubblewrap is not installed ({BWRAP} not found)"
    root = os.geteuid() == 0
    r = subprocess.run([BWRAP, *base(root), "--", "true"], capture_output=True, text=True, errors="replace")
    if r.returncode:
        dit = (r.stderr.strip().splitlines() or [f"status {r.returncode}"])[-1]
        return f"{manque(dit, root) or 'bwrap cannot start a program here'} (bwrap: {dit.removeprefix('bwrap: ')})"
    return None


def manque(dit, root):
    """What this machine lacks for a sandbox, from bwrap's words dit when it
    could not start one; None when they do not say."""
    if "/ slave" in dit or "/ private" in dit or "pivot_root" in dit:
        return ("/ is not a mount point, as in a plain chroot (bind its root onto "
                "itself before chroot, as scripts/debian.sh does)")
    refus = ("new namespace", "user namespace", "uid map", "gid map", "setgroups", "max_user_namespaces",
             "max_*_namespaces")
    if any(m in dit for m in refus):
        if root:
            return "this machine refuses to make namespaces, even to root (a container?)"
        return ("the kernel refuses user namespaces to this user "
                "(user.max_user_namespaces, kernel.unprivileged_userns_clone or an AppArmor rule; or run it as root)")
    return None


def base(root):
    """bwrap's words for the namespaces and the file system every program
    shares; as root, bwrap needs no user namespace (none can be made inside
    a chroot), and the relay inside takes a user of its own."""
    # --as-pid-1: the relay inside is the process namespace's first
    # process, without bwrap's own reaper before it. That reaper's end is
    # never waited for (bwrap outside takes the status it passes and
    # exits), so the program's processor time would stop there, and a wait
    # that spins would pass the drivers' processor-time checks.
    mots = ["--die-with-parent", "--new-session", "--unshare-pid", "--as-pid-1", "--unshare-net", "--unshare-ipc",
            "--unshare-uts", "--unshare-cgroup-try"]
    if not root:
        mots.append("--unshare-user")
    return mots + ["--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc"]


def installe():
    """Installs bubblewrap through scripts/deps.sh when it is missing;
    None, or why it could not."""
    if os.path.exists(BWRAP) or os.path.exists("/usr/bin/bwrap"):
        return None
    r = subprocess.run(["bash", str(RACINE / "scripts" / "deps.sh"), "bubblewrap"], capture_output=True, text=True,
                       errors="replace")
    return None if r.returncode == 0 else (r.stderr.strip().splitlines() or ["deps.sh failed"])[-1]


def construit_relais(dossier):
    """sandbox_relay built in dossier (once per run): its path."""
    dossier = pathlib.Path(dossier)
    dossier.mkdir(parents=True, exist_ok=True)
    source = KIT / "sandbox_relay.cpp"
    relais = dossier / f"sandbox_relay-{hashlib.sha256(source.read_bytes()).hexdigest()[:12]}"
    if not relais.exists():
        compilateur = shutil.which("g++") or shutil.which("c++") or shutil.which("clang++")
        if compilateur is None:
            raise SansBac("no C++ compiler (g++) to build the sandbox's relay, tests/kit/sandbox_relay.cpp")
        provisoire = dossier / f"sandbox_relay.{os.getpid()}"
        # Two of it start with every run of a console: without libstdc++
        # to load and relocate, each start costs half as much.
        r = subprocess.run([compilateur, "-std=c++17", "-O2", "-static-libstdc++", "-static-libgcc", str(source),
                            "-o", str(provisoire)],
                           capture_output=True, text=True, errors="replace")
        if r.returncode:
            raise SansBac(f"the sandbox's relay does not build: {r.stdout + r.stderr}".strip())
        os.chmod(provisoire, 0o755)
        os.replace(provisoire, relais)
    return str(relais)


def prepare(dossier, caches=()):
    """The sandbox of one run of the kit, working in dossier (its relay is
    built there); caches: folders hidden besides the usual ones (the kit's
    work folder, other submissions). Raises SansBac when bwrap cannot run."""
    pourquoi = installe()
    if pourquoi is None:
        pourquoi = disponible()
    if pourquoi:
        raise SansBac(pourquoi)
    return Bac(construit_relais(dossier), caches)


def _dedans(chemin, dossiers):
    return any(chemin == d or chemin.startswith(d.rstrip("/") + "/") for d in dossiers)


class Bac:
    """The sandbox's words, for every program of one submission."""

    def __init__(self, relais, caches=()):
        self.relais = relais
        # Where the relay tells a run whose sandbox could not be made, after
        # its tries (sandbox_relay.cpp): beside it, in the kit's own folder.
        self.journal = os.path.join(os.path.dirname(relais), "not-started.log")
        self.root = os.geteuid() == 0
        maison = os.path.expanduser("~")
        # UCHAINE_SANDBOX_HIDDEN: folders hidden from every program of this
        # run, as a class hides itself and the other submissions from each.
        autres = [c for c in os.environ.get("UCHAINE_SANDBOX_HIDDEN", "").split(os.pathsep) if c]
        self.caches = sorted({os.path.realpath(c) for c in ["/tmp", "/root", "/home", "/var/tmp", "/run/user", maison,
                                                             str(RACINE / "build"), *caches, *autres]
                              if os.path.isdir(c)})

    def mots(self, programme, ecrits=(), limites=None, dossier=None):
        """The words to start programme (an argv) with in the sandbox.
        ecrits: folders it may write in (a build's, a fuzzer's); dossier,
        where it starts (one of ecrits; /tmp by default); limites, a dict
        overriding PROCESSES, DATA_BYTES, FSIZE_BYTES, CPU_SECONDS,
        WALL_SECONDS (0 for none)."""
        l = {"PROCESSES": PROCESSES, "DATA_BYTES": DATA_BYTES, "FSIZE_BYTES": FSIZE_BYTES, "CPU_SECONDS": CPU_SECONDS,
             "WALL_SECONDS": WALL_SECONDS}
        l.update(limites or {})
        ecrits = [os.path.realpath(e) for e in ecrits]
        # Its own files: those its words name, seen again where they are
        # hidden, with the relay.
        # The kit's own checkout, but what it builds and runs (build/): the
        # project's sources are no secret, and a console of the project's
        # tests (model_console.sh) imports from beside its folder.
        montres = {self.relais, str(RACINE)}
        for mot in programme:
            # A path, or a path given to a variable (env LD_PRELOAD=/x.so ...).
            mot = mot.partition("=")[2] if "=" in mot and not mot.startswith("/") else mot
            if mot.startswith("/") and os.path.exists(mot) and not _dedans(os.path.realpath(mot), ecrits):
                # (what it may write in it sees already, writable)
                vrai = os.path.realpath(mot)
                dossier_du_mot = os.path.dirname(vrai)
                # Its folder, for a script's neighbours, where its user may go
                # through it; else the file alone.
                ouvert = not self.root or os.stat(dossier_du_mot).st_mode & 0o001
                montres.add(vrai if os.path.isdir(vrai) or not ouvert else dossier_du_mot)
        # What each path becomes: hidden (a tmpfs), shown read-only, or
        # writable; a path under none of them is the machine's, read-only.
        genre = {c: "cache" for c in self.caches}
        genre.update({m: "ro" for m in montres})
        genre.update({e: "rw" for e in ecrits})

        def region(chemin):
            """The genre of the deepest of those paths that holds chemin
            (None: the machine's own)."""
            tenants = [g for g in genre if _dedans(chemin, [g])]
            g = genre[max(tenants, key=len)] if tenants else None
            return "cache" if g == "dir" else g

        def ancetres(chemin):
            parties = chemin.strip("/").split("/")
            return ["/" + "/".join(parties[:k]) for k in range(1, len(parties))]

        cibles = sorted(g for g in genre if genre[g] != "cache")
        if self.root:
            # A folder on the way that its user may not go through, where the
            # machine's own folders show, is hidden too, so that its own files
            # are reached through folders bwrap makes.
            for chemin in cibles:
                for parent in ancetres(chemin):
                    if region(parent) in (None, "ro", "rw") and parent not in genre \
                            and not os.stat(parent).st_mode & 0o001:
                        genre[parent] = "cache"
            # Its user, one of no account, writes there.
            for e in ecrits:
                for dossier_, _, _ in os.walk(e):
                    os.chmod(dossier_, 0o777)
        # A hidden folder inside another is hidden already.
        for c in sorted((g for g in genre if genre[g] == "cache"), key=len, reverse=True):
            if region(os.path.dirname(c)) == "cache":
                del genre[c]
        # The folders bwrap makes in a hidden one on the way to what is shown
        # again, open to go through (it would make them for root alone).
        for chemin in sorted(g for g in genre if genre[g] != "cache"):
            for parent in ancetres(chemin):
                if parent not in genre and region(parent) == "cache":
                    genre[parent] = "dir"
        mots = [self.relais, "outer", self.journal, "--", BWRAP, *base(self.root)]
        # Parents before what they hold, so that each mount lands in what is
        # already there.
        for chemin in sorted(genre, key=lambda c: c.split("/")):
            g = genre[chemin]
            if g == "cache":
                # Hidden: an empty folder no one may write in; /tmp, a private one.
                mots += ["--perms", "1777", "--size", str(TMP_BYTES)] if chemin == "/tmp" else ["--perms", "0555"]
                mots += ["--tmpfs", chemin]
            elif g == "dir":
                mots += ["--perms", "0755", "--dir", chemin]
            elif g == "ro":
                if region(os.path.dirname(chemin)) in (None, "ro"):
                    continue  # where the machine's own or a folder shown shows it already
                mots += ["--ro-bind", chemin, chemin]
            else:
                mots += ["--bind", chemin, chemin]
        mots += ["--setenv", "TMPDIR", "/tmp", "--setenv", "HOME", "/tmp",
                 "--chdir", os.path.realpath(dossier) if dossier else "/tmp",
                 "--", self.relais, "inner", "@STATUS@", "@UID@" if self.root else "-",
                 str(l["PROCESSES"]), str(l["DATA_BYTES"]), str(l["FSIZE_BYTES"]), str(l["CPU_SECONDS"]),
                 str(l["WALL_SECONDS"]), "--"]
        return launch.Commande(mots + list(programme), programme)


    def non_demarres(self):
        """The relay's lines for the runs whose sandbox could not be made
        (bwrap's own failure, after its tries): the kit's failure, not the
        submission's; [] when every sandbox was made."""
        try:
            with open(self.journal, errors="replace") as f:
                return [l.strip() for l in f if l.strip()]
        except FileNotFoundError:
            return []


NON_DEMARRE = "uchaine sandbox: not started:"


def sans_bac(mots):
    """A command as the submission gave it, without the sandbox's words
    before it: its program's own, kept apart by Bac.mots."""
    return list(getattr(mots, "programme", mots))
