// A program that reaches the module only through libappli.so.
#include <cstdio>
#include <string>

std::string appli_corps(const char *texte);

int main()
{
    std::puts(appli_corps("bonjour").c_str());
}
