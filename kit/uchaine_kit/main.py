"""The kit's command (kit/uchaine-kit): its words read once (options.py),
then one run (conformance.py) or a class (classroom.py), which starts a
run of this command for each of its submissions."""

from . import classroom
from . import conformance
from . import options


def main(argv):
    """The exit status of the command with these words."""
    form, o = options.read(argv)
    return classroom.main(o) if form == "class" else conformance.main(o)
