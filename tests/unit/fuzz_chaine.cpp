// libFuzzer target for the string module: the input bytes are read as a
// program of operations over a few strings, and every result is held
// against a plain std::string model of the same rules.
#include "chaine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr int NB = 4; // strings in play

struct Octets {
    const std::uint8_t *p;
    std::size_t n;
    std::uint8_t lit() // the next byte, 0 once they run out
    {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
    std::uint16_t lit16()
    {
        const std::uint8_t bas = lit();
        return static_cast<std::uint16_t>(bas | lit() << 8);
    }
};

std::string coupe(const std::string &s)
{
    return s.substr(0, CH_CAPACITE);
}

void exige(bool vrai)
{
    if (!vrai)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    char *ch[NB];
    std::string modele[NB];
    for (char *&s : ch)
        s = chnouv();

    Octets in{data, size};
    while (in.n > 0) {
        const std::uint8_t op = in.lit();
        const int a = in.lit() % NB;
        const int b = in.lit() % NB;
        const int dest = in.lit() % NB;
        const std::string &sa = modele[a];
        const std::string &sb = modele[b];
        char *r = nullptr;
        std::string attendu;
        switch (op % 11) {
        case 0:
            r = chnouv();
            break;
        case 1: {
            const char c = static_cast<char>(in.lit());
            r = singleton(c);
            attendu = c == '\0' ? "" : std::string(1, c);
            break;
        }
        case 2: {
            const char c = static_cast<char>(in.lit());
            r = at(ch[a], c);
            attendu = c == '\0' ? "" : coupe(c + sa);
            break;
        }
        case 3: {
            const char c = static_cast<char>(in.lit());
            r = aq(ch[a], c);
            attendu = c == '\0' ? sa : coupe(sa + c);
            break;
        }
        case 4:
            r = conc(ch[a], ch[b]);
            attendu = coupe(sa + sb);
            break;
        case 5:
            r = copiech(ch[a]);
            attendu = sa;
            break;
        case 6:
            r = co(ch[a]);
            attendu = sa.empty() ? "" : sa.substr(1);
            break;
        case 7:
            r = ci(ch[a]);
            attendu = sa.empty() ? "" : sa.substr(0, sa.size() - 1);
            break;
        case 8: {
            const std::uint16_t debut = in.lit16();
            const std::uint16_t nb = in.lit16();
            r = sch(ch[a], debut, nb);
            attendu = sa.substr(std::min<std::size_t>(debut, sa.size()), nb);
            break;
        }
        case 9:
            exige(vide(ch[a]) == (sa.empty() ? 1 : 0));
            exige(std::size_t{lgr(ch[a])} == sa.size());
            exige(t(ch[a]) == (sa.empty() ? '\0' : sa.front()));
            exige(q(ch[a]) == (sa.empty() ? '\0' : sa.back()));
            break;
        default: // release a string and start it again empty
            destch(ch[a]);
            ch[a] = chnouv();
            modele[a].clear();
            break;
        }
        // The operands are as they were, and the result is where the model says.
        exige(modele[a] == ch[a] && modele[b] == ch[b]);
        if (r != nullptr) {
            exige(attendu == r);
            destch(ch[dest]);
            ch[dest] = r;
            modele[dest] = attendu;
        }
    }
    for (char *s : ch)
        destch(s);
    return 0;
}
