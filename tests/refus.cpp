// Linked with -Wl,--wrap=malloc into a test build of the console: the
// blocks the console and the module ask for come through here, and the
// Nth string block, N taken from UCHAINE_REFUS, is refused. The C
// library's own allocations do not pass through --wrap.
#include "chaine.h"

#include <cstddef>
#include <cstdlib>

// The names are the linker's, hence reserved identifiers.
extern "C" void *__real_malloc(std::size_t n); // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

extern "C" void *__wrap_malloc(std::size_t n) // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
{
    static long refus = -1; // the block to refuse, counted from 1; 0: none
    static long vus = 0;
    if (refus < 0) {
        const char *v = std::getenv("UCHAINE_REFUS");
        refus = v != nullptr ? std::strtol(v, nullptr, 10) : 0;
    }
    if (n == CH_BLOC && ++vus == refus)
        return nullptr;
    return __real_malloc(n);
}
