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
