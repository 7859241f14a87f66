// A plain console to measure uchaine against: the same dialogue and the same
// bytes out, written the simple way: each line read by a getchar loop into
// one buffer, texts written with fputs, stdio's own buffers, no flush before
// it waits. It serves the benchmark only: on a terminal or a pipe driven
// answer by answer, its prompts would come late. Its texts are uchaine's
// own, from the header they share.
#include "console_texts.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t CAPACITY = 256;

// The next line, cut at the capacity, NUL bytes dropped; returns its length.
std::size_t read_line(char *s)
{
    std::size_t n = 0;
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar())
        if (c != '\0' && n < CAPACITY)
            s[n++] = static_cast<char>(c);
    s[n] = '\0';
    return n;
}

std::uint16_t read_number()
{
    char l[CAPACITY + 1];
    read_line(l);
    return static_cast<std::uint16_t>(std::clamp<long>(std::strtol(l, nullptr, 10), INT_MIN, INT_MAX));
}

} // namespace

int main()
{
    char s[CAPACITY + 1];
    char l[CAPACITY + 1];
    std::fputs(texts::FIRST_STRING_PROMPT, stdout);
    std::size_t n = read_line(s);
    for (;;) {
        std::fputs(texts::MENU_HEADING, stdout);
        std::fputs(s, stdout);
        std::fputs(texts::MENU_CHOICES, stdout);
        const int choice = std::getchar();
        if (choice == EOF || choice == 'q')
            return 0;
        std::getchar();
        int c = 0;
        switch (choice) {
        case 'a':
            std::fputs(texts::NEW_STRING_PROMPT, stdout);
            n = read_line(s);
            break;
        case 'b':
            std::fputs(texts::HEAD_CHAR_PROMPT, stdout);
            c = std::getchar();
            if (c != EOF) {
                n = c == '\0' ? 0 : std::min(n + 1, CAPACITY);
                std::memmove(s + 1, s, n > 0 ? n - 1 : 0);
                s[0] = static_cast<char>(c);
                s[n] = '\0';
            }
            std::getchar();
            break;
        case 'c':
            std::fputs(texts::TAIL_CHAR_PROMPT, stdout);
            c = std::getchar();
            if (c != EOF && c != '\0' && n < CAPACITY) {
                s[n++] = static_cast<char>(c);
                s[n] = '\0';
            }
            std::getchar();
            break;
        case 'd':
            std::fputs(texts::INFO_HEADING, stdout);
            std::fputs(n == 0 ? texts::TRUE_WORD : texts::FALSE_WORD, stdout);
            std::fputs(texts::HEAD_CHAR_LABEL, stdout);
            std::putchar(static_cast<unsigned char>(s[0]));
            std::fputs(texts::TAIL_CHAR_LABEL, stdout);
            std::putchar(n > 0 ? static_cast<unsigned char>(s[n - 1]) : 0);
            std::fputs(texts::BODY_LABEL, stdout);
            std::fputs(n > 0 ? s + 1 : s, stdout);
            std::fputs(texts::REVERSED_BODY_LABEL, stdout);
            std::fwrite(s, 1, n > 0 ? n - 1 : 0, stdout);
            std::printf("%s%d \n", texts::LENGTH_LABEL, static_cast<int>(n));
            break;
        case 'e': {
            std::fputs(texts::SUBSTRING_START_PROMPT, stdout);
            const std::size_t start = std::min<std::size_t>(read_number(), n);
            std::fputs(texts::SUBSTRING_LENGTH_PROMPT, stdout);
            const std::size_t length = std::min<std::size_t>(read_number(), n - start);
            std::fputs(texts::SUBSTRING_LABEL, stdout);
            std::fwrite(s + start, 1, length, stdout);
            break;
        }
        case 'f': {
            std::fputs(texts::CONCATENATION_PROMPT, stdout);
            const std::size_t m = std::min(read_line(l), CAPACITY - n);
            std::memcpy(s + n, l, m);
            s[n += m] = '\0';
            break;
        }
        case 'g':
            std::fputs(texts::COPY_LABEL, stdout);
            std::fputs(s, stdout);
            break;
        case 'h':
            n = 0;
            s[0] = '\0';
            break;
        default:
            break;
        }
    }
}
