// The heap refusing the Nth string block of any dynamically linked console,
// as kit/uchaine_kit/refusing_malloc.cpp does for the project's own: built
// by the conformance kit as a shared object and put before the console
// with LD_PRELOAD, with UCHAINE_REFUSED_BLOCK=N. Its malloc and calloc
// count the blocks of a string block's size (CH_BLOC, 257 bytes) and
// refuse the Nth, whoever asks (the console's code, or operator new for
// it); every other block is glibc's. Only the program named by
// UCHAINE_REFUSING_PROGRAM (its real path) is refused anything: the
// programs that start it (setpriv, env) are left alone.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>
#include <unistd.h>

// glibc's own allocators, under the names it keeps for those that replace them.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" void *__libc_malloc(std::size_t n);
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" void *__libc_calloc(std::size_t n, std::size_t m);

namespace {

constexpr std::size_t BLOCK = 257;

// Whether this block of a string block's size is the one to refuse.
bool refuse()
{
    static long to_refuse = -1; // the block to refuse, counted from 1; 0: none
    static long seen = 0;
    if (to_refuse < 0) {
        to_refuse = 0;
        const char *v = std::getenv("UCHAINE_REFUSED_BLOCK");
        const char *target = std::getenv("UCHAINE_REFUSING_PROGRAM");
        char exe[4096];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (v != nullptr && target != nullptr && n > 0) {
            exe[n] = '\0';
            if (std::strcmp(exe, target) == 0)
                to_refuse = std::strtol(v, nullptr, 10);
        }
    }
    return to_refuse > 0 && ++seen == to_refuse;
}

} // namespace

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): glibc's is a reserved name
extern "C" void *malloc(std::size_t n) noexcept
{
    if (n == BLOCK && refuse())
        return nullptr;
    return __libc_malloc(n);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): glibc's is a reserved name
extern "C" void *calloc(std::size_t n, std::size_t m) noexcept
{
    if (n != 0 && m == BLOCK / n && BLOCK % n == 0 && refuse())
        return nullptr;
    return __libc_calloc(n, m);
}
