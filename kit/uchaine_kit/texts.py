"""The console's fixed texts that the tests check, written once: its
messages on standard error, and the first line of its usage."""

LECTURE = b"erreur de lecture sur l'entree standard\n"
ECRITURE = b"erreur d'ecriture sur la sortie standard\n"
MEMOIRE = b"memoire insuffisante\n"
REFUS = b"argument non reconnu (uchaine --help donne l'usage)\n"
USAGE = "Usage : uchaine [--help | --version]"
