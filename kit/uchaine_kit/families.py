"""The kit's families, read from the table CMake registers them from too
(families.txt): what a run grades, what --families may name, and the order
a class's table tells a first difference in."""

from . import sources


def familles_du_tableau(chemin=sources.PACKAGE / "families.txt"):
    """The families that speak to a console from outside, from the table
    CMake registers them from too (families.txt): (name, driver under
    drivers/, what the driver needs beyond the console), longest first."""
    familles = []
    for ligne in chemin.read_text().splitlines():
        mots = ligne.split()
        if mots and not mots[0].startswith("#"):
            familles.append((mots[0], mots[1], tuple(m for m in mots[2:] if m in ("version", "refusing"))))
    return familles


FAMILLES = familles_du_tableau()
# The families a module's build adds to those (module.py): its unit tests,
# its fuzzer and the kit's probe of its blocks.
MODULE_FAMILIES = ("unit", "fuzz", "blocks")
