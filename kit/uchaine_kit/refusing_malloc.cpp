// A malloc that refuses the Nth string block on demand, N taken from
// UCHAINE_REFUSED_BLOCK, for a test build of the console. Every block our code
// (the console and the module) asks for is a string block; one of any
// other size ends the run at once, by a signal, so that no check can pass
// with it. The C library's and the C++ library's own blocks are left alone.
//
// With a static chaine, it is linked with -Wl,--wrap=malloc: only the
// calls of the executable's own objects come here. With a shared chaine
// (REFUSING_SHARED), --wrap cannot reach into libchaine.so: this file then
// defines malloc itself, which every call of the process reaches, and
// counts those made from the executable's code or libchaine.so's, told by
// the caller's address.
#include "chaine.h"

#include <cstddef>
#include <cstdlib>
#include <sys/types.h>
#include <unistd.h>
#ifdef REFUSING_SHARED
#include <algorithm>
#include <cstdint>
#include <link.h>
#endif

namespace {

// Whether to refuse this block of ours; aborts on a block of another size.
bool refuse(std::size_t n)
{
    static long to_refuse = -1; // the block to refuse, counted from 1; 0: none
    static long seen = 0;
    if (n != CH_BLOC) {
        const char message[] = "refus: a block of another size than a string block\n";
        const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
        static_cast<void>(written); // aborting anyway
        std::abort();
    }
    if (to_refuse < 0) {
        const char *v = std::getenv("UCHAINE_REFUSED_BLOCK");
        to_refuse = v != nullptr ? std::strtol(v, nullptr, 10) : 0;
    }
    return ++seen == to_refuse;
}

} // namespace

#ifndef REFUSING_SHARED

// The names are the linker's, hence reserved identifiers.
extern "C" void *__real_malloc(std::size_t n); // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

extern "C" void *__wrap_malloc(std::size_t n) // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
{
    return refuse(n) ? nullptr : __real_malloc(n);
}

#else

// glibc's own malloc, under the name it keeps for those that replace it.
extern "C" void *__libc_malloc(std::size_t n); // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace {

struct Range {
    std::uintptr_t start, end;
};
struct Search {
    std::uintptr_t address;
    Range range;
};

// The loaded object that holds address: from its first mapped byte to its last.
int find_object(dl_phdr_info *info, std::size_t /*size*/, void *data)
{
    auto *r = static_cast<Search *>(data);
    Range e{UINTPTR_MAX, 0};
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &p = info->dlpi_phdr[i];
        if (p.p_type != PT_LOAD)
            continue;
        e.start = std::min<std::uintptr_t>(e.start, info->dlpi_addr + p.p_vaddr);
        e.end = std::max<std::uintptr_t>(e.end, info->dlpi_addr + p.p_vaddr + p.p_memsz);
    }
    if (r->address < e.start || r->address >= e.end)
        return 0;
    r->range = e;
    return 1;
}

Range range_of(const void *address)
{
    Search r{reinterpret_cast<std::uintptr_t>(address), {0, 0}};
    dl_iterate_phdr(find_object, &r);
    return r.range;
}

bool inside(const Range &e, const void *address)
{
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    return a >= e.start && a < e.end;
}

} // namespace

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): glibc's is a reserved name
extern "C" void *malloc(std::size_t n) noexcept
{
    // The ranges are found once, at the first call; the calls made
    // meanwhile (none is expected) are not ours.
    static int state = 0; // 0: not yet, 1: being found, 2: found
    static Range program_code{0, 0};
    static Range module_code{0, 0};
    if (state == 0) {
        state = 1;
        program_code = range_of(reinterpret_cast<const void *>(&refuse));
        module_code = range_of(reinterpret_cast<const void *>(&chnouv));
        state = 2;
    }
    const void *caller = __builtin_return_address(0);
    if (state == 2 && (inside(program_code, caller) || inside(module_code, caller)) && refuse(n))
        return nullptr;
    return __libc_malloc(n);
}

#endif
