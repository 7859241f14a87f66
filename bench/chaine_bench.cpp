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

// Grows the text one aq at a time, freeing each intermediate block, since aq returns a new one and
// leaves its operand alone. The caller owns the result.
char *make_text(std::size_t n)
{
    char *s = chnouv();
    for (std::size_t i = 0; i < n; ++i) {
        char *next = aq(s, static_cast<char>('a' + (i % 26)));
        destch(s);
        s = next;
    }
    return s;
}

// As a template argument, op is fixed at compile time, so no function pointer is passed at run
// time.
template <char *(*op)(const char *, char)>
void bm_append(benchmark::State &state)
{
    char *s = make_text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        char *r = op(s, 'x');
        benchmark::DoNotOptimize(r);
        // Freed inside the loop, so the measured time covers the result's allocation and release
        // as well as the copying.
        destch(r);
    }
    destch(s);
}
// 255 is the longest operand whose added character still fits: it becomes the 256th.
BENCHMARK(bm_append<aq>)->Name("aq")->Arg(0)->Arg(128)->Arg(255);
BENCHMARK(bm_append<at>)->Name("at")->Arg(0)->Arg(128)->Arg(255);

void bm_conc(benchmark::State &state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    char *s1 = make_text(n);
    char *s2 = make_text(n);
    for (auto _ : state) {
        char *r = conc(s1, s2);
        benchmark::DoNotOptimize(r);
        destch(r);
    }
    destch(s1);
    destch(s2);
}
// Two texts of 128 fill a block exactly; with 255, only one character of s2 is kept.
BENCHMARK(bm_conc)->Name("conc")->Arg(0)->Arg(128)->Arg(255);

template <char *(*op)(const char *)>
void bm_extract(benchmark::State &state)
{
    char *s = make_text(CH_CAPACITE);
    for (auto _ : state) {
        char *r = op(s);
        benchmark::DoNotOptimize(r);
        destch(r);
    }
    destch(s);
}
BENCHMARK(bm_extract<co>)->Name("co/256");
BENCHMARK(bm_extract<ci>)->Name("ci/256");

void bm_sch(benchmark::State &state)
{
    char *s = make_text(CH_CAPACITE);
    for (auto _ : state) {
        char *r = sch(s, 64, 128);
        benchmark::DoNotOptimize(r);
        destch(r);
    }
    destch(s);
}
BENCHMARK(bm_sch)->Name("sch/256/64/128");

void bm_lgr(benchmark::State &state)
{
    char *s = make_text(CH_CAPACITE);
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
    // A writable array, because mkstemp replaces the X's in place; freopen and unlink then use the
    // resulting name.
    char path[] = "/tmp/chaine_bench_XXXXXX";
    const int fd = mkstemp(path);
    const std::string line = std::string(n, 'l') + "\n";
    // The added line takes the file past 1 MiB: for n = 4000, 1048576 / 4001 gives 262, so 263
    // lines are written.
    for (std::size_t i = 0; i < ((std::size_t{1} << 20) / line.size()) + 1; ++i)
        if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            std::abort();
    close(fd);
    if (std::freopen(path, "rb", stdin) == nullptr)
        std::abort();
    for (auto _ : state) {
        char *s = lirech();
        // At the end of the file lirech returns an empty string, whose length 0 differs from the
        // expected one because n is at least 1. For n = 4000 a whole line gives 256, hence the
        // min.
        if (lgr(s) != std::min(n, CH_CAPACITE)) {
            state.PauseTiming();
            if (std::fseek(stdin, 0, SEEK_SET) != 0)
                std::abort();
            state.ResumeTiming();
        }
        destch(s);
    }
    unlink(path);
}
BENCHMARK(bm_lirech)->Name("lirech")->Arg(1)->Arg(64)->Arg(256)->Arg(4000);

} // namespace
