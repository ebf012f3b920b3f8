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
// A failure writes one line to the debugger output: the file and the reason.
HRESULT D3DHelper_LoadTexture(IDirect3DDevice9* device, const char* fileName, IDirect3DTexture9** texture,
                              D3DFORMAT format);

// Fixed-function records, standard views and rotations, and format names.
// They keep no state and need no device.
#include <d3dx9.h>

// Zeroes the material, then sets its diffuse and ambient colours to (r, g, b, a).
void D3DHelper_FillMaterial(D3DMATERIAL9& material, FLOAT r, FLOAT g, FLOAT b, FLOAT a);
// Zeroes the light, then gives it the type, a white diffuse colour (alpha 0),
// the position (x, y, z), the direction (x, y, z) normalised and range 1000.
void D3DHelper_FillLight(D3DLIGHT9& light, D3DLIGHTTYPE type, FLOAT x, FLOAT y, FLOAT z);
// The left-handed view from the origin through a cube-map face (0 to 5); any
// other face gives the identity.
D3DXMATRIX D3DHelper_CubeFaceView(DWORD face);
// A rotation from the cursor's place in the window's client area, projected
// onto a ball of the given radius. The identity when the cursor is at the
// centre, the radius is not positive or the client area is empty.
D3DXQUATERNION D3DHelper_CursorRotation(HWND window, FLOAT radius);
// "D3DFMT_A8R8G8B8", or "A8R8G8B8" without the prefix; "Unknown format" for a
// format without a name here. The texts are constants.
const char* D3DHelper_FormatName(D3DFORMAT format, bool withPrefix);
