// Linked into the project's console when it is built with another's module
// (-Wl,--wrap=_Z6lirechv, lirech()'s symbol). The console's output is fully
// buffered, and the project's lirech hands it on before it waits; another
// module's lirech reads with getchar alone, as in a console of plain stdio,
// where a terminal shows each prompt because reading a terminal flushes its
// output. The console built with that module does the same, and no more: on
// a pipe, its prompts wait in the buffer as theirs would.
#include <cstdio>
#include <unistd.h>

// The names the linker's --wrap gives the module's lirech and this one.
extern "C" char *__real__Z6lirechv(); // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

extern "C" char *__wrap__Z6lirechv() // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
{
    if (isatty(STDOUT_FILENO) == 1)
        static_cast<void>(std::fflush(stdout));
    return __real__Z6lirechv();
}
