// chaine: character strings in fixed heap blocks.
//
// A string is the address of a heap block of CH_BLOC bytes holding a text of
// at most CH_CAPACITE characters followed by a NUL; the bytes after the NUL
// mean nothing. Any byte but NUL may stand in a text.
//
// Every operation that yields a string yields a new block of its own, which
// belongs to the caller until it gives it to destch; operands are only read.
// A result whose text would pass CH_CAPACITE characters keeps its first
// CH_CAPACITE characters: nothing is ever written outside a block.
// When the heap refuses a block, or standard input cannot be read, or
// standard output cannot be written (seen at the latest when lirech or
// lirecar may wait, or at vidsortie), the program ends with a one-line
// message on standard error and status 1; a standard error left
// non-blocking and full is given five seconds at most to take it. An input
// left non-blocking is waited for, as a blocking one would be.
//
// Input and output go through C stdio. lirech and lirecar share one reader,
// and whatever was written reaches standard output before either waits.
#ifndef CHAINE_H
#define CHAINE_H

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t CH_CAPACITE = 256;         // characters in a text, at most
inline constexpr std::size_t CH_BLOC = CH_CAPACITE + 1; // bytes in a block: text and NUL

[[nodiscard]] char *chnouv();                             // a new empty string
[[nodiscard]] char *singleton(char c);                    // c alone (empty for NUL)
[[nodiscard]] char *at(const char *s, char c);            // c, then s (empty for NUL)
[[nodiscard]] char *aq(const char *s, char c);            // s, then c (s for NUL)
[[nodiscard]] char *conc(const char *s1, const char *s2); // s1, then s2
[[nodiscard]] char *copiech(const char *s);               // the text of s
void destch(char *s);                                     // gives s's block back to the heap

[[nodiscard]] std::uint8_t vide(const char *s); // 1 when s is empty, else 0
[[nodiscard]] std::uint16_t lgr(const char *s); // the number of characters of s
[[nodiscard]] char t(const char *s);            // the first character; NUL when empty
[[nodiscard]] char q(const char *s);            // the last character; NUL when empty
[[nodiscard]] char *co(const char *s);          // s but its first character
[[nodiscard]] char *ci(const char *s);          // s but its last character
// nb characters of s from index debut on, as far as the text goes; empty
// when debut is at or past its end.
[[nodiscard]] char *sch(const char *s, std::uint16_t debut, std::uint16_t nb);

// The next input line without its line feed. A line longer than the capacity
// keeps its first CH_CAPACITE characters and the rest is read and dropped;
// a NUL byte leaves no trace; the end of input ends the line. One block, and
// time linear in the line's length: what stdin holds read ahead is taken in
// bulk, the dropped rest too.
[[nodiscard]] char *lirech();
// The next input byte, 0 to 255, or EOF at the end of input.
[[nodiscard]] int lirecar();
void ecrch(const char *s); // writes the text of s, or of any NUL-terminated text
void vidsortie();          // hands what was written to standard output now

#endif
