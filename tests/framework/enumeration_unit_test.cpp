// The mode order and the depth-stencil choice, against a Direct3D object
// whose supported depth formats each case sets.
#include "d3dapp.h"
#include "fake_direct3d.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <vector>

namespace {

// Tests the comparison used to sort display modes and the search for a depth-stencil format, both
// called directly on an application object that has no window or device. The sorting test needs no
// Direct3D object. The depth test gives app a new fake for each table row, sets the required bits,
// and checks both the return value and the output parameter. The object is shared, so each row
// sets the fields it relies on and clears the pointer at its end.
CD3DApplication app;

// The structure stores the refresh rate before the format, while the parameters put it last so
// that it can be left out.
D3DDISPLAYMODE Mode(UINT w, UINT h, D3DFORMAT format, UINT refresh = 60)
{
    D3DDISPLAYMODE mode = { w, h, refresh, format };
    return mode;
}

TEST(CompareDisplayModes, FormatDescendingThenWidthThenHeightIgnoringRefresh)
{
    std::vector<D3DDISPLAYMODE> modes = {
        Mode(800, 600, D3DFMT_R5G6B5), Mode(1024, 768, D3DFMT_X8R8G8B8), Mode(640, 480, D3DFMT_X8R8G8B8, 85),
        Mode(640, 400, D3DFMT_X8R8G8B8), Mode(640, 480, D3DFMT_R5G6B5), Mode(800, 480, D3DFMT_X8R8G8B8),
    };
    // qsort is not stable, so modes that compare equal could land in either order. No two entries
    // here share format, width and height, which leaves one valid result.
    qsort(modes.data(), modes.size(), sizeof(D3DDISPLAYMODE), CD3DApplication::CompareDisplayModes);
    // R5G6B5 (23) is the larger format value: it sorts first.
    const D3DDISPLAYMODE expected[] = {
        Mode(640, 480, D3DFMT_R5G6B5), Mode(800, 600, D3DFMT_R5G6B5), Mode(640, 400, D3DFMT_X8R8G8B8),
        Mode(640, 480, D3DFMT_X8R8G8B8), Mode(800, 480, D3DFMT_X8R8G8B8), Mode(1024, 768, D3DFMT_X8R8G8B8),
    };
    for (size_t i = 0; i < modes.size(); i++)
    {
        EXPECT_EQ(expected[i].Width, modes[i].Width) << i;
        EXPECT_EQ(expected[i].Height, modes[i].Height) << i;
        EXPECT_EQ(expected[i].Format, modes[i].Format) << i;
    }

    const D3DDISPLAYMODE a = Mode(640, 480, D3DFMT_X8R8G8B8, 60), b = Mode(640, 480, D3DFMT_X8R8G8B8, 75);
    EXPECT_EQ(0, CD3DApplication::CompareDisplayModes(&a, &b));
    // Widths compare unsigned: a huge width is not negative.
    const D3DDISPLAYMODE wide = Mode(0x80000000u, 1, D3DFMT_X8R8G8B8);
    EXPECT_GT(CD3DApplication::CompareDisplayModes(&wide, &a), 0);
}

struct DepthCase
{
    DWORD depthBits;
    DWORD stencilBits;
    std::vector<D3DFORMAT> supported;
    D3DFORMAT expected; // D3DFMT_UNKNOWN: none is taken
};

TEST(PickDepthStencilFormat, TakesTheFirstEligibleSupportedCandidate)
{
    const std::vector<D3DFORMAT> all = { D3DFMT_D16, D3DFMT_D15S1, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32 };
    // The bit counts are minimums. A request for 16/8 with D24X4S4 and D32 fails because they have
    // 4 and 0 stencil bits. The 0xFFFFFFFF row guards the unsigned comparison: read as -1, it
    // would accept any format.
    const DepthCase cases[] = {
        { 16, 0, all, D3DFMT_D16 },
        { 16, 0, { D3DFMT_D15S1, D3DFMT_D24S8 }, D3DFMT_D24S8 }, // D15S1 has too few depth bits
        { 15, 1, all, D3DFMT_D15S1 },
        { 16, 1, all, D3DFMT_D24S8 },
        { 16, 4, { D3DFMT_D24X4S4 }, D3DFMT_D24X4S4 },
        { 16, 8, all, D3DFMT_D24S8 },
        { 16, 8, { D3DFMT_D24X4S4, D3DFMT_D32 }, D3DFMT_UNKNOWN },
        { 16, 9, all, D3DFMT_UNKNOWN },
        { 24, 0, all, D3DFMT_D24X8 },
        { 32, 0, all, D3DFMT_D32 },
        { 33, 0, all, D3DFMT_UNKNOWN },
        { 0xFFFFFFFFu, 0, all, D3DFMT_UNKNOWN },
        { 16, 0, {}, D3DFMT_UNKNOWN },
    };
    for (const DepthCase& c : cases)
    {
        FakeDirect3D direct3d;
        direct3d.depthFormats.insert(c.supported.begin(), c.supported.end());
        app.direct3d = &direct3d;
        app.depthBitsNeeded = c.depthBits;
        app.stencilBitsNeeded = c.stencilBits;
        // A marker that no row expects. If it is still there after a failed search, the output was
        // left alone.
        D3DFORMAT chosen = (D3DFORMAT)12345;
        const BOOL found = app.PickDepthStencilFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, &chosen);
        if (c.expected == D3DFMT_UNKNOWN)
        {
            EXPECT_FALSE(found) << c.depthBits << "/" << c.stencilBits;
            EXPECT_EQ((D3DFORMAT)12345, chosen) << "nothing is stored";
        }
        else
        {
            EXPECT_TRUE(found) << c.depthBits << "/" << c.stencilBits;
            EXPECT_EQ(c.expected, chosen) << c.depthBits << "/" << c.stencilBits;
        }
        // The fake dies at the end of this iteration, so app must not keep its address.
        app.direct3d = NULL;
    }
}

} // namespace
