// The texture loader: the media search, then D3DX.
#include "d3dhelper.h"

#include <d3dx9.h>

#include "apputil.h"

HRESULT D3DHelper_LoadTexture(IDirect3DDevice9* device, const char* fileName, IDirect3DTexture9** texture,
                              D3DFORMAT format)
{
    char strPath[MAX_PATH];
    const HRESULT found = AppUtil_LocateMediaFileA(strPath, MAX_PATH, fileName);
    // Not found is a failure too: the bare name is never tried on its own.
    if (FAILED(found))
        return found;
    return D3DXCreateTextureFromFileExA(device, strPath, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, format,
                                        D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR,
                                        D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR, 0, NULL, NULL, texture);
}
