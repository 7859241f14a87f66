"""The console's fixed texts, written once for the kit: the model writes
them, the drivers and the kit's tests look for them. Byte for byte as the
console writes them, "caratere" included (uchaine.cpp); the golden
transcripts and the documents hold them as they were recorded, and are
not made from here.

The dialogue's texts are bytes, in the order the console writes them;
the names are those of the console's own."""

FIRST_STRING_PROMPT = b"\nEntrez une chaine de caratere : "

# The main string goes between the two.
MENU_HEADING = b"\n\n TESTS DES CHAINES DE CARACTERES\nChaine principale pour effectuer les operations : "
MENU_CHOICES = (
    b"\n\na. Changer la chaine principale"
    b"\nb. Ajout d'un caratere en tete"
    b"\nc. Ajout d'un caratere en queue"
    b"\nd. Informations sur la chaine"
    b"\ne. Extraction d'une sous-chaine"
    b"\nf. Concatenation d'une chaine"
    b"\ng. Copier de la chaine principale"
    b"\nh. Destruction de la chaine principale"
    b"\nq. Quitter"
    b"\n\nChoix :"
)
# The menu's last line, what the console writes last before it reads a choice.
CHOICE_PROMPT = b"\n\nChoix :"

NEW_STRING_PROMPT = b"\nEntrer une nouvelle chaine principale : "
HEAD_CHAR_PROMPT = b"\nCaratere a ajouter en tete : "
TAIL_CHAR_PROMPT = b"\nCaratere a ajouter en queue : "

# d: the heading, then whether the main string is empty, then each label
# before what it names; the length ends with a space and a line feed.
INFO_HEADING = b"\nInformations sur la chaine principale :\nChaine vide : "
TRUE_WORD = b"vrai"
FALSE_WORD = b"faux"
HEAD_CHAR_LABEL = b"\nCaratere en tete : "
TAIL_CHAR_LABEL = b"\nCaratere en queue : "
BODY_LABEL = b"\nCorps : "
REVERSED_BODY_LABEL = b"\nCorps inverse : "
LENGTH_LABEL = b"\nLongueur : "
LENGTH_END = b" \n"

SUBSTRING_START_PROMPT = b"\nIndex de debut de la sous-chaine : "
SUBSTRING_LENGTH_PROMPT = b"Longueur de la sous-chaine : "
SUBSTRING_LABEL = b"Sous-Chaine : "

CONCATENATION_PROMPT = b"\nChaine a concatener : "
COPY_LABEL = b"\nCopie de la chaine principale : "

# Its messages on standard error, and the first line of its usage.
READ_ERROR = b"erreur de lecture sur l'entree standard\n"
WRITE_ERROR = b"erreur d'ecriture sur la sortie standard\n"
MEMORY_ERROR = b"memoire insuffisante\n"
REFUSED_ARGUMENT = b"argument non reconnu (uchaine --help donne l'usage)\n"
USAGE = "Usage : uchaine [--help | --version]"
