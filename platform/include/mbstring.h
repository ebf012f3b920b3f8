// Multibyte string functions of the platform's C runtime. They follow the
// process's multibyte code page, which is the ANSI code page: 1252 (single
// byte) by default, 932 (double byte) when _setmbcp selects it.
#pragma once

#include "windef.h"

#define _MB_CP_SBCS 0
#define _MB_CP_ANSI (-3)

#ifdef __cplusplus
extern "C" {
#endif

// Last / first occurrence of c, never matching the trail byte of a
// double-byte character; c == 0 finds the terminator.
unsigned char* _mbsrchr(const unsigned char* str, unsigned int c);
unsigned char* _mbschr(const unsigned char* str, unsigned int c);
// Number of characters (a double-byte character counts once).
size_t _mbslen(const unsigned char* str);
// The character after the one at current.
unsigned char* _mbsinc(const unsigned char* current);
int _ismbblead(unsigned int c);
// Selects 1252, 932 (or _MB_CP_ANSI / _MB_CP_SBCS); -1 for another page.
// It also becomes the ANSI code page of the conversion functions.
int _setmbcp(int codepage);
int _getmbcp(void);

#ifdef __cplusplus
}
#endif
