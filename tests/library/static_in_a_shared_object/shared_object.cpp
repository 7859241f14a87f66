// A function of a user's shared object, made with the module.
#include <chaine.h>

#include <string>

std::string appli_corps(const char *texte)
{
    char *s = copiech(texte);
    char *corps = co(s);
    std::string r = std::string(corps) + " (" + std::to_string(lgr(s)) + ")";
    destch(corps);
    destch(s);
    return r;
}
