// System helpers of the framework (AppUtil_ prefix): the application clock.
#pragma once

#include <windows.h>

// Commands of AppUtil_Clock; the values are fixed, callers may store them.
enum ClockCommand : INT
{
    ClockReset = 0,
    ClockStart = 1,
    ClockStop = 2,
    ClockStep = 3,
    ClockNow = 4,
    ClockRunningTime = 5,
    ClockDelta = 6,
};

// The one process-wide clock. Seconds for ClockNow, ClockRunningTime and
// ClockDelta, 0.0 for the other commands, -1.0 for a value that is no command.
FLOAT AppUtil_Clock(ClockCommand command);

// Where the clock reads time. The default reads the platform's performance
// counter and timeGetTime; a test installs its own source to drive the clock
// deterministically or to force the millisecond fall-back (a frequency query
// that returns FALSE).
struct ClockSource
{
    BOOL (*queryFrequency)(LARGE_INTEGER* frequency);
    BOOL (*queryCounter)(LARGE_INTEGER* counter);
    DWORD (*milliseconds)();
};

// Installs a source (null: the platform's) and returns the clock to the state
// of a fresh process: stopped, nothing read, the source not yet chosen.
void AppUtil_ClockUseSource(const ClockSource* source);

// ---------------------------------------------------------------------------
// The media search.

// The graphics SDK's media folder: the registry's "SDK Samples Path" under
// HKEY_LOCAL_MACHINE\Software\Graphics SDK followed by "\Media\".
// folderLength counts the buffer's characters, terminator included. S_OK;
// E_INVALIDARG for a null or empty buffer or a text that does not fit;
// E_FAIL when the key or the value cannot be read.
HRESULT AppUtil_SdkMediaFolder(char* folder, int folderLength);

// Finds a data file by name: the name itself against the current folder, its
// leaf name in the current folder's parent and grandparent, in the
// executable's folder, its parent, its grandparent and the executable's
// namesake beside it, and last in the SDK's media folder. S_OK with the first
// place that exists; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) with fileName
// when none does; E_INVALIDARG for bad arguments (resultLength below 10);
// E_FAIL when the name has no full path below 260 characters; the media
// folder's failure when the search gets that far without it.
HRESULT AppUtil_LocateMediaFile(char* result, int resultLength, const char* fileName);

// The same two, under the names the texture loader calls.
HRESULT AppUtil_SdkMediaFolderA(char* folder, int folderLength);
HRESULT AppUtil_LocateMediaFileA(char* result, int resultLength, const char* fileName);

// Where the media search asks the platform. The default calls the platform's
// functions; a test installs its own to count the queries or to place the
// executable elsewhere.
struct MediaSearchSource
{
    DWORD (WINAPI* fileAttributes)(LPCSTR path);
    DWORD (WINAPI* moduleFileName)(HMODULE module, LPSTR path, DWORD size);
    LSTATUS (WINAPI* openKey)(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
    LSTATUS (WINAPI* queryValue)(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
    LSTATUS (WINAPI* closeKey)(HKEY key);
};

// Installs a source (null: the platform's).
void AppUtil_MediaSearchUseSource(const MediaSearchSource* source);

// ---------------------------------------------------------------------------
// Registry values, text conversion, GUID text, the readme launcher and the
// debug print.
//
// A function whose name ends in Bytes takes the size of its destination in
// bytes, its twin without the ending in characters. Text is single-byte, in
// the ANSI code page.

// Writers store one named value under a key the caller opened: S_OK, or
// E_FAIL when the registry refuses. A null text gives E_INVALIDARG.
HRESULT AppUtil_RegWriteString(HKEY key, const char* name, const char* text);
HRESULT AppUtil_RegWriteFloat(HKEY key, const char* name, float number);
HRESULT AppUtil_RegWriteDword(HKEY key, const char* name, DWORD number);
HRESULT AppUtil_RegWriteGuid(HKEY key, const char* name, GUID identifier);
HRESULT AppUtil_RegWriteBool(HKEY key, const char* name, BOOL flag);

// Readers: S_OK with the stored value, or S_FALSE with the default when the
// value is missing, of another type or too long for the destination. The
// float reader scans the text reader's result, its default given as "%f"
// text: a missing value gives the default rounded to six decimals and S_OK,
// and only a text that does not begin with a number gives S_FALSE. A null
// destination (or a text destination of size 0) gives E_INVALIDARG and
// touches nothing. A text destination always ends with a terminator.
HRESULT AppUtil_RegReadString(HKEY key, const char* name, char* destination, DWORD size, const char* defaultText);
HRESULT AppUtil_RegReadStringBytes(HKEY key, const char* name, char* destination, DWORD size,
                                   const char* defaultText);
HRESULT AppUtil_RegReadFloat(HKEY key, const char* name, float* destination, float defaultNumber);
HRESULT AppUtil_RegReadDword(HKEY key, const char* name, DWORD* destination, DWORD defaultNumber);
HRESULT AppUtil_RegReadGuid(HKEY key, const char* name, GUID* destination, const GUID& defaultIdentifier);
HRESULT AppUtil_RegReadBool(HKEY key, const char* name, BOOL* destination, BOOL defaultFlag);

// Conversions between the framework's text, ANSI and UTF-16, each taking
// (destination, source, size). E_INVALIDARG for a null pointer or a size
// below 1 (destination untouched); E_FAIL when a code-page conversion does
// not fit (the destination then holds the empty text); the copies between
// text and ANSI cut silently. The destination always ends with a terminator.
HRESULT AppUtil_AnsiToWide(WCHAR* destination, const char* source, int size);
HRESULT AppUtil_WideToAnsi(char* destination, const WCHAR* source, int size);
HRESULT AppUtil_TextToAnsi(char* destination, const char* source, int size);
HRESULT AppUtil_TextToWide(WCHAR* destination, const char* source, int size);
HRESULT AppUtil_AnsiToText(char* destination, const char* source, int size);
HRESULT AppUtil_WideToText(char* destination, const WCHAR* source, int size);
HRESULT AppUtil_AnsiToWideBytes(WCHAR* destination, const char* source, int size);
HRESULT AppUtil_WideToAnsiBytes(char* destination, const WCHAR* source, int size);
HRESULT AppUtil_TextToAnsiBytes(char* destination, const char* source, int size);
HRESULT AppUtil_TextToWideBytes(WCHAR* destination, const char* source, int size);
HRESULT AppUtil_AnsiToTextBytes(char* destination, const char* source, int size);
HRESULT AppUtil_WideToTextBytes(char* destination, const WCHAR* source, int size);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": 38 characters and a terminator.
// E_FAIL when the destination is smaller than 39; E_INVALIDARG for a null
// GUID or destination.
HRESULT AppUtil_GuidToText(const GUID* identifier, char* destination, int size);
HRESULT AppUtil_GuidToTextBytes(const GUID* identifier, char* destination, int size);
// The reverse, either case; E_FAIL and an all-zero GUID for any other text
// (a null text too); E_INVALIDARG for a null destination.
HRESULT AppUtil_TextToGuid(const char* text, GUID* destination);

// Finds the sample's "readme.htm", else its "readme.txt" (under the SDK
// samples folder the registry names, when a sample folder name is given,
// then in eight places around the executable) and opens it with the shell;
// when neither opens, a warning box owned by window says so.
void AppUtil_OpenReadme(HWND window, const char* sampleFolder);

// printf-style text to the debugger output, cut at 511 characters. Nothing
// at all in the release build (without DEBUG_BUILD).
void AppUtil_DebugPrint(const char* format, ...);
