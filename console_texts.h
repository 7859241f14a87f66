// The console's fixed texts, which uchaine.cpp and the benchmark's plain
// console (bench/simple.cpp) both write. Held here once, so that the peer
// cannot drift from the console it must match byte for byte. A header of
// the console's own: the installed interface is chaine.h alone.
//
// They are the dialogue byte for byte as the golden transcripts record it,
// "caratere" included: an edit changes what every user and script of the
// console reads. Arrays, not pointers, so that uchaine knows their lengths
// when compiled.
#ifndef UCHAINE_CONSOLE_TEXTS_H
#define UCHAINE_CONSOLE_TEXTS_H

namespace texts {

inline constexpr char FIRST_STRING_PROMPT[] = "\nEntrez une chaine de caratere : ";

// The main string goes between the two.
inline constexpr char MENU_HEADING[] = "\n\n TESTS DES CHAINES DE CARACTERES"
                                       "\nChaine principale pour effectuer les operations : ";
inline constexpr char MENU_CHOICES[] = "\n\na. Changer la chaine principale"
                                       "\nb. Ajout d'un caratere en tete"
                                       "\nc. Ajout d'un caratere en queue"
                                       "\nd. Informations sur la chaine"
                                       "\ne. Extraction d'une sous-chaine"
                                       "\nf. Concatenation d'une chaine"
                                       "\ng. Copier de la chaine principale"
                                       "\nh. Destruction de la chaine principale"
                                       "\nq. Quitter"
                                       "\n\nChoix :";

inline constexpr char NEW_STRING_PROMPT[] = "\nEntrer une nouvelle chaine principale : ";
inline constexpr char HEAD_CHAR_PROMPT[] = "\nCaratere a ajouter en tete : ";
inline constexpr char TAIL_CHAR_PROMPT[] = "\nCaratere a ajouter en queue : ";

// d: the heading, then whether the main string is empty, then each label
// before what it names.
inline constexpr char INFO_HEADING[] = "\nInformations sur la chaine principale :\nChaine vide : ";
inline constexpr char TRUE_WORD[] = "vrai";
inline constexpr char FALSE_WORD[] = "faux";
inline constexpr char HEAD_CHAR_LABEL[] = "\nCaratere en tete : ";
inline constexpr char TAIL_CHAR_LABEL[] = "\nCaratere en queue : ";
inline constexpr char BODY_LABEL[] = "\nCorps : ";
inline constexpr char REVERSED_BODY_LABEL[] = "\nCorps inverse : ";
inline constexpr char LENGTH_LABEL[] = "\nLongueur : ";

inline constexpr char SUBSTRING_START_PROMPT[] = "\nIndex de debut de la sous-chaine : ";
inline constexpr char SUBSTRING_LENGTH_PROMPT[] = "Longueur de la sous-chaine : ";
inline constexpr char SUBSTRING_LABEL[] = "Sous-Chaine : ";

inline constexpr char CONCATENATION_PROMPT[] = "\nChaine a concatener : ";
inline constexpr char COPY_LABEL[] = "\nCopie de la chaine principale : ";

} // namespace texts

#endif
