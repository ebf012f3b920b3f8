#include "shader_files.h"

#include <dxerr.h>
#include <io.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

namespace
{
const DWORD VersionToken11 = 0xFFFE0101u;
const DWORD EndToken = 0x0000FFFFu;

// The line always ends in a line feed, even when the text had to be cut.
void WriteBoundedLine(char* line, size_t bytes, int written)
{
    // A negative count means formatting failed, so the buffer's contents are not relied on. The
    // buffer needs at least two bytes.
    if (written < 0)
    {
        line[0] = '\n';
        line[1] = '\0';
    }
    else if ((size_t)written >= bytes)
    {
        // snprintf returns the length it wanted: in 128 bytes a result of 127 fits, while 128 was
        // cut and gets its line feed at index 126.
        line[bytes - 2] = '\n';
        line[bytes - 1] = '\0';
    }
}

// A negative length leaves the byte count out of the line.
void ReportRefusedTokenFile(const char* fileName, const char* problem, long length)
{
    char line[MAX_PATH + 128];
    int written;
    if (length >= 0)
        written = snprintf(line, sizeof(line), "%s: %s (%ld bytes)\n", fileName, problem, length);
    else
        written = snprintf(line, sizeof(line), "%s: %s\n", fileName, problem);
    WriteBoundedLine(line, sizeof(line), written);
    OutputDebugStringA(line);
}

// Whether an existing file may be replaced: a read-only file, a folder or a
// file held open elsewhere without sharing stays as it is.
BOOL MayReplace(const char* fileName)
{
    DWORD attributes = GetFileAttributesA(fileName);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return TRUE;
    if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))
        return FALSE;
    // This mode needs write access but does not truncate, so the probe leaves the contents alone.
    // It must be closed again before the file is replaced.
    FILE* probe = fopen(fileName, "r+b");
    if (probe == NULL)
        return FALSE;
    fclose(probe);
    return TRUE;
}
}

void SaveShaderTokens(const char* fileName, ID3DXBuffer* tokens)
{
    if (fileName == NULL || tokens == NULL)
        return;
    const void* data = tokens->GetBufferPointer();
    DWORD size = tokens->GetBufferSize();
    if (data == NULL || size == 0 || !MayReplace(fileName))
        return;

    char tempName[MAX_PATH];
    int written = snprintf(tempName, sizeof(tempName), "%s.tmp", fileName);
    if (written < 0 || (size_t)written >= sizeof(tempName))
        return;

    // A temporary file left by a save that was cut short is removed, and the
    // new one is created afresh ("x"), so a stray name, even a link to some
    // other file, is never written through.
    DeleteFileA(tempName);
    FILE* file = fopen(tempName, "wbx");
    if (file == NULL)
        return;
    BOOL complete = fwrite(data, size, 1, file) == 1;
    if (fclose(file) != 0)
        complete = FALSE;
    // An existing file is replaced so that it keeps its permissions, and a
    // symbolic link in its place stays a link to the file that gets the new
    // data; a new file simply takes the name.
    BOOL replaced = FALSE;
    if (complete)
    {
        if (GetFileAttributesA(fileName) != INVALID_FILE_ATTRIBUTES)
            replaced = ReplaceFileA(fileName, tempName, NULL, 0, NULL, NULL);
        else
            replaced = MoveFileExA(tempName, fileName, 0);
    }
    if (!replaced)
        DeleteFileA(tempName);
}

HRESULT LoadShaderTokens(const char* fileName, ID3DXBuffer** tokens)
{
    if (tokens == NULL)
        return E_INVALIDARG;
    *tokens = NULL;
    if (fileName == NULL)
        return E_INVALIDARG;

    int fd = _open(fileName, _O_BINARY | _O_RDONLY);
    if (fd == -1)
        return S_FALSE;

    long length = _filelength(fd);
    ID3DXBuffer* buffer = NULL;
    const char* problem = NULL;
    HRESULT hr = S_OK;
    if (length < 0)
    {
        problem = "the length of the token file cannot be read";
        hr = E_FAIL;
    }
    else if (length < 8 || length % 4 != 0 || (unsigned long)length > MaxShaderTokenFileBytes)
    {
        // Version and end tokens alone take 8 bytes, and tokens are 4 bytes each, so a 10-byte
        // file is refused.
        problem = "not a whole vs_1_1 token stream";
        hr = D3DXERR_INVALIDDATA;
    }
    else if (FAILED(hr = D3DXCreateBuffer((DWORD)length, &buffer)))
    {
        problem = "no buffer for the token stream";
    }
    else
    {
        char* bytes = (char*)buffer->GetBufferPointer();
        // One _read may deliver less than asked, so reading goes on until the length is reached,
        // the file ends or an error occurs.
        long total = 0;
        while (total < length)
        {
            int got = _read(fd, bytes + total, (unsigned int)(length - total));
            if (got <= 0)
                break;
            total += got;
        }
        DWORD first = 0, last = 0;
        if (total == length)
        {
            memcpy(&first, bytes, sizeof(first));
            memcpy(&last, bytes + length - sizeof(last), sizeof(last));
        }
        if (total != length)
        {
            problem = "the token file cannot be read whole";
            hr = E_FAIL;
        }
        else if (first != VersionToken11 || last != EndToken)
        {
            problem = "not a whole vs_1_1 token stream";
            hr = D3DXERR_INVALIDDATA;
        }
    }
    // All outcomes after a successful open pass through this one close.
    _close(fd);

    if (problem != NULL)
    {
        if (buffer != NULL)
            buffer->Release();
        // The length is shown only where the contents were at fault, not after a read or
        // allocation failure.
        ReportRefusedTokenFile(fileName, problem, hr == D3DXERR_INVALIDDATA ? length : -1);
        return hr;
    }
    *tokens = buffer;
    return S_OK;
}

void WriteAssemblerMessages(ID3DXBuffer* messages)
{
    if (messages == NULL)
        return;
    const char* text = (const char*)messages->GetBufferPointer();
    DWORD size = messages->GetBufferSize();
    if (text == NULL)
        return;
    // Chunks through a terminated copy, so a text without its zero is still
    // written whole and nothing past the buffer is read.
    char chunk[256];
    DWORD done = 0;
    while (done < size && text[done] != '\0')
    {
        // At most 255 characters go out at a time: a text of 600 is written as 255, 255 and 90.
        DWORD count = 0;
        while (count < sizeof(chunk) - 1 && done + count < size && text[done + count] != '\0')
        {
            chunk[count] = text[done + count];
            ++count;
        }
        chunk[count] = '\0';
        OutputDebugStringA(chunk);
        done += count;
    }
}

// Null texts become empty ones, and the returned pointer is the caller's own buffer, so the call
// can be nested as an argument.
char* FormatShaderErrorLine(char* buffer, size_t bytes, const char* name, const char* description)
{
    int written = snprintf(buffer, bytes, "Error: %s error description: %s\n", name ? name : "",
                           description ? description : "");
    WriteBoundedLine(buffer, bytes, written);
    return buffer;
}

void WriteCreateShaderFailure(HRESULT result)
{
    char szBuffer[128];
    OutputDebugStringA("Failed to create the vertex shader, errors:\n");
    OutputDebugStringA(FormatShaderErrorLine(szBuffer, sizeof(szBuffer), DXGetErrorStringA(result),
                                             DXGetErrorDescriptionA(result)));
    OutputDebugStringA("\n");
}
