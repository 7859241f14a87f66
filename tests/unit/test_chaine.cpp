/*
 * Checks the string module's operations and its console reading and writing with GoogleTest,
 * mostly from tables of cases. The string tests build operands with block(), call an operation,
 * compare its text through take_text(), which also releases the result, and then check that the
 * operands are unchanged. The console tests run in a fixture that puts files in place of standard
 * input and output: input() must come before the reads it feeds, and written() gives back the
 * output so far. The long texts at the top are shared by the tables to probe the 256-character
 * capacity.
 */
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
#define UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The call to __has_feature sits in an #if of its own: a preprocessor without it could not parse
// the call, even behind a defined() in the same condition.
#define UNDER_ASAN 1
#endif
#endif
#if defined(UNDER_ASAN) && __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
// Without this macro the block size test is skipped, and the rest still compiles and runs.
#define BLOCK_SIZES_KNOWN 1
#endif

namespace {

// A string block holding text, made without the operations under test, so
// that each result is checked against something they did not build. The
// block is exactly CH_BLOC bytes: the sanitizers see any read past it.
char *block(const std::string &text)
{
    char *s = static_cast<char *>(std::malloc(CH_BLOC));
    // The text must have at most CH_CAPACITE characters: a full one fills bytes 0 to 255 and its
    // NUL takes byte 256, the last of the block.
    std::memcpy(s, text.data(), text.size());
    s[text.size()] = '\0';
    return s;
}

// Takes a result over: its text, and its block back to the heap.
std::string take_text(char *s)
{
    // The text is copied before the release, since s must not be read after destch.
    std::string r(s);
    destch(s);
    return r;
}

const std::string full(CH_CAPACITE, 'p');            // a full text
const std::string almost_full(CH_CAPACITE - 1, 'r'); // one character short of it
// The two halves use different letters, so a result shows which operand each character came from
// and in what order.
const std::string half(CH_CAPACITE / 2, 'm');
const std::string other_half(CH_CAPACITE / 2, 'n');

// One row of the table. Each op takes two operands so that all fit one type; operations on a
// single string ignore b.
struct Construction {
    const char *name;
    std::string a, b;
    std::function<char *(const char *, const char *)> op;
    std::string expected;
};

TEST(Construction, ResultsAreNewBlocksAndOperandsStayAsTheyWere)
{
    const auto aq_x = [](const char *s, const char *) { return aq(s, 'x'); };
    const auto at_x = [](const char *s, const char *) { return at(s, 'x'); };
    const auto aq_nul = [](const char *s, const char *) { return aq(s, '\0'); };
    const auto at_nul = [](const char *s, const char *) { return at(s, '\0'); };
    const auto conc2 = [](const char *s1, const char *s2) { return conc(s1, s2); };
    const auto copy = [](const char *s, const char *) { return copiech(s); };
    // Past the capacity the front is kept: 128 'm' and 255 'r' make 383 characters, of which the
    // 128 'm' and the first 128 'r' remain. Adding in front of a full text therefore pushes out
    // its last character, while adding behind it changes nothing.
    const std::vector<Construction> cases = {
        {"aq on empty", "", "", aq_x, "x"},
        {"at on empty", "", "", at_x, "x"},
        {"aq", "abc", "", aq_x, "abcx"},
        {"at", "abc", "", at_x, "xabc"},
        {"aq NUL keeps the text", "abc", "", aq_nul, "abc"},
        {"at NUL empties the text", "abc", "", at_nul, ""},
        {"aq fills the last place", almost_full, "", aq_x, almost_full + "x"},
        {"aq on a full text keeps it", full, "", aq_x, full},
        {"at on a full text drops the last", full, "", at_x, "x" + full.substr(0, CH_CAPACITE - 1)},
        {"at fills the last place", almost_full, "", at_x, "x" + almost_full},
        {"conc", "bon", "jour", conc2, "bonjour"},
        {"conc empty first", "", "abc", conc2, "abc"},
        {"conc empty second", "abc", "", conc2, "abc"},
        {"conc both empty", "", "", conc2, ""},
        {"conc of two halves fills the block", half, other_half, conc2, half + other_half},
        {"conc past the capacity keeps the first 256", half, almost_full, conc2,
         (half + almost_full).substr(0, CH_CAPACITE)},
        {"conc of full texts", full, full, conc2, full},
        {"conc onto a full text", full, "abc", conc2, full},
        {"copiech", "bonjour", "", copy, "bonjour"},
        {"copiech empty", "", "", copy, ""},
        {"copiech full", full, "", copy, full},
        {"copiech of a high byte", "\xff\x80", "", copy, "\xff\x80"},
    };
    for (const Construction &c : cases) {
        SCOPED_TRACE(c.name);
        char *a = block(c.a);
        char *b = block(c.b);
        char *r = c.op(a, b);
        EXPECT_NE(r, a);
        EXPECT_NE(r, b);
        EXPECT_EQ(take_text(r), c.expected);
        // The operands are read after the result was released, so a result sharing their storage
        // would show here, as a use of freed memory under AddressSanitizer.
        EXPECT_EQ(std::string(a), c.a);
        EXPECT_EQ(std::string(b), c.b);
        std::free(a);
        std::free(b);
    }
}

TEST(Construction, NewStringsAndSingletons)
{
    EXPECT_EQ(take_text(chnouv()), "");
    EXPECT_EQ(take_text(singleton('x')), "x");
    EXPECT_EQ(take_text(singleton('\xff')), "\xff");
    // NUL ends a string and cannot be a character of it, so this result is empty.
    EXPECT_EQ(take_text(singleton('\0')), "");
}

// A string's block is exactly CH_BLOC bytes, whatever made it: a larger
// one would hide from the sanitizers every write past the 257th byte.
TEST(Construction, EveryResultIsABlockOfExactlyItsSize)
{
#ifndef BLOCK_SIZES_KNOWN
    GTEST_SKIP() << "a block's size as asked is known only under AddressSanitizer, with its interface's header";
#else
    char *s = block("bonjour");
    const struct {
        const char *name;
        char *r;
    } results[] = {
        {"chnouv", chnouv()},  {"singleton", singleton('x')}, {"at", at(s, 'x')}, {"aq", aq(s, 'x')},
        {"conc", conc(s, s)},  {"copiech", copiech(s)},       {"co", co(s)},      {"ci", ci(s)},
        {"sch", sch(s, 1, 3)},
    };
    for (const auto &[name, r] : results) {
        // The size has to be asked before destch, while the block is still allocated.
        EXPECT_EQ(__sanitizer_get_allocated_size(r), CH_BLOC) << name;
        destch(r);
    }
    std::free(s);
#endif
}

TEST(Construction, ConcOfAStringWithItselfGivesItTwice)
{
    char *s = block("abc");
    // Both operands are the same pointer, so writing into either one while joining would spoil the
    // other.
    EXPECT_EQ(take_text(conc(s, s)), "abcabc");
    EXPECT_EQ(std::string(s), "abc");
    std::free(s);
}

TEST(Construction, ACopyOutlivesItsOriginalAndTheOtherWayRound)
{
    // Each string is released before the copy made from it is read, so a copy that only pointed at
    // its source would fail.
    char *s = block("bonjour");
    char *copy = copiech(s);
    char *copy2 = copiech(copy);
    destch(s);
    EXPECT_EQ(std::string(copy), "bonjour");
    destch(copy);
    EXPECT_EQ(take_text(copy2), "bonjour");
}

// The fields after s hold what the function of the same name must give for s.
struct Query {
    std::string s;
    std::uint8_t vide;
    std::uint16_t lgr;
    char t, q;
    std::string co, ci;
};

TEST(Queries, EmptinessLengthHeadTailBodyInverseBody)
{
    // The octal escapes end after three digits; in hexadecimal, the 'a' after the first byte would
    // be taken as one more digit. The last row has 256 characters, a length that no longer fits in
    // 8 bits.
    const std::vector<Query> cases = {
        {"", 1, 0, '\0', '\0', "", ""},
        {"x", 0, 1, 'x', 'x', "", ""},
        {"abc", 0, 3, 'a', 'c', "bc", "ab"},
        {"bonjour", 0, 7, 'b', 'r', "onjour", "bonjou"},
        {"\377a\376", 0, 3, '\377', '\376', "a\376", "\377a"},
        {"a" + full.substr(1), 0, 256, 'a', 'p', full.substr(1), "a" + full.substr(1, CH_CAPACITE - 2)},
    };
    for (const Query &c : cases) {
        SCOPED_TRACE(c.s);
        char *s = block(c.s);
        EXPECT_EQ(vide(s), c.vide);
        EXPECT_EQ(lgr(s), c.lgr);
        EXPECT_EQ(t(s), c.t);
        EXPECT_EQ(q(s), c.q);
        EXPECT_EQ(take_text(co(s)), c.co);
        EXPECT_EQ(take_text(ci(s)), c.ci);
        EXPECT_EQ(std::string(s), c.s);
        std::free(s);
    }
}

// start counts from 0, and length is an upper bound rather than a promise.
struct Substring {
    std::string s;
    std::uint16_t start, length;
    std::string expected;
};

TEST(Queries, SubstringsClampToTheText)
{
    // Large numbers probe the arithmetic: 2 + 65535 is 65537, which wraps to 1 in 16 bits, yet
    // everything from the third character on is expected. A start at or past the end gives an
    // empty string.
    const std::vector<Substring> cases = {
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
        {full, 0, 65535, full},
        {full, 255, 10, "p"},
        {full, 256, 10, ""},
    };
    for (const Substring &c : cases) {
        SCOPED_TRACE(c.s + " " + std::to_string(c.start) + " " + std::to_string(c.length));
        char *s = block(c.s);
        EXPECT_EQ(take_text(sch(s, c.start, c.length)), c.expected);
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
        // A failure may carry no file name, and a null pointer must not reach %s.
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
    // The array's size is deduced, so snprintf stays within it. The six X must end the path,
    // because mkstemp replaces them in place; a path cut short loses some and mkstemp refuses it.
    template <std::size_t N>
    static void name_template(char (&path)[N], const char *name)
    {
        const char *folder = std::getenv("TMPDIR");
        std::snprintf(path, N, "%s/chaine_test_%s_XXXXXX", folder != nullptr && *folder != '\0' ? folder : ".", name);
    }

    void SetUp() override
    {
        ::testing::UnitTest::GetInstance()->listeners().Append(on_stderr_.get());
        // Text already buffered belongs to the real standard output, and has to leave before the
        // descriptor changes.
        std::fflush(stdout);
        saved_stdout_ = dup(STDOUT_FILENO);
        ASSERT_GE(saved_stdout_, 0);
        name_template(output_, "sortie");
        const int fd = mkstemp(output_);
        ASSERT_GE(fd, 0);
        ASSERT_GE(dup2(fd, STDOUT_FILENO), 0);
        close(fd);
    }

    void TearDown() override
    {
        // What the test left in the buffer goes to the file first; after the dup2 it would come
        // out on the real standard output.
        std::fflush(stdout);
        dup2(saved_stdout_, STDOUT_FILENO);
        close(saved_stdout_);
        unlink(output_);
        unlink(input_);
        // Given back, not deleted: on_stderr_ owns it.
        ::testing::UnitTest::GetInstance()->listeners().Release(on_stderr_.get());
    }

    void input(const std::string &bytes)
    {
        unlink(input_); // the previous case's, if any
        name_template(input_, "entree");
        const int fd = mkstemp(input_);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
        // freopen drops what was buffered from the previous file and clears the end-of-input mark,
        // so each case starts afresh.
        ASSERT_NE(std::freopen(input_, "rb", stdin), nullptr);
    }

    std::string written()
    {
        std::fflush(stdout);
        // Opening the file by name gives a separate offset, so reading back does not move the
        // place where standard output writes next.
        std::FILE *f = std::fopen(output_, "rb");
        std::string r;
        if (f == nullptr) {
            ADD_FAILURE() << "cannot read back " << output_;
            return r;
        }
        // c stays an int so that the byte 0xFF is not mistaken for EOF.
        for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f))
            r += static_cast<char>(c);
        std::fclose(f);
        return r;
    }

private:
    std::unique_ptr<FailuresOnStderr> on_stderr_ = std::make_unique<FailuresOnStderr>();
    int saved_stdout_ = -1;
    char output_[4096] = "";
    // Empty until input() is called; unlink on an empty path fails and removes nothing.
    char input_[4096] = "";
};

struct Lines {
    const char *name;
    std::string input;
    std::vector<std::string> lines; // what successive lirech give
};

TEST_F(Console, LinesAsTheyAreRead)
{
    // In the cut line, 255 + 3 + 256 characters come before the line feed: the first 256 are kept,
    // the other 258 dropped, and the next read starts at "suite". With 300 NUL bytes after 255
    // characters, 'a' is still the 256th and only 'b' is lost. The explicit length 5 keeps the NUL
    // bytes in the input, where a plain literal would stop at the first.
    const std::vector<Lines> cases = {
        {"empty line", "\nx\n", {"", "x"}},
        {"carriage return is kept", "a\rb\r\n", {"a\rb\r"}},
        {"NUL leaves no trace", std::string("a\0b\0\n", 5), {"ab"}},
        {"spaces are kept", "  x y  \n", {"  x y  "}},
        {"0xFF is a character", "\xff\xff\n", {"\xff\xff"}},
        {"a full line", full + "\nsuite\n", {full, "suite"}},
        {"a long line is cut, its rest dropped",
         almost_full + "xyz" + full + "\nsuite\n",
         {almost_full + "x", "suite"}},
        {"NUL bytes at the capacity do not use it up",
         almost_full + std::string(300, '\0') + "ab\n",
         {almost_full + "a"}},
        {"a line longer than every buffer",
         std::string(20000, 'l') + "\nsuite\n",
         {std::string(CH_CAPACITE, 'l'), "suite"}},
        {"the end of input ends a line", "sans fin", {"sans fin", ""}},
        {"nothing left", "", {"", ""}},
    };
    for (const Lines &c : cases) {
        SCOPED_TRACE(c.name);
        input(c.input);
        for (const std::string &l : c.lines)
            EXPECT_EQ(take_text(lirech()), l);
    }
}

TEST_F(Console, LinesAndSingleCharactersShareOneReader)
{
    input("ab\nc\xff");
    EXPECT_EQ(lirecar(), 'a');
    EXPECT_EQ(take_text(lirech()), "b");
    EXPECT_EQ(lirecar(), 'c');
    // The byte comes back as 255, distinct from EOF, which is negative and is given again on a
    // further read.
    EXPECT_EQ(lirecar(), 0xff);
    EXPECT_EQ(lirecar(), EOF);
    EXPECT_EQ(lirecar(), EOF);
}

TEST_F(Console, WritesExactlyTheText)
{
    char *s = block("bon\xffjour ");
    char *empty = chnouv();
    ecrch(s);
    ecrch(empty);
    // A literal will do here, since the text is only read and not released.
    ecrch("|texte fixe");
    EXPECT_EQ(written(), "bon\xffjour |texte fixe");
    std::free(s);
    destch(empty);
}

TEST_F(Console, WhatWasWrittenIsOutBeforeAReadWaits)
{
    input("x");
    // Standard output is a file here, hence fully buffered by stdio: without a flush in ecrch or
    // lirecar the prompt would still be in memory when the file is read. written() would hide
    // that, as it flushes first.
    ecrch("invite : ");
    EXPECT_EQ(lirecar(), 'x');
    // Read from the file without flushing through stdio: the prompt is there.
    std::FILE *f = std::fopen("/proc/self/fd/1", "rb");
    if (f == nullptr)
        FAIL() << "cannot read back standard output";
    char buffer[32] = "";
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
    std::fclose(f);
    EXPECT_EQ(std::string(buffer, n), "invite : ");
}

} // namespace
