// Registry value helpers: single named values under a key the caller opened,
// read back with a default that takes the place of a missing or mistyped one.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "apputil.h"

namespace
{

const int FloatTextSize = 256;

// "%f" of the number, bounded and terminated.
void FormatFloat(char* text, float number)
{
    _snprintf(text, FloatTextSize, "%f", static_cast<double>(number));
    text[FloatTextSize - 1] = '\0';
}

// Queries a value of a fixed-size type straight into its destination; the
// default replaces it unless the stored type is the expected one.
HRESULT ReadFixed(HKEY key, const char* name, void* destination, DWORD size, DWORD expectedType,
                  const void* defaultValue)
{
    if (destination == NULL)
        return E_INVALIDARG;
    DWORD type = REG_NONE;
    DWORD bytes = size;
    const LSTATUS status = RegQueryValueExA(key, name, NULL, &type, static_cast<BYTE*>(destination), &bytes);
    if (status == ERROR_SUCCESS && type == expectedType)
        return S_OK;
    memcpy(destination, defaultValue, size);
    return S_FALSE;
}

} // namespace

HRESULT AppUtil_RegWriteString(HKEY key, const char* name, const char* text)
{
    if (text == NULL)
        return E_INVALIDARG;
    const DWORD bytes = static_cast<DWORD>(strlen(text) + 1);
    const LSTATUS status = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
    return status == ERROR_SUCCESS ? S_OK : E_FAIL;
}

HRESULT AppUtil_RegWriteFloat(HKEY key, const char* name, float number)
{
    char text[FloatTextSize];
    FormatFloat(text, number);
    return AppUtil_RegWriteString(key, name, text);
}

HRESULT AppUtil_RegWriteDword(HKEY key, const char* name, DWORD number)
{
    const LSTATUS status =
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    return status == ERROR_SUCCESS ? S_OK : E_FAIL;
}

HRESULT AppUtil_RegWriteGuid(HKEY key, const char* name, GUID identifier)
{
    const LSTATUS status =
        RegSetValueExA(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&identifier), sizeof identifier);
    return status == ERROR_SUCCESS ? S_OK : E_FAIL;
}

HRESULT AppUtil_RegWriteBool(HKEY key, const char* name, BOOL flag)
{
    const LSTATUS status = RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flag), sizeof flag);
    return status == ERROR_SUCCESS ? S_OK : E_FAIL;
}

HRESULT AppUtil_RegReadString(HKEY key, const char* name, char* destination, DWORD size, const char* defaultText)
{
    if (destination == NULL || size == 0)
        return E_INVALIDARG;
    DWORD type = REG_NONE;
    DWORD bytes = size;
    const LSTATUS status = RegQueryValueExA(key, name, NULL, &type, reinterpret_cast<BYTE*>(destination), &bytes);
    if (status == ERROR_SUCCESS && type == REG_SZ)
    {
        // The registry hands a text back as it was stored, with or without a
        // terminator: end it at the stored length. A text that fills the whole
        // destination without one does not fit.
        if (bytes < size)
        {
            destination[bytes] = '\0';
            return S_OK;
        }
        if (destination[size - 1] == '\0')
            return S_OK;
    }
    strncpy(destination, defaultText != NULL ? defaultText : "", size);
    destination[size - 1] = '\0';
    return S_FALSE;
}

HRESULT AppUtil_RegReadStringBytes(HKEY key, const char* name, char* destination, DWORD size,
                                   const char* defaultText)
{
    return AppUtil_RegReadString(key, name, destination, size, defaultText);
}

HRESULT AppUtil_RegReadFloat(HKEY key, const char* name, float* destination, float defaultNumber)
{
    if (destination == NULL)
        return E_INVALIDARG;
    char defaultText[FloatTextSize];
    FormatFloat(defaultText, defaultNumber);
    char text[FloatTextSize];
    AppUtil_RegReadString(key, name, text, FloatTextSize, defaultText);
    float number = 0.0f;
    if (sscanf(text, "%f", &number) == 1)
    {
        *destination = number;
        return S_OK;
    }
    *destination = defaultNumber;
    return S_FALSE;
}

HRESULT AppUtil_RegReadDword(HKEY key, const char* name, DWORD* destination, DWORD defaultNumber)
{
    return ReadFixed(key, name, destination, sizeof(DWORD), REG_DWORD, &defaultNumber);
}

HRESULT AppUtil_RegReadGuid(HKEY key, const char* name, GUID* destination, const GUID& defaultIdentifier)
{
    // A copy, since the default may be the destination itself, which the
    // query overwrites.
    const GUID defaultCopy = defaultIdentifier;
    return ReadFixed(key, name, destination, sizeof(GUID), REG_BINARY, &defaultCopy);
}

HRESULT AppUtil_RegReadBool(HKEY key, const char* name, BOOL* destination, BOOL defaultFlag)
{
    return ReadFixed(key, name, destination, sizeof(BOOL), REG_DWORD, &defaultFlag);
}
