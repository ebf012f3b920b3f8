/*
 * Gives the font tests a Direct3D 9 device on a window that is created without being shown, and
 * turns what was drawn into plain arrays a test can compare. The constructor makes the window, the
 * Direct3D object and the device in that order and stops at the first failure, leaving a text in
 * error; the destructor undoes them in reverse. Both read-back functions lock, copy row by row and
 * unlock, and return an empty vector if the lock fails. MeasureFace needs no device and asks GDI
 * alone.
 */
#include "font_support.h"

#include <cmath>
#include <cstring>

namespace fonttest {

namespace {

LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

const char* RegisterTestClass()
{
    static const char* name = "Font Test Window";
    static bool registered = false;
    // A failed registration leaves the flag false, so the next call tries again; after a success
    // the same name is not registered twice, which Windows would refuse.
    if (!registered)
    {
        WNDCLASSA wc;
        memset(&wc, 0, sizeof(wc));
        wc.lpfnWndProc = TestWindowProc;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = name;
        registered = RegisterClassA(&wc) != 0;
    }
    return name;
}

}  // namespace

HeadlessDevice::HeadlessDevice(UINT w, UINT h, bool depthBuffer, D3DDEVTYPE type, DWORD behaviour)
    : width(w), height(h)
{
    window = CreateWindowA(RegisterTestClass(), "font test", WS_OVERLAPPEDWINDOW, 0, 0, (int)w, (int)h, NULL,
                           NULL, GetModuleHandleA(NULL), NULL);
    if (window == NULL)
    {
        error = "CreateWindowA failed";
        return;
    }
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (d3d == NULL)
    {
        error = "Direct3DCreate9 failed";
        return;
    }
    D3DPRESENT_PARAMETERS pp;
    memset(&pp, 0, sizeof(pp));
    pp.BackBufferWidth = w;
    pp.BackBufferHeight = h;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.Windowed = TRUE;
    // Back buffers cannot be locked by default, so ReadBackBuffer depends on this flag.
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    if (depthBuffer)
    {
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D16;
    }
    HRESULT hr = d3d->CreateDevice(D3DADAPTER_DEFAULT, type, window, behaviour, &pp, &device);
    if (FAILED(hr))
    {
        device = nullptr;
        error = "CreateDevice failed: " + std::to_string((unsigned)hr);
    }
}

// Clearing the pointer makes a second call return 0 and lets the destructor call this again
// without a double release.
ULONG HeadlessDevice::ReleaseDevice()
{
    ULONG count = 0;
    if (device != nullptr)
    {
        count = device->Release();
        device = nullptr;
    }
    return count;
}

HeadlessDevice::~HeadlessDevice()
{
    ReleaseDevice();
    if (d3d != nullptr)
        d3d->Release();
    if (window != nullptr)
        DestroyWindow(window);
}

std::vector<uint32_t> HeadlessDevice::ReadBackBuffer()
{
    std::vector<uint32_t> pixels;
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface)) || surface == nullptr)
        return pixels;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(surface->LockRect(&locked, NULL, D3DLOCK_READONLY)))
    {
        pixels.resize((size_t)width * height);
        // Pitch is the distance between rows in bytes and may exceed width * 4: 100 pixels take
        // 400 bytes even if Pitch is 512.
        for (UINT y = 0; y < height; y++)
            memcpy(&pixels[(size_t)y * width], (const BYTE*)locked.pBits + (size_t)y * locked.Pitch, width * 4);
        surface->UnlockRect();
    }
    surface->Release();
    return pixels;
}

std::vector<uint16_t> ReadAtlas(IDirect3DTexture9* texture, UINT width, UINT height)
{
    std::vector<uint16_t> texels;
    D3DLOCKED_RECT locked;
    if (texture == nullptr || FAILED(texture->LockRect(0, &locked, NULL, D3DLOCK_READONLY)))
        return texels;
    texels.resize((size_t)width * height);
    for (UINT y = 0; y < height; y++)
        memcpy(&texels[(size_t)y * width], (const BYTE*)locked.pBits + (size_t)y * locked.Pitch, width * 2);
    texture->UnlockRect(0);
    return texels;
}

DWORD GdiMetrics::spacing() const
{
    // Rounds up: a cy of 16 gives 4.8 and so 5.
    return (DWORD)std::ceil((float)spacingSource * 0.3f);
}

GdiMetrics MeasureFace(const char* face, DWORD points, bool bold, bool italic, float scale)
{
    GdiMetrics m;
    HDC dc = CreateCompatibleDC(NULL);
    if (dc == NULL)
        return m;
    int resolution = (int)((float)GetDeviceCaps(dc, LOGPIXELSY) * scale);
    // A negative height asks for the character height, not the cell height: 12 points at 96 dpi
    // give -16.
    HFONT font = CreateFontA(-MulDiv((int)points, resolution, 72), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL,
                             italic ? TRUE : FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH, face);
    if (font != NULL)
    {
        HGDIOBJ previous = SelectObject(dc, font);
        SIZE size;
        m.ok = GetTextExtentPoint32A(dc, "x", 1, &size) != FALSE;
        m.spacingSource = size.cy;
        // Code 65 lands in advance[33]; the first failure ends the loop with ok false.
        for (int c = 32; c <= 126 && m.ok; c++)
        {
            char ch = (char)c;
            m.ok = GetTextExtentPoint32A(dc, &ch, 1, &size) != FALSE;
            m.advance[c - 32] = size.cx;
            m.cellHeight = size.cy;
        }
        // GDI does not delete a font that is still selected into a context.
        SelectObject(dc, previous);
        DeleteObject(font);
    }
    DeleteDC(dc);
    return m;
}

}  // namespace fonttest
