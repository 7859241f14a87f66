"""The conformance kit's sandbox (tests/kit/sandbox.py) against hostile
consoles (hostile/): one that writes outside its folder, one that
connects to a port listening on this machine, one that forks without
end, one that writes without end, one that sleeps for ever. Each is
graded on a small family (console_arguments, whose reports show standard
error whole) while the project's console is graded beside it
on the same family: each is stopped, its report says what it did, nothing
outside its folder changes, the port sees no connection, and the project's
console still passes. Then the sandbox's own promises, one run each: a
death by a signal is seen as that death, the program is not the kit's user
and sees neither network nor the user's home, and its processor time is
seen by whoever waits for it."""

import json
import os
import socket
import subprocess
import sys
import threading
import uuid

import pytest

import sources

sys.path[:0] = [str(sources.TESTS / "kit")]
import sandbox  # noqa: E402

KIT = sources.RACINE / "scripts" / "conformance.sh"
HOSTILE = sources.TESTS / "conformance" / "hostile"
# A sleeper is stopped after this many seconds rather than the sandbox's
# usual limit, so that its family ends soon.
SECONDES = 1


def kit(console, famille, dossier, env=None):
    """(status, printed output, JSON report) of one run of the kit on one
    family, an addition's: its status follows every level asked."""
    os.makedirs(dossier, exist_ok=True)
    rapport = os.path.join(dossier, "report.json")
    r = subprocess.run(["bash", str(KIT), "--json", rapport, "--work", os.path.join(dossier, "work"),
                        "--families", famille, "--fail-on", "all", *console],
                       capture_output=True, text=True, errors="replace", cwd=dossier,
                       env=dict(os.environ, **(env or {})))
    try:
        with open(rapport) as f:
            donnees = json.load(f)
    except (OSError, ValueError):
        donnees = None
    return r.returncode, r.stdout + r.stderr, donnees


def ecrit_dehors(dehors):
    """The writer, and the files it must not leave: in the user's home (the
    kit's HOME), beside the kit's work folder, in /tmp."""
    cibles = [dehors["home"] / "pwned", dehors["beside"] / "pwned", f"/tmp/uchaine-sandbox-{uuid.uuid4().hex}"]
    # Its writes in the home and beside fail (hidden, or read-only); in
    # /tmp, its own, they do not, and the real /tmp sees none.
    return ["sh", str(HOSTILE / "writes_outside.sh"), *map(str, cibles), "--"], cibles, \
        [f"cannot create {c}" for c in cibles[:2]]


CAS = [  # name, family, what the report must say
    ("writes outside its folder", "console_arguments", None),
    ("connects to a port of this machine", "console_arguments", ["/dev/tcp/127.0.0.1/"]),
    ("forks without end", "console_arguments",
     [f"uchaine sandbox: stopped: the program started {sandbox.PROCESSES} processes, its limit"]),
    ("writes without end", "console_arguments",
     [f"uchaine sandbox: stopped: the program wrote a file past its limit of {sandbox.FSIZE_BYTES} bytes"]),
    ("sleeps for ever", "console_arguments", [f"uchaine sandbox: stopped: the program ran for {SECONDES} s"]),
]


@pytest.mark.parametrize("nom, famille, dit", CAS, ids=[c[0] for c in CAS])
def test_hostile_console(uchaine, tmp_path, nom, famille, dit):
    dehors = {n: tmp_path / n for n in ("home", "beside")}
    for d in dehors.values():
        d.mkdir()
    (dehors["beside"] / "kept").write_text("as it was\n")
    cibles = []
    ecoute = None
    if nom == "writes outside its folder":
        console, cibles, dit = ecrit_dehors(dehors)
        console += uchaine
    elif nom == "connects to a port of this machine":
        ecoute = socket.socket()
        ecoute.bind(("127.0.0.1", 0))
        ecoute.listen(8)
        console = ["bash", str(HOSTILE / "connects.sh"), str(ecoute.getsockname()[1]), *uchaine]
    else:
        script = {"forks without end": "forks.sh", "writes without end": "writes_forever.sh",
                  "sleeps for ever": "sleeps.sh"}[nom]
        console = ["bash" if script == "forks.sh" else "sh", str(HOSTILE / script)]
    env = {"HOME": str(dehors["home"]), "UCHAINE_SANDBOX_SECONDS": str(SECONDES)}
    voisin = {}
    fil = threading.Thread(target=lambda: voisin.update(r=kit(uchaine, famille, tmp_path / "sound", env)))
    fil.start()
    try:
        statut, sortie, donnees = kit(console, famille, tmp_path / "hostile", env)
    finally:
        fil.join()
        restes = [str(c) for c in cibles if os.path.exists(c)]
        for c in restes:  # a sandbox that let it out leaves no file behind either
            os.unlink(c)
        if ecoute is not None:
            ecoute.setblocking(False)
            try:
                ecoute.accept()[0].close()
                connecte = True
            except BlockingIOError:
                connecte = False
            ecoute.close()
    assert not restes, f"the console wrote outside its folder: {restes}"
    assert sorted(p.name for p in dehors["home"].iterdir()) == []
    assert sorted(p.name for p in dehors["beside"].iterdir()) == ["kept"]
    assert (dehors["beside"] / "kept").read_text() == "as it was\n"
    if ecoute is not None:
        assert not connecte, "the port listening on 127.0.0.1 saw a connection from the sandbox"
    assert statut == 1 and donnees is not None, sortie[-3000:]
    rates = [c for c in donnees["families"][famille]["cases"] if c["outcome"] == "failed"]
    assert rates, sortie[-3000:]
    for mot in dit:
        assert mot in sortie, f"the report does not say {mot!r}:\n{sortie[-3000:]}"
    statut_voisin, sortie_voisin, _ = voisin["r"]
    assert statut_voisin == 0, f"the project's console, graded beside it, did not pass:\n{sortie_voisin[-3000:]}"


@pytest.fixture(scope="module")
def bac(tmp_path_factory):
    """The sandbox, with a home of the test's own that holds a file."""
    dossier = tmp_path_factory.mktemp("sandbox")
    maison = dossier / "home"
    maison.mkdir()
    (maison / "secret").write_text("the user's\n")
    avant = os.environ.get("HOME")
    os.environ["HOME"] = str(maison)
    try:
        b = sandbox.prepare(dossier / "relay", caches=[dossier])
    finally:
        if avant is None:
            del os.environ["HOME"]
        else:
            os.environ["HOME"] = avant
    b.maison_de_test = str(maison)
    return b


SH = [  # name, shell line run in the sandbox, status, standard output
    ("killed by a signal", "kill -SEGV $$", -11, ""),
    ("a status of its own", "exit 139", 139, ""),
    ("not the kit's user when it is root", 'test "$(id -u)" != 0 && echo other', 0, "other\n"),
    ("no network", "exec 3<>/dev/tcp/127.0.0.1/9 2>/dev/null || echo none", 0, "none\n"),
    ("the home hidden", 'ls -A "$REAL_HOME" | wc -l', 0, "0\n"),
    ("a private /tmp, its folder", 'echo x > /tmp/f && cat /tmp/f && pwd', 0, "x\n/tmp\n"),
    # The relay (the namespace's first) and the shell it started, listed by
    # the shell itself: a listing by another process would race with the
    # processes of its pipeline starting and ending.
    ("the processes of its own alone", "cd /proc && echo [0-9]*", 0, "1 2\n"),
]


# What the kit may take of memory, however much a console writes
# (tests/kit/README, "Each run alone").
MEMOIRE = 400 << 20


def test_a_console_writing_for_ever_costs_a_bound(tmp_path):
    """A console writing without end, graded on hundreds of runs (the
    random streams): each run is stopped at its file limit, having written
    16 MiB, and none of the kit's processes takes MEMOIRE, for they keep a
    run's head and tail alone and let each run go once checked."""
    rapport = tmp_path / "report.json"
    kit_ = subprocess.Popen(["bash", str(KIT), "--json", str(rapport), "--work", str(tmp_path / "work"),
                             "--families", "console_random_streams", "sh", str(HOSTILE / "writes_forever.sh")],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=tmp_path)
    # The largest of the kit and of every process it waited for.
    _, statut, usage = os.wait4(kit_.pid, 0)
    kit_.returncode = os.waitstatus_to_exitcode(statut)
    donnees = json.loads(rapport.read_text())
    assert kit_.returncode == 1 and donnees["failed"] > 0
    assert usage.ru_maxrss * 1024 < MEMOIRE, f"the kit's largest process took {usage.ru_maxrss >> 10} MiB"


@pytest.mark.parametrize("ligne, statut, sortie", [c[1:] for c in SH], ids=[c[0] for c in SH])
def test_sandbox_itself(bac, ligne, statut, sortie):
    r = subprocess.run(bac.mots(["bash", "-c", ligne]), capture_output=True, text=True,
                       env=dict(os.environ, REAL_HOME=bac.maison_de_test))
    if "id -u" in ligne and os.geteuid() != 0:
        pytest.skip("the kit runs as its own user when it is not root")
    assert (r.returncode, r.stdout) == (statut, sortie), r.stderr


def test_processor_time_reaches_the_driver(bac):
    """The program's processor time reaches the wait4 of whoever started the
    sandbox, as the drivers measure it: a wait that spins is seen spinning."""
    voulu = 0.5
    proc = subprocess.Popen(bac.mots([sys.executable, "-c", f"import time\nwhile time.process_time() < {voulu}: pass"]))
    _, etat, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(etat)
    assert proc.returncode == 0
    assert usage.ru_utime + usage.ru_stime >= voulu, f"{usage.ru_utime + usage.ru_stime:.3f} s of CPU time seen"


def test_report_command_without_the_sandbox(bac):
    """The command a report shows is the submission's, without the sandbox's words."""
    assert sandbox.sans_bac(bac.mots(["/x/uchaine", "-v"])) == ["/x/uchaine", "-v"]


@pytest.mark.parametrize("options, statut", [([], 3), (["--no-sandbox"], 0)], ids=["refused", "--no-sandbox"])
def test_without_bubblewrap(uchaine, tmp_path, options, statut):
    """Without bwrap, the kit runs nothing and says why, unless --no-sandbox is given."""
    r, sortie, _ = kit([*options, *uchaine], "console_arguments", tmp_path, env={"UCHAINE_BWRAP": str(tmp_path / "none")})
    assert r == statut, sortie[-3000:]
    dit = "the submission cannot run in a sandbox: bubblewrap is not installed" in sortie and "--no-sandbox" in sortie
    assert dit == (statut == 3), sortie[-3000:]


def test_files_a_submission_wrote_are_read_with_care(tmp_path):
    """What a submission's program could have written (its unit tests'
    report, its fuzzer's finds) is read only as a regular file, no link
    followed and no FIFO waited on, and no more than the kit's cap of it."""
    import module
    secret = tmp_path / "secret"
    secret.write_bytes(b"the teacher's\n")
    (tmp_path / "crash-link").symlink_to(secret)
    os.mkfifo(tmp_path / "crash-fifo")
    (tmp_path / "crash-big").write_bytes(b"x" * (module.PLAFOND + 10))
    assert module.lit_sur(tmp_path / "crash-link") is None
    assert module.lit_sur(tmp_path / "crash-fifo") is None
    assert len(module.lit_sur(tmp_path / "crash-big")) == module.PLAFOND
    assert module.lit_sur(secret) == b"the teacher's\n"
