#include "chaine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void panne(const char *message)
{
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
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

// True when stdin holds nothing read ahead, so that the next read may wait.
// glibc's own getc macro makes this very test; elsewhere, assume the worst.
bool entree_epuisee()
{
#ifdef __GLIBC__
    return stdin->_IO_read_ptr >= stdin->_IO_read_end;
#else
    return true;
#endif
}

} // namespace

char *chnouv()
{
    char *s = static_cast<char *>(std::malloc(CH_BLOC));
    if (s == nullptr)
        panne("memoire insuffisante");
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
    const char fin[] = {c, '\0'};
    char *r = chnouv();
    r[ajoute(r, ajoute(r, 0, s), fin)] = '\0';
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
    // Each character goes through aq, which also drops whatever passes the
    // capacity; every string read so far is released once it is copied.
    char *ligne = chnouv();
    for (int c = lirecar(); c != EOF && c != '\n'; c = lirecar()) {
        char *suite = aq(ligne, static_cast<char>(c));
        destch(ligne);
        ligne = suite;
    }
    return ligne;
}

int lirecar()
{
    // A prompt must be on the screen, or in the pipe, before we wait for its
    // answer; flushing only then keeps scripted dialogues fast.
    if (entree_epuisee())
        vidsortie();
    return std::getchar();
}

void ecrch(const char *s)
{
    std::fputs(s, stdout);
}

void vidsortie()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
        panne("erreur d'ecriture sur la sortie standard");
}
