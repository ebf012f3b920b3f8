// Strings, formatting and code pages with the platform's rules.
#include <gtest/gtest.h>
#include <mbstring.h>
#include <windows.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

// Calls the Win32 and multibyte runtime string functions directly and compares their return
// values, the bytes they leave in a buffer and the last error with fixed expectations. The code
// page is state shared by the whole process: one test switches it to 932 and must put 1252 back,
// because the CP_ACP conversions elsewhere expect 1252. Conversion lengths of -1 mean a terminated
// source, so the counts expected for those calls include the terminator.
TEST(MulDiv, RoundsWithA64BitIntermediate) {
  struct Case {
    int a, b, c, expected;
  };
  // -1 reports both a zero divisor and a result out of range: INT_MAX * 2 / 1 is 4294967294, too
  // big for int. 7 / 3 is 2.33 and rounds down to 2.
  const Case cases[] = {
      {12, 96, 72, 16},
      {5, 3, 2, 8},      // 7.5 rounds away from zero
      {-5, 3, 2, -8},
      {5, -3, -2, 8},
      {7, 1, 3, 2},
      {1, 1, 0, -1},     // no divisor
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX},  // the product exceeds 32 bits
      {INT_MAX, 2, 1, -1},                   // the result does not fit
      {INT_MIN, 1, 1, INT_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

// LONG has 32 bits here even where the host compiler's long has 64, so %ld and %lu must take
// 32-bit arguments.
TEST(Formatting, WsprintfReadsLongAs32Bits) {
  char buffer[2048];
  const LONG w = 640, h = -480, d = 32;
  // The return value counts characters without the terminator: 3 + 3 + 4 + 3 + 2 = 15.
  EXPECT_EQ(wsprintfA(buffer, "%ld x %ld x %ld", w, h, d), 15);
  EXPECT_STREQ(buffer, "640 x -480 x 32");
  wsprintfA(buffer, "%d samples %lu %08lX %hd %s %c%%", 4, static_cast<ULONG>(0xFFFFFFFFu), static_cast<ULONG>(0xBEEF),
            static_cast<short>(-2), "ok", 'z');
  EXPECT_STREQ(buffer, "4 samples 4294967295 0000BEEF -2 ok z%");
  // 1 << 40 needs more than 32 bits, so a truncated argument would print 0. A null string prints
  // as text.
  wsprintfA(buffer, "%I64d|%s", static_cast<long long>(1) << 40, static_cast<const char*>(nullptr));
  EXPECT_STREQ(buffer, "1099511627776|(null)");
  const std::string longText(3000, 'q');
  // The 3000 characters are cut to 1024 and a terminator follows, so a full result takes 1025
  // bytes of the buffer.
  EXPECT_EQ(wsprintfA(buffer, "%s", longText.c_str()), 1024);  // the platform's limit
  EXPECT_EQ(std::strlen(buffer), 1024u);
}

TEST(Formatting, SnprintfLeavesNoTerminatorWhenTheTextFillsTheBuffer) {
  char b[8];
  // The '#' filling shows which bytes a call left alone, so a missing terminator can be seen.
  std::memset(b, '#', sizeof b);
  EXPECT_EQ(_snprintf(b, 8, "%s", "abc"), 3);
  EXPECT_STREQ(b, "abc");
  std::memset(b, '#', sizeof b);
  EXPECT_EQ(_snprintf(b, 4, "%s", "abcd"), 4);  // exactly fits: no terminator
  // Built from a pointer and a length because b holds no terminator within the part that was
  // written.
  EXPECT_EQ(std::string(b, 5), "abcd#");
  std::memset(b, '#', sizeof b);
  EXPECT_LT(_snprintf(b, 4, "%d", 123456), 0);  // longer: cut, negative
  EXPECT_EQ(std::string(b, 5), "1234#");
}

TEST(Strings, BoundedCopyAlwaysTerminates) {
  char b[6];
  // The size includes the terminator, so 6 leaves room for five characters.
  lstrcpynA(b, "abcdefgh", sizeof b);
  EXPECT_STREQ(b, "abcde");
  lstrcpyA(b, "ab");
  lstrcatA(b, "cd");
  EXPECT_STREQ(b, "abcd");
  EXPECT_EQ(lstrlenA(nullptr), 0);
  EXPECT_EQ(lstrlenA(b), 4);
  EXPECT_EQ(lstrcmpiA("Arial", "ARIAL"), 0);
}

TEST(CodePages, LastBackslashSkipsTrailBytesInTheDoubleByteCodePage) {
  // 0x95 0x5C is one double-byte character whose trail byte is '\'.
  const unsigned char path[] = "dir\\\x95\x5C" "file";
  ASSERT_EQ(GetACP(), 1252u);
  // In 1252 each byte is a character, so the 0x5C at index 5 counts as the last backslash. In 932
  // it belongs to the character begun by 0x95, and the search below gives index 3.
  EXPECT_EQ(_mbsrchr(path, '\\'), path + 5);
  ASSERT_EQ(_setmbcp(932), 0);
  EXPECT_EQ(GetACP(), 932u);
  EXPECT_EQ(_mbsrchr(path, '\\'), path + 3);
  // Ten bytes but nine characters, since 0x95 0x5C counts once.
  EXPECT_EQ(_mbslen(path), 9u);
  EXPECT_TRUE(IsDBCSLeadByte(0x95));
  ASSERT_EQ(_setmbcp(1252), 0);
  EXPECT_FALSE(IsDBCSLeadByte(0x95));
  EXPECT_EQ(_setmbcp(437), -1);
  EXPECT_EQ(_mbsrchr(path, 'z'), nullptr);
}

TEST(CodePages, AnsiConversionsUse1252AndFailWhenTheTextDoesNotFit) {
  WCHAR wide[8];
  const char text[] = "\x80 \xE9";  // euro sign, space, e acute
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 8), 4);
  EXPECT_EQ(wide[0], 0x20AC);
  EXPECT_EQ(wide[2], 0x00E9);
  EXPECT_EQ(wide[3], 0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0), 4);  // size query
  // The text needs four units with its terminator, so room for three makes the call fail with 0.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  char back[8];
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, back, 8, nullptr, nullptr), 4);
  EXPECT_STREQ(back, text);
  const WCHAR unmappable[] = {u'a', 0x4E00, 0};
  BOOL usedDefault = FALSE;
  // 0x4E00 has no form in 1252 and becomes '?', which also sets usedDefault. With the terminator
  // that makes three bytes, so the two-byte buffer below is refused.
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, unmappable, -1, back, 8, nullptr, &usedDefault), 3);
  EXPECT_STREQ(back, "a?");
  EXPECT_TRUE(usedDefault);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, unmappable, -1, back, 2, nullptr, nullptr), 0);
  EXPECT_EQ(MultiByteToWideChar(12345, 0, text, -1, wide, 8), 0);
}

}  // namespace

namespace {

TEST(CodePages, FlagsAndArgumentsAreCheckedAsThePlatformDocuments)
{
  // Static, because the lambdas in the table become plain function pointers and so cannot capture
  // locals.
  static WCHAR wide[8];
  static char bytes[8];
  static const WCHAR loneSurrogate[] = {u'a', 0xD800, 0};
  struct Case {
    const char* what;
    int (*call)();
    DWORD error;
  };
  // Each call must return 0 and set the error beside it. The size cases count the terminator:
  // "abc" needs four units but gets three, and the euro sign needs three bytes plus one but gets
  // three.
  const Case cases[] = {
      {"UTF-8 takes only MB_ERR_INVALID_CHARS",
       [] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", -1, wide, 8); }, ERROR_INVALID_FLAGS},
      {"precomposed and composite exclude each other",
       [] { return MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED | MB_COMPOSITE, "a", -1, wide, 8); },
       ERROR_INVALID_FLAGS},
      {"unknown flag", [] { return MultiByteToWideChar(1252, 0x100, "a", -1, wide, 8); }, ERROR_INVALID_FLAGS},
      {"empty source", [] { return MultiByteToWideChar(CP_ACP, 0, "a", 0, wide, 8); }, ERROR_INVALID_PARAMETER},
      {"no destination", [] { return MultiByteToWideChar(CP_ACP, 0, "a", -1, nullptr, 8); }, ERROR_INVALID_PARAMETER},
      {"same buffer",
       [] {
         // Filled inside the lambda, since source and destination must be the same memory for this
         // case.
         bytes[0] = 'a';
         bytes[1] = '\0';
         return MultiByteToWideChar(CP_ACP, 0, bytes, -1, reinterpret_cast<LPWSTR>(bytes), 4);
       },
       ERROR_INVALID_PARAMETER},
      {"invalid UTF-8 with MB_ERR_INVALID_CHARS",
       [] { return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC3", -1, wide, 8); },
       ERROR_NO_UNICODE_TRANSLATION},
      {"too small", [] { return MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 3); }, ERROR_INSUFFICIENT_BUFFER},
      {"WC_ERR_INVALID_CHARS is for UTF-8 only",
       [] { return WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, u"a", -1, bytes, 8, nullptr, nullptr); },
       ERROR_INVALID_FLAGS},
      {"UTF-8 takes no default character",
       [] { return WideCharToMultiByte(CP_UTF8, 0, u"a", -1, bytes, 8, "?", nullptr); }, ERROR_INVALID_PARAMETER},
      {"UTF-8 takes no composition flag",
       [] { return WideCharToMultiByte(CP_UTF8, WC_COMPOSITECHECK, u"a", -1, bytes, 8, nullptr, nullptr); },
       ERROR_INVALID_FLAGS},
      {"lone surrogate with WC_ERR_INVALID_CHARS",
       [] { return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, loneSurrogate, -1, bytes, 8, nullptr, nullptr); },
       ERROR_NO_UNICODE_TRANSLATION},
      {"unknown code page", [] { return WideCharToMultiByte(1250, 0, u"a", -1, bytes, 8, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"too small to bytes", [] { return WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", -1, bytes, 3, nullptr, nullptr); },
       ERROR_INSUFFICIENT_BUFFER},
  };
  for (const Case& c : cases) {
    // Cleared first so that an error left by the previous case cannot pass for this one's.
    SetLastError(0);
    EXPECT_EQ(c.call(), 0) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }

  // What the flags allow: composition flags on the ANSI page, and UTF-8 both ways.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, "\xE9", -1, wide, 8), 2);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK | WC_DEFAULTCHAR, u"\u4E00", -1, bytes, 8, "*", nullptr), 2);
  EXPECT_STREQ(bytes, "*");
  // The three-byte euro sign gives one unit and the four-byte character a surrogate pair: 1 + 2 +
  // 1 for the terminator is 4.
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xE2\x82\xAC\xF0\x9F\x98\x80", -1, wide, 8), 4);
  EXPECT_EQ(std::u16string(wide), u"\u20AC\U0001F600");
  // 3 + 4 bytes and the terminator fill the eight-byte buffer exactly.
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, bytes, 8, nullptr, nullptr), 8);
  EXPECT_STREQ(bytes, "\xE2\x82\xAC\xF0\x9F\x98\x80");
  // The cut-off sequence becomes one U+FFFD, so the count is 'a', the replacement and the
  // terminator.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xC3", -1, wide, 8), 3);  // replaced without the flag
  EXPECT_EQ(wide[1], 0xFFFD);
}

TEST(CodePages, CompositionFlagsSplitAndJoinAccentedLetters)
{
  WCHAR wide[16];
  // Three letters split into base and combining mark, plus 'x' and the terminator: 3 * 2 + 1 + 1 =
  // 8.
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, MB_COMPOSITE, "\xC4\x8A\xE7x", -1, wide, 16), 8);
  EXPECT_EQ(std::u16string(wide), u"A\u0308S\u030Cc\u0327x");
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, "\xC4", -1, wide, 16), 2);
  EXPECT_EQ(wide[0], 0xC4);

  struct Case {
    DWORD flags;
    std::u16string source;
    std::string expected;
    BOOL usedDefault;
  };
  // The flags matter where no joined letter exists, as for q with an acute: WC_DISCARDNS drops the
  // mark without using a default, while WC_DEFAULTCHAR replaces letter and mark together by a
  // single '*'.
  const Case cases[] = {
      {WC_COMPOSITECHECK, u"A\u0308S\u030Cc\u0327x", "\xC4\x8A\xE7x", FALSE},
      {0, u"e\u0301", "e?", TRUE},                                  // no check: the mark has no 1252 form
      {WC_COMPOSITECHECK, u"q\u0301", "q?", TRUE},                   // no such letter: kept apart
      {WC_COMPOSITECHECK | WC_SEPCHARS, u"q\u0301", "q?", TRUE},
      {WC_COMPOSITECHECK | WC_DISCARDNS, u"q\u0301e", "qe", FALSE},
      {WC_COMPOSITECHECK | WC_DEFAULTCHAR, u"q\u0301e", "*e", TRUE},
  };
  for (const Case& c : cases) {
    char bytes[16];
    // Neither TRUE nor FALSE, so a call that never writes the flag fails the comparison.
    BOOL used = 2;
    // The custom default goes in only with WC_DEFAULTCHAR; the other cases pass null and expect
    // '?'.
    const int n = WideCharToMultiByte(CP_ACP, c.flags, c.source.c_str(), -1, bytes, 16,
                                      (c.flags & WC_DEFAULTCHAR) ? "*" : nullptr, &used);
    EXPECT_EQ(n, static_cast<int>(c.expected.size()) + 1) << c.flags;
    EXPECT_EQ(std::string(bytes), c.expected) << c.flags;
    EXPECT_EQ(used, c.usedDefault) << c.flags;
  }
}

}  // namespace
