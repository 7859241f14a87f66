// Reads a line and writes its body and its length: the chaine module used
// by a program of its own, built against an installed copy.
#include <chaine.h>

#include <cstdio>

int main()
{
    char *ligne = lirech();
    char *corps = co(ligne);
    ecrch(corps);
    std::printf(" (%d caracteres)\n", lgr(ligne));
    destch(corps);
    destch(ligne);
    vidsortie();
}
