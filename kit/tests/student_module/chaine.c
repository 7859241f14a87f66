/* A module as a student writes it from the description alone, in C: plain
   char * operands, the integer types spelt unsigned char and unsigned
   short, and neither lirecar nor vidsortie, which the description does not
   name. */
#include <stdio.h>
#include <stdlib.h>
#include "chaine.h"

/* One byte more than CAPACITE, for the NUL after a full text. */
#define BLOC 257
#define CAPACITE 256

char *chnouv(void) { char *s = malloc(BLOC); s[0] = 0; return s; }
char *singleton(char c) { char *r = chnouv(); r[0] = c; r[1] = 0; return r; }
char *aq(char *s, char c)
{
    char *r = chnouv();
    int i = 0;
    while (s[i] && i < CAPACITE) { r[i] = s[i]; i++; }
    /* A full s leaves i at 256, so c is dropped and the NUL takes the block's last byte. */
    if (i < CAPACITE && c) r[i++] = c;
    r[i] = 0;
    return r;
}
char *at(char *s, char c)
{
    char *r = chnouv();
    int i = 0;
    if (c == 0) return r;
    r[0] = c;
    /* i + 1 counts the head already placed: a full s loses its last character. */
    while (s[i] && i + 1 < CAPACITE) { r[i + 1] = s[i]; i++; }
    r[i + 1] = 0;
    return r;
}
char *conc(char *s1, char *s2)
{
    char *r = chnouv();
    int m = 0, j = 0;
    while (s1[m] && m < CAPACITE) { r[m] = s1[m]; m++; }
    /* m + j bounds the joined length: after 200 characters of s1, at most 56 of s2 follow. */
    while (s2[j] && m + j < CAPACITE) { r[m + j] = s2[j]; j++; }
    r[m + j] = 0;
    return r;
}
char *copiech(char *s) { char *r = chnouv(); int i = 0; while (s[i]) { r[i] = s[i]; i++; } r[i] = 0; return r; }
void destch(char *s) { free(s); }
unsigned char vide(char *s) { return s[0] == 0; }
unsigned short lgr(char *s) { unsigned short n = 0; while (s[n]) n++; return n; }
char t(char *s) { return s[0]; }
char q(char *s) { unsigned short n = lgr(s); return n ? s[n - 1] : 0; }
/* Starting i at 1 also serves an empty s: the loop is skipped and the NUL goes to r[0]. */
char *co(char *s) { char *r = chnouv(); int i = 1; if (s[0]) while (s[i]) { r[i - 1] = s[i]; i++; } r[i - 1] = 0; return r; }
/* Copies the whole text, then ends it one character earlier; an empty s keeps the NUL from chnouv. */
char *ci(char *s) { char *r = chnouv(); int n = 0; while (s[n]) { r[n] = s[n]; n++; } if (n) r[n - 1] = 0; return r; }
char *sch(char *s, unsigned short debut, unsigned short nb)
{
    char *r = chnouv();
    unsigned short n = lgr(s), k = 0;
    /* Testing debut first keeps the reads within the text; "bonjour" from 5 for 10 stops at its
       NUL, giving "ur". */
    if (debut < n) while (k < nb && s[debut + k]) { r[k] = s[debut + k]; k++; }
    r[k] = 0;
    return r;
}
char *lirech(void)
{
    char *r = chnouv();
    int c, n = 0;
    /* Characters past the capacity are still consumed, so the next call starts on the next line. */
    while ((c = getchar()) != EOF && c != '\n')
        if (c && n < CAPACITE) r[n++] = (char)c;
    r[n] = 0;
    return r;
}
void ecrch(char *s) { int i = 0; while (s[i]) putchar(s[i++]); }
