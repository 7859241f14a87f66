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

NO_SANDBOX = pytest.StashKey()
PASSES = pytest.StashKey()
NOT_RUN = 77


def pytest_configure(config):
    config.addinivalue_line("markers", "needs_sandbox: a case that runs a submission in the kit's sandbox")


def pytest_collection_modifyitems(config, items):
    need = [i for i in items if i.get_closest_marker("needs_sandbox")]
    why = sandbox.available() if need else None
    if why:
        config.stash[NO_SANDBOX] = (why, len(need), len(items))
        for i in need:
            i.add_marker(pytest.mark.skip(reason=why))


def pytest_sessionfinish(session, exitstatus):
    if session.config.stash.get(NO_SANDBOX, None) and exitstatus == 0:
        session.exitstatus = NOT_RUN
        session.config.stash[PASSES] = True


@pytest.hookimpl(trylast=True)
def pytest_unconfigure(config):
    without = config.stash.get(NO_SANDBOX, None)
    if without:
        why, n, all_ = without
        others = (f", the {all_ - n} other{'s' if all_ - n > 1 else ''} "
                  f"{'passed' if config.stash.get(PASSES, False) else 'ran'}") if all_ > n else ""
        print(f"not run: {n} of {all_} cases need{'s' if n == 1 else ''} the kit's sandbox{others}: {why}",
              flush=True)
