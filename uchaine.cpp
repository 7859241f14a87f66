// uchaine: a console that puts the chaine module through its paces.
#include "chaine.h"
#include "console_texts.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdio.h> // NOLINT(modernize-deprecated-headers): GNU fopencookie
#include <sys/poll.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

char *chmain = nullptr; // the main string, from the first line read to q

// The console's fixed texts go out with the length they were compiled with:
// the same bytes as ecrch would write, without measuring them at every
// choice.
template <std::size_t N>
void ecrfixe(const char (&texte)[N])
{
    std::fwrite(texte, 1, N - 1, stdout);
}

template <std::size_t N>
void ecrfixe(const std::array<char, N> &texte)
{
    std::fwrite(texte.data(), 1, N - 1, stdout);
}

// Fixed texts that always go out together, joined when compiled so that
// they go out in one call; each stays written once, in console_texts.h.
template <std::size_t... N>
constexpr auto joined(const char (&...pieces)[N])
{
    std::array<char, (N + ...) - sizeof...(N) + 1> text{};
    std::size_t end = 0;
    const auto append = [&text, &end](const char *piece, std::size_t size) {
        for (std::size_t i = 0; i + 1 < size; ++i)
            text[end++] = piece[i];
    };
    (append(pieces, N), ...);
    return text;
}

void aff_menu()
{
    ecrfixe(texts::MENU_HEADING);
    ecrch(chmain);
    ecrfixe(texts::MENU_CHOICES);
}

void remplace(char *s)
{
    destch(chmain);
    chmain = s;
}

// Strings made only to be shown are released at once.
void ecrjette(char *s)
{
    ecrch(s);
    destch(s);
}

// A line read as a number: strtol's reading (white space, sign, digits, the
// rest ignored), held within int as atoi would give it, then its low 16 bits.
std::uint16_t lirenombre()
{
    char *ligne = lirech();
    const long n = std::clamp<long>(std::strtol(ligne, nullptr, 10), INT_MIN, INT_MAX);
    destch(ligne);
    return static_cast<std::uint16_t>(n);
}

// b and c: the answer's character, then the one after it is dropped. The end
// of input adds nothing.
void ajoute_car(char *(*ajout)(const char *, char))
{
    const int c = lirecar();
    if (c != EOF)
        remplace(ajout(chmain, static_cast<char>(c)));
    (void)lirecar();
}

void informations()
{
    // The heading, the answer and the next label go out in one call: in
    // three, a run of d took a tenth longer. The length is written as
    // printf("%d \n") would write it, at less cost.
    static constexpr auto heading_if_empty = joined(texts::INFO_HEADING, texts::TRUE_WORD, texts::HEAD_CHAR_LABEL);
    static constexpr auto heading_if_not_empty = joined(texts::INFO_HEADING, texts::FALSE_WORD, texts::HEAD_CHAR_LABEL);
    if (vide(chmain) == 1)
        ecrfixe(heading_if_empty);
    else
        ecrfixe(heading_if_not_empty);
    std::putchar(static_cast<unsigned char>(t(chmain)));
    ecrfixe(texts::TAIL_CHAR_LABEL);
    std::putchar(static_cast<unsigned char>(q(chmain)));
    ecrfixe(texts::BODY_LABEL);
    ecrjette(co(chmain));
    ecrfixe(texts::REVERSED_BODY_LABEL);
    ecrjette(ci(chmain));
    ecrfixe(texts::LENGTH_LABEL);
    // The digits of a 16-bit count, 5 at most, then " \n": to_chars ends
    // within the digits' room, so the two characters after it fit.
    constexpr std::size_t chiffres = std::numeric_limits<std::uint16_t>::digits10 + 1;
    char longueur[chiffres + 2];
    char *fin = std::to_chars(longueur, longueur + chiffres, lgr(chmain)).ptr;
    fin[0] = ' ';
    fin[1] = '\n';
    std::fwrite(longueur, 1, static_cast<std::size_t>(fin + 2 - longueur), stdout);
}

void extraction()
{
    ecrfixe(texts::SUBSTRING_START_PROMPT);
    const std::uint16_t debut = lirenombre();
    ecrfixe(texts::SUBSTRING_LENGTH_PROMPT);
    const std::uint16_t nb = lirenombre();
    ecrfixe(texts::SUBSTRING_LABEL);
    ecrjette(sch(chmain, debut, nb));
}

// Standard output's writer. A terminal left non-blocking by another
// program shares that flag between standard input and output; when it is
// full, stdio would take EAGAIN for a failure and drop what it was
// writing. This writer waits for room instead, as a blocking output does;
// a short count tells stdio of any other failure.
ssize_t ecrit_tout(void * /*cookie*/, const char *texte, std::size_t n)
{
    std::size_t fait = 0;
    while (fait < n) {
        const ssize_t r = write(STDOUT_FILENO, texte + fait, n - fait);
        if (r > 0) {
            fait += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{STDOUT_FILENO, POLLOUT, 0};
            if (poll(&p, 1, -1) >= 0 || errno == EINTR)
                continue;
        }
        break;
    }
    return static_cast<ssize_t>(fait);
}

// --help and --version answer and end the program; no argument starts the
// console; anything else is refused before a byte of input is read.
void arguments(int argc, char **argv)
{
    if (argc == 1)
        return;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        ecrfixe("Usage : uchaine [--help | --version]\n"
                "Console de test des chaines de caracteres : lit une chaine sur l'entree\n"
                "standard, puis les choix d'un menu de lettres, et ecrit sur la sortie\n"
                "standard. Voir uchaine(1).\n"
                "  --help     affiche cette aide et termine\n"
                "  --version  affiche la version et termine\n");
    }
    else if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        ecrfixe("uchaine " UCHAINE_VERSION "\n");
    }
    else {
        const char message[] = "argument non reconnu (uchaine --help donne l'usage)\n";
        const ssize_t ecrits = write(STDERR_FILENO, message, sizeof message - 1);
        static_cast<void>(ecrits); // nowhere left to report a failure to
        std::exit(2);
    }
    vidsortie();
    std::exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    // Scripted dialogues move megabytes: larger buffers than a pipe's 4 KiB
    // mean fewer system calls. Prompts still go out before every wait.
    static char tampon_entree[1 << 16];
    static char tampon_sortie[1 << 16];
    // Standard output goes through ecrit_tout, which waits for a full one.
    std::FILE *const sortie_systeme = stdout;
    std::FILE *const sortie = fopencookie(nullptr, "w", {nullptr, ecrit_tout, nullptr, nullptr});
    if (sortie != nullptr)
        stdout = sortie;
    std::setvbuf(stdin, tampon_entree, _IOFBF, sizeof tampon_entree);
    std::setvbuf(stdout, tampon_sortie, _IOFBF, sizeof tampon_sortie);
    arguments(argc, argv);
    ecrfixe(texts::FIRST_STRING_PROMPT);
    chmain = lirech();
    for (;;) {
        aff_menu();
        const int choix = lirecar();
        if (choix == EOF || choix == 'q')
            break;
        (void)lirecar(); // the character typed after the choice, its line feed mostly
        switch (choix) {
        case 'a':
            ecrfixe(texts::NEW_STRING_PROMPT);
            remplace(lirech());
            break;
        case 'b':
            ecrfixe(texts::HEAD_CHAR_PROMPT);
            ajoute_car(at);
            break;
        case 'c':
            ecrfixe(texts::TAIL_CHAR_PROMPT);
            ajoute_car(aq);
            break;
        case 'd':
            informations();
            break;
        case 'e':
            extraction();
            break;
        case 'f': {
            ecrfixe(texts::CONCATENATION_PROMPT);
            char *ligne = lirech();
            remplace(conc(chmain, ligne));
            destch(ligne);
            break;
        }
        case 'g':
            ecrfixe(texts::COPY_LABEL);
            ecrjette(copiech(chmain));
            break;
        case 'h':
            // The menu and b to g go on with an empty string, never the released block.
            remplace(chnouv());
            break;
        default:
            break;
        }
    }
    destch(chmain);
    chmain = nullptr;
    vidsortie();
    if (sortie != nullptr) { // all out already: closing it only frees it
        stdout = sortie_systeme;
        std::fclose(sortie);
    }
    return 0;
}
