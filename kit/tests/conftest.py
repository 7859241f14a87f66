"""The kit's own tests that run a submission in the kit's sandbox (marked
needs_sandbox): where no sandbox can be made (bwrap missing, a / that is
not a mount point, user namespaces refused), they are skipped with the
reason, and the driver ends with status 77 once nothing failed, which
ctest takes for "not run" (SKIP_RETURN_CODE, kit/tests/CMakeLists.txt),
its last line saying why, as the test command's summary shows it."""

import os

import pytest

from uchaine_kit import sandbox
from uchaine_kit import sources

# The console made of the model (model_console.sh) runs from the checkout,
# which the sandbox shows no submission: these tests show it its own
# folder and the model's.
os.environ["UCHAINE_SANDBOX_SHOWN"] = os.pathsep.join(
    [str(sources.HOME / "tests"), str(sources.PACKAGE)])

SANS_BAC = pytest.StashKey()
PASSES = pytest.StashKey()
NON_LANCE = 77


def pytest_configure(config):
    config.addinivalue_line("markers", "needs_sandbox: a case that runs a submission in the kit's sandbox")


def pytest_collection_modifyitems(config, items):
    besoin = [i for i in items if i.get_closest_marker("needs_sandbox")]
    pourquoi = sandbox.disponible() if besoin else None
    if pourquoi:
        config.stash[SANS_BAC] = (pourquoi, len(besoin), len(items))
        for i in besoin:
            i.add_marker(pytest.mark.skip(reason=pourquoi))


def pytest_sessionfinish(session, exitstatus):
    if session.config.stash.get(SANS_BAC, None) and exitstatus == 0:
        session.exitstatus = NON_LANCE
        session.config.stash[PASSES] = True


@pytest.hookimpl(trylast=True)
def pytest_unconfigure(config):
    sans = config.stash.get(SANS_BAC, None)
    if sans:
        pourquoi, n, tous = sans
        autres = (f", the {tous - n} other{'s' if tous - n > 1 else ''} "
                  f"{'passed' if config.stash.get(PASSES, False) else 'ran'}") if tous > n else ""
        print(f"not run: {n} of {tous} cases need{'s' if n == 1 else ''} the kit's sandbox{autres}: {pourquoi}",
              flush=True)
