// chaine(3): an empty line and the end of input both give "", and
// feof(stdin) after lirech tells them apart: set when the read reached the
// end of input, clear when it stopped at a line feed. Each input of the
// table goes through a pipe, as a whole or byte by byte (the read-ahead
// path and the one-byte path of lirech). Byte by byte, each byte is
// written once the child has taken the one before from the pipe, so that
// every read returns one byte; a child that does not take it within
// ATTENTE_MS fails the case rather than letting two bytes share a read.
#include "chaine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdlib.h> // NOLINT(modernize-deprecated-headers): WIFEXITED, which <cstdlib> leaves out
#include <string>
#include <sys/poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int ATTENTE_MS = 10000;

// Whether the pipe whose read end is fd is emptied within ATTENTE_MS: no
// byte left to read in it.
bool vide_a_temps(int fd)
{
    for (int ms = 0; ms < ATTENTE_MS; ++ms) {
        pollfd p{fd, POLLIN, 0};
        const int prets = poll(&p, 1, 0);
        if (prets < 0)
            return false;
        if (prets == 0)
            return true;
        usleep(1000);
    }
    return false;
}

struct Lecture {
    const char *ligne;
    bool fin; // feof(stdin) after it
};
struct Cas {
    const char *entree;
    Lecture lectures[4];
    int n;
};

const Cas CAS[] = {
    {"a\n\nb", {{"a", false}, {"", false}, {"b", true}, {"", true}}, 4},
    {"\n", {{"", false}, {"", true}}, 2},
    {"", {{"", true}}, 1},
    {"x\n", {{"x", false}, {"", true}}, 2},
    {"\n\n", {{"", false}, {"", false}, {"", true}}, 3},
};

// Reads the case's lines in a child whose stdin is a pipe fed by the parent.
int essaie(const Cas &c, bool octet_par_octet)
{
    int tuyau[2];
    if (pipe(tuyau) != 0)
        return 2;
    const pid_t enfant = fork();
    if (enfant == 0) {
        close(tuyau[1]);
        dup2(tuyau[0], STDIN_FILENO);
        int fautes = 0;
        for (int i = 0; i < c.n; ++i) {
            char *s = lirech();
            const bool fin = std::feof(stdin) != 0;
            if (std::strcmp(s, c.lectures[i].ligne) != 0 || fin != c.lectures[i].fin) {
                std::fprintf(stderr, "input \"%s\"%s, read %d: \"%s\" with feof %d, not \"%s\" with feof %d\n",
                             std::string(c.entree).c_str(), octet_par_octet ? " byte by byte" : "", i + 1, s,
                             fin ? 1 : 0, c.lectures[i].ligne, c.lectures[i].fin ? 1 : 0);
                ++fautes;
            }
            destch(s);
        }
        std::_Exit(fautes == 0 ? 0 : 1);
    }
    // The read end stays open here, only to see what the child has taken.
    const std::size_t n = std::strlen(c.entree);
    for (std::size_t i = 0; i < n;) {
        const std::size_t pas = octet_par_octet ? 1 : n - i;
        const auto ecrits = write(tuyau[1], c.entree + i, pas);
        if (ecrits < 0 || static_cast<std::size_t>(ecrits) != pas)
            return 2;
        i += pas;
        if (octet_par_octet && !vide_a_temps(tuyau[0])) {
            std::fprintf(stderr, "input \"%s\" byte by byte: byte %zu not read within %d ms\n",
                         std::string(c.entree).c_str(), i, ATTENTE_MS);
            close(tuyau[1]); // the child reads the end of input, and ends
            close(tuyau[0]);
            waitpid(enfant, nullptr, 0);
            return 1;
        }
    }
    close(tuyau[1]);
    close(tuyau[0]);
    int statut = 0;
    waitpid(enfant, &statut, 0);
    return WIFEXITED(statut) ? WEXITSTATUS(statut) : 2;
}

} // namespace

int main()
{
    int fautes = 0;
    for (const Cas &c : CAS)
        for (const bool octet : {false, true})
            fautes += essaie(c, octet) != 0 ? 1 : 0;
    if (fautes == 0)
        std::printf("an empty line and the end of input told apart by feof(stdin), %zu inputs two ways\n",
                    sizeof CAS / sizeof CAS[0]);
    return fautes == 0 ? 0 : 1;
}
