// Built as the library is, with the standard the build was asked for
// (CXX_STANDARD_ASKED: 17, 20, 23...): that standard, not the default, is the one in
// force. A compiler may give a standard not yet final a value of its own
// (g++ 12 gives 202100 for C++23), so the check is that the value is past
// the previous standard's.
#include "chaine.h"

#include <cstdio>

int main()
{
    constexpr long previous = CXX_STANDARD_ASKED <= 17 ? 201402L : CXX_STANDARD_ASKED <= 20 ? 201703L : 202002L;
    if (__cplusplus <= previous) {
        std::printf("built as C++ %ld, not C++%d\n", static_cast<long>(__cplusplus), CXX_STANDARD_ASKED);
        return 1;
    }
    // The library itself was built with the same settings: one call into it.
    char *s = chnouv();
    const int empty = vide(s);
    destch(s);
    return empty == 1 ? 0 : 1;
}
