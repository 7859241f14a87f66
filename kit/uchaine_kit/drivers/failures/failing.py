"""What the failure families share: how a failure must end, and the
dialogues and surroundings they run the console in.

Every failure must end with status 1 and exactly one message on standard
error, in one record (launch.ENREGISTREMENTS: a message torn in two writes
shows as two records); what the console wrote before it is checked to the
byte. A run that must not fail ends with status 0 and nothing on standard
error.
"""

from ... import launch
from ... import model
from ... import report
from ... import sources

PARCOURS, ATTENDU_PARCOURS = sources.transcript("tour")
# Well over the 64 KiB output buffer: flushes happen in mid-dialogue.
LONG = b"bonjour\nf\n" + b"x" * 250 + b"\n" + b"d\ng\ne\n0\n-1\n" * 100 + b"q\n"
ATTENDU_LONG = model.console(LONG)
# What the console writes before its first read: all an unreadable input
# lets out.
_SORTIE, _AVANT_LECTURE = model.console_jusqua_la_fin(b"")
DEBUT = _SORTIE[:_AVANT_LECTURE]
# The waits that are timed last PAUSE seconds. A wait that sleeps costs the
# console a few milliseconds of CPU time, one that spins nearly all of it:
# a third of the pause tells them apart even on a loaded machine.
PAUSE = 1.5


def avec_redirection(prog, redirection):
    """The argv that starts prog with a shell redirection applied first."""
    return ["sh", "-c", 'exec "$@" ' + redirection, "sh", *launch.commande_de(prog)]


def verifie(fin, message, sortie_attendue, entree=None):
    """The run ended as a failure with message (bytes), or, message None,
    as a run that did not fail; and wrote sortie_attendue, when that is
    not None. Else the case fails with the report of the run: its input
    (entree, when the dialogue is known) up to the first difference, the
    expected and actual output around it, its status and records."""
    attendus = (1, [message]) if message else (0, [])
    vu = (fin.statut, fin.erreurs)
    if vu != attendus or (sortie_attendue is not None and fin.sortie != sortie_attendue):
        report.echoue(report.rapport("the run did not end as it must:", None, entree, fin, sortie_attendue,
                                     statut=attendus[0], erreurs=attendus[1]))
