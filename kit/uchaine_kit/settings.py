"""What a run of the harness is given to work within, in one object, made
once: how long a run may take before it has hung, whether a family goes
on after a hang, how long a failing case looks for its shortest input.

A driver's process reads it from the environment the kit gives it
(from_environment); the kit's own process, from its options (install,
once, before its first run). Every module reads it through current(),
and none keeps a copy or sets another's.

    UCHAINE_CASE_SECONDS      seconds a run may take (default 20)
    UCHAINE_AFTER_HANG=stop   once a run has hung, no later run starts
    UCHAINE_MINIMISE_SECONDS  the kit's time for minimising, which a
                              family's own searches share; given, the
                              kit looks for the shortest inputs itself,
                              and report.describe looks for none
"""

import dataclasses
import os

# How long a driver run alone looks for the shortest input of its first
# failing input (report.describe).
OWN_SEARCH_SECONDS = 4.0


@dataclasses.dataclass(frozen=True)
class Settings:
    case_seconds: float = 20.0
    stop_after_hang: bool = False
    # The kit's time for minimising (None: no kit, a driver run alone).
    minimise_seconds: object = None

    @property
    def search_seconds(self):
        """How long report.describe looks for a shortest input: none under
        the kit, which looks for its own within its budget."""
        return 0.0 if self.minimise_seconds is not None else OWN_SEARCH_SECONDS

    def environment(self):
        """The variables that give a driver's process these settings."""
        return {"UCHAINE_CASE_SECONDS": f"{self.case_seconds:g}",
                **({"UCHAINE_AFTER_HANG": "stop"} if self.stop_after_hang else {}),
                **({"UCHAINE_MINIMISE_SECONDS": f"{self.minimise_seconds:g}"} if self.minimise_seconds is not None else {})}

    @classmethod
    def from_environment(cls, env):
        minimise = env.get("UCHAINE_MINIMISE_SECONDS")
        return cls(case_seconds=float(env.get("UCHAINE_CASE_SECONDS") or 20),
                   stop_after_hang=env.get("UCHAINE_AFTER_HANG") == "stop",
                   minimise_seconds=float(minimise) if minimise else None)


_current = None


def current():
    """The settings of this process: those installed, else the
    environment's, read on the first call."""
    global _current
    if _current is None:
        _current = Settings.from_environment(os.environ)
    return _current


def install(settings):
    """The settings of this process from now on (the kit's, from its
    options)."""
    global _current
    _current = settings
