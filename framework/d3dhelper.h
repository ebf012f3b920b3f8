// Direct3D helpers of the framework (D3DHelper_ prefix).
#pragma once

#include <windows.h>
#include <d3d9.h>

// Converts a GDI cursor or icon into an A8R8G8B8 image and installs it, with
// the cursor's hot spot, as the device's hardware cursor. With showMarker set,
// a small grey "D3D" mark is stamped into the image's top-left corner.
HRESULT D3DHelper_SetCursorImage(IDirect3DDevice9* device, HCURSOR cursor, BOOL showMarker);

// Loads a texture found by the media search (AppUtil_LocateMediaFileA) into
// the managed pool with a full mip chain, triangle-filtered with mirroring;
// format D3DFMT_UNKNOWN keeps the file's. Returns the search's failure
// (HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when the file is nowhere) or
// D3DXCreateTextureFromFileExA's result. The texture belongs to the caller.
HRESULT D3DHelper_LoadTexture(IDirect3DDevice9* device, const char* fileName, IDirect3DTexture9** texture,
                              D3DFORMAT format);
