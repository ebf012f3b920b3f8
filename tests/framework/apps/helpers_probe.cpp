// A program that calls the framework's system helpers once, for the tests
// that need a process of its own (the executable's place on disk, a registry
// that outlives the process). Its command line names what to do:
//   readme [SAMPLE]   AppUtil_OpenReadme with no window and SAMPLE or null
//   write             stores one value of each kind under HKCU\Software\VelpinProbe
//   read              reads them back and prints them to the debugger output
#include <windows.h>

#include <string.h>

#include "apputil.h"

namespace {

const char* const ProbeKey = "Software\\VelpinProbe";

int WriteValues()
{
    HKEY key = NULL;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, ProbeKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL) != ERROR_SUCCESS)
        return 1;
    const GUID id = {0x0A1B2C3D, 0x00EF, 0xABCD, {0x01, 0xFE, 0x0B, 0xC0, 0x00, 0x9A, 0xFF, 0x10}};
    const bool written = AppUtil_RegWriteString(key, "Text", "from the first process") == S_OK &&
                         AppUtil_RegWriteFloat(key, "Float", 2.5f) == S_OK &&
                         AppUtil_RegWriteDword(key, "Dword", 1234567) == S_OK &&
                         AppUtil_RegWriteGuid(key, "Guid", id) == S_OK && AppUtil_RegWriteBool(key, "Bool", TRUE) == S_OK;
    RegCloseKey(key);
    return written ? 0 : 1;
}

int ReadValues()
{
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, ProbeKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    {
        AppUtil_DebugPrint("no key\n");
        return 1;
    }
    char text[64];
    float number = 0.0f;
    DWORD dword = 0;
    GUID id = {};
    BOOL flag = FALSE;
    const HRESULT results[] = {
        AppUtil_RegReadString(key, "Text", text, sizeof text, "default"),
        AppUtil_RegReadFloat(key, "Float", &number, -1.0f),
        AppUtil_RegReadDword(key, "Dword", &dword, 0),
        AppUtil_RegReadGuid(key, "Guid", &id, GUID{}),
        AppUtil_RegReadBool(key, "Bool", &flag, FALSE),
    };
    RegCloseKey(key);
    char idText[39];
    AppUtil_GuidToText(&id, idText, sizeof idText);
    AppUtil_DebugPrint("%s|%f|%u|%s|%d|%d %d %d %d %d\n", text, static_cast<double>(number), dword, idText, flag,
                       static_cast<int>(results[0]), static_cast<int>(results[1]), static_cast<int>(results[2]),
                       static_cast<int>(results[3]), static_cast<int>(results[4]));
    return 0;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    if (strncmp(commandLine, "readme", 6) == 0)
    {
        const char* sample = commandLine[6] == ' ' ? commandLine + 7 : NULL;
        AppUtil_OpenReadme(NULL, sample);
        return 0;
    }
    if (strcmp(commandLine, "write") == 0)
        return WriteValues();
    if (strcmp(commandLine, "read") == 0)
        return ReadValues();
    return 2;
}
