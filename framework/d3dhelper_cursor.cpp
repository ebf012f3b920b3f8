// Device cursor from a window cursor.
#include "d3dhelper.h"

#include <stdlib.h>
#include <string.h>

namespace {

// "D3D", three pixels a character with a blank column after each, 12 by 5.
const WORD markerRows[5] = { 0xCCC0, 0xA2A0, 0xA4A0, 0xA2A0, 0xCCC0 };

// Far beyond any cursor; keeps the pixel arrays' sizes well inside 32 bits.
const LONG MaxCursorSide = 1024;

} // namespace

// Reads the cursor's bitmaps as 32-bit pixels, merges them into a scratch surface and hands that
// to the device. Failures jump to cleanup, which frees whatever exists so far; this works because
// the handles and pointers start out NULL. E_FAIL is returned for a step that has no result code
// of its own.
HRESULT D3DHelper_SetCursorImage(IDirect3DDevice9* device, HCURSOR cursor, BOOL showMarker)
{
    HRESULT hr = E_FAIL;
    ICONINFO iconInfo;
    BITMAP maskBitmap;
    IDirect3DSurface9* surface = NULL;
    HDC screenDC = NULL;
    HDC maskDC = NULL;
    HDC colorDC = NULL;
    DWORD* maskPixels = NULL;
    DWORD* colorPixels = NULL;
    BOOL monochrome;
    LONG width, sourceHeight, height;
    BITMAPINFO info;
    D3DLOCKED_RECT locked;

    // Zeroed so that cleanup can test both bitmaps even if GetIconInfo was not called. After a
    // success they belong to this function and must be deleted.
    memset(&iconInfo, 0, sizeof(iconInfo));
    if (device == NULL || !GetIconInfo(cursor, &iconInfo))
        goto cleanup;

    memset(&maskBitmap, 0, sizeof(maskBitmap));
    if (GetObjectA(iconInfo.hbmMask, sizeof(BITMAP), &maskBitmap) == 0)
        goto cleanup;

    // A monochrome cursor has no colour bitmap; its mask is twice as high, with the AND mask above
    // the XOR image. A 32 by 64 mask gives a cursor 32 high.
    monochrome = iconInfo.hbmColor == NULL;
    width = maskBitmap.bmWidth;
    sourceHeight = maskBitmap.bmHeight;
    height = monochrome ? sourceHeight / 2 : sourceHeight;
    if (width <= 0 || height <= 0 || width > MaxCursorSide || sourceHeight > 2 * MaxCursorSide)
        goto cleanup;

    if (FAILED(hr = device->CreateOffscreenPlainSurface((UINT)width, (UINT)height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                        &surface, NULL)))
        goto cleanup;
    // Replaces the success code, so that a later jump to cleanup reports a failure.
    hr = E_FAIL;

    maskPixels = (DWORD*)calloc((size_t)width * (size_t)sourceHeight, sizeof(DWORD));
    if (maskPixels == NULL)
    {
        hr = E_OUTOFMEMORY;
        goto cleanup;
    }
    memset(&info, 0, sizeof(info));
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = sourceHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    screenDC = GetDC(NULL);
    maskDC = CreateCompatibleDC(screenDC);
    if (maskDC == NULL)
        goto cleanup;
    {
        HGDIOBJ previous = SelectObject(maskDC, iconInfo.hbmMask);
        const int rows = GetDIBits(maskDC, iconInfo.hbmMask, 0, (UINT)sourceHeight, maskPixels, &info, DIB_RGB_COLORS);
        // Deselected again, because a bitmap still selected into a device context could not be
        // deleted in cleanup.
        SelectObject(maskDC, previous);
        // An unread bitmap would leave the image undefined: give up instead.
        if (rows == 0)
            goto cleanup;
    }

    if (!monochrome)
    {
        colorPixels = (DWORD*)calloc((size_t)width * (size_t)height, sizeof(DWORD));
        if (colorPixels == NULL)
        {
            hr = E_OUTOFMEMORY;
            goto cleanup;
        }
        colorDC = CreateCompatibleDC(screenDC);
        if (colorDC == NULL)
            goto cleanup;
        HGDIOBJ previous = SelectObject(colorDC, iconInfo.hbmColor);
        const int rows = GetDIBits(colorDC, iconInfo.hbmColor, 0, (UINT)height, colorPixels, &info, DIB_RGB_COLORS);
        SelectObject(colorDC, previous);
        if (rows == 0)
            goto cleanup;
    }

    // Writing through a failed lock would scribble anywhere: clean up with
    // the lock's result.
    memset(&locked, 0, sizeof(locked));
    if (FAILED(hr = surface->LockRect(&locked, NULL, 0)) || locked.pBits == NULL)
    {
        if (SUCCEEDED(hr))
        {
            surface->UnlockRect();
            hr = E_FAIL;
        }
        goto cleanup;
    }

    for (LONG y = 0; y < height; y++)
    {
        DWORD* row = (DWORD*)((BYTE*)locked.pBits + (size_t)y * (size_t)locked.Pitch);
        // The positive height in the header makes the rows bottom-up. For a 32 by 64 monochrome
        // mask and y = 0, the image row is 31, the top of the lower half, and the mask row is 63,
        // the top of the upper half.
        const DWORD* imageRow = monochrome ? &maskPixels[(size_t)(height - 1 - y) * (size_t)width]
                                           : &colorPixels[(size_t)(height - 1 - y) * (size_t)width];
        const DWORD* maskRow = monochrome ? &maskPixels[(size_t)(sourceHeight - 1 - y) * (size_t)width]
                                          : &maskPixels[(size_t)(height - 1 - y) * (size_t)width];
        for (LONG x = 0; x < width; x++)
        {
            // A set mask bit makes the pixel fully transparent, even where GDI would invert the
            // screen; otherwise the pixel is opaque with the image's colour.
            DWORD pixel = maskRow[x] != 0 ? 0x00000000u : (imageRow[x] | 0xFF000000u);
            // Column 0 tests bit 15 and column 11 tests bit 4. The OR turns a transparent pixel
            // into opaque grey and leaves a white one white.
            if (showMarker && x < 12 && y < 5 && (markerRows[y] & (1u << (15 - x))) != 0)
                pixel |= 0xFF808080u;
            row[x] = pixel;
        }
    }
    surface->UnlockRect();

    // Device::SetCursorProperties copies the pixels, so the surface can be released right after.
    // It refuses sides above 256, a tighter limit than MaxCursorSide.
    if (FAILED(hr = device->SetCursorProperties((UINT)iconInfo.xHotspot, (UINT)iconInfo.yHotspot, surface)))
        goto cleanup;
    hr = S_OK;

cleanup:
    if (iconInfo.hbmMask != NULL)
        DeleteObject(iconInfo.hbmMask);
    if (iconInfo.hbmColor != NULL)
        DeleteObject(iconInfo.hbmColor);
    if (screenDC != NULL)
        ReleaseDC(NULL, screenDC);
    if (colorDC != NULL)
        DeleteDC(colorDC);
    if (maskDC != NULL)
        DeleteDC(maskDC);
    free(colorPixels);
    free(maskPixels);
    if (surface != NULL)
        surface->Release();
    return hr;
}
