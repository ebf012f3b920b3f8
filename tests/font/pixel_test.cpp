// Rendered text on the headless device, compared pixel by pixel with what
// the atlas texels under each quad must give: one texel a pixel, no blur,
// blended by coverage (or written whole without post-pixel-shader blending),
// nothing where the coverage is 0.
#include <gtest/gtest.h>

#include <atlas_font.h>

#include <cmath>
#include <cstring>
#include <string>

#include "font_support.h"
#include "recording_device.h"

using namespace fonttest;

namespace {

const D3DCOLOR Background = 0xFF203040;
const D3DCOLOR Yellow = 0xFFFFFF00;

// The image the device must produce: every quad pastes its texel rectangle
// one texel a pixel, the later quad over the earlier one.
class ExpectedImage
{
public:
    ExpectedImage(UINT width, UINT height) : w(width), h(height), r(width * height), g(width * height), b(width * height)
    {
        for (size_t i = 0; i < r.size(); i++)
        {
            r[i] = (float)((Background >> 16) & 0xFF);
            g[i] = (float)((Background >> 8) & 0xFF);
            b[i] = (float)(Background & 0xFF);
        }
    }

    // Texel column (texelLeft + k) lands on pixel column (pixelLeft + k), or
    // on (pixelLeft - k) when mirrored; rows go down from pixelTop.
    void Paste(const std::vector<uint16_t>& atlas, UINT atlasWidth, LONG texelLeft, LONG texelTop, LONG texelWidth,
               LONG texelHeight, int pixelLeft, int pixelTop, bool mirrored, D3DCOLOR color, bool blending)
    {
        for (LONG ty = 0; ty < texelHeight; ty++)
            for (LONG tx = 0; tx < texelWidth; tx++)
            {
                int px = mirrored ? pixelLeft - tx : pixelLeft + tx;
                int py = pixelTop + ty;
                if (px < 0 || py < 0 || px >= (int)w || py >= (int)h)
                    continue;
                uint16_t texel = atlas[(size_t)(texelTop + ty) * atlasWidth + texelLeft + tx];
                float a = (float)(texel >> 12) / 15.0f;
                if (texel >> 12 == 0)
                    continue;  // alpha 0 fails the test against ALPHAREF 8
                size_t i = (size_t)py * w + px;
                float cr = (float)((color >> 16) & 0xFF), cg = (float)((color >> 8) & 0xFF), cb = (float)(color & 0xFF);
                float k = blending ? a : 1.0f;
                r[i] = cr * k + r[i] * (1 - k);
                g[i] = cg * k + g[i] * (1 - k);
                b[i] = cb * k + b[i] * (1 - k);
            }
    }

    // Mismatches beyond one step of quantisation, described for the failure.
    std::string Compare(const std::vector<uint32_t>& pixels) const
    {
        if (pixels.size() != r.size())
            return "no back buffer";
        std::string out;
        int bad = 0;
        for (size_t i = 0; i < r.size(); i++)
        {
            float got[3] = {(float)((pixels[i] >> 16) & 0xFF), (float)((pixels[i] >> 8) & 0xFF),
                            (float)(pixels[i] & 0xFF)};
            float want[3] = {r[i], g[i], b[i]};
            for (int c = 0; c < 3; c++)
                if (std::fabs(got[c] - want[c]) > 1.0f)
                {
                    if (bad++ < 8)
                        out += "pixel (" + std::to_string(i % w) + ", " + std::to_string(i / w) + ") channel " +
                               std::to_string(c) + ": got " + std::to_string((int)got[c]) + ", want " +
                               std::to_string(want[c]) + "\n";
                    break;
                }
        }
        if (bad > 0)
            out += std::to_string(bad) + " pixels differ";
        return out;
    }

    bool Untouched() const
    {
        for (size_t i = 0; i < r.size(); i++)
            if (r[i] != (float)((Background >> 16) & 0xFF))
                return false;
        return true;
    }

private:
    UINT w, h;
    std::vector<float> r, g, b;
};

struct TexelRect
{
    LONG left, top, width, height;
};

TexelRect RectOf(const CAtlasFont& font, unsigned char code)
{
    const FLOAT* q = font.glyphCoords[code - 32];
    LONG left = (LONG)std::lround(q[0] * font.atlasWidth), top = (LONG)std::lround(q[1] * font.atlasHeight);
    return {left, top, (LONG)std::lround(q[2] * font.atlasWidth) - left,
            (LONG)std::lround(q[3] * font.atlasHeight) - top};
}

class PixelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dev.ok()) << dev.error;
        m = MeasureFace("Arial", 12, true, false);
        ASSERT_TRUE(m.ok);
    }

    bool Prepare(CAtlasFont& font, IDirect3DDevice9* device)
    {
        if (FAILED(font.BindDevice(device)) || FAILED(font.AcquireDrawResources()) || font.textScale != 1.0f)
            return false;
        atlas = ReadAtlas(font.atlasTexture, font.atlasWidth, font.atlasHeight);
        return !atlas.empty();
    }

    void Clear() { dev.device->Clear(0, NULL, D3DCLEAR_TARGET, Background, 1.0f, 0); }

    // What DrawScreenText at whole-pixel (x, y) must show.
    ExpectedImage ScreenText(const CAtlasFont& font, int x, int y, const char* text, bool blending)
    {
        ExpectedImage image(dev.width, dev.height);
        const int s = (int)m.spacing();
        int penX = x;
        int penY = y;
        for (const unsigned char* p = (const unsigned char*)text; *p; p++)
        {
            if (*p == '\n')
            {
                penX = x;
                penY += m.cellHeight;
                continue;
            }
            TexelRect t = RectOf(font, *p);
            image.Paste(atlas, font.atlasWidth, t.left, t.top, t.width, t.height, penX - s, penY, false, Yellow,
                        blending);
            penX += m.advance[*p - 32];
        }
        return image;
    }

    HeadlessDevice dev{96, 48};
    GdiMetrics m;
    std::vector<uint16_t> atlas;
};

TEST_F(PixelTest, ScreenTextIsTheAtlasOneTexelAPixel)
{
    CAtlasFont font("Arial", 12, FontStyleBold);
    ASSERT_TRUE(Prepare(font, dev.device));
    struct Case
    {
        int x, y;
        const char* text;
        DWORD flags;
    } cases[] = {
        {2, 0, "A", 0},
        {2, 0, "A", TextLinearFilter},  // at texel centres linear filtering changes nothing
        {7, 3, "gW\nj@", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.text) + " at (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")");
        Clear();
        ASSERT_EQ(dev.device->BeginScene(), S_OK);
        ASSERT_EQ(font.DrawScreenText((float)c.x, (float)c.y, Yellow, c.text, c.flags), S_OK);
        ASSERT_EQ(dev.device->EndScene(), S_OK);
        std::vector<uint32_t> pixels = dev.ReadBackBuffer();
        ExpectedImage expected = ScreenText(font, c.x, c.y, c.text, true);
        EXPECT_EQ(expected.Compare(pixels), "");

        // Fully covered texels show the pure text colour.
        size_t yellow = 0;
        for (uint32_t p : pixels)
            yellow += (p & 0xFFFFFF) == (Yellow & 0xFFFFFF);
        EXPECT_GT(yellow, 10u);
    }
}

// The font reads the viewport, caps, display mode and render target; a pure
// device and the reference device answer those too and draw the same text.
TEST_F(PixelTest, PureAndReferenceDevicesDrawTheSameText)
{
    struct Case
    {
        const char* name;
        D3DDEVTYPE type;
        DWORD behaviour;
    } cases[] = {
        {"pure HAL", D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE},
        {"REF", D3DDEVTYPE_REF, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HeadlessDevice other(dev.width, dev.height, false, c.type, c.behaviour);
        ASSERT_TRUE(other.ok()) << other.error;
        CAtlasFont font("Arial", 12, FontStyleBold);
        ASSERT_EQ(font.BindDevice(other.device), S_OK);
        ASSERT_EQ(font.AcquireDrawResources(), S_OK);
        atlas = ReadAtlas(font.atlasTexture, font.atlasWidth, font.atlasHeight);
        other.device->Clear(0, NULL, D3DCLEAR_TARGET, Background, 1.0f, 0);
        ASSERT_EQ(other.device->BeginScene(), S_OK);
        ASSERT_EQ(font.DrawScreenText(0, 9, Yellow, "Ag", TextCenterX), S_OK);
        ASSERT_EQ(other.device->EndScene(), S_OK);
        const int x = ((int)dev.width - m.advance['A' - 32] - m.advance['g' - 32]) / 2;
        ASSERT_EQ((dev.width - m.advance['A' - 32] - m.advance['g' - 32]) % 2, 0u) << "pick a width that centres on a pixel";
        EXPECT_EQ(ScreenText(font, x, 9, "Ag", true).Compare(other.ReadBackBuffer()), "");
    }
}

// Without post-pixel-shader blending on the target's format, every texel that
// passes the alpha test writes the text colour whole.
TEST_F(PixelTest, WithoutBlendingCoveredTexelsWriteTheWholeColour)
{
    RecordingDevice rec(dev.device);
    rec.fail.checkBlending = D3DERR_NOTAVAILABLE;
    CAtlasFont font("Arial", 12, FontStyleBold);
    ASSERT_TRUE(Prepare(font, &rec));
    Clear();
    ASSERT_EQ(dev.device->BeginScene(), S_OK);
    ASSERT_EQ(font.DrawScreenText(2, 0, Yellow, "A", 0), S_OK);
    ASSERT_EQ(dev.device->EndScene(), S_OK);
    std::vector<uint32_t> pixels = dev.ReadBackBuffer();
    EXPECT_EQ(ScreenText(font, 2, 0, "A", false).Compare(pixels), "");
}

// World text through the fixed-function transforms, with a projection that
// maps one world unit to 10 pixels (one atlas texel a pixel) and y up. From
// behind, the text is culled unless TextCullNone is given, and then mirrored.
TEST_F(PixelTest, WorldTextThroughTheTransforms)
{
    CAtlasFont font("Arial", 12, FontStyleBold);
    ASSERT_TRUE(Prepare(font, dev.device));
    IDirect3DDevice9* d = dev.device;
    const float W = (float)dev.width, H = (float)dev.height;
    const int s = (int)m.spacing();
    const int top = 4;  // first pixel row of the glyph
    // Screen x = originX + 10 x (or originX - 10 x from behind), screen y = originY - 10 y.
    auto project = [&](float originX, float originY, bool behind) {
        D3DMATRIX p;
        memset(&p, 0, sizeof(p));
        p._11 = (behind ? -20.0f : 20.0f) / W;
        p._41 = 2 * originX / W - 1;
        p._22 = 20.0f / H;
        p._42 = 1 - 2 * originY / H;
        p._43 = 0.5f;
        p._44 = 1;
        d->SetTransform(D3DTS_PROJECTION, &p);
    };
    D3DMATRIX identity;
    memset(&identity, 0, sizeof(identity));
    identity._11 = identity._22 = identity._33 = identity._44 = 1;
    d->SetTransform(D3DTS_WORLD, &identity);
    d->SetTransform(D3DTS_VIEW, &identity);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);  // the world record has no colour: white

    TexelRect a = RectOf(font, 'A');
    const float originY = (float)(top + m.cellHeight) - 0.5f;

    // From the front: the quad's left edge at originX - s lies on a pixel boundary.
    const float frontX = 20.0f - 0.5f;
    project(frontX, originY, false);
    Clear();
    ASSERT_EQ(d->BeginScene(), S_OK);
    ASSERT_EQ(font.DrawWorldText("A", 0), S_OK);
    ASSERT_EQ(d->EndScene(), S_OK);
    ExpectedImage front(dev.width, dev.height);
    front.Paste(atlas, font.atlasWidth, a.left, a.top, a.width, a.height, 20 - s, top, false, 0xFFFFFFFF, true);
    EXPECT_EQ(front.Compare(dev.ReadBackBuffer()), "");

    // From behind: culled by the recorded cull mode ...
    const float backX = 60.0f - 0.5f;
    project(backX, originY, true);
    Clear();
    ASSERT_EQ(d->BeginScene(), S_OK);
    ASSERT_EQ(font.DrawWorldText("A", 0), S_OK);
    ASSERT_EQ(d->EndScene(), S_OK);
    EXPECT_EQ(ExpectedImage(dev.width, dev.height).Compare(dev.ReadBackBuffer()), "");

    // ... and shown mirrored with TextCullNone: texel column k of the
    // rectangle falls on pixel 59 + s - k.
    Clear();
    ASSERT_EQ(d->BeginScene(), S_OK);
    ASSERT_EQ(font.DrawWorldText("A", TextCullNone), S_OK);
    ASSERT_EQ(d->EndScene(), S_OK);
    ExpectedImage mirrored(dev.width, dev.height);
    mirrored.Paste(atlas, font.atlasWidth, a.left, a.top, a.width, a.height, 59 + s, top, true, 0xFFFFFFFF, true);
    EXPECT_FALSE(mirrored.Untouched());
    EXPECT_EQ(mirrored.Compare(dev.ReadBackBuffer()), "");
}

}  // namespace
