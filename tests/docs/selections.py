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
texte = (source / "tests" / "README").read_text(encoding="utf-8").replace("\\\n", " ")
commandes = []
for ligne in texte.splitlines():
    k = re.search(r"-k\s+'?([^'\s]+)'?", ligne)
    if not k or "FAMILY" in ligne:
        continue
    fichier = re.search(r"(kit/uchaine_kit/drivers/\S+/test_\w+\.py)", ligne)
    test = re.search(r"-R\s+(\w+?)_(\w+)", ligne)
    if fichier:
        pilote = fichier.group(1)
    elif test:
        pilote = f"kit/uchaine_kit/drivers/{test.group(1)}/test_{test.group(2)}.py"
    else:
        sys.exit(f"docs_selections: tests/README: a -k selection without its driver: {ligne.strip()}")
    commandes.append((ligne.strip(), pilote, k.group(1)))
if not commandes:
    sys.exit("docs_selections: tests/README shows no -k selection: nothing checked")
fautes = 0
for ligne, pilote, expression in commandes:
    sortie = subprocess.run([pytest, "-c", str(source / "kit" / "pytest.ini"),
                             str(source / pilote), "--uchaine", console, "-k", expression, "--collect-only", "-q"],
                            capture_output=True, text=True, check=False)
    # pytest's status 5: no case collected.
    if sortie.returncode == 5:
        print(f"docs_selections: tests/README: -k {expression} selects no case of {pilote}: {ligne}", file=sys.stderr)
        fautes += 1
    elif sortie.returncode != 0:
        print(f"docs_selections: {pilote} -k {expression}: pytest failed (status {sortie.returncode}): "
              f"{(sortie.stdout + sortie.stderr).strip()[-400:]}", file=sys.stderr)
        fautes += 1
    else:
        print(f"-k {expression} in {pilote}: {sortie.stdout.strip().splitlines()[-1]}")
sys.exit(1 if fautes else 0)
