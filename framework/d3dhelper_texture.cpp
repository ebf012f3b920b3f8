// The texture loader: the media search, then D3DX.
#include "d3dhelper.h"

#include <d3dx9.h>
#include <dxerr.h>

#include <stdio.h>

#include "apputil.h"

namespace
{

// The programs show only "Could not load required media." in their box, so
// the debugger output says which file failed and why, in one line.
void ReportTextureFailure(const char* fileName, const char* path, HRESULT hr)
{
    const char* why;
    if (path[0] == '\0' && hr == E_INVALIDARG)
        why = "not found around the current folder and the program's folder, and the graphics SDK's folder in the "
              "registry is too long to search";
    else if (path[0] == '\0')
        why = "not found around the current folder and the program's folder, nor in the graphics SDK's media folder";
    else if (hr == D3DXERR_INVALIDDATA)
        why = "not a whole TGA, BMP or PNG image of at most 8192 texels a side";
    else if (hr == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED))
        why = "cannot be read: a folder, a FIFO or a device, or no permission";
    else if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND))
        why = "the file is no longer there";
    else
        why = DXGetErrorDescriptionA(hr);
    char line[2 * MAX_PATH + 192];
    const int written = _snprintf(line, sizeof(line), "%s: cannot load the texture '%s': %s (%s)\n",
                                  path[0] != '\0' ? path : fileName, fileName, why, DXGetErrorStringA(hr));
    if (written < 0 || written >= (int)sizeof(line))
    {
        line[sizeof(line) - 2] = '\n';
        line[sizeof(line) - 1] = '\0';
    }
    OutputDebugStringA(line);
}

}  // namespace

HRESULT D3DHelper_LoadTexture(IDirect3DDevice9* device, const char* fileName, IDirect3DTexture9** texture,
                              D3DFORMAT format)
{
    char strPath[MAX_PATH];
    strPath[0] = '\0';
    const HRESULT found = AppUtil_LocateMediaFileA(strPath, MAX_PATH, fileName);
    // Not found is a failure too: the bare name is never tried on its own.
    if (FAILED(found))
    {
        if (fileName != NULL)
        {
            strPath[0] = '\0';
            ReportTextureFailure(fileName, strPath, found);
        }
        return found;
    }
    const HRESULT hr = D3DXCreateTextureFromFileExA(device, strPath, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                    format, D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR,
                                                    D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR, 0, NULL, NULL, texture);
    if (FAILED(hr))
        ReportTextureFailure(fileName, strPath, hr);
    return hr;
}
