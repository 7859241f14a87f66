// Linked with -Wl,--wrap=malloc into a test build of the console: the
// blocks the console and the module ask for come through here, and the
// Nth string block, N taken from UCHAINE_REFUS, is refused. Every block
// our code asks for is a string block; one of any other size ends the run
// at once, by a signal, so that no check can pass with it. The C library's
// own allocations do not pass through --wrap.
#include "chaine.h"

#include <cstddef>
#include <cstdlib>
#include <unistd.h>

// The names are the linker's, hence reserved identifiers.
extern "C" void *__real_malloc(std::size_t n); // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

extern "C" void *__wrap_malloc(std::size_t n) // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
{
    static long refus = -1; // the block to refuse, counted from 1; 0: none
    static long vus = 0;
    if (n != CH_BLOC) {
        const char message[] = "refus: a block of another size than a string block\n";
        static_cast<void>(write(STDERR_FILENO, message, sizeof message - 1));
        std::abort();
    }
    if (refus < 0) {
        const char *v = std::getenv("UCHAINE_REFUS");
        refus = v != nullptr ? std::strtol(v, nullptr, 10) : 0;
    }
    if (++vus == refus)
        return nullptr;
    return __real_malloc(n);
}
