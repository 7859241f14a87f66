"""The case selections tests/README shows (a pytest -k expression, given
to ctest through PYTEST_ADDOPTS or to a driver run alone) each select
cases of the driver they name: an expression that matches no case's name
runs nothing and passes, which tells a reader nothing.
The syntax lines (kit/uchaine_kit/drivers/FAMILY/test_X.py ... [-k NAME]) are not commands.
Run as: python3 selections.py PYTEST SOURCES CONSOLE."""

import re
import subprocess
import sys
from pathlib import Path

pytest, source, console = sys.argv[1], Path(sys.argv[2]), sys.argv[3]
text = (source / "tests" / "README").read_text(encoding="utf-8").replace("\\\n", " ")
commands = []
for line in text.splitlines():
    k = re.search(r"-k\s+'?([^'\s]+)'?", line)
    if not k or "FAMILY" in line:
        continue
    file = re.search(r"(kit/uchaine_kit/drivers/\S+/test_\w+\.py)", line)
    test = re.search(r"-R\s+(\w+?)_(\w+)", line)
    if file:
        driver = file.group(1)
    elif test:
        driver = f"kit/uchaine_kit/drivers/{test.group(1)}/test_{test.group(2)}.py"
    else:
        sys.exit(f"docs_selections: tests/README: a -k selection without its driver: {line.strip()}")
    commands.append((line.strip(), driver, k.group(1)))
if not commands:
    sys.exit("docs_selections: tests/README shows no -k selection: nothing checked")
faults = 0
for line, driver, expression in commands:
    output = subprocess.run([pytest, "-c", str(source / "kit" / "pytest.ini"),
                             str(source / driver), "--uchaine", console, "-k", expression, "--collect-only", "-q"],
                            capture_output=True, text=True, check=False)
    # pytest's status 5: no case collected.
    if output.returncode == 5:
        print(f"docs_selections: tests/README: -k {expression} selects no case of {driver}: {line}", file=sys.stderr)
        faults += 1
    elif output.returncode != 0:
        print(f"docs_selections: {driver} -k {expression}: pytest failed (status {output.returncode}): "
              f"{(output.stdout + output.stderr).strip()[-400:]}", file=sys.stderr)
        faults += 1
    else:
        print(f"-k {expression} in {driver}: {output.stdout.strip().splitlines()[-1]}")
sys.exit(1 if faults else 0)
