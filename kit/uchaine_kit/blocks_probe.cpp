// The kit's own program, linked with a module (kit/uchaine_kit/module.py, the
// family "blocks"): calls each function of chaine.h that returns a new
// string on a few texts that the description rules (none past 256
// characters, no substring starting past its text), one call to a line,
// and keeps every result to the end. It checks nothing and says nothing
// itself: it runs under valgrind memcheck, whose report the kit reads
// through a descriptor of its own, and the kit tells from that report,
// by the line of this file each block was made under, which function
// made it and how many bytes it has. Standard input holds the lines that
// lirech reads.
//
// A line that calls a function of the module is `keep(NAME(...));`,
// and nothing else is: module.py reads this file for them.
#include "chaine.h"

#include <cstdlib>
#include <cstring>

namespace {

// Every result, so that each is still held, and reported so, at the end:
// more places than main has calls.
char *kept[64];
int count = 0;

void keep(char *s)
{
    kept[count++] = s;
}

// An operand made without the module, a block of the description's size
// holding text (at most CH_CAPACITE characters).
const char *block(const char *text)
{
    char *s = static_cast<char *>(std::malloc(CH_BLOC));
    if (s != nullptr)
        std::memcpy(s, text, std::strlen(text) + 1);
    keep(s);
    return s;
}

} // namespace

int main()
{
    char full_text[CH_CAPACITE + 1];
    std::memset(full_text, 'p', CH_CAPACITE);
    full_text[CH_CAPACITE] = '\0';
    char half_text[(CH_CAPACITE / 2) + 1];
    std::memset(half_text, 'm', CH_CAPACITE / 2);
    half_text[CH_CAPACITE / 2] = '\0';
    const char *empty = block("");
    const char *x = block("x");
    const char *abc = block("abc");
    const char *bonjour = block("bonjour");
    const char *almost_full = block(full_text + 1);
    const char *full = block(full_text);
    const char *half = block(half_text);

    keep(chnouv());
    keep(singleton('x'));
    keep(singleton('\0'));
    keep(at(empty, 'x'));
    keep(at(abc, 'x'));
    keep(at(abc, '\0'));
    keep(aq(empty, 'x'));
    keep(aq(almost_full, 'x'));
    keep(aq(abc, '\0'));
    keep(conc(abc, bonjour));
    keep(conc(empty, abc));
    keep(conc(half, half));
    keep(copiech(abc));
    keep(copiech(full));
    keep(co(empty));
    keep(co(x));
    keep(co(abc));
    keep(ci(empty));
    keep(ci(x));
    keep(ci(full));
    keep(sch(bonjour, 3, 2));
    keep(sch(bonjour, 5, 10));
    keep(sch(bonjour, 7, 3));
    keep(sch(full, 0, 256));
    keep(lirech());
    keep(lirech());
    keep(lirech());
    return 0;
}
