// The font on a machine described with a smaller maximum texture width
// (VELPIN_MACHINE): the atlas takes that width, the font is made at half
// size, and the text drawn from it is magnified back, two pixels a texel,
// without blur. Its own executable, as the machine is read once a process.
#include <gtest/gtest.h>

#include <atlas_font.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "font_support.h"

using namespace fonttest;

namespace {

// Written before main, so that the first Direct3DCreate9 reads it.
const bool machineDescribed = [] {
    char path[] = "/tmp/velpin-font-machine-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return false;
    const char text[] = "adapter \"Narrow textures\"\ndesktop 1024 768 60 X8R8G8B8\nhal maxtexture=128\n";
    bool ok = write(fd, text, sizeof(text) - 1) == (ssize_t)(sizeof(text) - 1);
    close(fd);
    static std::string kept = path;
    std::atexit([] { std::remove(kept.c_str()); });
    return ok && setenv("VELPIN_MACHINE", path, 1) == 0;
}();

TEST(NarrowTextureMachine, AtlasShrinksAndTextIsMagnifiedTexelExact)
{
    ASSERT_TRUE(machineDescribed);
    HeadlessDevice dev(96, 64);
    ASSERT_TRUE(dev.ok()) << dev.error;
    D3DCAPS9 caps;
    ASSERT_EQ(dev.device->GetDeviceCaps(&caps), S_OK);
    ASSERT_EQ(caps.MaxTextureWidth, 128u);

    CAtlasFont font("Arial", 12, FontStyleBold);
    ASSERT_EQ(font.BindDevice(dev.device), S_OK);
    ASSERT_EQ(font.AcquireDrawResources(), S_OK);
    EXPECT_EQ(font.atlasWidth, 128u);
    EXPECT_EQ(font.atlasHeight, 128u);
    // Liberation Sans at 12 points bold needs 256 texels; half of it fits.
    ASSERT_EQ(font.textScale, 0.5f);
    GdiMetrics m = MeasureFace("Arial", 12, true, false, 0.5f);
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(font.glyphSpacing, m.spacing());

    std::vector<uint16_t> atlas = ReadAtlas(font.atlasTexture, font.atlasWidth, font.atlasHeight);
    ASSERT_FALSE(atlas.empty());
    const D3DCOLOR background = 0xFF000000;
    dev.device->Clear(0, NULL, D3DCLEAR_TARGET, background, 1.0f, 0);
    ASSERT_EQ(dev.device->BeginScene(), S_OK);
    const int x = 20, y = 3;
    ASSERT_EQ(font.DrawScreenText((float)x, (float)y, 0xFFFFFFFF, "A", 0), S_OK);
    ASSERT_EQ(dev.device->EndScene(), S_OK);
    std::vector<uint32_t> pixels = dev.ReadBackBuffer();
    ASSERT_EQ(pixels.size(), (size_t)dev.width * dev.height);

    // Texel (k, j) of the rectangle covers pixels x - 2s + 2k (+1), y + 2j (+1).
    const FLOAT* r = font.glyphCoords['A' - 32];
    const LONG left = std::lround(r[0] * 128), top = std::lround(r[1] * 128);
    const LONG width = std::lround(r[2] * 128) - left, height = std::lround(r[3] * 128) - top;
    const int s = (int)m.spacing();
    int mismatches = 0, inked = 0;
    for (int py = 0; py < (int)dev.height; py++)
        for (int px = 0; px < (int)dev.width; px++)
        {
            int k = (px - (x - 2 * s)) >> 1, j = (py - y) >> 1;
            int expected = 0;
            if (px >= x - 2 * s && k < width && py >= y && j < height)
                expected = 17 * (atlas[(size_t)(top + j) * 128 + left + k] >> 12);
            int got = (int)(pixels[(size_t)py * dev.width + px] & 0xFF);
            inked += got > 0;
            if (std::abs(got - expected) > 1 && mismatches++ < 5)
                ADD_FAILURE() << "pixel (" << px << ", " << py << "): got " << got << ", want " << expected;
        }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(inked, 40);
}

}  // namespace
