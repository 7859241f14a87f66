// A function of a user's shared object, made with the module.
#include <chaine.h>

#include <string>

std::string app_body(const char *text)
{
    char *s = copiech(text);
    char *body = co(s);
    std::string r = std::string(body) + " (" + std::to_string(lgr(s)) + ")";
    destch(body);
    destch(s);
    return r;
}
