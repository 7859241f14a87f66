// Micro-benchmarks of the string module.
#include "chaine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdlib.h> // NOLINT(modernize-deprecated-headers): POSIX mkstemp
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The text is grown one character at a time through aq, which yields a new block on each call, so
// the previous block is freed before its address is replaced. Letters repeat after 26: index 26
// gives 'a' again. The caller owns the result and frees it with destch.
char *texte(std::size_t n)
{
    char *s = chnouv();
    for (std::size_t i = 0; i < n; ++i) {
        char *suite = aq(s, static_cast<char>('a' + (i % 26)));
        destch(s);
        s = suite;
    }
    return s;
}

// The operation is a template argument, so one loop serves both aq and at. The timed part covers
// the block's allocation and its release as well as the copy.
template <char *(*op)(const char *, char)>
void ajout(benchmark::State &state)
{
    char *s = texte(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        char *r = op(s, 'x');
        benchmark::DoNotOptimize(r);
        destch(r);
    }
    destch(s);
}
// 255 is the longest text that still has room for one more character, so the result fills the 256
// without being cut.
BENCHMARK(ajout<aq>)->Name("aq")->Arg(0)->Arg(128)->Arg(255);
BENCHMARK(ajout<at>)->Name("at")->Arg(0)->Arg(128)->Arg(255);

void bm_conc(benchmark::State &state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    char *s1 = texte(n);
    char *s2 = texte(n);
    for (auto _ : state) {
        char *r = conc(s1, s2);
        benchmark::DoNotOptimize(r);
        destch(r);
    }
    destch(s1);
    destch(s2);
}
// Two texts of 128 fill a block exactly; with 255 each, the result is cut at 256 and takes one
// character from the second.
BENCHMARK(bm_conc)->Name("conc")->Arg(0)->Arg(128)->Arg(255);

template <char *(*op)(const char *)>
void extraction(benchmark::State &state)
{
    char *s = texte(CH_CAPACITE);
    for (auto _ : state) {
        char *r = op(s);
        benchmark::DoNotOptimize(r);
        destch(r);
    }
    destch(s);
}
BENCHMARK(extraction<co>)->Name("co/256");
BENCHMARK(extraction<ci>)->Name("ci/256");

void bm_sch(benchmark::State &state)
{
    char *s = texte(CH_CAPACITE);
    for (auto _ : state) {
        // 64 + 128 = 192 stays within the 256 characters, so sch shortens nothing.
        char *r = sch(s, 64, 128);
        benchmark::DoNotOptimize(r);
        destch(r);
    }
    destch(s);
}
BENCHMARK(bm_sch)->Name("sch/256/64/128");

void bm_lgr(benchmark::State &state)
{
    char *s = texte(CH_CAPACITE);
    for (auto _ : state)
        benchmark::DoNotOptimize(lgr(s));
    destch(s);
}
BENCHMARK(bm_lgr)->Name("lgr/256");

// lirech on standard input read from a file of lines of the same length,
// about 1 MiB of them, read again from its start whenever it runs out.
void bm_lirech(benchmark::State &state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    char chemin[] = "/tmp/chaine_bench_XXXXXX";
    const int fd = mkstemp(chemin);
    const std::string ligne = std::string(n, 'l') + "\n";
    for (std::size_t i = 0; i < ((std::size_t{1} << 20) / ligne.size()) + 1; ++i)
        if (write(fd, ligne.data(), ligne.size()) != static_cast<ssize_t>(ligne.size()))
            std::abort();
    close(fd);
    if (std::freopen(chemin, "rb", stdin) == nullptr)
        std::abort();
    for (auto _ : state) {
        char *s = lirech();
        // At the end of the file lirech yields an empty text, whose length 0 differs from the
        // expected one, at least 1 for these arguments. With 4000 the expected length is 256,
        // since lirech cuts the line. The rewind is kept out of the timing.
        if (lgr(s) != std::min(n, CH_CAPACITE)) {
            state.PauseTiming();
            if (std::fseek(stdin, 0, SEEK_SET) != 0)
                std::abort();
            state.ResumeTiming();
        }
        destch(s);
    }
    unlink(chemin);
}
BENCHMARK(bm_lirech)->Name("lirech")->Arg(1)->Arg(64)->Arg(256)->Arg(4000);

} // namespace
