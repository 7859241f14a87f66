/*
 * Declares string operations on heap blocks: each char * returned is a new block that the caller
 * releases with destch.
 */
#ifndef CHAINE_H
#define CHAINE_H
char *chnouv(void);
char *singleton(char c);
char *at(char *s, char c);
char *aq(char *s, char c);
char *conc(char *s1, char *s2);
char *copiech(char *s);
void destch(char *s);
unsigned char vide(char *s);
unsigned short lgr(char *s);
char t(char *s);
char q(char *s);
char *co(char *s);
char *ci(char *s);
char *sch(char *s, unsigned short debut, unsigned short nb);
char *lirech(void);
void ecrch(char *s);
#endif
