"""Whole-program benchmark of the console on five scripted dialogues.

Each dialogue is deterministic. For each, alternately and RUNS times each:
    uchaine < dialogue | cat > /dev/null
    simple < dialogue | cat > /dev/null       (bench/simple.cpp, the plain peer)
    cat dialogue > /dev/null; cat output | cat > /dev/null     (the limit)
and one table: the median time of each, and the ratios of the medians to
the limit and to the plain console. The peer's output must be uchaine's,
byte for byte, or there is nothing to compare. Then the peak resident size
of the console for 1,000 and for 300,000 mixed choices.

    python3 bench/console.py UCHAINE SIMPLE [SCALE] [RUNS] [SHARED]

SCALE (default 1) scales the number of choices of every dialogue. SHARED,
the console linked with libchaine.so.1 as the Debian packages link it
(UCHAINE being linked with libchaine.a), is timed in the same turns, its
output checked against UCHAINE's, and the table has its median and the
ratio shared / static: the cost of the calls through the library's
procedure linkage table, which the static console does not make.
"""

import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

LETTERS = "abcdefghijklmnopqrstuvwxyz "


def text(rnd, n):
    return "".join(rnd.choice(LETTERS) for _ in range(n))


def shuffle(choice: int, seed: int = 1) -> bytes:
    """Every choice, short answers."""
    rnd = random.Random(seed)
    pieces = ["bonjour\n"]
    for _ in range(choice):
        c = rnd.choice("abcdefgh")
        pieces.append(c + "\n")
        if c == "a":
            pieces.append(text(rnd, rnd.randint(0, 60)) + "\n")
        elif c in "bc":
            pieces.append(rnd.choice("xyz!") + "\n")
        elif c == "e":
            pieces.append(f"{rnd.randint(0, 40)}\n{rnd.randint(0, 40)}\n")
        elif c == "f":
            pieces.append(text(rnd, rnd.randint(0, 20)) + "\n")
    return "".join(pieces + ["q\n"]).encode()


def long_lines(choice: int, seed: int = 2) -> bytes:
    """Mostly a and f, with lines of 256 and 128 characters."""
    rnd = random.Random(seed)
    l256, l128 = text(rnd, 256), text(rnd, 128)
    pieces = ["bonjour\n"]
    for i in range(choice):
        c = rnd.choice("aaafffdg")
        pieces.append(c + "\n")
        if c == "a":
            pieces.append(l256 + "\n")
        elif c == "f":
            pieces.append(l128 + "\n")
        if c in "af" and i % 2:
            pieces.append("h\n")
    return "".join(pieces + ["q\n"]).encode()


def very_long(choice: int, seed: int = 3) -> bytes:
    """Lines of 4,000 characters, each cut to 256."""
    rnd = random.Random(seed)
    line = text(rnd, 4000) + "\n"
    return ("bonjour\n" + ("a\n" + line) * choice + "q\n").encode()


def info(choice: int) -> bytes:
    """d on a one-character string."""
    return b"x\n" + b"d\n" * choice + b"q\n"


def tails(choice: int) -> bytes:
    """c on a full string."""
    return b"p" * 256 + b"\n" + b"c\n!\n" * choice + b"q\n"


LOADS = [  # name, dialogue, choices at SCALE 1
    ("mixed choices, short answers", shuffle, 200_000),
    ("mostly a and f, lines of 256 and 128", long_lines, 40_000),
    ("a with lines of 4,000 characters", very_long, 10_000),
    ("d on a one-character string", info, 200_000),
    ("c on a full string", tails, 200_000),
]


def stopwatch(command: str) -> float:
    start = time.perf_counter()
    subprocess.run(command, shell=True, check=True)
    return time.perf_counter() - start


def peak_memory(prog: str, input_: str) -> int:
    """Peak resident size of one run, in KiB, as GNU time measures it: a
    child of this interpreter would count the interpreter's pages too."""
    with open(input_, "rb") as end:
        r = subprocess.run(["/usr/bin/time", "-f", "%M", prog], stdin=end,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    return int(r.stderr.split()[-1])


def output(prog: str, input_: str) -> bytes:
    with open(input_, "rb") as end:
        return subprocess.run([prog], stdin=end, stdout=subprocess.PIPE, check=True).stdout


def main() -> int:
    prog, simple = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    scale = float(sys.argv[3]) if len(sys.argv) > 3 else 1.0
    tries = int(sys.argv[4]) if len(sys.argv) > 4 else 9
    shared = os.path.abspath(sys.argv[5]) if len(sys.argv) > 5 else None
    lines = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, make, choice in LOADS:
            n = max(1, int(choice * scale))
            input_, expected = os.path.join(tmp, "dialogue"), os.path.join(tmp, "sortie")
            with open(input_, "wb") as f:
                f.write(make(n))
            bytes_ = output(prog, input_)
            if output(simple, input_) != bytes_:
                print(f"{name}: the plain console's output differs from uchaine's")
                return 1
            if shared and output(shared, input_) != bytes_:
                print(f"{name}: the shared console's output differs from the static one's")
                return 1
            with open(expected, "wb") as f:
                f.write(bytes_)
            timings = {"uchaine": [], "simple": [], "limit": [], "shared": []}
            for _ in range(tries):
                timings["uchaine"].append(stopwatch(f"'{prog}' < '{input_}' | cat > /dev/null"))
                if shared:
                    timings["shared"].append(stopwatch(f"'{shared}' < '{input_}' | cat > /dev/null"))
                timings["simple"].append(stopwatch(f"'{simple}' < '{input_}' | cat > /dev/null"))
                timings["limit"].append(stopwatch(f"cat '{input_}' > /dev/null; cat '{expected}' | cat > /dev/null"))
            m = {k: statistics.median(v) for k, v in timings.items() if v}
            lines.append((f"{n:,} {name}", os.path.getsize(input_), len(bytes_), m))
        print(f"medians of {tries} runs each; limit: the same bytes in and out through the same pipe")
        in_addition = " shared console | shared / static |" if shared else ""
        print(f"| workload | in / out | uchaine | plain console | limit | uchaine / limit | uchaine / plain |{in_addition}")
        print("|---|---|---|---|---|---|---|" + ("---|---|" if shared else ""))
        for name, e, s, m in lines:
            columns = (f" {m['shared'] * 1000:.0f} ms | {m['shared'] / m['uchaine']:.2f} |" if shared else "")
            print(f"| {name} | {e / 1e6:.1f} / {s / 1e6:.1f} MB | {m['uchaine'] * 1000:.0f} ms | "
                  f"{m['simple'] * 1000:.0f} ms | {m['limit'] * 1000:.0f} ms | "
                  f"{m['uchaine'] / m['limit']:.2f} | {m['uchaine'] / m['simple']:.2f} |{columns}")
        for n in (1_000, 300_000):
            small = os.path.join(tmp, f"dialogue{n}")
            with open(small, "wb") as f:
                f.write(shuffle(n))
            print(f"peak resident size, {n:,} mixed choices: {peak_memory(prog, small)} KiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
