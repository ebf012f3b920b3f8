// The media search: a data file named by the program is looked for in eight
// places around the current folder, the executable's folder and, last, the
// media folder of the installed graphics SDK. Every search starts afresh.
#include "apputil.h"

#include <windows.h>
#include <mbstring.h>

#include <cstdio>
#include <cstring>

namespace
{

const MediaSearchSource kPlatformSource = {
    GetFileAttributesA, GetModuleFileNameA, RegOpenKeyExA, RegQueryValueExA, RegCloseKey,
};

const MediaSearchSource* g_source = &kPlatformSource;

const char kMediaSuffix[] = "\\Media\\";

BOOL PlaceExists(const char* path)
{
    return g_source->fileAttributes(path) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

void AppUtil_MediaSearchUseSource(const MediaSearchSource* source)
{
    g_source = source != NULL ? source : &kPlatformSource;
}

HRESULT AppUtil_SdkMediaFolder(char* folder, int folderLength)
{
    if (folder == NULL || folderLength < 1)
        return E_INVALIDARG;
    folder[0] = '\0';

    HKEY key = NULL;
    if (g_source->openKey(HKEY_LOCAL_MACHINE, "Software\\Graphics SDK", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return E_FAIL;

    // The registry hands back the bytes as stored, with or without a
    // terminator: the text ends at the returned byte count, and a value that
    // fills the whole buffer without a terminator does not fit.
    DWORD size = static_cast<DWORD>(folderLength);
    const LONG read = g_source->queryValue(key, "SDK Samples Path", NULL, NULL, reinterpret_cast<BYTE*>(folder), &size);
    const BOOL filled = read == ERROR_SUCCESS && size >= static_cast<DWORD>(folderLength) &&
                        folder[folderLength - 1] != '\0';
    if (read == ERROR_SUCCESS && size < static_cast<DWORD>(folderLength))
        folder[size] = '\0';
    folder[folderLength - 1] = '\0';
    g_source->closeKey(key);
    if (read != ERROR_SUCCESS)
    {
        folder[0] = '\0';
        return E_FAIL;
    }
    if (filled)
        return E_INVALIDARG;

    if (lstrlenA(folder) + lstrlenA(kMediaSuffix) < folderLength)
    {
        strcat(folder, kMediaSuffix);
        return S_OK;
    }
    return E_INVALIDARG;
}

HRESULT AppUtil_LocateMediaFile(char* result, int resultLength, const char* fileName)
{
    if (fileName == NULL || result == NULL || resultLength < 10)
        return E_INVALIDARG;

    char strSearchPath[MAX_PATH];
    char strLeafName[MAX_PATH];
    char strExePath[MAX_PATH];
    char strExeName[MAX_PATH];
    char strMediaDir[MAX_PATH];
    result[0] = '\0';
    strLeafName[0] = '\0';
    // Both start empty: candidate 7 formats them even when the executable's
    // path holds no backslash.
    strExePath[0] = '\0';
    strExeName[0] = '\0';

    LPSTR filePart = NULL;
    const DWORD fullLength = GetFullPathNameA(fileName, MAX_PATH, strSearchPath, &filePart);
    if (fullLength == 0 || fullLength >= MAX_PATH)
        return E_FAIL;
    if (filePart != NULL)
        lstrcpynA(strLeafName, filePart, MAX_PATH);

    // 1: the name resolved against the current folder.
    BOOL found = PlaceExists(strSearchPath);

    // 2 and 3: the parent and grandparent of the current folder, by leaf name.
    if (!found)
    {
        _snprintf(strSearchPath, MAX_PATH, "..\\%s", strLeafName);
        strSearchPath[MAX_PATH - 1] = '\0';
        found = PlaceExists(strSearchPath);
    }
    if (!found)
    {
        _snprintf(strSearchPath, MAX_PATH, "..\\..\\%s", strLeafName);
        strSearchPath[MAX_PATH - 1] = '\0';
        found = PlaceExists(strSearchPath);
    }

    // 4 to 7: around the executable's folder.
    if (!found)
    {
        g_source->moduleFileName(NULL, strExePath, MAX_PATH);
        strExePath[MAX_PATH - 1] = '\0';
        unsigned char* slash = _mbsrchr(reinterpret_cast<unsigned char*>(strExePath), '\\');
        if (slash != NULL)
        {
            lstrcpynA(strExeName, reinterpret_cast<char*>(slash + 1), MAX_PATH);
            *slash = '\0';
            unsigned char* dot = _mbsrchr(reinterpret_cast<unsigned char*>(strExeName), '.');
            if (dot != NULL)
                *dot = '\0';
        }

        _snprintf(strSearchPath, MAX_PATH, "%s\\%s", strExePath, strLeafName);
        strSearchPath[MAX_PATH - 1] = '\0';
        found = PlaceExists(strSearchPath);
        if (!found)
        {
            _snprintf(strSearchPath, MAX_PATH, "%s\\..\\%s", strExePath, strLeafName);
            strSearchPath[MAX_PATH - 1] = '\0';
            found = PlaceExists(strSearchPath);
        }
        if (!found)
        {
            _snprintf(strSearchPath, MAX_PATH, "%s\\..\\..\\%s", strExePath, strLeafName);
            strSearchPath[MAX_PATH - 1] = '\0';
            found = PlaceExists(strSearchPath);
        }
        if (!found)
        {
            _snprintf(strSearchPath, MAX_PATH, "%s\\..\\%s\\%s", strExePath, strExeName, strLeafName);
            strSearchPath[MAX_PATH - 1] = '\0';
            found = PlaceExists(strSearchPath);
        }
    }

    // 8: the SDK's media folder, read from the registry only now.
    if (!found)
    {
        const HRESULT media = AppUtil_SdkMediaFolder(strMediaDir, MAX_PATH);
        if (FAILED(media))
            return media;
        _snprintf(strSearchPath, MAX_PATH, "%s%s", strMediaDir, strLeafName);
        strSearchPath[MAX_PATH - 1] = '\0';
        found = PlaceExists(strSearchPath);
    }

    if (found)
    {
        lstrcpynA(result, strSearchPath, resultLength);
        return S_OK;
    }
    lstrcpynA(result, fileName, resultLength);
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

HRESULT AppUtil_SdkMediaFolderA(char* folder, int folderLength)
{
    return AppUtil_SdkMediaFolder(folder, folderLength);
}

HRESULT AppUtil_LocateMediaFileA(char* result, int resultLength, const char* fileName)
{
    return AppUtil_LocateMediaFile(result, resultLength, fileName);
}
