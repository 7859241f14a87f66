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

constexpr int STRINGS = 4; // strings in play

struct Bytes {
    const std::uint8_t *p;
    std::size_t n;
    std::uint8_t next() // the next byte, 0 once they run out
    {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
    std::uint16_t next16()
    {
        const std::uint8_t low = next();
        return static_cast<std::uint16_t>(low | next() << 8);
    }
};

std::string cut(const std::string &s)
{
    return s.substr(0, CH_CAPACITE);
}

void require(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    char *str[STRINGS];
    std::string model[STRINGS];
    for (char *&s : str)
        s = chnouv();

    Bytes in{data, size};
    while (in.n > 0) {
        const std::uint8_t op = in.next();
        const int a = in.next() % STRINGS;
        const int b = in.next() % STRINGS;
        const int dest = in.next() % STRINGS;
        const std::string &sa = model[a];
        const std::string &sb = model[b];
        char *r = nullptr;
        std::string expected;
        switch (op % 11) {
        case 0:
            r = chnouv();
            break;
        case 1: {
            const char c = static_cast<char>(in.next());
            r = singleton(c);
            expected = c == '\0' ? "" : std::string(1, c);
            break;
        }
        case 2: {
            const char c = static_cast<char>(in.next());
            r = at(str[a], c);
            expected = c == '\0' ? "" : cut(c + sa);
            break;
        }
        case 3: {
            const char c = static_cast<char>(in.next());
            r = aq(str[a], c);
            expected = c == '\0' ? sa : cut(sa + c);
            break;
        }
        case 4:
            r = conc(str[a], str[b]);
            expected = cut(sa + sb);
            break;
        case 5:
            r = copiech(str[a]);
            expected = sa;
            break;
        case 6:
            r = co(str[a]);
            expected = sa.empty() ? "" : sa.substr(1);
            break;
        case 7:
            r = ci(str[a]);
            expected = sa.empty() ? "" : sa.substr(0, sa.size() - 1);
            break;
        case 8: {
            const std::uint16_t start = in.next16();
            const std::uint16_t length = in.next16();
            r = sch(str[a], start, length);
            expected = sa.substr(std::min<std::size_t>(start, sa.size()), length);
            break;
        }
        case 9:
            require(vide(str[a]) == (sa.empty() ? 1 : 0));
            require(std::size_t{lgr(str[a])} == sa.size());
            require(t(str[a]) == (sa.empty() ? '\0' : sa.front()));
            require(q(str[a]) == (sa.empty() ? '\0' : sa.back()));
            break;
        default: // release a string and start it again empty
            destch(str[a]);
            str[a] = chnouv();
            model[a].clear();
            break;
        }
        // The operands are as they were, and the result is where the model says.
        require(model[a] == str[a] && model[b] == str[b]);
        if (r != nullptr) {
            require(expected == r);
            destch(str[dest]);
            str[dest] = r;
            model[dest] = expected;
        }
    }
    for (char *s : str)
        destch(s);
    return 0;
}
