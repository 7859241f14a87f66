// A program that defines one of the library's names itself (OWN_lgr,
// OWN_t, OWN_chnouv or OWN_lirecar), each wrong on purpose.
// Linked with the shared library, it must still get the library's own
// answers: the library's calls to its own functions stay inside it.
// Linked with the static library, it must not link at all (the test is
// the link's failure).
#include "chaine.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#if defined(OWN_lgr)
#include <cstdint>

std::uint16_t lgr(const char * /*s*/)
{
    return 2;
}
#elif defined(OWN_t)
char t(const char * /*s*/)
{
    return '?';
}
#elif defined(OWN_chnouv)
char *chnouv()
{
    return nullptr;
}
#elif defined(OWN_lirecar)
int lirecar()
{
    return '\n';
}
#else
#error "which name is the program's own?"
#endif

namespace {

int failures = 0;

// Compares a string of the library's with what it should be, and gives it back.
void require(const char *what, char *got, const char *expected)
{
    if (std::strcmp(got, expected) != 0) {
        std::fprintf(stderr, "%s: \"%s\", not \"%s\"\n", what, got, expected);
        ++failures;
    }
    destch(got);
}

} // namespace

int main()
{
    char *s = copiech("abcd");
    const char last[] = {q(s), '\0'};
    require("q(\"abcd\")", copiech(last), "d");
    require("ci(\"abcd\")", ci(s), "abc");
    require("co(\"abcd\")", co(s), "bcd");
    require("aq(\"abcd\", 'e')", aq(s, 'e'), "abcde");
    require(R"(conc("abcd", "abcd"))", conc(s, s), "abcdabcd");
    require("sch(\"abcd\", 1, 2)", sch(s, 1, 2), "bc");
    require("sch(\"abcd\", 2, 9)", sch(s, 2, 9), "cd");
    destch(s);

    // lirech on an input of two lines, the second without its line feed.
    int fds[2];
    const char input[] = "une ligne\nla fin";
    const auto written = pipe(fds) == 0 ? write(fds[1], input, sizeof input - 1) : -1;
    if (written < 0 || static_cast<std::size_t>(written) != sizeof input - 1 || close(fds[1]) != 0 ||
        dup2(fds[0], STDIN_FILENO) < 0) {
        std::perror("interpose: the input");
        return 2;
    }
    require("lirech(), first line", lirech(), "une ligne");
    require("lirech(), last line", lirech(), "la fin");
    require("lirech(), end of input", lirech(), "");
    if (failures == 0)
        std::printf("the library's answers, with a program's own definition beside them\n");
    return failures == 0 ? 0 : 1;
}
