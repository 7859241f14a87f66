#include "chaine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdlib.h> // NOLINT(modernize-deprecated-headers): POSIX mkstemp
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

// AddressSanitizer's allocator alone tells the size a block was asked
// with (glibc's rounds it up to its own chunks), through a header that
// clang ships and g++ may not.
#if defined(__SANITIZE_ADDRESS__)
#define SOUS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOUS_ASAN 1
#endif
#endif
#if defined(SOUS_ASAN) && __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#define TAILLE_DES_BLOCS_CONNUE 1
#endif

namespace {

// A string block holding text, made without the operations under test, so
// that each result is checked against something they did not build. The
// block is exactly CH_BLOC bytes: the sanitizers see any read past it.
char *bloc(const std::string &text)
{
    char *s = static_cast<char *>(std::malloc(CH_BLOC));
    std::memcpy(s, text.data(), text.size());
    s[text.size()] = '\0';
    return s;
}

// Takes a result over: its text, and its block back to the heap.
std::string texte(char *s)
{
    std::string r(s);
    destch(s);
    return r;
}

const std::string plein(CH_CAPACITE, 'p');       // a full text
const std::string presque(CH_CAPACITE - 1, 'r'); // one character short of it
const std::string moitie(CH_CAPACITE / 2, 'm');
const std::string autre_moitie(CH_CAPACITE / 2, 'n');

struct Construction {
    const char *nom;
    std::string a, b;
    std::function<char *(const char *, const char *)> op;
    std::string attendu;
};

TEST(Construction, ResultsAreNewBlocksAndOperandsStayAsTheyWere)
{
    const auto aq_x = [](const char *s, const char *) { return aq(s, 'x'); };
    const auto at_x = [](const char *s, const char *) { return at(s, 'x'); };
    const auto aq_nul = [](const char *s, const char *) { return aq(s, '\0'); };
    const auto at_nul = [](const char *s, const char *) { return at(s, '\0'); };
    const auto conc2 = [](const char *s1, const char *s2) { return conc(s1, s2); };
    const auto copie = [](const char *s, const char *) { return copiech(s); };
    const std::vector<Construction> cas = {
        {"aq on empty", "", "", aq_x, "x"},
        {"at on empty", "", "", at_x, "x"},
        {"aq", "abc", "", aq_x, "abcx"},
        {"at", "abc", "", at_x, "xabc"},
        {"aq NUL keeps the text", "abc", "", aq_nul, "abc"},
        {"at NUL empties the text", "abc", "", at_nul, ""},
        {"aq fills the last place", presque, "", aq_x, presque + "x"},
        {"aq on a full text keeps it", plein, "", aq_x, plein},
        {"at on a full text drops the last", plein, "", at_x, "x" + plein.substr(0, CH_CAPACITE - 1)},
        {"at fills the last place", presque, "", at_x, "x" + presque},
        {"conc", "bon", "jour", conc2, "bonjour"},
        {"conc empty first", "", "abc", conc2, "abc"},
        {"conc empty second", "abc", "", conc2, "abc"},
        {"conc both empty", "", "", conc2, ""},
        {"conc of two halves fills the block", moitie, autre_moitie, conc2, moitie + autre_moitie},
        {"conc past the capacity keeps the first 256", moitie, presque, conc2,
         (moitie + presque).substr(0, CH_CAPACITE)},
        {"conc of full texts", plein, plein, conc2, plein},
        {"conc onto a full text", plein, "abc", conc2, plein},
        {"copiech", "bonjour", "", copie, "bonjour"},
        {"copiech empty", "", "", copie, ""},
        {"copiech full", plein, "", copie, plein},
        {"copiech of a high byte", "\xff\x80", "", copie, "\xff\x80"},
    };
    for (const Construction &c : cas) {
        SCOPED_TRACE(c.nom);
        char *a = bloc(c.a);
        char *b = bloc(c.b);
        char *r = c.op(a, b);
        EXPECT_NE(r, a);
        EXPECT_NE(r, b);
        EXPECT_EQ(texte(r), c.attendu);
        EXPECT_EQ(std::string(a), c.a);
        EXPECT_EQ(std::string(b), c.b);
        std::free(a);
        std::free(b);
    }
}

TEST(Construction, NewStringsAndSingletons)
{
    EXPECT_EQ(texte(chnouv()), "");
    EXPECT_EQ(texte(singleton('x')), "x");
    EXPECT_EQ(texte(singleton('\xff')), "\xff");
    EXPECT_EQ(texte(singleton('\0')), "");
}

// A string's block is exactly CH_BLOC bytes, whatever made it: a larger
// one would hide from the sanitizers every write past the 257th byte.
TEST(Construction, EveryResultIsABlockOfExactlyItsSize)
{
#ifndef TAILLE_DES_BLOCS_CONNUE
    GTEST_SKIP() << "a block's size as asked is known only under AddressSanitizer, with its interface's header";
#else
    char *s = bloc("bonjour");
    const struct {
        const char *nom;
        char *r;
    } resultats[] = {
        {"chnouv", chnouv()},  {"singleton", singleton('x')}, {"at", at(s, 'x')}, {"aq", aq(s, 'x')},
        {"conc", conc(s, s)},  {"copiech", copiech(s)},       {"co", co(s)},      {"ci", ci(s)},
        {"sch", sch(s, 1, 3)},
    };
    for (const auto &[nom, r] : resultats) {
        EXPECT_EQ(__sanitizer_get_allocated_size(r), CH_BLOC) << nom;
        destch(r);
    }
    std::free(s);
#endif
}

TEST(Construction, ConcOfAStringWithItselfGivesItTwice)
{
    char *s = bloc("abc");
    EXPECT_EQ(texte(conc(s, s)), "abcabc");
    EXPECT_EQ(std::string(s), "abc");
    std::free(s);
}

TEST(Construction, ACopyOutlivesItsOriginalAndTheOtherWayRound)
{
    char *s = bloc("bonjour");
    char *copie = copiech(s);
    char *copie2 = copiech(copie);
    destch(s);
    EXPECT_EQ(std::string(copie), "bonjour");
    destch(copie);
    EXPECT_EQ(texte(copie2), "bonjour");
}

struct Requete {
    std::string s;
    std::uint8_t vide;
    std::uint16_t lgr;
    char t, q;
    std::string co, ci;
};

TEST(Queries, EmptinessLengthHeadTailBodyInverseBody)
{
    const std::vector<Requete> cas = {
        {"", 1, 0, '\0', '\0', "", ""},
        {"x", 0, 1, 'x', 'x', "", ""},
        {"abc", 0, 3, 'a', 'c', "bc", "ab"},
        {"bonjour", 0, 7, 'b', 'r', "onjour", "bonjou"},
        {"\377a\376", 0, 3, '\377', '\376', "a\376", "\377a"},
        {"a" + plein.substr(1), 0, 256, 'a', 'p', plein.substr(1), "a" + plein.substr(1, CH_CAPACITE - 2)},
    };
    for (const Requete &c : cas) {
        SCOPED_TRACE(c.s);
        char *s = bloc(c.s);
        EXPECT_EQ(vide(s), c.vide);
        EXPECT_EQ(lgr(s), c.lgr);
        EXPECT_EQ(t(s), c.t);
        EXPECT_EQ(q(s), c.q);
        EXPECT_EQ(texte(co(s)), c.co);
        EXPECT_EQ(texte(ci(s)), c.ci);
        EXPECT_EQ(std::string(s), c.s);
        std::free(s);
    }
}

struct SousChaine {
    std::string s;
    std::uint16_t debut, nb;
    std::string attendu;
};

TEST(Queries, SubstringsClampToTheText)
{
    const std::vector<SousChaine> cas = {
        {"bonjour", 3, 2, "jo"},
        {"bonjour", 0, 7, "bonjour"},
        {"bonjour", 5, 10, "ur"},
        {"bonjour", 2, 65535, "njour"},
        {"bonjour", 7, 3, ""},
        {"bonjour", 8, 1, ""},
        {"bonjour", 65535, 65535, ""},
        {"bonjour", 0, 0, ""},
        {"bonjour", 3, 0, ""},
        {"", 0, 5, ""},
        {"", 3, 1, ""},
        {plein, 0, 65535, plein},
        {plein, 255, 10, "p"},
        {plein, 256, 10, ""},
    };
    for (const SousChaine &c : cas) {
        SCOPED_TRACE(c.s + " " + std::to_string(c.debut) + " " + std::to_string(c.nb));
        char *s = bloc(c.s);
        EXPECT_EQ(texte(sch(s, c.debut, c.nb)), c.attendu);
        EXPECT_EQ(std::string(s), c.s);
        std::free(s);
    }
}

// GoogleTest writes a failure's message on standard output, which the
// Console fixture sends to its file: while it does, each failure goes to
// standard error too, where ctest shows it.
class FailuresOnStderr : public ::testing::EmptyTestEventListener {
    void OnTestPartResult(const ::testing::TestPartResult &r) override
    {
        if (r.failed())
            std::fprintf(stderr, "%s:%d: Failure\n%s\n", r.file_name() != nullptr ? r.file_name() : "unknown file",
                         r.line_number(), r.message());
    }
};

// Standard input from a file of the test's making, standard output into
// another, read back as bytes. Both are made in the test's own folder,
// TMPDIR (ctest gives each test its folder as TMPDIR), or the current one,
// so that a test killed halfway leaves nothing anywhere else.
class Console : public ::testing::Test {
protected:
    template <std::size_t N>
    static void modele(char (&chemin)[N], const char *nom)
    {
        const char *dossier = std::getenv("TMPDIR");
        std::snprintf(chemin, N, "%s/chaine_test_%s_XXXXXX", dossier != nullptr && *dossier != '\0' ? dossier : ".",
                      nom);
    }

    void SetUp() override
    {
        ::testing::UnitTest::GetInstance()->listeners().Append(sur_stderr_.get());
        std::fflush(stdout);
        sauve_ = dup(STDOUT_FILENO);
        ASSERT_GE(sauve_, 0);
        modele(sortie_, "sortie");
        const int fd = mkstemp(sortie_);
        ASSERT_GE(fd, 0);
        ASSERT_GE(dup2(fd, STDOUT_FILENO), 0);
        close(fd);
    }

    void TearDown() override
    {
        std::fflush(stdout);
        dup2(sauve_, STDOUT_FILENO);
        close(sauve_);
        unlink(sortie_);
        unlink(entree_);
        // Given back, not deleted: sur_stderr_ owns it.
        ::testing::UnitTest::GetInstance()->listeners().Release(sur_stderr_.get());
    }

    void entree(const std::string &octets)
    {
        unlink(entree_); // the previous case's, if any
        modele(entree_, "entree");
        const int fd = mkstemp(entree_);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, octets.data(), octets.size()), static_cast<ssize_t>(octets.size()));
        close(fd);
        ASSERT_NE(std::freopen(entree_, "rb", stdin), nullptr);
    }

    std::string ecrit()
    {
        std::fflush(stdout);
        std::FILE *f = std::fopen(sortie_, "rb");
        std::string r;
        if (f == nullptr) {
            ADD_FAILURE() << "cannot read back " << sortie_;
            return r;
        }
        for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f))
            r += static_cast<char>(c);
        std::fclose(f);
        return r;
    }

private:
    std::unique_ptr<FailuresOnStderr> sur_stderr_ = std::make_unique<FailuresOnStderr>();
    int sauve_ = -1;
    char sortie_[4096] = "";
    char entree_[4096] = "";
};

struct Lignes {
    const char *nom;
    std::string entree;
    std::vector<std::string> lignes; // what successive lirech give
};

TEST_F(Console, LinesAsTheyAreRead)
{
    const std::vector<Lignes> cas = {
        {"empty line", "\nx\n", {"", "x"}},
        {"carriage return is kept", "a\rb\r\n", {"a\rb\r"}},
        {"NUL leaves no trace", std::string("a\0b\0\n", 5), {"ab"}},
        {"spaces are kept", "  x y  \n", {"  x y  "}},
        {"0xFF is a character", "\xff\xff\n", {"\xff\xff"}},
        {"a full line", plein + "\nsuite\n", {plein, "suite"}},
        {"a long line is cut, its rest dropped", presque + "xyz" + plein + "\nsuite\n", {presque + "x", "suite"}},
        {"NUL bytes at the capacity do not use it up", presque + std::string(300, '\0') + "ab\n", {presque + "a"}},
        {"a line longer than every buffer",
         std::string(20000, 'l') + "\nsuite\n",
         {std::string(CH_CAPACITE, 'l'), "suite"}},
        {"the end of input ends a line", "sans fin", {"sans fin", ""}},
        {"nothing left", "", {"", ""}},
    };
    for (const Lignes &c : cas) {
        SCOPED_TRACE(c.nom);
        entree(c.entree);
        for (const std::string &l : c.lignes)
            EXPECT_EQ(texte(lirech()), l);
    }
}

TEST_F(Console, LinesAndSingleCharactersShareOneReader)
{
    entree("ab\nc\xff");
    EXPECT_EQ(lirecar(), 'a');
    EXPECT_EQ(texte(lirech()), "b");
    EXPECT_EQ(lirecar(), 'c');
    EXPECT_EQ(lirecar(), 0xff);
    EXPECT_EQ(lirecar(), EOF);
    EXPECT_EQ(lirecar(), EOF);
}

TEST_F(Console, WritesExactlyTheText)
{
    char *s = bloc("bon\xffjour ");
    char *vide_ = chnouv();
    ecrch(s);
    ecrch(vide_);
    ecrch("|texte fixe");
    EXPECT_EQ(ecrit(), "bon\xffjour |texte fixe");
    std::free(s);
    destch(vide_);
}

TEST_F(Console, WhatWasWrittenIsOutBeforeAReadWaits)
{
    entree("x");
    ecrch("invite : ");
    EXPECT_EQ(lirecar(), 'x');
    // Read from the file without flushing through stdio: the prompt is there.
    std::FILE *f = std::fopen("/proc/self/fd/1", "rb");
    if (f == nullptr)
        FAIL() << "cannot read back standard output";
    char tampon[32] = "";
    const std::size_t n = std::fread(tampon, 1, sizeof tampon, f);
    std::fclose(f);
    EXPECT_EQ(std::string(tampon, n), "invite : ");
}

} // namespace
