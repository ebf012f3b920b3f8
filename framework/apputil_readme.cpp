// The readme launcher: finds a sample's readme document under the SDK's
// samples folder or around the executable and opens it with the shell.
#include <windows.h>
#include <mbstring.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "apputil.h"

namespace
{

const int ReadmePathSize = 1024;
const int ShortPathSize = 260;

typedef HINSTANCE(WINAPI* ShellExecuteFunction)(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT);

// The last occurrence of c, never a byte inside a double-byte character.
char* LastOf(char* text, unsigned int c)
{
    return reinterpret_cast<char*>(_mbsrchr(reinterpret_cast<unsigned char*>(text), c));
}

// Ends path at its last backslash, when there is one.
void CutAtLastBackslash(char* path)
{
    if (char* slash = LastOf(path, '\\'))
        *slash = '\0';
}

// Formats a candidate path; false when it does not fit, since a cut path
// names some other file.
bool FormatPath(char* path, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int length = _vsnprintf(path, ReadmePathSize, format, args);
    va_end(args);
    path[ReadmePathSize - 1] = '\0';
    return length >= 0 && length < ReadmePathSize;
}

bool Exists(const char* path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// The readme under the SDK's samples folder: "%s\C++\%s\%s".
bool FindInSamplesFolder(char* readmePath, const char* sampleFolder, const char* readmeName)
{
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Graphics SDK", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    char samplesPath[ShortPathSize] = {};
    DWORD type = REG_NONE;
    DWORD bytes = sizeof samplesPath;
    const LSTATUS status =
        RegQueryValueExA(key, "SDK Samples Path", NULL, &type, reinterpret_cast<BYTE*>(samplesPath), &bytes);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return false;
    // A text stored without its terminator ends at its stored length.
    samplesPath[bytes < sizeof samplesPath ? bytes : sizeof samplesPath - 1] = '\0';
    return FormatPath(readmePath, "%s\\C++\\%s\\%s", samplesPath, sampleFolder, readmeName) && Exists(readmePath);
}

// Tries the eight places around the executable, in order.
bool FindNearExecutable(char* readmePath, const char* readmeName)
{
    char exePath[ShortPathSize] = {};
    char exeName[ShortPathSize] = {};
    GetModuleFileNameA(NULL, exePath, ShortPathSize);
    exePath[ShortPathSize - 1] = '\0';
    if (char* slash = LastOf(exePath, '\\'))
    {
        lstrcpynA(exeName, slash + 1, ShortPathSize);
        *slash = '\0';
        if (char* dot = LastOf(exeName, '.'))
            *dot = '\0';
    }
    char parent[ShortPathSize];
    lstrcpynA(parent, exePath, ShortPathSize);
    CutAtLastBackslash(parent);
    char grandParent[ShortPathSize];
    lstrcpynA(grandParent, parent, ShortPathSize);
    CutAtLastBackslash(grandParent);

    // Folder, group folder, whether the executable's name follows.
    struct Candidate
    {
        const char* folder;
        const char* group;
        bool withName;
    };
    const Candidate candidates[] = {
        {parent, "", true},
        {parent, "\\BumpMapping", true},
        {parent, "\\EnvMapping", true},
        {parent, "\\Meshes", true},
        {parent, "\\StencilBuffer", true},
        {exePath, "", false},
        {parent, "", false},
        {grandParent, "", false},
    };
    for (const Candidate& c : candidates)
    {
        if (FormatPath(readmePath, "%s%s%s%s\\%s", c.folder, c.group, c.withName ? "\\" : "",
                       c.withName ? exeName : "", readmeName) &&
            Exists(readmePath))
            return true;
    }
    return false;
}

// Hands the document to the shell library's ShellExecuteA; true when opened.
bool OpenWithShell(HWND window, const char* path)
{
    HMODULE shell = LoadLibraryA("shell32.dll");
    if (shell == NULL)
        return false;
    bool opened = false;
    ShellExecuteFunction execute =
        reinterpret_cast<ShellExecuteFunction>(reinterpret_cast<void (*)()>(GetProcAddress(shell, "ShellExecuteA")));
    if (execute != NULL)
    {
        const INT_PTR result = reinterpret_cast<INT_PTR>(execute(window, "open", path, NULL, NULL, SW_SHOW));
        opened = result > 32;
    }
    FreeLibrary(shell);
    return opened;
}

} // namespace

void AppUtil_OpenReadme(HWND window, const char* sampleFolder)
{
    static const char* const readmeNames[] = {"readme.htm", "readme.txt"};
    for (const char* readmeName : readmeNames)
    {
        char readmePath[ReadmePathSize] = {};
        bool found = sampleFolder != NULL && FindInSamplesFolder(readmePath, sampleFolder, readmeName);
        if (!found)
            found = FindNearExecutable(readmePath, readmeName);
        if (found && OpenWithShell(window, readmePath))
            return;
    }
    MessageBoxA(window, "Could not find readme", "Graphics SDK Sample", MB_OK | MB_ICONWARNING);
}
