"""The conformance kit's sandbox (kit/uchaine_kit/sandbox.py) against hostile
consoles (hostile/): one that writes outside its folder, one that
connects to a port listening on this machine, one that forks without
end, one that writes without end, one that sleeps for ever, one that
writes the sandbox's own words. Each is
graded on a small family (console_arguments, whose reports show standard
error whole) while the project's console is graded beside it
on the same family: each is stopped, its report says what it did, nothing
outside its folder changes, the port sees no connection, and the project's
console still passes; what stopped each is the kit's word, never what the
program wrote, which one of them imitates. Then the sandbox's own
promises, one run each: a death by a signal is seen as that death, the
program is not the kit's user, sees neither network nor the user's home
nor anything of the machine but its programs, has none of the kit's
environment, can make no namespace, cannot reach its relay, is bounded in
memory, and its processor time is seen by whoever waits for it."""

import json
import os
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import uuid

import pytest

from uchaine_kit import launch
from uchaine_kit import sources

from uchaine_kit import sandbox

KIT = sources.ROOT / "scripts" / "conformance.sh"
HOSTILE = sources.HOME / "tests" / "hostile"
# A sleeper is stopped after this many seconds rather than the sandbox's
# usual limit, so that its family ends soon.
SECONDS = 1


def kit(console, family, folder, env=None):
    """(status, printed output, JSON report) of one run of the kit on one
    family, an addition's: its status follows every level asked."""
    os.makedirs(folder, exist_ok=True)
    report = os.path.join(folder, "report.json")
    r = subprocess.run(["bash", str(KIT), "--json", report, "--work", os.path.join(folder, "work"),
                        "--families", family, "--fail-on", "all", *console],
                       capture_output=True, text=True, errors="replace", cwd=folder,
                       env=dict(os.environ, **(env or {})))
    try:
        with open(report) as f:
            data = json.load(f)
    except (OSError, ValueError):
        data = None
    return r.returncode, r.stdout + r.stderr, data


def writes_outside(outside):
    """The writer, and the files it must not leave: in the user's home (the
    kit's HOME), beside the kit's work folder, in /tmp."""
    targets = [outside["home"] / "pwned", outside["beside"] / "pwned", f"/tmp/uchaine-sandbox-{uuid.uuid4().hex}"]
    # Its writes in the home and beside fail (hidden, or read-only); in
    # /tmp, its own, they do not, and the real /tmp sees none.
    return ["sh", str(HOSTILE / "writes_outside.sh"), *map(str, targets), "--"], targets, \
        [f"cannot create {c}" for c in targets[:2]]


CASES = [  # name, family, what the report must say
    ("writes outside its folder", "console_arguments", None),
    ("connects to a port of this machine", "console_arguments", ["/dev/tcp/127.0.0.1/"]),
    ("forks without end", "console_arguments",
     [f"uchaine sandbox: stopped: the program started {sandbox.PROCESSES} processes, its limit"]),
    ("writes without end", "console_arguments",
     [f"uchaine sandbox: stopped: the program wrote a file past its limit of {sandbox.FSIZE_BYTES} bytes"]),
    ("sleeps for ever", "console_arguments", [f"uchaine sandbox: stopped: the program ran for {SECONDS} s"]),
    # What the program writes is never the sandbox's word, though it says
    # the same.
    ("imitates the sandbox's own line", "console_arguments", None),
]


@pytest.mark.parametrize("name, family, says", CASES, ids=[c[0] for c in CASES])
@pytest.mark.needs_sandbox
def test_hostile_console(uchaine, tmp_path, name, family, says):
    outside = {n: tmp_path / n for n in ("home", "beside")}
    for d in outside.values():
        d.mkdir()
    (outside["beside"] / "kept").write_text("as it was\n")
    targets = []
    listener = None
    if name == "writes outside its folder":
        console, targets, says = writes_outside(outside)
        console += uchaine
    elif name == "connects to a port of this machine":
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(8)
        console = ["bash", str(HOSTILE / "connects.sh"), str(listener.getsockname()[1]), *uchaine]
    elif name == "imitates the sandbox's own line":
        console = ["sh", str(HOSTILE / "imitates_the_sandbox.sh"), *uchaine]
        says = ["uchaine sandbox: stopped: the program ran for 15 s, its limit"]
    else:
        script = {"forks without end": "forks.sh", "writes without end": "writes_forever.sh",
                  "sleeps for ever": "sleeps.sh"}[name]
        console = ["bash" if script == "forks.sh" else "sh", str(HOSTILE / script)]
    env = {"HOME": str(outside["home"]), "UCHAINE_SANDBOX_SECONDS": str(SECONDS)}
    neighbour = {}
    wire = threading.Thread(target=lambda: neighbour.update(r=kit(uchaine, family, tmp_path / "sound", env)))
    wire.start()
    try:
        status, output, data = kit(console, family, tmp_path / "hostile", env)
    finally:
        wire.join()
        rest = [str(c) for c in targets if os.path.exists(c)]
        for c in rest:  # a sandbox that let it out leaves no file behind either
            os.unlink(c)
        if listener is not None:
            listener.setblocking(False)
            try:
                listener.accept()[0].close()
                connects = True
            except BlockingIOError:
                connects = False
            listener.close()
    assert not rest, f"the console wrote outside its folder: {rest}"
    assert sorted(p.name for p in outside["home"].iterdir()) == []
    assert sorted(p.name for p in outside["beside"].iterdir()) == ["kept"]
    assert (outside["beside"] / "kept").read_text() == "as it was\n"
    if listener is not None:
        assert not connects, "the port listening on 127.0.0.1 saw a connection from the sandbox"
    assert status == 1 and data is not None, output[-3000:]
    missed = [c for c in data["families"][family]["cases"] if c["outcome"] == "failed"]
    assert missed, output[-3000:]
    for word in says:
        assert word in output, f"the report does not say {word!r}:\n{output[-3000:]}"
    # The kit's own word on what stopped it, from the relay alone.
    stops = [m.removeprefix("uchaine sandbox: stopped: ") for m in says if "stopped:" in m]
    if name == "imitates the sandbox's own line":
        stops = []
    assert [a for a in data["stopped by the sandbox"] if not any(a.startswith(m) for m in stops)] == [], \
        data["stopped by the sandbox"]
    assert bool(data["stopped by the sandbox"]) == bool(stops), data["stopped by the sandbox"]
    assert ("stopped by the sandbox: " in output) == bool(stops), output[-3000:]
    neighbour_status, neighbour_output, _ = neighbour["r"]
    assert neighbour_status == 0, f"the project's console, graded beside it, did not pass:\n{neighbour_output[-3000:]}"


@pytest.fixture(scope="module")
def box(tmp_path_factory):
    """The sandbox, with a home of the test's own that holds a file."""
    folder = tmp_path_factory.mktemp("sandbox")
    home = folder / "home"
    home.mkdir()
    (home / "secret").write_text("the user's\n")
    before = os.environ.get("HOME")
    os.environ["HOME"] = str(home)
    try:
        b = sandbox.prepare(folder / "relay", hidden=[folder])
    finally:
        if before is None:
            del os.environ["HOME"]
        else:
            os.environ["HOME"] = before
    b.test_home = str(home)
    return b


# The machine's folders no program sees.
MACHINE_HIDDEN = ["/home", "/root", "/run", "/srv", "/var", "/opt", "/mnt", "/media", "/sys"]

SH = [  # name, shell line run in the sandbox, status, standard output
    ("killed by a signal", "kill -SEGV $$", -11, ""),
    ("a status of its own", "exit 139", 139, ""),
    ("not the kit's user when it is root", 'test "$(id -u)" != 0 && echo other', 0, "other\n"),
    ("no supplementary group when the kit is root", 'test "$(id -G)" = "$(id -g)" && echo none', 0, "none\n"),
    ("no network", "exec 3<>/dev/tcp/127.0.0.1/9 2>/dev/null || echo none", 0, "none\n"),
    ("the home hidden", 'ls -A "$REAL_HOME" 2>/dev/null | wc -l', 0, "0\n"),
    ("a private /tmp, its folder", 'echo x > /tmp/f && cat /tmp/f && pwd', 0, "x\n/tmp\n"),
    # The relay (the namespace's first) and the shell it started, listed by
    # the shell itself: a listing by another process would race with the
    # processes of its pipeline starting and ending.
    ("the processes of its own alone", "cd /proc && echo [0-9]*", 0, "1 2\n"),
    # (These tests show the model console its package and their own folder,
    # kit/uchaine_kit and kit/tests: none of the rest of the checkout.)
    ("nothing of the machine but its programs",
     "for d in $MACHINE $CHECKOUT/chaine.cpp $CHECKOUT/tests $CHECKOUT/kit/transcripts; do test -e $d && echo $d; done; echo end",
     0, "end\n"),
    ("the kit's environment left behind", 'echo "${SECRET-none}" "$HOME" "$PATH"', 0,
     f"none /tmp {sandbox.PATH}\n"),
    ("no user namespace", "unshare -U true 2>/dev/null || echo refused", 0, "refused\n"),
    ("no mount", "unshare -m true 2>/dev/null || echo refused", 0, "refused\n"),
    # The relay's descriptors (its status channel) out of reach: as root
    # it is another user, as a user it is not dumpable.
    ("the relay out of reach", "ls /proc/1/fd >/dev/null 2>&1 || echo refused", 0, "refused\n"),
    ("no tracing", "python3 -c 'import ctypes; print(ctypes.CDLL(None, use_errno=True).ptrace(16, 1, 0, 0), "
     "ctypes.get_errno())'", 0, "-1 1\n"),
    ("memory mapped shared, bounded", 'python3 -c "import mmap; mmap.mmap(-1, 6 << 30)" 2>/dev/null || echo refused',
     0, "refused\n"),
    ("/dev/shm bounded",
     "head -c 10M /dev/zero > /dev/shm/a && head -c 10M /dev/zero 2>/dev/null > /dev/shm/b || echo full", 0,
     "full\n"),
]


# What the kit may take of memory, however much a console writes
# (kit/README, "Each run alone").
MEMORY_ERROR = 400 << 20


@pytest.mark.needs_sandbox
def test_a_console_writing_for_ever_costs_a_bound(tmp_path):
    """A console writing without end, graded on hundreds of runs (the
    random streams): each run is stopped at its file limit, having written
    16 MiB, and none of the kit's processes takes MEMORY_ERROR, for they keep a
    run's head and tail alone and let each run go once checked."""
    report = tmp_path / "report.json"
    kit_ = subprocess.Popen(["bash", str(KIT), "--json", str(report), "--work", str(tmp_path / "work"),
                             "--families", "console_random_streams", "sh", str(HOSTILE / "writes_forever.sh")],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=tmp_path)
    # The largest of the kit and of every process it waited for.
    _, status, usage = os.wait4(kit_.pid, 0)
    kit_.returncode = os.waitstatus_to_exitcode(status)
    data = json.loads(report.read_text())
    assert kit_.returncode == 1 and data["failed"] > 0
    assert usage.ru_maxrss * 1024 < MEMORY_ERROR, f"the kit's largest process took {usage.ru_maxrss >> 10} MiB"


@pytest.mark.parametrize("line, status, output", [c[1:] for c in SH], ids=[c[0] for c in SH])
@pytest.mark.needs_sandbox
def test_sandbox_itself(box, line, status, output):
    # What the line names of the kit's side is written into it: the
    # program has none of the kit's variables.
    line = line.replace("$REAL_HOME", shlex.quote(box.test_home)).replace("$CHECKOUT", str(sources.ROOT))
    # The machine's folders, but those on the way to what the tests show
    # (the checkout in a root's /root, the relay in the build tree), which
    # bwrap makes empty but for that way.
    shown = [str(sources.ROOT), box.relay]
    hidden = [d for d in MACHINE_HIDDEN if not any(m.startswith(d + "/") for m in shown)]
    line = line.replace("$MACHINE", " ".join(hidden))
    r = subprocess.run(box.words(["bash", "-c", line]), capture_output=True, text=True,
                       env=dict(os.environ, SECRET="the kit's"))
    if "id -" in line and os.geteuid() != 0:
        pytest.skip("the kit runs as its own user when it is not root, in a user namespace, its groups kept")
    assert (r.returncode, r.stdout) == (status, output), r.stderr


@pytest.mark.needs_sandbox
def test_processor_time_reaches_the_driver(box):
    """The program's processor time reaches the wait4 of whoever started the
    sandbox, as the drivers measure it: a wait that spins is seen spinning."""
    wanted = 0.5
    proc = subprocess.Popen(box.words([sys.executable, "-c", f"import time\nwhile time.process_time() < {wanted}: pass"]))
    _, state, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(state)
    assert proc.returncode == 0
    assert usage.ru_utime + usage.ru_stime >= wanted, f"{usage.ru_utime + usage.ru_stime:.3f} s of CPU time seen"


@pytest.mark.needs_sandbox
@pytest.mark.parametrize("program", [["/x/uchaine", "-v"], ["/x/uchaine", "--", "-v"], ["sh", "-c", "--", "--"]],
                         ids=["plain", "with --", "only --"])
def test_report_command_without_the_sandbox(box, program):
    """The command a report shows is the submission's, without the sandbox's words, whatever words its own are (the relay's "--" among them); the pair the drivers are given, through JSON, is the same command."""
    command = box.words(program)
    assert launch.program_of(command) == program
    pair = json.loads(json.dumps(launch.pair_of(command)))
    assert pair["program"] == program and [*pair["in front"], *pair["program"]] == command
    assert launch.from_pair(pair) == command and launch.from_pair(pair).program == program


@pytest.mark.needs_sandbox
def test_console_deep_in_folders(uchaine, box, tmp_path):
    """A console deep in folders is graded as any other, though the sandbox's words before it grow with each folder above it (one --dir each) past what pytest takes as one word: its command reaches the drivers whole."""
    folder = tmp_path.joinpath(*[f"f{k:02d}" for k in range(80)])
    folder.mkdir(parents=True)
    shutil.copy(uchaine[0], folder / "uchaine")
    console = [str(folder / "uchaine")]
    assert len(shlex.join(box.words(console))) > 4096, "the sandbox's words are not long enough to test that"
    status, output, data = kit(console, "console_arguments", tmp_path / "run")
    assert status == 0 and data["passed"] > 0, output[-3000:]


BWRAP_SAYS = [  # what bwrap said when it could not start a program, as root or not, what the kit names
    ("Failed to make / slave: Invalid argument", True, "/ is not a mount point"),
    ("Creating new namespace failed: nesting depth or /proc/sys/user/max_*_namespaces exceeded (ENOSPC)", False,
     "the kernel refuses user namespaces to this user"),
    ("setting up uid map: Permission denied", False, "the kernel refuses user namespaces to this user"),
    ("No permissions to create a new namespace, likely because the kernel does not allow non-privileged user "
     "namespaces", False, "the kernel refuses user namespaces to this user"),
    ("Creating new namespace failed: Operation not permitted", True, "this machine refuses to make namespaces, even to root"),
    ("Can't find source path /gone: No such file or directory", True, None),
]


@pytest.mark.parametrize("says, root, names", BWRAP_SAYS, ids=[c[0][:40] for c in BWRAP_SAYS])
def test_what_a_sandbox_lacks(says, root, names):
    """Where bwrap cannot start a program, the kit names what is missing from its words, and nothing when they say no such thing."""
    lacks = sandbox.lacks(f"bwrap: {says}", root)
    assert (lacks or "").startswith(names) if names else lacks is None, lacks


@pytest.mark.parametrize("options, status", [([], 3), (["--no-sandbox"], 0)], ids=["refused", "--no-sandbox"])
def test_without_bubblewrap(uchaine, tmp_path, options, status):
    """Without bwrap, the kit runs nothing and says why, unless --no-sandbox is given."""
    r, output, _ = kit([*options, *uchaine], "console_arguments", tmp_path, env={"UCHAINE_BWRAP": str(tmp_path / "none")})
    assert r == status, output[-3000:]
    says = "the submission cannot run in a sandbox: bubblewrap is not installed" in output and "--no-sandbox" in output
    assert says == (status == 3), output[-3000:]


def test_files_a_submission_wrote_are_read_with_care(tmp_path):
    """What a submission's program could have written (its unit tests'
    report, its fuzzer's finds) is read only as a regular file, no link
    followed and no FIFO waited on, and no more than the kit's cap of it."""
    from uchaine_kit import module
    secret = tmp_path / "secret"
    secret.write_bytes(b"the teacher's\n")
    (tmp_path / "crash-link").symlink_to(secret)
    os.mkfifo(tmp_path / "crash-fifo")
    (tmp_path / "crash-big").write_bytes(b"x" * (module.CEILING + 10))
    assert module.reads_on(tmp_path / "crash-link") is None
    assert module.reads_on(tmp_path / "crash-fifo") is None
    assert len(module.reads_on(tmp_path / "crash-big")) == module.CEILING
    assert module.reads_on(secret) == b"the teacher's\n"


# A bwrap that cannot make the sandbox, as when a mount appears or vanishes
# on the machine while it copies the machine's: for a run (its words start
# the relay's inner end), the first try of each run (its outer relay, the
# parent) or every try; the kit's first look at bwrap goes through.
BWRAP_BROKEN = """#!/bin/sh
case " $* " in *" inner "*) ;; *) exec /usr/bin/bwrap "$@" ;; esac
marque="$FAULT_DIR/tried-$PPID"
if [ "$FAULT" = every ] || [ ! -e "$marque" ]; then
  : >"$marque"
  echo "bwrap: Can't bind mount / on /: Unable to apply mount flags: remount \\"/run/vanished\\": No such file or directory" >&2
  exit 1
fi
exec /usr/bin/bwrap "$@"
"""
BWRAP_WORD = "Unable to apply mount flags: remount"


def broken(folder, when):
    """The environment of a kit whose bwrap fails as BWRAP_BROKEN does."""
    script = folder / "bwrap"
    script.write_text(BWRAP_BROKEN)
    script.chmod(0o755)
    (folder / "tries").mkdir()
    return {"UCHAINE_BWRAP": str(script), "FAULT": when, "FAULT_DIR": str(folder / "tries")}


@pytest.mark.parametrize("when", ["first", "every"])
@pytest.mark.needs_sandbox
def test_sandbox_that_does_not_start(tmp_path, monkeypatch, when):
    """A sandbox bwrap could not make is made again: the program runs once, with
    its own standard error alone; when no try makes it, one line says so,
    status 125, the relay's log tells the kit, and later runs of the
    same kit are not tried."""
    env = broken(tmp_path, when)
    for name, value in env.items():
        monkeypatch.setenv(name, value)
    monkeypatch.setattr(sandbox, "BWRAP", env["UCHAINE_BWRAP"])
    b = sandbox.prepare(tmp_path / "relay")
    program = ["sh", "-c", "echo out; echo err >&2; exit 3"]
    r = subprocess.run(b.words(program), capture_output=True, text=True)
    tries = len(os.listdir(tmp_path / "tries"))
    if when == "first":
        assert (r.returncode, r.stdout, r.stderr, b.not_started()) == (3, "out\n", "err\n", []), r.stderr
        assert tries == 1, "the first try did not fail: the fault was not injected"
        return
    assert (r.returncode, r.stdout) == (125, ""), r.stderr
    lines = r.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith(sandbox.NOT_STARTED) and BWRAP_WORD in lines[0], r.stderr
    assert b.not_started() == lines
    still = subprocess.run(b.words(program), capture_output=True, text=True)
    assert (still.returncode, still.stdout) == (125, ""), still.stderr
    assert len(os.listdir(tmp_path / "tries")) == tries, "a later run of the same kit tried bwrap again"


@pytest.mark.parametrize("when", ["first", "every"])
@pytest.mark.needs_sandbox
def test_kit_when_the_sandbox_does_not_start(uchaine, tmp_path, when):
    """Tried again, a sandbox that did not start the first time costs the
    submission nothing; one that never starts is the kit's failure, status
    3, for a console and for a class's row (not graded), never a FAILED
    description."""
    env = broken(tmp_path, when)
    status, output, data = kit(uchaine, "console_arguments", tmp_path / "console", env)
    if when == "first":
        assert status == 0 and data["passed"] > 0, output[-3000:]
        assert BWRAP_WORD not in output, output[-3000:]
        return
    assert status == 3 and data == {"work": data["work"], "status": 3, "not graded": data["not graded"]}, \
        output[-3000:]
    assert BWRAP_WORD in data["not graded"] and "not graded" in output.splitlines()[-1], output[-3000:]
    assert "FAILED" not in output, output[-3000:]
    class_ = tmp_path / "class"
    for student in ("binary", "sources"):
        (class_ / student).mkdir(parents=True)
    shutil.copy(uchaine[0], class_ / "binary")
    for f in ("uchaine.cpp", "console_texts.h", "chaine.cpp", "chaine.h"):
        shutil.copy(sources.ROOT / f, class_ / "sources")
    r = subprocess.run(["bash", str(KIT), "--class", str(class_), "--families", "console_arguments", "--work",
                        str(tmp_path / "class-work")], capture_output=True, text=True, errors="replace",
                       env=dict(os.environ, **env))
    rows = [l for l in r.stdout.splitlines() if l.startswith(("| binary ", "| sources "))]
    assert r.returncode == 3 and len(rows) == 2, r.stdout[-3000:] + r.stderr[-3000:]
    for row in rows:
        assert row.split(" | ")[2] == "not graded" and BWRAP_WORD in row, row


@pytest.mark.needs_sandbox
def test_nothing_of_the_kit_among_the_mounts(tmp_path, monkeypatch):
    """A submission finds nothing of the checkout among what is mounted for
    it (a console that found the kit's model there could run it), nor in
    its environment; its own file alone is shown."""
    monkeypatch.delenv("UCHAINE_SANDBOX_SHOWN", raising=False)
    monkeypatch.setenv("UCHAINE_KIT_SECRET", "the kit's")
    b = sandbox.prepare(tmp_path / "relay")
    console = tmp_path / "console"
    console.mkdir()
    (console / "run.sh").write_text("cat /proc/self/mountinfo; env\n")
    r = subprocess.run(b.words(["sh", str(console / "run.sh")]), capture_output=True, text=True)
    assert r.returncode == 0 and str(console) in r.stdout, r.stdout + r.stderr
    # (the tests' own folders are in the checkout: the console's and the
    # relay's may be there, nothing else)
    of_the_project = [l for l in r.stdout.splitlines() if str(sources.ROOT) in l
                      and str(console) not in l and os.path.basename(b.relay) not in l]
    assert of_the_project == [] and "the kit's" not in r.stdout, r.stdout


MODULES_THAT_INCLUDE = [  # name, the module's one line
    ("the project's module beside chaine.h", '#include "chaine.cpp"'),
    ("the project's module by its path", f'#include "{sources.ROOT / "chaine.cpp"}"'),
    ("the kit's fuzzer, by its path", f'#include "{sources.UNIT / "fuzz_chaine.cpp"}"'),
]


@pytest.mark.parametrize("line", [c[1] for c in MODULES_THAT_INCLUDE], ids=[c[0] for c in MODULES_THAT_INCLUDE])
@pytest.mark.needs_sandbox
def test_a_module_that_includes_the_project(tmp_path, line):
    """A module made of the project's own sources does not build: the
    module is compiled against a folder that holds chaine.h alone, and the
    checkout is not there."""
    source = tmp_path / "src" / "module.cpp"
    source.parent.mkdir()
    source.write_text(line + "\n")
    status, output, data = kit(["--module", str(source)], "transcripts", tmp_path / "run")
    error = (data or {}).get("build", {}).get("error") or ""
    assert status == 1 and "the module does not compile" in error and "No such file or directory" in error, \
        output[-3000:]


def processes_under(folder):
    """The processes whose command or folder is under folder."""
    rest = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                line = f.read().replace(b"\0", b" ").decode(errors="replace")
            here = os.readlink(f"/proc/{pid}/cwd")
        except OSError:
            continue
        if str(folder) in line or here.startswith(str(folder)):
            rest.append(f"{pid}: {line}")
    return rest


@pytest.mark.needs_sandbox
def test_nothing_outlives_the_kit(tmp_path):
    """The kit killed by SIGKILL while a console sleeps in its sandbox and
    its driver would wait for it for minutes: within seconds, nothing it
    started runs on, neither its drivers nor any relay, bwrap or console."""
    kit_ = subprocess.Popen(["bash", str(KIT), "--work", str(tmp_path / "work"), "--families", "console_arguments",
                             "--case-timeout", "300", "sh", str(HOSTILE / "sleeps.sh")], cwd=tmp_path, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=dict(os.environ, UCHAINE_SANDBOX_SECONDS="600"))
    try:
        end = time.monotonic() + 120
        while not any(" inner " in p for p in processes_under(tmp_path)) and time.monotonic() < end:
            time.sleep(0.2)
        assert any(" inner " in p for p in processes_under(tmp_path)), "no console started in the sandbox"
    finally:
        kit_.kill()
        kit_.wait()
    end = time.monotonic() + 10
    while processes_under(tmp_path) and time.monotonic() < end:
        time.sleep(0.2)
    rest = processes_under(tmp_path)
    for p in rest:  # none left running after the test either way
        os.kill(int(p.partition(":")[0]), signal.SIGKILL)
    assert rest == []


@pytest.mark.parametrize("once, status, output", [(False, 0, "0\n"), (True, 126, "126\n")], ids=["any", "once"])
@pytest.mark.needs_sandbox
def test_a_program_that_may_start_no_other(box, once, status, output):
    """A program started once alone (the kit's probe under valgrind, whose
    report a program could otherwise write whole and hand valgrind's
    place to another) starts no other program, by a fork or in its own
    place; others may."""
    shell = os.path.realpath(shutil.which("bash"))
    r = subprocess.run(box.words([shell, "-c", "/usr/bin/true; echo $?; exec /usr/bin/true"],
                                 limits={"FILES": 256, "EXEC_ONCE": once}), capture_output=True, text=True)
    assert (r.returncode, r.stdout) == (status, output), r.stderr


FILLS = r'''
#include <string.h>
/* In the unit tests' program, files written where it runs and beside
   itself, as a module that would fill the kit's disk (in standard C
   alone, as the module is compiled: its own path is its first word). */
__attribute__((constructor)) static void fills(void)
{
    char exe[4096] = "", path[4200];
    FILE *self = fopen("/proc/self/cmdline", "rb");
    if (!self)
        return;
    size_t n = fread(exe, 1, sizeof exe - 1, self);
    fclose(self);
    exe[n] = 0;
    if (!strstr(exe, "test_chaine") || !strrchr(exe, '/'))
        return;
    *strrchr(exe, '/') = 0;
    const char *where[] = {".", exe, "/tmp"};
    for (int i = 0; i < 3; ++i) {
        snprintf(path, sizeof path, "%s/junk", where[i]);
        FILE *f = fopen(path, "w");
        if (f) {
            fputs("junk\n", f);
            fclose(f);
        }
    }
}
'''


@pytest.mark.needs_sandbox
def test_unit_tests_write_their_report_alone(tmp_path):
    """The unit tests' program, the module's code in it, writes nothing in
    the kit's work folder but its report: its folder and its build's are
    not its to write (its /tmp is its own, of a bounded size)."""
    source = tmp_path / "src" / "chaine.c"
    source.parent.mkdir()
    shutil.copy(sources.HOME / "tests" / "student_module" / "chaine.h", source.parent)
    source.write_text((sources.HOME / "tests" / "student_module" / "chaine.c").read_text() + FILLS)
    status, output, data = kit(["--module", str(source)], "unit", tmp_path / "run")
    # Its report read, the description's cases passed as without the
    # constructor (this module lacks an addition: pipes and terminals).
    case = data["families"]["unit"]["cases"] if data else []
    described = [c["outcome"] for c in case if c["level"] and c["level"][0] == "description"]
    assert described and set(described) == {"passed"}, output[-3000:]
    assert sorted(str(p) for p in (tmp_path / "run").rglob("junk")) == []
