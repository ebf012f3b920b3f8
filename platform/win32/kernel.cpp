// Kernel services: time, errors of the thread, strings, MulDiv, code pages,
// built-in modules, debugger output and process start-up.
#include <windows.h>

#include <ctime>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "host/backend.h"
#include "host/clock.h"
#include "host/settings.h"
#include "win32/handles.h"
#include "win32/immortal.h"
#include "win32/kernel.h"

// Host file names here, never platform paths.
#undef fopen

namespace velpin::win32 {
namespace {

// Implements the process-wide services of the platform on top of POSIX and the host's clock and
// settings. StartUp runs first: it builds the command line, then loads settings, registry store,
// debug file and backend in that order. The functions share one ProcessState, while the last error
// is kept per thread, so a failure in one thread does not disturb another. The code-page calls
// resolve the page, check arguments and flags, convert one character at a time into a temporary
// buffer and copy it out only if it fits.
thread_local DWORD lastError = 0;

// State shared by the whole process and reached through Process(). The two strings back the
// pointers returned by GetCommandLineA and CommandLineTail, so changing them can invalidate
// pointers already given out.
struct ProcessState {
  std::string commandLine;  // the whole line, program first
  std::string tail;         // the arguments after the program
  // The ANSI code page, either 1252 or 932; SetAnsiCodePage refuses other values.
  UINT codePage = 1252;
  // When false, QueryPerformanceFrequency reports 0 and FALSE, as on a machine without a counter.
  bool counterAvailable = true;
  DebugSink debugSink;
  std::FILE* debugFile = nullptr;
  // Set at the first attempt to open the file, so that a null debugFile is not looked up again on
  // each output.
  bool debugFileTried = false;
};

// Built on first use and never destroyed, so static destructors that still log or convert text at
// exit find it intact.
ProcessState& Process() {
  static Immortal<ProcessState> state;
  return *state;
}

// Makes one argument fit for the joined command line. Plain words pass unchanged; an empty
// argument becomes a pair of quotes so that it does not vanish, and one with a blank, tab or quote
// is wrapped, with inner quotes preceded by a backslash.
std::string Quote(const char* arg) {
  const std::string a(arg);
  if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) return a;
  std::string q = "\"";
  for (char c : a) {
    if (c == '"') q += '\\';
    q += c;
  }
  return q + "\"";
}

// Opens the configured file on the first call and returns the same stream afterwards. Null means
// that no file is configured, and OutputDebugStringA then falls back to stderr.
std::FILE* DebugFile() {
  ProcessState& p = Process();
  if (!p.debugFileTried) {
    p.debugFileTried = true;
    const std::string& name = host::GetSettings().debugOutputFile;
    if (!name.empty()) {
      // Opened without blocking: a FIFO that nobody reads would otherwise
      // hold the start-up for good. A FIFO with a reader (a pipe named as
      // /dev/stderr, say) and a device such as /dev/null are written as
      // before, blocking like any other write.
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
      // A non-blocking, write-only open of a FIFO without a reader fails with ENXIO, which is how
      // this case is told apart from other open errors.
      if (fd < 0 && errno == ENXIO)
        host::FatalSetting("VELPIN_DEBUG_OUTPUT: cannot open '" + name + "' for writing: a FIFO that nothing reads");
      if (fd < 0)
        host::FatalSetting("VELPIN_DEBUG_OUTPUT: cannot open '" + name + "' for writing: " + std::strerror(errno));
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      p.debugFile = ::fdopen(fd, "wb");
      if (p.debugFile == nullptr) {
        // Saved first because close may overwrite errno before the message is built.
        const int saved = errno;
        ::close(fd);
        host::FatalSetting("VELPIN_DEBUG_OUTPUT: cannot open '" + name + "' for writing: " + std::strerror(saved));
      }
    }
  }
  return p.debugFile;
}

// Windows-1252 code points of the bytes 0x80 to 0x9F; the five unassigned
// bytes map to the C1 control of the same value, as the platform does.
constexpr char16_t k1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Replaces the symbolic pages by the current ANSI page, so the code after it compares only real
// numbers. With page 932 set, CP_ACP becomes 932; CP_UTF8 passes through.
UINT ResolveCodePage(UINT cp) {
  if (cp == CP_ACP || cp == CP_THREAD_ACP || cp == CP_OEMCP) return Process().codePage;
  return cp;
}

}  // namespace

// Must run before the program reads its command line. For the arguments demo and a b, the whole
// line is demo "a b" and the tail is "a b". Both strings are cleared first, so a second call
// replaces them and does not append.
void StartUp(int argc, char** argv) {
  ProcessState& p = Process();
  p.commandLine.clear();
  p.tail.clear();
  for (int i = 0; i < argc; ++i) {
    if (i > 0) p.commandLine += ' ';
    p.commandLine += Quote(argv[i]);
    if (i >= 1) {
      if (i > 1) p.tail += ' ';
      p.tail += Quote(argv[i]);
    }
  }
  host::GetSettings();
  LoadRegistryStore();
  // Opened here and not at the first output, so that an unusable debug file is reported before the
  // program's own code runs.
  DebugFile();
  host::GetBackend();
}

// Points into the shared string and stays valid until StartUp rebuilds it.
LPSTR CommandLineTail() { return Process().tail.data(); }

UINT AnsiCodePage() { return Process().codePage; }

bool SetAnsiCodePage(UINT codePage) {
  if (codePage != 1252 && codePage != 932) return false;
  Process().codePage = codePage;
  return true;
}

bool IsLeadByte(UINT codePage, unsigned char c) {
  // The gap between the two ranges matters: 0xA1 to 0xDF are single-byte half-width katakana in
  // page 932, which DecodeOne converts on their own. For pages other than 932 the answer is false.
  return ResolveCodePage(codePage) == 932 && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC));
}

// An installed sink takes all debugger output in place of the file and stderr; an empty one
// restores them.
void SetDebugOutputSink(DebugSink sink) { Process().debugSink = std::move(sink); }
void SetPerformanceCounterAvailable(bool available) { Process().counterAvailable = available; }

}  // namespace velpin::win32

using namespace velpin::win32;

// ---------------------------------------------------------------------------
// Time

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (count == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  count->QuadPart = velpin::host::CounterNow();
  return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (frequency == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!Process().counterAvailable) {
    frequency->QuadPart = 0;
    return FALSE;
  }
  frequency->QuadPart = velpin::host::kCounterFrequency;
  return TRUE;
}

// Keeps the low 32 bits, so the value wraps to 0 after 4294967296 ms, about 49.7 days. Measure
// intervals by unsigned subtraction, which stays right across one wrap.
DWORD WINAPI GetTickCount(void) { return static_cast<DWORD>(velpin::host::MillisecondsNow()); }
ULONGLONG WINAPI GetTickCount64(void) { return velpin::host::MillisecondsNow(); }
DWORD WINAPI timeGetTime(void) { return static_cast<DWORD>(velpin::host::MillisecondsNow()); }

// Only the range is checked, 1 to 1000 ms; no timer resolution is changed, so begin and end calls
// need no bookkeeping here.
MMRESULT WINAPI timeBeginPeriod(UINT period) { return period >= 1 && period <= 1000 ? TIMERR_NOERROR : TIMERR_NOCANDO; }
MMRESULT WINAPI timeEndPeriod(UINT period) { return period >= 1 && period <= 1000 ? TIMERR_NOERROR : TIMERR_NOCANDO; }

void WINAPI Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  // Splits the time into seconds and nanoseconds: 1500 ms gives 1 s and 500000000 ns.
  timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // A signal can end the wait early. nanosleep then stores the remaining time in ts, so the retry
  // sleeps only for the rest.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Serves both local and UTC time. The clock is read once, so the seconds and the milliseconds
// belong to the same instant.
static void FillSystemTime(LPSYSTEMTIME out, bool local) {
  if (out == nullptr) return;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm t{};
  if (local) localtime_r(&ts.tv_sec, &t);
  else gmtime_r(&ts.tv_sec, &t);
  // std::tm counts years from 1900 and months from 0, while SYSTEMTIME holds the full year and
  // months from 1.
  out->wYear = static_cast<WORD>(t.tm_year + 1900);
  out->wMonth = static_cast<WORD>(t.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(t.tm_wday);
  out->wDay = static_cast<WORD>(t.tm_mday);
  out->wHour = static_cast<WORD>(t.tm_hour);
  out->wMinute = static_cast<WORD>(t.tm_min);
  out->wSecond = static_cast<WORD>(t.tm_sec);
  out->wMilliseconds = static_cast<WORD>(ts.tv_nsec / 1000000);
}

void WINAPI GetLocalTime(LPSYSTEMTIME out) { FillSystemTime(out, true); }
void WINAPI GetSystemTime(LPSYSTEMTIME out) { FillSystemTime(out, false); }

// ---------------------------------------------------------------------------
// Errors, process

DWORD WINAPI GetLastError(void) { return lastError; }
void WINAPI SetLastError(DWORD code) { lastError = code; }

LPSTR WINAPI GetCommandLineA(void) { return Process().commandLine.data(); }

// Returns the length without the terminator when the value was copied, otherwise the size needed
// with it. For the value abc, size 3 writes nothing and returns 4; size 4 copies and returns 3. An
// empty value that is copied also returns 0, but leaves the last error alone.
DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char* value = std::getenv(name);
  if (value == nullptr) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  const DWORD length = static_cast<DWORD>(std::strlen(value));
  if (buffer == nullptr || size <= length) return length + 1;
  std::memcpy(buffer, value, length + 1);
  return length;
}

DWORD WINAPI GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }
DWORD WINAPI GetCurrentThreadId(void) { return static_cast<DWORD>(gettid()); }

// std::exit runs the static destructors, which is why the state they may still use is held in
// Immortal.
void WINAPI ExitProcess(UINT code) {
  std::fflush(nullptr);
  std::exit(static_cast<int>(code));
}

// ---------------------------------------------------------------------------
// Debugger output

void WINAPI OutputDebugStringA(LPCSTR text) {
  if (text == nullptr) return;
  ProcessState& p = Process();
  const std::string_view t(text);
  // A sink comes first, then the file, then stderr; exactly one of them gets the text. The view
  // passed to the sink covers the caller's buffer, so a sink that keeps the text must copy it.
  if (p.debugSink) {
    p.debugSink(t);
    return;
  }
  if (std::FILE* f = DebugFile()) {
    std::fwrite(t.data(), 1, t.size(), f);
    // Flushed after each text, so that a reader of the file sees it at once and an abrupt end does
    // not lose it.
    std::fflush(f);
    return;
  }
  std::fwrite(t.data(), 1, t.size(), stderr);
  std::fflush(stderr);
}

BOOL WINAPI IsDebuggerPresent(void) { return FALSE; }

// ---------------------------------------------------------------------------
// Strings

LPSTR WINAPI lstrcpyA(LPSTR dst, LPCSTR src) {
  if (dst == nullptr || src == nullptr) return nullptr;
  // No length is checked: dst must have room for src and its terminator.
  return std::strcpy(dst, src);
}

// maxLength counts the terminator: copying hello with 4 gives hel. A length of 0 or less leaves
// dst untouched, since there is no room even for the terminator.
LPSTR WINAPI lstrcpynA(LPSTR dst, LPCSTR src, int maxLength) {
  if (dst == nullptr || src == nullptr) return nullptr;
  if (maxLength <= 0) return dst;
  int i = 0;
  for (; i < maxLength - 1 && src[i] != '\0'; ++i) dst[i] = src[i];
  dst[i] = '\0';
  return dst;
}

LPSTR WINAPI lstrcatA(LPSTR dst, LPCSTR src) {
  if (dst == nullptr || src == nullptr) return nullptr;
  return std::strcat(dst, src);
}

int WINAPI lstrlenA(LPCSTR s) { return s == nullptr ? 0 : static_cast<int>(std::strlen(s)); }

int WINAPI lstrcmpA(LPCSTR a, LPCSTR b) {
  // A null string compares as an empty one, so two nulls are equal. The next line reduces the
  // result to -1, 0 or 1, as strcmp promises only its sign.
  const int r = std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "");
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b) {
  const int r = strcasecmp(a != nullptr ? a : "", b != nullptr ? b : "");
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// Computes number * numerator / denominator with a 64-bit product, rounded to the nearest integer
// with halves away from zero. Division by zero and a result outside int give -1, which can also be
// a genuine result.
int WINAPI MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const long long product = static_cast<long long>(number) * numerator;
  const bool negative = (product < 0) != (denominator < 0);
  // Works on unsigned magnitudes, so that the rounding is the same for both signs and the smallest
  // int can be negated without overflow.
  const unsigned long long p = product < 0 ? 0ULL - static_cast<unsigned long long>(product)
                                           : static_cast<unsigned long long>(product);
  const unsigned long long d = denominator < 0 ? 0ULL - static_cast<unsigned long long>(static_cast<long long>(denominator))
                                               : static_cast<unsigned long long>(denominator);
  // Adding half the divisor rounds to nearest: 7 * 1 / 2 gives (7 + 1) / 2 = 4, and -7 * 1 / 2
  // gives -4.
  const unsigned long long q = (p + d / 2) / d;
  // The negative side may reach 2147483648, one more than the positive side, because int holds
  // -2147483648.
  if (negative ? q > 2147483648ULL : q > 2147483647ULL) return -1;
  return negative ? static_cast<int>(-static_cast<long long>(q)) : static_cast<int>(q);
}

// ---------------------------------------------------------------------------
// Code pages

UINT WINAPI GetACP(void) { return AnsiCodePage(); }
UINT WINAPI GetOEMCP(void) { return AnsiCodePage() == 932 ? 932 : 850; }
BOOL WINAPI IsDBCSLeadByte(BYTE c) { return IsLeadByte(CP_ACP, c) ? TRUE : FALSE; }
BOOL WINAPI IsDBCSLeadByteEx(UINT cp, BYTE c) { return IsLeadByte(cp, c) ? TRUE : FALSE; }

namespace {


// One character of src at i in code page cp; false when it has no Unicode
// form here (double-byte 932 characters need the platform's table, which
// this layer does not carry).
bool DecodeOne(UINT cp, const unsigned char* s, int n, int& i, std::vector<char16_t>& out) {
  // On success i moves past the character and its units are appended to out. On failure both stay
  // as they were, and the caller chooses the replacement and the step.
  const unsigned char c = s[i];
  if (cp == 1252) {
    out.push_back(c >= 0x80 && c <= 0x9F ? k1252[c - 0x80] : static_cast<char16_t>(c));
    ++i;
    return true;
  }
  if (cp == 932) {
    // ASCII bytes map to themselves, and half-width katakana map by offset: 0xB1 becomes 0xFF61 +
    // 0x10 = 0xFF71.
    if (c < 0x80) out.push_back(c);
    else if (c >= 0xA1 && c <= 0xDF) out.push_back(static_cast<char16_t>(0xFF61 + (c - 0xA1)));
    else return false;
    ++i;
    return true;
  }
  // UTF-8
  std::uint32_t cpv = 0;
  // The number of continuation bytes the lead byte announces; each adds six bits to cpv.
  int extra = 0;
  if (c < 0x80) cpv = c;
  else if ((c & 0xE0) == 0xC0) { cpv = c & 0x1F; extra = 1; }
  else if ((c & 0xF0) == 0xE0) { cpv = c & 0x0F; extra = 2; }
  else if ((c & 0xF8) == 0xF0) { cpv = c & 0x07; extra = 3; }
  else return false;
  // Checked before the loop reads ahead: with i = 1 and n = 3, a three-byte sequence would need
  // s[3], which is past the end.
  if (extra > 0 && i + extra >= n) return false;
  for (int k = 1; k <= extra; ++k) {
    if ((s[i + k] & 0xC0) != 0x80) return false;
    cpv = (cpv << 6) | (s[i + k] & 0x3F);
  }
  // Rejects values written with more bytes than needed, those above 0x10FFFF and surrogates. The
  // bytes C0 80, for instance, decode to 0, which one byte can hold.
  if ((extra == 1 && cpv < 0x80) || (extra == 2 && cpv < 0x800) || (extra == 3 && cpv < 0x10000) ||
      cpv > 0x10FFFF || (cpv >= 0xD800 && cpv <= 0xDFFF))
    return false;
  i += extra + 1;
  // Values beyond 16 bits become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, giving 0xD83D
  // and 0xDE00.
  if (cpv >= 0x10000) {
    cpv -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cpv >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cpv & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cpv));
  }
  return true;
}

// One UTF-16 unit sequence to bytes; false when the code page lacks it.
bool EncodeOne(UINT cp, const char16_t* s, int n, int& i, std::string& out) {
  // The step on failure depends on the page: 1252 and 932 have already moved i past the unit,
  // while UTF-8 leaves it in place. WideCharToMultiByte relies on this difference.
  const char16_t u = s[i];
  if (cp == 1252 || cp == 932) {
    ++i;
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
      return true;
    }
    if (cp == 932) {
      if (u >= 0xFF61 && u <= 0xFF9F) {
        out.push_back(static_cast<char>(0xA1 + (u - 0xFF61)));
        return true;
      }
      return false;
    }
    if (u >= 0xA0 && u <= 0xFF) {
      out.push_back(static_cast<char>(u));
      return true;
    }
    // Searches the decoding table backwards: 0x20AC is found at index 0 and becomes byte 0x80.
    for (int k = 0; k < 32; ++k)
      if (k1252[k] == u) {
        out.push_back(static_cast<char>(0x80 + k));
        return true;
      }
    return false;
  }
  std::uint32_t cpv = u;
  if (u >= 0xD800 && u <= 0xDBFF) {
    // A high surrogate counts only with a low one right after it inside the input. The test comes
    // before i moves, so a lone one fails with i unchanged.
    if (i + 1 >= n || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
    cpv = 0x10000 + ((static_cast<std::uint32_t>(u) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
    ++i;
  } else if (u >= 0xDC00 && u <= 0xDFFF) {
    return false;
  }
  ++i;
  // Picks the shortest form for the value: 0x20AC needs three bytes and becomes E2 82 AC.
  if (cpv < 0x80) out.push_back(static_cast<char>(cpv));
  else if (cpv < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cpv >> 6)));
    out.push_back(static_cast<char>(0x80 | (cpv & 0x3F)));
  } else if (cpv < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cpv >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cpv >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cpv & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cpv >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cpv >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cpv >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cpv & 0x3F)));
  }
  return true;
}

// Expects a page that has been through ResolveCodePage; a symbolic value such as CP_ACP is not
// recognised here.
bool KnownCodePage(UINT cp) { return cp == 1252 || cp == 932 || cp == CP_UTF8; }

// The precomposed letters of Windows-1252 as base letter and combining mark,
// for MB_COMPOSITE and WC_COMPOSITECHECK.
struct Composition {
  char16_t precomposed, base, mark;
};
constexpr Composition kCompositions[] = {
    {0xC0, 'A', 0x300}, {0xC1, 'A', 0x301}, {0xC2, 'A', 0x302}, {0xC3, 'A', 0x303}, {0xC4, 'A', 0x308},
    {0xC5, 'A', 0x30A}, {0xC7, 'C', 0x327}, {0xC8, 'E', 0x300}, {0xC9, 'E', 0x301}, {0xCA, 'E', 0x302},
    {0xCB, 'E', 0x308}, {0xCC, 'I', 0x300}, {0xCD, 'I', 0x301}, {0xCE, 'I', 0x302}, {0xCF, 'I', 0x308},
    {0xD1, 'N', 0x303}, {0xD2, 'O', 0x300}, {0xD3, 'O', 0x301}, {0xD4, 'O', 0x302}, {0xD5, 'O', 0x303},
    {0xD6, 'O', 0x308}, {0xD9, 'U', 0x300}, {0xDA, 'U', 0x301}, {0xDB, 'U', 0x302}, {0xDC, 'U', 0x308},
    {0xDD, 'Y', 0x301}, {0xE0, 'a', 0x300}, {0xE1, 'a', 0x301}, {0xE2, 'a', 0x302}, {0xE3, 'a', 0x303},
    {0xE4, 'a', 0x308}, {0xE5, 'a', 0x30A}, {0xE7, 'c', 0x327}, {0xE8, 'e', 0x300}, {0xE9, 'e', 0x301},
    {0xEA, 'e', 0x302}, {0xEB, 'e', 0x308}, {0xEC, 'i', 0x300}, {0xED, 'i', 0x301}, {0xEE, 'i', 0x302},
    {0xEF, 'i', 0x308}, {0xF1, 'n', 0x303}, {0xF2, 'o', 0x300}, {0xF3, 'o', 0x301}, {0xF4, 'o', 0x302},
    {0xF5, 'o', 0x303}, {0xF6, 'o', 0x308}, {0xF9, 'u', 0x300}, {0xFA, 'u', 0x301}, {0xFB, 'u', 0x302},
    {0xFC, 'u', 0x308}, {0xFD, 'y', 0x301}, {0xFF, 'y', 0x308}, {0x160, 'S', 0x30C}, {0x161, 's', 0x30C},
    {0x178, 'Y', 0x308}, {0x17D, 'Z', 0x30C}, {0x17E, 'z', 0x30C},
};

// Returns a pointer into the constant table, or null when the unit has no split form there.
const Composition* Decomposition(char16_t u) {
  for (const Composition& c : kCompositions)
    if (c.precomposed == u) return &c;
  return nullptr;
}

// The reverse lookup. 0 can stand for no match because no entry has 0 as its precomposed letter.
char16_t Composed(char16_t base, char16_t mark) {
  for (const Composition& c : kCompositions)
    if (c.base == base && c.mark == mark) return c.precomposed;
  return 0;
}

// Covers the whole range 0x300 to 0x36F, more than the marks in the table, so a pair without a
// precomposed letter still reaches the flag handling.
bool IsNonSpacingMark(char16_t u) { return u >= 0x300 && u <= 0x36F; }

// The flags each direction accepts: UTF-8 takes only the one that makes
// invalid input fail; the ANSI pages take the composition flags (this layer
// has no composition tables, so they change nothing) and MB_PRECOMPOSED and
// MB_COMPOSITE exclude each other.
bool ValidToWideFlags(UINT cp, DWORD flags) {
  if (cp == CP_UTF8) return (flags & ~DWORD{MB_ERR_INVALID_CHARS}) == 0;
  constexpr DWORD known = MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
  return (flags & ~known) == 0 && (flags & (MB_PRECOMPOSED | MB_COMPOSITE)) != (MB_PRECOMPOSED | MB_COMPOSITE);
}

bool ValidToBytesFlags(UINT cp, DWORD flags) {
  // WC_ERR_INVALID_CHARS is thus accepted for UTF-8 only, and the composition flags for the ANSI
  // pages only.
  if (cp == CP_UTF8) return (flags & ~DWORD{WC_ERR_INVALID_CHARS}) == 0;
  constexpr DWORD known = WC_COMPOSITECHECK | WC_DEFAULTCHAR | WC_DISCARDNS | WC_SEPCHARS | WC_NO_BEST_FIT_CHARS;
  return (flags & ~known) == 0;
}

}  // namespace

// Returns the number of UTF-16 units, or 0 with the last error set. Conversion goes to a temporary
// vector, so dst is untouched on failure.
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcBytes, LPWSTR dst, int dstUnits) {
  const UINT cp = ResolveCodePage(codePage);
  if (!KnownCodePage(cp) || src == nullptr || srcBytes == 0 || srcBytes < -1 || dstUnits < 0 ||
      (dstUnits > 0 && dst == nullptr) || (dstUnits > 0 && static_cast<const void*>(src) == dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!ValidToWideFlags(cp, flags)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  // With -1 the terminator is converted and counted too: ab gives 3 units. With an explicit
  // length, a terminator is written only if the input includes it.
  const int n = srcBytes == -1 ? static_cast<int>(std::strlen(src)) + 1 : srcBytes;
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  std::vector<char16_t> out;
  out.reserve(static_cast<size_t>(n));
  // Splitting applies to page 1252 alone: byte 0xE9 becomes the letter e followed by 0x301, so the
  // output can be longer than the input.
  const bool decompose = cp == 1252 && (flags & MB_COMPOSITE);
  for (int i = 0; i < n;) {
    if (DecodeOne(cp, s, n, i, out)) {
      if (decompose) {
        if (const Composition* c = Decomposition(out.back())) {
          out.back() = c->base;
          out.push_back(c->mark);
        }
      }
    } else {
      if (flags & MB_ERR_INVALID_CHARS) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      out.push_back(cp == CP_UTF8 ? 0xFFFD : 0x30FB);
      // A double-byte character takes its trail byte with it.
      i += (cp == 932 && i + 1 < n) ? 2 : 1;
    }
  }
  const int units = static_cast<int>(out.size());
  // A size of 0 asks for the length. The answer comes from the full conversion, so it already
  // includes replacements and split letters.
  if (dstUnits == 0) return units;
  if (units > dstUnits) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, out.data(), out.size() * sizeof(char16_t));
  return units;
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcUnits, LPSTR dst, int dstBytes,
                               LPCSTR defaultChar, LPBOOL usedDefault) {
  const UINT cp = ResolveCodePage(codePage);
  // UTF-8 refuses a default character and the used-default flag, so further down both are known to
  // be null for that page.
  if (!KnownCodePage(cp) || src == nullptr || srcUnits == 0 || srcUnits < -1 || dstBytes < 0 ||
      (dstBytes > 0 && dst == nullptr) || (dstBytes > 0 && static_cast<const void*>(src) == dst) ||
      (cp == CP_UTF8 && (defaultChar != nullptr || usedDefault != nullptr))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!ValidToBytesFlags(cp, flags)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  int n = srcUnits;
  if (n == -1) {
    n = 0;
    while (src[n] != 0) ++n;
    // Counts the terminator as part of the input, so it is converted like any other unit.
    ++n;
  }
  std::string out;
  bool defaulted = false;
  const bool compose = cp == 1252 && (flags & WC_COMPOSITECHECK);
  for (int i = 0; i < n;) {
    // A base letter and a combining mark: the precomposed letter when the
    // code page has one, else as WC_DISCARDNS / WC_DEFAULTCHAR / WC_SEPCHARS say.
    if (compose && i + 1 < n && IsNonSpacingMark(src[i + 1])) {
      // The letter e followed by 0x301 becomes the single byte 0xE9. EncodeOne's result needs no
      // check, because page 1252 has a byte for each precomposed letter in the table.
      if (const char16_t precomposed = Composed(src[i], src[i + 1])) {
        int k = 0;
        EncodeOne(cp, &precomposed, 1, k, out);
        i += 2;
        continue;
      }
      // Tested before WC_DISCARDNS, so it wins when both are given; one default character replaces
      // base and mark together.
      if (flags & WC_DEFAULTCHAR) {
        out.push_back(defaultChar != nullptr ? *defaultChar : '?');
        defaulted = true;
        i += 2;
        continue;
      }
      // Encodes the base alone and skips the mark. With neither flag, control falls through and
      // the two units are encoded separately.
      if (flags & WC_DISCARDNS) {
        int k = 0;
        if (!EncodeOne(cp, src + i, 1, k, out)) {
          out.push_back(defaultChar != nullptr ? *defaultChar : '?');
          defaulted = true;
        }
        i += 2;
        continue;
      }
    }
    if (!EncodeOne(cp, src, n, i, out)) {
      if ((flags & WC_ERR_INVALID_CHARS) && cp == CP_UTF8) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      if (cp == CP_UTF8) {
        // These bytes are U+FFFD in UTF-8. Here i must be advanced by hand, since EncodeOne left
        // it on the bad unit; without that the loop would not end.
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.push_back(defaultChar != nullptr ? *defaultChar : '?');
        defaulted = true;
      }
    }
  }
  // Set before the size checks, so a length query or a buffer that is too small reports it as
  // well.
  if (usedDefault != nullptr) *usedDefault = defaulted ? TRUE : FALSE;
  const int bytes = static_cast<int>(out.size());
  if (dstBytes == 0) return bytes;
  if (bytes > dstBytes) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, out.data(), out.size());
  return bytes;
}
