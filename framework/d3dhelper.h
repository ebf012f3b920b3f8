// Direct3D helpers of the framework (D3DHelper_ prefix).
#pragma once

#include <windows.h>
#include <d3d9.h>

// Converts a GDI cursor or icon into an A8R8G8B8 image and installs it, with
// the cursor's hot spot, as the device's hardware cursor. With showMarker set,
// a small grey "D3D" mark is stamped into the image's top-left corner.
HRESULT D3DHelper_SetCursorImage(IDirect3DDevice9* device, HCURSOR cursor, BOOL showMarker);
