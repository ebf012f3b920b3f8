// The platform's C runtime names that the host's C library lacks or spells
// differently, for code that includes the platform headers. Not a header of
// the platform itself: windows.h and io.h include it.
//
// fopen takes platform paths ("Shader\basic.bin") in code that includes the
// platform headers: the name fopen is mapped to velpin_fopen, which turns the
// platform spelling into the host's before opening. Host code that never
// includes a platform header keeps the host's fopen untouched.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#ifdef __cplusplus
#include <cstdio>
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Defined by the platform layer (velpin_win32): opens a platform path with the
// host's fopen after translating it (separators, drive letters, a
// case-insensitive fall-back for names that differ only in case).
FILE* velpin_open_platform_file(const char* path, const char* mode) __attribute__((weak));

// The platform's _snprintf: writes at most count characters; when the output
// has count or more characters no terminator is written; returns the length,
// or a negative number when the output did not fit.
int _snprintf(char* buffer, size_t count, const char* format, ...) __attribute__((format(printf, 3, 4)));
int _vsnprintf(char* buffer, size_t count, const char* format, va_list args);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
inline FILE* velpin_fopen(const char* path, const char* mode) {
  if (velpin_open_platform_file != nullptr) return velpin_open_platform_file(path, mode);
  // Without the layer linked in: the separator translation alone.
  if (path == nullptr || mode == nullptr) return nullptr;
  char host[4096];
  size_t n = 0;
  const char* p = path;
  if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':') p += 2;
  for (; *p != '\0' && n + 1 < sizeof host; ++p) host[n++] = *p == '\\' ? '/' : *p;
  if (*p != '\0') return nullptr;
  host[n] = '\0';
  return ::fopen(host, mode);
}
namespace std {
using ::velpin_fopen;
}
#define fopen velpin_fopen
#endif

#define _stricmp strcasecmp
#define _strnicmp strncasecmp
#define _strdup strdup
#define _MAX_PATH 260
