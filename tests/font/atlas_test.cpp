// The atlas: sizing, glyph placement, texels, shrinking to the device's
// maximum texture width, and the binding life cycle with its failures.
#include <gtest/gtest.h>

#include <atlas_font.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>
#include <string>

#include "font_support.h"
#include "recording_device.h"

using namespace fonttest;

namespace {

ULONG RefCount(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// The glyph rectangle of a code in whole texels (left, top, right, bottom).
struct TexelRect
{
    LONG left, top, right, bottom;
};

TexelRect RectOf(const CAtlasFont& font, int code)
{
    const FLOAT* r = font.glyphCoords[code - 32];
    return {(LONG)std::lround(r[0] * font.atlasWidth), (LONG)std::lround(r[1] * font.atlasHeight),
            (LONG)std::lround(r[2] * font.atlasWidth), (LONG)std::lround(r[3] * font.atlasHeight)};
}

// The layout a bound font holds must be the one its metrics give: cells as
// wide as the advance plus two margins, rows at cell height + 1, neighbours
// touching, everything inside the atlas.
void ExpectLayoutMatches(const CAtlasFont& font, const GdiMetrics& m)
{
    const LONG s = (LONG)m.spacing();
    ASSERT_EQ(font.glyphSpacing, m.spacing());
    TexelRect previous = {0, 0, 0, 0};
    for (int c = 32; c <= 126; c++)
    {
        SCOPED_TRACE("code " + std::to_string(c));
        TexelRect r = RectOf(font, c);
        EXPECT_EQ(r.right - r.left, m.advance[c - 32] + 2 * s);
        EXPECT_EQ(r.bottom - r.top, m.cellHeight);
        EXPECT_GE(r.left, 0);
        EXPECT_LE(r.right, (LONG)font.atlasWidth);
        EXPECT_LE(r.bottom, (LONG)font.atlasHeight);
        if (c == 32)
            EXPECT_EQ(r.left, 0) << "first row starts at the left edge";
        else if (r.top == previous.top)
            EXPECT_EQ(r.left, previous.right) << "neighbours in a row touch";
        else
        {
            EXPECT_EQ(r.top, previous.top + m.cellHeight + 1) << "row pitch";
            EXPECT_EQ(r.left, 0);
            // The glyph did not fit behind its predecessor.
            EXPECT_GT(previous.right + m.advance[c - 32] + 2 * s, (LONG)font.atlasWidth);
        }
        previous = r;
    }
}

// A memory context with the font's GDI font selected, for driving the layout
// directly.
struct LayoutContext
{
    explicit LayoutContext(CAtlasFont& font)
    {
        dc = CreateCompatibleDC(NULL);
        if (dc != NULL && SUCCEEDED(font.MakeGdiFont(dc, &gdiFont)))
            previous = SelectObject(dc, gdiFont);
    }
    ~LayoutContext()
    {
        if (gdiFont != NULL)
        {
            SelectObject(dc, previous);
            DeleteObject(gdiFont);
        }
        if (dc != NULL)
            DeleteDC(dc);
    }
    bool ok() const { return gdiFont != NULL; }
    HDC dc = NULL;
    HFONT gdiFont = NULL;
    HGDIOBJ previous = NULL;
};

class AtlasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dev.ok()) << dev.error;
        metrics = MeasureFace("Arial", 12, true, false);
        ASSERT_TRUE(metrics.ok);
        baseline = RefCount(dev.device);
    }
    HeadlessDevice dev{64, 64};
    GdiMetrics metrics;
    ULONG baseline = 0;
};

// The spacing worked out by hand from the face's metrics. At 96 dpi a size
// of p points is an em of MulDiv(p, 96, 72) pixels; "Arial" is Liberation
// Sans here, whose Windows ascent and descent are 1854 and 434 of 2048 units,
// each rounded up to whole pixels for the cell; the spacing is cy("x") x 0.3
// rounded up.
//   12 points: em 16; ascent 14.48 -> 15, descent 3.39 -> 4; cell 19;
//              19 x 0.3 = 5.7 -> 6.
//    9 points: em 12; ascent 10.86 -> 11, descent 2.54 -> 3; cell 14;
//              14 x 0.3 = 4.2 -> 5 (rounding to nearest would give 4).
TEST_F(AtlasTest, SpacingIsThreeTenthsOfTheCellRoundedUp)
{
    struct Case
    {
        DWORD points;
        LONG cell;
        DWORD spacing;
    } cases[] = {{12, 19, 6}, {9, 14, 5}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.points) + " points");
        const GdiMetrics m = MeasureFace("Arial", c.points, true, false);
        ASSERT_TRUE(m.ok);
        EXPECT_EQ(m.spacingSource, c.cell);
        CAtlasFont font("Arial", c.points, FontStyleBold);
        ASSERT_EQ(font.BindDevice(dev.device), S_OK);
        EXPECT_EQ(font.glyphSpacing, c.spacing);
        EXPECT_EQ(m.spacing(), c.spacing) << "the tests' own spacing helper";
        EXPECT_EQ(RectOf(font, 33).left, (LONG)(m.advance[0] + 2 * c.spacing)) << "'!' follows the space";
        font.UnbindDevice();
    }
}

TEST_F(AtlasTest, ProgramFontLaysOutInTheSmallestPowerOfTwoAtFullScale)
{
    CAtlasFont font("Arial", 12, FontStyleBold);
    ASSERT_EQ(font.BindDevice(dev.device), S_OK);
    EXPECT_TRUE(font.atlasComplete);
    EXPECT_EQ(font.textScale, 1.0f);
    EXPECT_EQ(font.atlasWidth, font.atlasHeight);
    EXPECT_GE(font.atlasWidth, 128u);
    EXPECT_EQ(font.atlasWidth & (font.atlasWidth - 1), 0u) << "power of two";
    ExpectLayoutMatches(font, metrics);

    if (font.atlasWidth > 128)
    {
        LayoutContext ctx(font);
        ASSERT_TRUE(ctx.ok());
        font.atlasWidth = font.atlasHeight = font.atlasWidth / 2;
        EXPECT_EQ(font.LayoutGlyphs(ctx.dc, TRUE), D3DERR_MOREDATA) << "half the size would have fitted";
    }

    D3DSURFACE_DESC desc;
    ASSERT_EQ(font.atlasTexture->GetLevelDesc(0, &desc), S_OK);
    EXPECT_EQ(desc.Format, D3DFMT_A4R4G4B4);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(font.atlasTexture->GetLevelCount(), 1u);
}

// Every texel is transparent black or white with a coverage alpha, and the
// cell of a glyph holds exactly what GDI paints for that character.
TEST_F(AtlasTest, AtlasTexelsAreWhiteCoverageOfTheGdiGlyphs)
{
    CAtlasFont font("Arial", 12, FontStyleBold);
    ASSERT_EQ(font.BindDevice(dev.device), S_OK);
    std::vector<uint16_t> atlas = ReadAtlas(font.atlasTexture, font.atlasWidth, font.atlasHeight);
    ASSERT_EQ(atlas.size(), (size_t)font.atlasWidth * font.atlasHeight);
    size_t inked = 0;
    for (uint16_t t : atlas)
    {
        if (t != 0)
        {
            ASSERT_EQ(t & 0x0FFF, 0x0FFF) << std::hex << t;
            inked++;
        }
    }
    EXPECT_GT(inked, 500u) << "95 glyphs leave ink";

    // Paint "A", "g" and "W" alone with the same font and compare their cells.
    HDC dc = CreateCompatibleDC(NULL);
    ASSERT_NE(dc, (HDC)NULL);
    HFONT gdiFont = NULL;
    ASSERT_EQ(font.MakeGdiFont(dc, &gdiFont), S_OK);
    HGDIOBJ oldFont = SelectObject(dc, gdiFont);
    const LONG cell = metrics.cellHeight;
    BITMAPINFO info;
    memset(&info, 0, sizeof(info));
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 64;
    info.bmiHeader.biHeight = -cell;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = NULL;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    ASSERT_NE(bits, nullptr);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    SetTextColor(dc, 0x00FFFFFF);
    SetBkColor(dc, 0);
    // The texel each coverage level of GDI's painting became, or -1.
    int texelOf[256];
    std::fill(std::begin(texelOf), std::end(texelOf), -1);
    for (char ch : std::string("AgW"))
    {
        SCOPED_TRACE(std::string("glyph ") + ch);
        memset(bits, 0, (size_t)64 * cell * 4);
        ASSERT_TRUE(ExtTextOutA(dc, 0, 0, ETO_OPAQUE, NULL, &ch, 1, NULL));
        TexelRect r = RectOf(font, ch);
        const LONG cellLeft = r.left + (LONG)font.glyphSpacing;
        const LONG advance = metrics.advance[ch - 32];
        LONG inkInCell = 0;
        for (LONG y = 0; y < cell; y++)
            for (LONG x = 0; x < advance; x++)
            {
                const DWORD coverage = ((const DWORD*)bits)[y * 64 + x] & 0xFF;
                const uint16_t got = atlas[(size_t)(r.top + y) * font.atlasWidth + cellLeft + x];
                if (texelOf[coverage] < 0)
                    texelOf[coverage] = got;
                ASSERT_EQ(got, texelOf[coverage]) << "one coverage, one texel; at cell texel (" << x << ", " << y << ")";
                inkInCell += got != 0;
            }
        EXPECT_GT(inkInCell, 5);
    }
    // More coverage never gives less alpha, and no coverage gives nothing.
    ASSERT_EQ(texelOf[0], 0);
    int lastAlpha = 0;
    for (int c = 0; c < 256; c++)
        if (texelOf[c] >= 0)
        {
            EXPECT_GE(texelOf[c] >> 12, lastAlpha) << "coverage " << c;
            lastAlpha = texelOf[c] >> 12;
        }
    // Worked by hand: the alpha nibble is the coverage byte's high nibble and
    // the colour white, so full coverage 0xFF is 0xF in bits 12-15 over 0xFFF,
    // coverage 0x80 to 0x8F is 0x8FFF, and anything below 0x10 rounds to
    // alpha 0, a transparent black 0x0000.
    const struct
    {
        int low, high;
        int texel;
    } levels[] = {{0xFF, 0xFF, 0xFFFF}, {0x80, 0x8F, 0x8FFF}, {0x01, 0x0F, 0x0000}};
    for (const auto& level : levels)
    {
        int seen = 0;
        for (int c = level.low; c <= level.high; c++)
            if (texelOf[c] >= 0)
            {
                EXPECT_EQ(texelOf[c], level.texel) << "coverage " << c;
                seen++;
            }
        EXPECT_GT(seen, 0) << "no pixel of coverage " << level.low << " to " << level.high << " in A, g and W";
    }
    SelectObject(dc, oldBitmap);
    SelectObject(dc, oldFont);
    DeleteObject(bitmap);
    DeleteObject(gdiFont);
    DeleteDC(dc);
}

// The fit tests are "not beyond the edge": a glyph whose right margin ends
// exactly on the right edge stays in its row, and a last row ending exactly
// on the bottom edge fits.
TEST_F(AtlasTest, RowAndBottomFitTestsAcceptTheExactEdge)
{
    CAtlasFont font("Arial", 12, FontStyleBold);
    LayoutContext ctx(font);
    ASSERT_TRUE(ctx.ok());
    const DWORD s = metrics.spacing();

    // Right margin of glyph k (code 32 + k) when the row holds codes 32..32+k.
    const int k = 7;
    DWORD edge = s;
    for (int i = 0; i < k; i++)
        edge += metrics.advance[i] + 2 * s;
    edge += metrics.advance[k] + s;

    struct Case
    {
        DWORD width;
        bool sameRow;
    } cases[] = {{edge, true}, {edge - 1, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("width " + std::to_string(c.width));
        font.atlasWidth = c.width;
        font.atlasHeight = 4096;
        ASSERT_EQ(font.LayoutGlyphs(ctx.dc, FALSE), S_OK);
        EXPECT_EQ(RectOf(font, 32 + k).top, c.sameRow ? 0 : metrics.cellHeight + 1);
        EXPECT_EQ(RectOf(font, 32 + k - 1).top, 0);
    }

    // The bottom of the last row, then the same height and one texel less.
    font.atlasWidth = 128;
    font.atlasHeight = 4096;
    ASSERT_EQ(font.LayoutGlyphs(ctx.dc, FALSE), S_OK);
    const DWORD bottom = (DWORD)RectOf(font, 126).bottom;
    font.atlasHeight = bottom;
    EXPECT_EQ(font.LayoutGlyphs(ctx.dc, TRUE), S_OK);
    font.atlasHeight = bottom - 1;
    EXPECT_EQ(font.LayoutGlyphs(ctx.dc, TRUE), D3DERR_MOREDATA);
}

TEST_F(AtlasTest, GlyphWiderThanTheAtlasNeverFits)
{
    CAtlasFont font("Arial", 12, FontStyleBold);
    LayoutContext ctx(font);
    ASSERT_TRUE(ctx.ok());
    font.atlasWidth = metrics.advance['W' - 32] + 2 * metrics.spacing() - 1;
    font.atlasHeight = 1u << 20;
    EXPECT_EQ(font.LayoutGlyphs(ctx.dc, TRUE), D3DERR_MOREDATA);
}

// On a device whose textures are narrower than the atlas the font needs, the
// atlas takes the maximum width and the font shrinks: first to
// max / needed, then by 0.9 each pass until the glyphs fit.
TEST_F(AtlasTest, ShrinksTheFontToTheMaximumTextureWidth)
{
    // Worked by hand (cells of advance + 2 x spacing, about 95 of them, rows
    // of cell + 1): 12 points (cell 19, spacing 6, cells about 21 wide) needs
    // 256 texels, 12 to a row in 8 rows; 14 points (cell 23, spacing 7) also
    // 256; 36 points (cell 55, spacing 17, cells about 61 wide) needs 1024,
    // since 512 holds 8 to a row and 12 rows of 56 are too tall. So the first
    // scales are 128 / 256 = 0.5 and 256 / 1024 = 0.25, and they fit.
    // 14 points at 0.5 (48 dpi: em 9, cell 11, spacing 4) does not fit in
    // 128 and takes one pass more: 0.5 x 0.9 = 0.45 (43 dpi), which in single
    // precision is the float nearest 0.45, since halving 0.9f is exact.
    // 12 points on 32 texels starts at 0.125 and needs at least three passes
    // more, so its scale is below 0.125 x 0.9 x 0.9 = 0.10125; only that bound
    // is worked out for it.
    struct Case
    {
        DWORD points;
        DWORD maxWidth;
        DWORD needed;
        float scale;    // 0: only below `below`
        float previous; // the scale of the pass before, 0 for none
        float below;
    } cases[] = {{12, 128, 256, 0.5f, 0.0f, 0.0f},
                 {14, 128, 256, 0.45f, 0.5f, 0.0f},
                 {12, 32, 256, 0.0f, 0.0f, 0.10125f},
                 {36, 256, 1024, 0.25f, 0.0f, 0.0f}};
    for (const Case& c : cases)
    {
        CAtlasFont natural("Arial", c.points, FontStyleBold);
        ASSERT_EQ(natural.BindDevice(dev.device), S_OK);
        EXPECT_EQ(natural.atlasWidth, c.needed);
        natural.UnbindDevice();
        const DWORD maxWidth = c.maxWidth;
        SCOPED_TRACE(std::to_string(c.points) + " points, maximum texture width " + std::to_string(maxWidth));

        RecordingDevice rec(dev.device);
        rec.fail.overrideMaxTextureWidth = true;
        rec.fail.maxTextureWidth = maxWidth;
        CAtlasFont font("Arial", c.points, FontStyleBold);
        ASSERT_EQ(font.BindDevice(&rec), S_OK);
        EXPECT_EQ(font.atlasWidth, maxWidth);
        EXPECT_EQ(font.atlasHeight, maxWidth);
        float previous = c.previous;
        if (c.scale > 0.0f)
        {
            ASSERT_EQ(font.textScale, c.scale);
        }
        else
        {
            ASSERT_GT(font.textScale, 0.0f);
            ASSERT_LT(font.textScale, c.below);
            previous = font.textScale / 0.9f;
        }

        GdiMetrics m = MeasureFace("Arial", c.points, true, false, font.textScale);
        ASSERT_TRUE(m.ok);
        ExpectLayoutMatches(font, m);

        // Measured and drawn in pixels of the requested size, not of the atlas.
        SIZE extent;
        ASSERT_EQ(font.MeasureText("Hello\nW", &extent), S_OK);
        float width = 0;
        for (char ch : std::string("Hello"))
            width += (float)m.advance[ch - 32] / font.textScale;
        EXPECT_EQ(extent.cx, (LONG)width);
        EXPECT_EQ(extent.cy, (LONG)((float)m.cellHeight / font.textScale + (float)m.cellHeight / font.textScale));
        ASSERT_EQ(font.AcquireDrawResources(), S_OK);
        ASSERT_EQ(font.DrawScreenText(0, 0, 0xFFFFFFFF, "A", 0), S_OK);
        ASSERT_EQ(rec.draws.size(), 1u);
        FontScreenVertex v[6];
        ASSERT_EQ(rec.draws[0].vertices.size(), sizeof(v));
        memcpy(v, rec.draws[0].vertices.data(), sizeof(v));
        EXPECT_FLOAT_EQ(v[0].position.y - v[1].position.y, (float)m.cellHeight / font.textScale);
        EXPECT_FLOAT_EQ(v[2].position.x - v[0].position.x,
                        (float)(m.advance['A' - 32] + 2 * m.spacing()) / font.textScale);
        font.ReleaseDrawResources();

        // The scale of the pass before did not fit.
        if (previous > 0.0f)
        {
            CAtlasFont probe("Arial", c.points, FontStyleBold);
            probe.textScale = previous;
            LayoutContext ctx(probe);
            ASSERT_TRUE(ctx.ok());
            probe.atlasWidth = probe.atlasHeight = maxWidth;
            EXPECT_EQ(probe.LayoutGlyphs(ctx.dc, TRUE), D3DERR_MOREDATA);
        }
        font.UnbindDevice();
    }
}

// A device too small for any size of the font: the shrinking stops once the
// scaled resolution reaches 0 instead of looping on GDI's default height.
TEST_F(AtlasTest, ShrinkingGivesUpOnATinyMaximumTextureWidth)
{
    for (DWORD maxWidth : {0u, 1u, 4u})
    {
        SCOPED_TRACE("maximum texture width " + std::to_string(maxWidth));
        RecordingDevice rec(dev.device);
        rec.fail.overrideMaxTextureWidth = true;
        rec.fail.maxTextureWidth = maxWidth;
        CAtlasFont font("Arial", 12, FontStyleBold);
        EXPECT_EQ(font.BindDevice(&rec), E_FAIL);
        EXPECT_FALSE(font.atlasComplete);
        EXPECT_EQ(font.atlasTexture, nullptr);
        EXPECT_EQ(font.AcquireDrawResources(), E_FAIL);
        EXPECT_EQ(font.DrawScreenText(2, 0, 0xFFFFFF00, "A", 0), E_FAIL);
        SIZE extent = {7, 7};
        EXPECT_EQ(font.MeasureText("A", &extent), E_FAIL);
        EXPECT_EQ(extent.cx, 7);
        EXPECT_TRUE(rec.draws.empty());
    }
    EXPECT_EQ(RefCount(dev.device), baseline);
}

// Sizes no program asks for still end: a size GDI cannot make small enough
// for the device fails, the others lay out inside the atlas.
TEST_F(AtlasTest, AbsurdPointSizesEndCleanly)
{
    struct Case
    {
        DWORD points;
        HRESULT expected;
    } cases[] = {{0, S_OK}, {1, S_OK}, {100000, E_FAIL}, {0x80000000u, S_OK}, {0xFFFFFFFFu, S_OK}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.points) + " points");
        CAtlasFont font("Arial", c.points, FontStyleBold | FontStyleItalic);
        EXPECT_EQ(font.BindDevice(dev.device), c.expected);
        EXPECT_EQ(font.atlasComplete, c.expected == S_OK);
        if (c.expected == S_OK)
            for (int code = 32; code <= 126; code++)
            {
                TexelRect r = RectOf(font, code);
                EXPECT_TRUE(r.left >= 0 && r.right <= (LONG)font.atlasWidth && r.bottom <= (LONG)font.atlasHeight);
            }
    }
    EXPECT_EQ(RefCount(dev.device), baseline);
}

// A failed binding keeps the device pointer (the owner still unbinds) but no
// glyph rectangle or texel of it is ever used; binding again recovers.
TEST_F(AtlasTest, FailedBindingIsRefusedByEveryUser)
{
    struct Case
    {
        const char* name;
        HRESULT Failures::*field;
        HRESULT injected;
        HRESULT expected;
        bool textureKept;
    } cases[] = {
        {"texture creation", &Failures::createTexture, D3DERR_OUTOFVIDEOMEMORY, D3DERR_OUTOFVIDEOMEMORY, false},
        {"atlas lock", &Failures::textureLock, D3DERR_INVALIDCALL, E_FAIL, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingDevice rec(dev.device);
        rec.fail.*c.field = c.injected;
        CAtlasFont font("Arial", 12, FontStyleBold);
        EXPECT_EQ(font.BindDevice(&rec), c.expected);
        EXPECT_EQ(font.fontDevice, &rec);
        EXPECT_FALSE(font.atlasComplete);
        EXPECT_EQ(font.atlasTexture != nullptr, c.textureKept);
        EXPECT_EQ(font.AcquireDrawResources(), E_FAIL);
        EXPECT_EQ(font.textVertexBuffer, nullptr);
        EXPECT_EQ(font.DrawScreenText(2, 0, 0xFFFFFF00, "A", 0), E_FAIL);
        EXPECT_EQ(font.DrawWorldText("A", 0), E_FAIL);
        SIZE extent;
        EXPECT_EQ(font.MeasureText("A", &extent), E_FAIL);
        EXPECT_TRUE(rec.draws.empty());
        font.UnbindDevice();
        EXPECT_EQ(RefCount(dev.device), baseline);

        rec.fail = Failures();
        EXPECT_EQ(font.BindDevice(&rec), S_OK);
        EXPECT_EQ(font.AcquireDrawResources(), S_OK);
        EXPECT_EQ(font.DrawScreenText(2, 0, 0xFFFFFF00, "A", 0), S_OK);
        EXPECT_EQ(rec.draws.size(), 1u);
    }
    EXPECT_EQ(RefCount(dev.device), baseline);
}

TEST_F(AtlasTest, NewFontHoldsNothingAndKeepsAtMost79FaceCharacters)
{
    const std::string longName(100, 'q');
    {
        CAtlasFont font(longName.c_str(), 12, 0);
        EXPECT_EQ(std::string(font.faceName), longName.substr(0, 79));
        EXPECT_EQ(font.ReleaseDrawResources(), S_OK);
        EXPECT_EQ(font.UnbindDevice(), S_OK);
        EXPECT_EQ(font.UnbindDevice(), S_OK);
        EXPECT_EQ(font.AcquireDrawResources(), E_FAIL);
        EXPECT_EQ(font.DrawScreenText(0, 0, 0, "A", 0), E_FAIL);
        EXPECT_EQ(font.DrawViewportText(0, 0, 0, 1, 1, 0, "A", 0), E_FAIL);
        EXPECT_EQ(font.DrawWorldText("A", 0), E_FAIL);
        SIZE extent;
        EXPECT_EQ(font.MeasureText("A", &extent), E_FAIL);
    }
    CAtlasFont exact(std::string(79, 'r').c_str(), 12, 0);
    EXPECT_EQ(std::string(exact.faceName), std::string(79, 'r'));
    CAtlasFont unnamed(nullptr, 12, 0);
    EXPECT_EQ(unnamed.faceName[0], 0);
}

// Bound -> Ready -> Bound around a reset keeps the managed atlas; destroying
// the font in any state gives every reference back.
TEST_F(AtlasTest, ReadyBoundReadyAroundAResetKeepsTheAtlas)
{
    CAtlasFont* font = new CAtlasFont("Arial", 12, FontStyleBold);
    ASSERT_EQ(font->BindDevice(dev.device), S_OK);
    ASSERT_EQ(font->AcquireDrawResources(), S_OK);
    std::vector<uint16_t> before = ReadAtlas(font->atlasTexture, font->atlasWidth, font->atlasHeight);

    ASSERT_EQ(font->ReleaseDrawResources(), S_OK);
    EXPECT_EQ(font->textVertexBuffer, nullptr);
    EXPECT_EQ(font->savedStateBlock, nullptr);
    EXPECT_EQ(font->drawStateBlock, nullptr);
    EXPECT_EQ(font->ReleaseDrawResources(), S_OK);
    D3DPRESENT_PARAMETERS pp;
    memset(&pp, 0, sizeof(pp));
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 64;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = dev.window;
    pp.Windowed = TRUE;
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    ASSERT_EQ(dev.device->Reset(&pp), S_OK);

    ASSERT_EQ(font->AcquireDrawResources(), S_OK);
    EXPECT_EQ(ReadAtlas(font->atlasTexture, font->atlasWidth, font->atlasHeight), before);
    EXPECT_EQ(font->DrawScreenText(2, 0, 0xFFFFFF00, "A", 0), S_OK);

    // Acquiring again without releasing first must not leak the first set.
    ASSERT_EQ(font->AcquireDrawResources(), S_OK);
    EXPECT_EQ(RefCount(dev.device), baseline + 4);
    // Neither may binding again over a held atlas.
    ASSERT_EQ(font->BindDevice(dev.device), S_OK);
    EXPECT_EQ(RefCount(dev.device), baseline + 1);

    delete font;
    EXPECT_EQ(RefCount(dev.device), baseline);
    delete new CAtlasFont("Arial", 12, 0);
}

}  // namespace
