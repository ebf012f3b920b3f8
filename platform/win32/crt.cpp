// The platform's C runtime functions that the host lacks: _snprintf with its
// truncation rule, wsprintfA with the platform's argument sizes, and the
// multibyte string functions of the ANSI code page.
#include <windows.h>
#include <mbstring.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "win32/kernel.h"

using namespace velpin::win32;

// Formats text into caller buffers under two different length rules, and walks strings whose
// characters take one or two bytes. The variadic functions only start a va_list and hand it to
// their va_list partners, which build the text in a std::string before they write to the caller's
// buffer. The string walkers ask AnsiCodePage for the page at the start of a call, so a successful
// _setmbcp changes how later calls split the same bytes. A lead byte counts as half of a pair only
// when the byte after it is not the terminator.
extern "C" int _vsnprintf(char* buffer, size_t count, const char* format, va_list args) {
  if (format == nullptr || (buffer == nullptr && count > 0)) return -1;
  // Formatting consumes a va_list, and the text is formatted twice: once to measure it, once to
  // write it. The measuring pass therefore runs on a copy.
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) return -1;
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  const size_t n = static_cast<size_t>(length);
  // With the text "abc", a count of 4 stores the terminator too and returns 3. A count of 3 stores
  // the three letters without a terminator and still returns 3. A count of 2 stores "ab", also
  // unterminated, and returns -1.
  if (n < count) {
    std::memcpy(buffer, text.data(), n + 1);
    return length;
  }
  if (count > 0) std::memcpy(buffer, text.data(), count);
  return n == count ? length : -1;
}

extern "C" int _snprintf(char* buffer, size_t count, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int r = _vsnprintf(buffer, count, format, args);
  va_end(args);
  return r;
}

// ---------------------------------------------------------------------------
// wsprintfA: %[-][#][0][width][.precision][size]type with the sizes h, l
// (32 bits), I64, ll and the types c C d i u x X s S p %. Writes at most 1024
// characters and the terminator.

int WINAPI wvsprintfA(LPSTR buffer, LPCSTR format, va_list args) {
  // No buffer size is passed in, so the caller must provide room for 1025 bytes: the limit and the
  // terminator.
  constexpr size_t kLimit = 1024;
  if (buffer == nullptr || format == nullptr) return 0;
  std::string out;
  for (const char* f = format; *f != '\0' && out.size() < kLimit;) {
    if (*f != '%') {
      out += *f++;
      continue;
    }
    // Kept so that an unknown type can be copied from its percent sign onwards.
    const char* start = f++;
    std::string flags;
    while (*f == '-' || *f == '#' || *f == '0' || *f == '+' || *f == ' ') flags += *f++;
    std::string width;
    while (*f >= '0' && *f <= '9') width += *f++;
    std::string precision;
    if (*f == '.') {
      precision += *f++;
      while (*f >= '0' && *f <= '9') precision += *f++;
    }
    // kLong formats like kDefault because the platform's long has 32 bits, while the host's may
    // have 64. That is why no "l" is ever put into the host format.
    enum { kDefault, kShort, kLong, kLong64 } size = kDefault;
    if (*f == 'h') {
      size = kShort;
      ++f;
    } else if (*f == 'l') {
      ++f;
      size = kLong;
      if (*f == 'l') {
        size = kLong64;
        ++f;
      }
    } else if (f[0] == 'I' && f[1] == '6' && f[2] == '4') {
      size = kLong64;
      f += 3;
    }
    const char type = *f;
    // A format that ends inside a specification drops it: "abc%5" gives "abc".
    if (type == '\0') break;
    ++f;
    // The size prefix is left out here and each case adds the host's own: "%-8I64x" becomes "%-8"
    // and then "%-8llx".
    const std::string spec = "%" + flags + width + precision;
    // Holds 1099 characters, more than kLimit, so a piece cut by snprintf loses nothing that the
    // final trim would have kept.
    char piece[1100];
    piece[0] = '\0';
    switch (type) {
      case 'd':
      case 'i':
        // The type given to va_arg must match what the caller passed, or later arguments are read
        // from the wrong place. A short arrives promoted to int and is narrowed afterwards, so %hd
        // prints 65535 as -1.
        if (size == kLong64) std::snprintf(piece, sizeof piece, (spec + "lld").c_str(), static_cast<long long>(va_arg(args, long long)));
        else if (size == kShort) std::snprintf(piece, sizeof piece, (spec + "d").c_str(), static_cast<short>(va_arg(args, int)));
        else std::snprintf(piece, sizeof piece, (spec + "d").c_str(), static_cast<std::int32_t>(va_arg(args, int)));
        break;
      case 'u':
      case 'x':
      case 'X': {
        const std::string conv(1, type);
        if (size == kLong64) std::snprintf(piece, sizeof piece, (spec + "ll" + conv).c_str(), static_cast<unsigned long long>(va_arg(args, unsigned long long)));
        else if (size == kShort) std::snprintf(piece, sizeof piece, (spec + conv).c_str(), static_cast<unsigned>(static_cast<unsigned short>(va_arg(args, unsigned))));
        else std::snprintf(piece, sizeof piece, (spec + conv).c_str(), static_cast<std::uint32_t>(va_arg(args, unsigned)));
        break;
      }
      case 'p':
        // Flags, width and precision are ignored: a pointer has a fixed width of two digits per
        // byte, 16 digits for 8-byte pointers.
        std::snprintf(piece, sizeof piece, "%0*llX", static_cast<int>(sizeof(void*) * 2),
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(va_arg(args, void*))));
        break;
      case 'c':
      case 'C': {
        const int c = va_arg(args, int);
        std::snprintf(piece, sizeof piece, (spec + "c").c_str(), static_cast<char>(c));
        break;
      }
      case 's':
      case 'S': {
        const char* s = va_arg(args, const char*);
        std::snprintf(piece, sizeof piece, (spec + "s").c_str(), s != nullptr ? s : "(null)");
        break;
      }
      case '%':
        std::strcpy(piece, "%");
        break;
      default:
        // Unknown types (the floating-point ones among them) are copied as written.
        out.append(start, f);
        // Continues the for loop, not the switch, so the empty piece is not appended.
        continue;
    }
    out += piece;
  }
  // The loop tests the length only between pieces, so the last piece can overshoot the limit.
  if (out.size() > kLimit) out.resize(kLimit);
  std::memcpy(buffer, out.c_str(), out.size() + 1);
  return static_cast<int>(out.size());
}

int WINAPIV wsprintfA(LPSTR buffer, LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  const int r = wvsprintfA(buffer, format, args);
  va_end(args);
  return r;
}

// ---------------------------------------------------------------------------
// Multibyte strings

extern "C" unsigned char* _mbsrchr(const unsigned char* str, unsigned int c) {
  if (str == nullptr) return nullptr;
  const unsigned char* found = nullptr;
  const UINT cp = AnsiCodePage();
  for (const unsigned char* p = str;; ++p) {
    // Pairs are compared whole and then skipped, so a trail byte never matches as a character of
    // its own. In code page 932 the bytes 0x83 0x5C match c = 0x835C, but not a search for the
    // backslash, 0x5C.
    if (IsLeadByte(cp, *p) && p[1] != '\0') {
      if (c == (static_cast<unsigned int>(p[0]) << 8 | p[1])) found = p;
      ++p;
      continue;
    }
    // Compared before the end test, so a search for 0 finds the terminator.
    if (*p == c) found = p;
    if (*p == '\0') break;
  }
  return const_cast<unsigned char*>(found);
}

extern "C" unsigned char* _mbschr(const unsigned char* str, unsigned int c) {
  if (str == nullptr) return nullptr;
  const UINT cp = AnsiCodePage();
  for (const unsigned char* p = str;; ++p) {
    if (IsLeadByte(cp, *p) && p[1] != '\0') {
      if (c == (static_cast<unsigned int>(p[0]) << 8 | p[1])) return const_cast<unsigned char*>(p);
      ++p;
      continue;
    }
    if (*p == c) return const_cast<unsigned char*>(p);
    if (*p == '\0') return nullptr;
  }
}

extern "C" size_t _mbslen(const unsigned char* str) {
  if (str == nullptr) return 0;
  size_t n = 0;
  const UINT cp = AnsiCodePage();
  // Counts characters, not bytes: 0x83 0x5C 0x41 in code page 932 gives 2.
  for (const unsigned char* p = str; *p != '\0'; ++p, ++n)
    if (IsLeadByte(cp, *p) && p[1] != '\0') ++p;
  return n;
}

extern "C" unsigned char* _mbsinc(const unsigned char* current) {
  if (current == nullptr) return nullptr;
  // The terminator gets no special treatment, so a caller must stop there before it steps on.
  if (IsLeadByte(AnsiCodePage(), *current) && current[1] != '\0') return const_cast<unsigned char*>(current + 2);
  return const_cast<unsigned char*>(current + 1);
}

extern "C" int _ismbblead(unsigned int c) { return IsLeadByte(AnsiCodePage(), static_cast<unsigned char>(c)) ? 1 : 0; }

extern "C" int _setmbcp(int codepage) {
  // This constant is negative, so it has to be handled before the range check below; the page
  // stays as it is.
  if (codepage == _MB_CP_ANSI) return 0;
  if (codepage == _MB_CP_SBCS) codepage = 1252;
  if (codepage < 0 || !SetAnsiCodePage(static_cast<UINT>(codepage))) return -1;
  return 0;
}

extern "C" int _getmbcp(void) { return static_cast<int>(AnsiCodePage()); }
