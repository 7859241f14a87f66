"""The kit's families, read from the table CMake registers them from too
(families.txt): what a run grades, what --families may name, and the order
a class's table tells a first difference in."""

from . import sources


def families_of_the_table(path=sources.PACKAGE / "families.txt"):
    """The families that speak to a console from outside, from the table
    CMake registers them from too (families.txt): (name, driver under
    drivers/, what the driver needs beyond the console), longest first."""
    families = []
    for line in path.read_text().splitlines():
        words = line.split()
        if words and not words[0].startswith("#"):
            families.append((words[0], words[1], tuple(m for m in words[2:] if m in ("version", "refusing"))))
    return families


FAMILIES = families_of_the_table()
# The families a module's build adds to those (module.py): its unit tests,
# its fuzzer and the kit's probe of its blocks.
MODULE_FAMILIES = ("unit", "fuzz", "blocks")
