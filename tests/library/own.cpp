// A program that defines one of the library's names itself (PROPRE_lgr,
// PROPRE_t, PROPRE_chnouv or PROPRE_lirecar), each wrong on purpose.
// Linked with the shared library, it must still get the library's own
// answers: the library's calls to its own functions stay inside it.
// Linked with the static library, it must not link at all (the test is
// the link's failure).
#include "chaine.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#if defined(PROPRE_lgr)
#include <cstdint>

std::uint16_t lgr(const char * /*s*/)
{
    return 2;
}
#elif defined(PROPRE_t)
char t(const char * /*s*/)
{
    return '?';
}
#elif defined(PROPRE_chnouv)
char *chnouv()
{
    return nullptr;
}
#elif defined(PROPRE_lirecar)
int lirecar()
{
    return '\n';
}
#else
#error "which name is the program's own?"
#endif

namespace {

int fautes = 0;

// Compares a string of the library's with what it should be, and gives it back.
void exige(const char *quoi, char *obtenu, const char *attendu)
{
    if (std::strcmp(obtenu, attendu) != 0) {
        std::fprintf(stderr, "%s: \"%s\", not \"%s\"\n", quoi, obtenu, attendu);
        ++fautes;
    }
    destch(obtenu);
}

} // namespace

int main()
{
    char *s = copiech("abcd");
    const char dernier[] = {q(s), '\0'};
    exige("q(\"abcd\")", copiech(dernier), "d");
    exige("ci(\"abcd\")", ci(s), "abc");
    exige("co(\"abcd\")", co(s), "bcd");
    exige("aq(\"abcd\", 'e')", aq(s, 'e'), "abcde");
    exige(R"(conc("abcd", "abcd"))", conc(s, s), "abcdabcd");
    exige("sch(\"abcd\", 1, 2)", sch(s, 1, 2), "bc");
    exige("sch(\"abcd\", 2, 9)", sch(s, 2, 9), "cd");
    destch(s);

    // lirech on an input of two lines, the second without its line feed.
    int tuyau[2];
    const char entree[] = "une ligne\nla fin";
    const auto ecrits = pipe(tuyau) == 0 ? write(tuyau[1], entree, sizeof entree - 1) : -1;
    if (ecrits < 0 || static_cast<std::size_t>(ecrits) != sizeof entree - 1 || close(tuyau[1]) != 0 ||
        dup2(tuyau[0], STDIN_FILENO) < 0) {
        std::perror("interpose: the input");
        return 2;
    }
    exige("lirech(), first line", lirech(), "une ligne");
    exige("lirech(), last line", lirech(), "la fin");
    exige("lirech(), end of input", lirech(), "");
    if (fautes == 0)
        std::printf("the library's answers, with a program's own definition beside them\n");
    return fautes == 0 ? 0 : 1;
}
