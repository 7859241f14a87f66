// chaine.cpp with one fault, for the conformance kit's own tests: aq on a
// text of 256 characters writes past its block.
#include "chaine.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string.h> // NOLINT(modernize-deprecated-headers): POSIX strnlen
#include <sys/poll.h>
#include <unistd.h>

namespace {

// How long a failure message waits for room on a full standard error.
constexpr std::chrono::seconds ATTENTE_ERREUR{5};

// ligne ends with its line feed: it goes out in one write, so that the
// messages of programs sharing one standard error never run together. A
// standard error left non-blocking by another program and full is waited
// for, a few seconds at most, and the same whole write tried again: a
// reader that never makes room does not keep the program from ending.
[[noreturn]] void panne(const char *ligne)
{
    const std::size_t n = std::strlen(ligne);
    const auto limite = std::chrono::steady_clock::now() + ATTENTE_ERREUR;
    while (write(STDERR_FILENO, ligne, n) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        const auto reste =
            std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now()).count();
        pollfd p{STDERR_FILENO, POLLOUT, 0};
        if (reste <= 0 || (poll(&p, 1, static_cast<int>(reste)) < 0 && errno != EINTR))
            break; // nowhere left to report a failure to
    }
    std::exit(1);
}

// Appends the text of src to the n characters already in dst, as far as the
// block holds; returns the new length. The NUL is the caller's to write.
std::size_t ajoute(char *dst, std::size_t n, const char *src)
{
    const std::size_t m = strnlen(src, CH_CAPACITE - n);
    std::memcpy(dst + n, src, m);
    return n + m;
}

// The bytes stdin holds read ahead, from *debut on: taking them cannot
// wait. glibc's own getc macro reads these very pointers, and nothing here
// ever writes them; elsewhere none are known, and every read may wait.
std::size_t deja_lus(const char **debut)
{
#ifdef __GLIBC__
    *debut = stdin->_IO_read_ptr;
    return stdin->_IO_read_ptr < stdin->_IO_read_end
               ? static_cast<std::size_t>(stdin->_IO_read_end - stdin->_IO_read_ptr)
               : 0;
#else
    *debut = nullptr;
    return 0;
#endif
}

// After getchar failed: an input left non-blocking by another program is
// waited for, as a blocking one would be, and its flags stay as they are
// (other processes share them). Any other failure ends the program.
void attend_entree()
{
    if (errno != EAGAIN && errno != EWOULDBLOCK)
        panne("erreur de lecture sur l'entree standard\n");
    std::clearerr(stdin);
    pollfd p{STDIN_FILENO, POLLIN, 0};
    while (poll(&p, 1, -1) < 0)
        if (errno != EINTR)
            panne("erreur de lecture sur l'entree standard\n");
}

} // namespace

char *chnouv()
{
    char *s = static_cast<char *>(std::malloc(CH_BLOC));
    if (s == nullptr)
        panne("memoire insuffisante\n");
    s[0] = '\0';
    return s;
}

char *singleton(char c)
{
    char *r = chnouv();
    r[0] = c;
    r[1] = '\0';
    return r;
}

char *at(const char *s, char c)
{
    char *r = chnouv();
    r[0] = c;
    r[ajoute(r, 1, s)] = '\0';
    return r;
}

char *aq(const char *s, char c)
{
    char *r = chnouv();
    const std::size_t n = std::strlen(s);
    std::memcpy(r, s, n);
    r[n] = c;
    r[n + 1] = '\0'; // the fault: past the block when n is 256
    return r;
}

char *conc(const char *s1, const char *s2)
{
    char *r = chnouv();
    r[ajoute(r, ajoute(r, 0, s1), s2)] = '\0';
    return r;
}

char *copiech(const char *s)
{
    char *r = chnouv();
    r[ajoute(r, 0, s)] = '\0';
    return r;
}

void destch(char *s)
{
    std::free(s);
}

std::uint8_t vide(const char *s)
{
    return s[0] == '\0' ? 1 : 0;
}

std::uint16_t lgr(const char *s)
{
    return static_cast<std::uint16_t>(strnlen(s, CH_CAPACITE));
}

char t(const char *s)
{
    return s[0];
}

char q(const char *s)
{
    const std::uint16_t n = lgr(s);
    return n > 0 ? s[n - 1] : '\0';
}

char *co(const char *s)
{
    return sch(s, 1, CH_CAPACITE);
}

char *ci(const char *s)
{
    const std::uint16_t n = lgr(s);
    return sch(s, 0, static_cast<std::uint16_t>(n > 0 ? n - 1 : 0));
}

char *sch(const char *s, std::uint16_t debut, std::uint16_t nb)
{
    const std::size_t n = lgr(s);
    const std::size_t d = std::min<std::size_t>(debut, n);
    const std::size_t m = std::min<std::size_t>(nb, n - d);
    char *r = chnouv();
    std::memcpy(r, s + d, m);
    r[m] = '\0';
    return r;
}

char *lirech()
{
    // What stdin holds read ahead is taken in bulk, straight into the block
    // or, past the capacity, into a scratch area that is dropped; only when
    // nothing is read ahead does a single byte go through lirecar, which may
    // wait. NUL bytes are squeezed out of what was taken.
    char *ligne = chnouv();
    std::size_t n = 0; // characters kept
    for (;;) {
        const char *lus = nullptr;
        const std::size_t dispo = deja_lus(&lus);
        if (dispo == 0) {
            const int c = lirecar();
            if (c == EOF || c == '\n')
                break;
            if (c != '\0' && n < CH_CAPACITE)
                ligne[n++] = static_cast<char>(c);
            continue;
        }
        const void *fin = std::memchr(lus, '\n', dispo);
        std::size_t reste = fin != nullptr ? static_cast<std::size_t>(static_cast<const char *>(fin) - lus) : dispo;
        char rebut[1 << 12];
        while (reste > 0) {
            const bool garde = n < CH_CAPACITE;
            char *dst = garde ? ligne + n : rebut;
            const std::size_t pris = std::fread(dst, 1, std::min(reste, garde ? CH_CAPACITE - n : sizeof rebut), stdin);
            if (garde)
                n = static_cast<std::size_t>(std::remove(dst, dst + pris, '\0') - ligne);
            reste -= pris;
        }
        if (fin != nullptr) {
            static_cast<void>(std::getchar()); // the line feed, read ahead too
            break;
        }
    }
    ligne[n] = '\0';
    return ligne;
}

int lirecar()
{
    for (;;) {
        // A prompt must be on the screen, or in the pipe, before we wait for
        // its answer; flushing only then keeps scripted dialogues fast.
        const char *lus = nullptr;
        if (deja_lus(&lus) == 0)
            vidsortie();
        const int c = std::getchar();
        if (c != EOF || std::ferror(stdin) == 0)
            return c;
        attend_entree();
    }
}

void ecrch(const char *s)
{
    std::fputs(s, stdout);
}

void vidsortie()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
        panne("erreur d'ecriture sur la sortie standard\n");
}
