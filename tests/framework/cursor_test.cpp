// The device cursor made from a GDI cursor: monochrome and colour conversion,
// the marker, and every failure path with its clean-up. A wrapper around a
// real device reads back the image handed to SetCursorProperties and can
// refuse the scratch surface, its lock or the cursor.
#include "d3dhelper.h"
#include "forwarding.h"
#include "test_window.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

namespace {

// A surface that refuses to be locked and counts what is done to it.
class LockFailingSurface final : public IDirect3DSurface9
{
public:
    // The wrapper takes over the caller's reference without an AddRef, so the single Release that
    // ends the surface's use gives back the reference from creation.
    explicit LockFailingSurface(IDirect3DSurface9* inner) : real(inner) {}
    IDirect3DSurface9* real;
    int unlocks = 0;
    bool released = false;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override { return real->QueryInterface(riid, object); }
    ULONG STDMETHODCALLTYPE AddRef() override { return real->AddRef(); }
    // This passes the release on but never deletes the wrapper, so a test can still read released
    // and unlocks afterwards and must delete the object itself. Once the last reference is gone,
    // real may dangle and only the plain fields may be used.
    ULONG STDMETHODCALLTYPE Release() override
    {
        released = true;
        return real->Release();
    }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override { return real->GetDevice(device); }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID g, const void* d, DWORD s, DWORD f) override { return real->SetPrivateData(g, d, s, f); }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID g, void* d, DWORD* s) override { return real->GetPrivateData(g, d, s); }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID g) override { return real->FreePrivateData(g); }
    DWORD STDMETHODCALLTYPE SetPriority(DWORD p) override { return real->SetPriority(p); }
    DWORD STDMETHODCALLTYPE GetPriority() override { return real->GetPriority(); }
    void STDMETHODCALLTYPE PreLoad() override { real->PreLoad(); }
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return real->GetType(); }
    HRESULT STDMETHODCALLTYPE GetContainer(REFIID riid, void** container) override { return real->GetContainer(riid, container); }
    HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* desc) override { return real->GetDesc(desc); }
    // The real surface is never locked. Clearing the output means a caller that ignored the result
    // would write through a null pointer, not into leftover stack values.
    HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* locked, const RECT*, DWORD) override
    {
        if (locked != NULL)
        {
            locked->pBits = NULL;
            locked->Pitch = 0;
        }
        return D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE UnlockRect() override
    {
        ++unlocks;
        return real->UnlockRect();
    }
    HRESULT STDMETHODCALLTYPE GetDC(HDC* dc) override { return real->GetDC(dc); }
    HRESULT STDMETHODCALLTYPE ReleaseDC(HDC dc) override { return real->ReleaseDC(dc); }
};

// Forwards to the real device except for the two calls overridden here. The test sets the refuse
// and fail fields before the call and reads the counters and the captured image after it.
class CursorDevice : public fonttest::ForwardingDevice
{
public:
    explicit CursorDevice(IDirect3DDevice9* inner) : ForwardingDevice(inner) {}

    // S_OK lets the call through; a failing code blocks it and is also the value returned, so a
    // test can check that exactly this code comes back.
    HRESULT refuseSurface = S_OK;
    HRESULT refuseCursor = S_OK;
    bool failLock = false;
    // Points to the latest wrapper handed out, and stays NULL unless failLock is set and a surface
    // was made. The test owns it.
    LockFailingSurface* lockFailing = NULL;
    int surfacesMade = 0;

    int cursorCalls = 0;
    UINT hotX = 0, hotY = 0, width = 0, height = 0;
    std::vector<DWORD> image;

    HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT w, UINT h, D3DFORMAT format, D3DPOOL pool,
                                                          IDirect3DSurface9** surface, HANDLE* shared) override
    {
        if (FAILED(refuseSurface))
            return refuseSurface;
        HRESULT hr = real->CreateOffscreenPlainSurface(w, h, format, pool, surface, shared);
        if (SUCCEEDED(hr))
        {
            // Counted only after a real success, so a refused or failed creation leaves the count
            // unchanged.
            ++surfacesMade;
            if (failLock)
                *surface = lockFailing = new LockFailingSurface(*surface);
        }
        return hr;
    }

    // Counts the call before any refusal, then copies the hot spot, size and pixels before passing
    // the call on. The copy has to be taken here because the caller may release the surface as
    // soon as this returns.
    HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT x, UINT y, IDirect3DSurface9* surface) override
    {
        ++cursorCalls;
        if (FAILED(refuseCursor))
            return refuseCursor;
        hotX = x;
        hotY = y;
        D3DSURFACE_DESC desc;
        surface->GetDesc(&desc);
        width = desc.Width;
        height = desc.Height;
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(surface->LockRect(&locked, NULL, D3DLOCK_READONLY)))
        {
            image.assign(width * height, 0);
            // Rows are copied one at a time because Pitch may be larger than width * 4. The image
            // is packed without padding, which is what At relies on, and each pixel is taken to be
            // four bytes.
            for (UINT row = 0; row < height; row++)
                memcpy(&image[row * width], (BYTE*)locked.pBits + row * locked.Pitch, width * 4);
            surface->UnlockRect();
        }
        return real->SetCursorProperties(x, y, surface);
    }

    // There is no range check: x and y must lie inside the captured size, so the tests assert
    // width and height first or use a size they know.
    DWORD At(UINT x, UINT y) const { return image[y * width + x]; }
};

class CursorTest : public ::testing::Test
{
protected:
    // One device serves the whole suite; each test puts its own CursorDevice around it, so
    // counters and images start fresh.
    static velpin::test::TestDevice testDevice;

    static void SetUpTestSuite() { ASSERT_TRUE(testDevice.Open()); }
    // Also covers paths where no test looks at the surface itself, such as the release after a
    // refused cursor.
    static void TearDownTestSuite() { EXPECT_EQ(0u, testDevice.Close()) << "every scratch surface was released"; }
};

velpin::test::TestDevice CursorTest::testDevice;

// A monochrome cursor of w x h pixels; the first four columns of every row
// are transparent, inverting, black and white, the rest white.
HCURSOR MonochromeCursor(int w, int h, DWORD hotX, DWORD hotY)
{
    // CreateBitmap wants rows padded to 16 bits: w = 16 and w = 5 both give 2 bytes. The buffer
    // has 2 * h rows, the AND mask first and the XOR mask below it.
    const int stride = ((w + 15) / 16) * 2;
    std::vector<BYTE> bits((size_t)stride * h * 2, 0);
    for (int y = 0; y < h; y++)
    {
        for (int x = 0; x < w; x++)
        {
            // The column number doubles as the pixel kind. AND and XOR bits are 1,0 for
            // transparent, 1,1 for inverting, 0,0 for black and 0,1 for white. For w = 16, each
            // AND row is C0 00 and each XOR row is 5F FF.
            const int kind = x < 4 ? x : 3;
            const bool andBit = kind == 0 || kind == 1;
            const bool xorBit = kind == 1 || kind == 3;
            // The leftmost pixel is the highest bit of its byte, hence the shift down from 0x80.
            if (andBit)
                bits[(size_t)y * stride + x / 8] |= (BYTE)(0x80 >> (x % 8));
            if (xorBit)
                bits[(size_t)(y + h) * stride + x / 8] |= (BYTE)(0x80 >> (x % 8));
        }
    }
    ICONINFO info = {};
    info.fIcon = FALSE;
    info.xHotspot = hotX;
    info.yHotspot = hotY;
    // With hbmColor left NULL, the double-height mask describes the whole cursor.
    // CreateIconIndirect copies the bitmap, so it can be deleted right after.
    info.hbmMask = CreateBitmap(w, h * 2, 1, 1, bits.data());
    HCURSOR cursor = (HCURSOR)CreateIconIndirect(&info);
    DeleteObject(info.hbmMask);
    return cursor;
}

// Indexed by pixel kind. The inverting pixel is expected as fully transparent, since an ARGB image
// cannot express inversion.
const DWORD monochromeExpected[4] = { 0x00000000u, 0x00000000u, 0xFF000000u, 0xFFFFFFFFu };

bool MarkerAt(UINT x, UINT y)
{
    static const WORD rows[5] = { 0xCCC0, 0xA2A0, 0xA4A0, 0xA2A0, 0xCCC0 };
    // Bit 15 is column 0, so 0xCCC0 lights columns 0, 1, 4, 5, 8 and 9. The range tests come first
    // because they guard both the array index and the shift.
    return x < 12 && y < 5 && (rows[y] & (1u << (15 - x))) != 0;
}

TEST_F(CursorTest, MonochromeCursorBecomesOpaqueBlackAndWhiteWithTransparentRest)
{
    CursorDevice device(testDevice.device);
    HCURSOR cursor = MonochromeCursor(16, 8, 3, 5);
    ASSERT_NE(nullptr, cursor);
    ASSERT_EQ(S_OK, D3DHelper_SetCursorImage(&device, cursor, FALSE));
    ASSERT_EQ(16u, device.width);
    ASSERT_EQ(8u, device.height);
    EXPECT_EQ(3u, device.hotX);
    EXPECT_EQ(5u, device.hotY);
    for (UINT y = 0; y < 8; y++)
        for (UINT x = 0; x < 16; x++)
            ASSERT_EQ(monochromeExpected[x < 4 ? x : 3], device.At(x, y)) << x << "," << y;
    DestroyCursor(cursor);
}

TEST_F(CursorTest, MarkerLightsTransparentAndBlackPixelsOnlyInsideItsCorner)
{
    CursorDevice device(testDevice.device);
    HCURSOR cursor = MonochromeCursor(16, 8, 0, 0);
    ASSERT_EQ(S_OK, D3DHelper_SetCursorImage(&device, cursor, TRUE));
    for (UINT y = 0; y < 8; y++)
    {
        for (UINT x = 0; x < 16; x++)
        {
            const DWORD plain = monochromeExpected[x < 4 ? x : 3];
            // The marker is ORed in: transparent and black both become 0xFF808080, while white
            // stays 0xFFFFFFFF.
            const DWORD expected = MarkerAt(x, y) ? (plain | 0xFF808080u) : plain;
            ASSERT_EQ(expected, device.At(x, y)) << x << "," << y;
        }
    }
    // The pattern reaches both a transparent and a black pixel: column 0 and 2 of row 0.
    EXPECT_EQ(0xFF808080u, device.At(0, 0));
    // Row 1 is 0xA2A0, which begins with bits 1010, so column 2 is lit, and that column is black
    // in the plain cursor.
    EXPECT_EQ(0xFF808080u, device.At(2, 1));
    DestroyCursor(cursor);
}

TEST_F(CursorTest, CursorSmallerThanTheMarkerGetsOnlyThePartInside)
{
    CursorDevice device(testDevice.device);
    // The marker covers 12 x 5 pixels, so a 5 x 3 cursor cuts it off on both the right and the
    // bottom edge.
    HCURSOR cursor = MonochromeCursor(5, 3, 0, 0);
    ASSERT_EQ(S_OK, D3DHelper_SetCursorImage(&device, cursor, TRUE));
    ASSERT_EQ(5u, device.width);
    ASSERT_EQ(3u, device.height);
    for (UINT y = 0; y < 3; y++)
        for (UINT x = 0; x < 5; x++)
        {
            const DWORD plain = monochromeExpected[x < 4 ? x : 3];
            ASSERT_EQ(MarkerAt(x, y) ? (plain | 0xFF808080u) : plain, device.At(x, y)) << x << "," << y;
        }
    DestroyCursor(cursor);
}

TEST_F(CursorTest, ColourCursorKeepsItsColoursOpaqueWhereTheMaskIsClear)
{
    const int w = 8, h = 4;
    std::vector<DWORD> colours((size_t)w * h);
    for (int i = 0; i < w * h; i++)
        colours[i] = ((DWORD)(i * 8) << 24) | (0x00102030u + (DWORD)i); // alpha of its own
    std::vector<BYTE> mask((size_t)2 * h, 0);
    // Each mask row is 2 bytes for 8 pixels; the second byte is only padding.
    for (int y = 0; y < h; y++)
        mask[(size_t)y * 2] = 0xF0; // left half transparent
    // The zeroed fIcon makes this a cursor, so the hot spot given below is used.
    ICONINFO info = {};
    info.xHotspot = 1;
    info.yHotspot = 2;
    info.hbmMask = CreateBitmap(w, h, 1, 1, mask.data());
    info.hbmColor = CreateBitmap(w, h, 1, 32, colours.data());
    HCURSOR cursor = (HCURSOR)CreateIconIndirect(&info);
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
    ASSERT_NE(nullptr, cursor);

    CursorDevice device(testDevice.device);
    ASSERT_EQ(S_OK, D3DHelper_SetCursorImage(&device, cursor, FALSE));
    ASSERT_EQ((UINT)w, device.width);
    ASSERT_EQ((UINT)h, device.height);
    EXPECT_EQ(1u, device.hotX);
    EXPECT_EQ(2u, device.hotY);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            // Pixel (4, 0) is 0x20102034 in the source and must arrive as 0xFF102034: same colour,
            // alpha forced to opaque.
            const DWORD expected = x < 4 ? 0u : ((colours[(size_t)y * w + x] & 0x00FFFFFFu) | 0xFF000000u);
            ASSERT_EQ(expected, device.At((UINT)x, (UINT)y)) << x << "," << y;
        }
    DestroyCursor(cursor);
}

TEST_F(CursorTest, StandardArrowConvertsAtItsOwnSizeAndHotSpot)
{
    HCURSOR arrow = LoadCursorA(NULL, IDC_ARROW);
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(arrow, &info));
    BITMAP mask = {};
    GetObjectA(info.hbmMask, sizeof(mask), &mask);
    // GetIconInfo hands out new bitmaps that the caller must delete. Later uses of info.hbmColor
    // only compare it with NULL to tell a monochrome arrow from a colour one.
    DeleteObject(info.hbmMask);
    if (info.hbmColor != NULL)
        DeleteObject(info.hbmColor);

    CursorDevice device(testDevice.device);
    ASSERT_EQ(S_OK, D3DHelper_SetCursorImage(&device, arrow, FALSE));
    EXPECT_EQ((UINT)mask.bmWidth, device.width);
    // Without a colour bitmap the mask holds the AND and XOR halves, so the cursor is half as high
    // as the mask.
    EXPECT_EQ((UINT)(info.hbmColor == NULL ? mask.bmHeight / 2 : mask.bmHeight), device.height);
    EXPECT_EQ(info.xHotspot, device.hotX);
    EXPECT_EQ(info.yHotspot, device.hotY);
    int black = 0, white = 0;
    for (DWORD pixel : device.image)
    {
        black += pixel == 0xFF000000u;
        white += pixel == 0xFFFFFFFFu;
        // Only a monochrome arrow is limited to these three values; a colour one may have shades
        // in between. The arrow is a shared system cursor and is not destroyed here.
        if (info.hbmColor == NULL)
        {
            ASSERT_TRUE(pixel == 0 || pixel == 0xFF000000u || pixel == 0xFFFFFFFFu) << std::hex << pixel;
        }
    }
    EXPECT_GT(black, 0);
    EXPECT_GT(white, 0);
}

TEST_F(CursorTest, FailuresReturnTheirCodeAndReleaseEverything)
{
    HCURSOR cursor = MonochromeCursor(16, 8, 0, 0);

    {
        // Not a cursor: nothing is made.
        CursorDevice device(testDevice.device);
        EXPECT_EQ(E_FAIL, D3DHelper_SetCursorImage(&device, (HCURSOR)(UINT_PTR)0x7FFF0000u, TRUE));
        EXPECT_EQ(E_FAIL, D3DHelper_SetCursorImage(&device, NULL, TRUE));
        EXPECT_EQ(0, device.surfacesMade);
        EXPECT_EQ(0, device.cursorCalls);
    }
    {
        CursorDevice device(testDevice.device);
        device.refuseSurface = D3DERR_OUTOFVIDEOMEMORY;
        EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY, D3DHelper_SetCursorImage(&device, cursor, TRUE));
        EXPECT_EQ(0, device.cursorCalls);
    }
    {
        // A failed lock is never written through: the lock's result, the
        // surface released, the device cursor untouched.
        CursorDevice device(testDevice.device);
        device.failLock = true;
        EXPECT_EQ(D3DERR_INVALIDCALL, D3DHelper_SetCursorImage(&device, cursor, TRUE));
        // Stops the test before the pointer is used if no wrapper was made.
        ASSERT_NE(nullptr, device.lockFailing);
        EXPECT_TRUE(device.lockFailing->released);
        // A lock that failed must not be paired with an unlock.
        EXPECT_EQ(0, device.lockFailing->unlocks);
        EXPECT_EQ(0, device.cursorCalls);
        delete device.lockFailing;
    }
    {
        CursorDevice device(testDevice.device);
        device.refuseCursor = D3DERR_INVALIDCALL;
        EXPECT_EQ(D3DERR_INVALIDCALL, D3DHelper_SetCursorImage(&device, cursor, TRUE));
        // The refused attempt is counted, which shows the failure came from the last step and not
        // from an earlier one.
        EXPECT_EQ(1, device.cursorCalls);
    }
    // The cursor handle itself is left as it was.
    ICONINFO info = {};
    // A successful query shows that none of the failure paths destroyed the caller's cursor. It is
    // monochrome, so the mask is the only bitmap to delete.
    EXPECT_TRUE(GetIconInfo(cursor, &info));
    DeleteObject(info.hbmMask);
    DestroyCursor(cursor);
}

} // namespace
