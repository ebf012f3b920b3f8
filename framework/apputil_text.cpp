// Bounded text conversions between the framework's text, ANSI and UTF-16,
// the braced text form of a GUID, and the debug print.
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "apputil.h"

namespace
{

// The framework's text and ANSI are the same single-byte text: a copy that
// stops at the terminator, fills the rest with zeros and cuts what is longer.
HRESULT BoundedCopy(char* destination, const char* source, int size)
{
    if (destination == NULL || source == NULL || size < 1)
        return E_INVALIDARG;
    strncpy(destination, source, static_cast<size_t>(size));
    destination[size - 1] = '\0';
    return S_OK;
}

} // namespace

HRESULT AppUtil_AnsiToWide(WCHAR* destination, const char* source, int size)
{
    if (destination == NULL || source == NULL || size < 1)
        return E_INVALIDARG;
    const int written = MultiByteToWideChar(CP_ACP, 0, source, -1, destination, size);
    destination[size - 1] = 0;
    if (written == 0)
    {
        // A text that did not fit leaves no part of itself behind.
        destination[0] = 0;
        return E_FAIL;
    }
    return S_OK;
}

HRESULT AppUtil_WideToAnsi(char* destination, const WCHAR* source, int size)
{
    if (destination == NULL || source == NULL || size < 1)
        return E_INVALIDARG;
    const int written = WideCharToMultiByte(CP_ACP, 0, source, -1, destination, size, NULL, NULL);
    destination[size - 1] = '\0';
    if (written == 0)
    {
        destination[0] = '\0';
        return E_FAIL;
    }
    return S_OK;
}

HRESULT AppUtil_TextToAnsi(char* destination, const char* source, int size)
{
    return BoundedCopy(destination, source, size);
}

HRESULT AppUtil_TextToWide(WCHAR* destination, const char* source, int size)
{
    if (destination == NULL || source == NULL || size < 1)
        return E_INVALIDARG;
    return AppUtil_AnsiToWide(destination, source, size);
}

HRESULT AppUtil_AnsiToText(char* destination, const char* source, int size)
{
    return BoundedCopy(destination, source, size);
}

HRESULT AppUtil_WideToText(char* destination, const WCHAR* source, int size)
{
    if (destination == NULL || source == NULL || size < 1)
        return E_INVALIDARG;
    return AppUtil_WideToAnsi(destination, source, size);
}

HRESULT AppUtil_AnsiToWideBytes(WCHAR* destination, const char* source, int size)
{
    return AppUtil_AnsiToWide(destination, source, size / 2);
}

HRESULT AppUtil_WideToAnsiBytes(char* destination, const WCHAR* source, int size)
{
    return AppUtil_WideToAnsi(destination, source, size);
}

HRESULT AppUtil_TextToAnsiBytes(char* destination, const char* source, int size)
{
    return AppUtil_TextToAnsi(destination, source, size);
}

HRESULT AppUtil_TextToWideBytes(WCHAR* destination, const char* source, int size)
{
    return AppUtil_TextToWide(destination, source, size / 2);
}

HRESULT AppUtil_AnsiToTextBytes(char* destination, const char* source, int size)
{
    return AppUtil_AnsiToText(destination, source, size);
}

HRESULT AppUtil_WideToTextBytes(char* destination, const WCHAR* source, int size)
{
    return AppUtil_WideToText(destination, source, size);
}

HRESULT AppUtil_GuidToText(const GUID* identifier, char* destination, int size)
{
    if (identifier == NULL || destination == NULL)
        return E_INVALIDARG;
    if (size < 1)
        return E_FAIL;
    const int length = _snprintf(destination, static_cast<size_t>(size),
                                 "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", identifier->Data1,
                                 identifier->Data2, identifier->Data3, identifier->Data4[0], identifier->Data4[1],
                                 identifier->Data4[2], identifier->Data4[3], identifier->Data4[4],
                                 identifier->Data4[5], identifier->Data4[6], identifier->Data4[7]);
    destination[size - 1] = '\0';
    return length >= 0 && length < size ? S_OK : E_FAIL;
}

HRESULT AppUtil_GuidToTextBytes(const GUID* identifier, char* destination, int size)
{
    return AppUtil_GuidToText(identifier, destination, size);
}

HRESULT AppUtil_TextToGuid(const char* text, GUID* destination)
{
    if (destination == NULL)
        return E_INVALIDARG;
    DWORD data1 = 0;
    DWORD fields[10] = {};
    const int converted =
        text == NULL ? 0
                     : sscanf(text, "{%8X-%4X-%4X-%2X%2X-%2X%2X%2X%2X%2X%2X}", &data1, &fields[0], &fields[1],
                              &fields[2], &fields[3], &fields[4], &fields[5], &fields[6], &fields[7], &fields[8],
                              &fields[9]);
    if (converted != 11)
    {
        memset(destination, 0, sizeof *destination);
        return E_FAIL;
    }
    destination->Data1 = data1;
    destination->Data2 = static_cast<WORD>(fields[0] & 0xFFFF);
    destination->Data3 = static_cast<WORD>(fields[1] & 0xFFFF);
    for (int i = 0; i < 8; ++i)
        destination->Data4[i] = static_cast<BYTE>(fields[2 + i] & 0xFF);
    return S_OK;
}

void AppUtil_DebugPrint(const char* format, ...)
{
#ifdef DEBUG_BUILD
    if (format == NULL)
        return;
    char buffer[512];
    va_list args;
    va_start(args, format);
    _vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    buffer[sizeof buffer - 1] = '\0';
    OutputDebugStringA(buffer);
#else
    (void)format;
#endif
}
