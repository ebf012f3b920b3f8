// The small Direct3D helpers: material and light records, cube-face views,
// the cursor rotation (with the cursor placed in a real window) and format
// names, checked against values worked out here.
#include "d3dhelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "test_window.h"

namespace {

// An exact comparison that also takes -0.0 as zero; a colour still holding the 0xCD fill used
// below reads as about -4.3e8 and fails it.
bool Zero(const D3DCOLORVALUE& c) { return c.r == 0 && c.g == 0 && c.b == 0 && c.a == 0; }

TEST(D3DHelper, FillMaterialSetsDiffuseAndAmbientOnly)
{
    D3DMATERIAL9 material;
    // With every byte at 0xCD each float starts far from zero, so the zero checks below fail for a
    // member the helper leaves unwritten.
    std::memset(&material, 0xCD, sizeof(material));
    D3DHelper_FillMaterial(material, 0.5f, 0.25f, 1.0f, 0.75f);
    for (const D3DCOLORVALUE& c : { material.Diffuse, material.Ambient })
    {
        EXPECT_EQ(0.5f, c.r);
        EXPECT_EQ(0.25f, c.g);
        EXPECT_EQ(1.0f, c.b);
        EXPECT_EQ(0.75f, c.a);
    }
    EXPECT_TRUE(Zero(material.Specular));
    EXPECT_TRUE(Zero(material.Emissive));
    EXPECT_EQ(0.0f, material.Power);
}

TEST(D3DHelper, FillLightTakesPlaceAndDirectionFromOneVector)
{
    // Each direction is the place divided by its length: (3, 4, 0) has length 5 and gives (0.6,
    // 0.8, 0).
    const struct
    {
        D3DLIGHTTYPE type;
        float x, y, z;
        D3DVECTOR direction;
    } cases[] = {
        { D3DLIGHT_DIRECTIONAL, 0, -2, 0, { 0, -1, 0 } },
        { D3DLIGHT_POINT, 3, 4, 0, { 0.6f, 0.8f, 0 } },
        { D3DLIGHT_SPOT, 0, 0, -7, { 0, 0, -1 } },
    };
    for (const auto& c : cases)
    {
        D3DLIGHT9 light;
        std::memset(&light, 0xCD, sizeof(light));
        D3DHelper_FillLight(light, c.type, c.x, c.y, c.z);
        EXPECT_EQ(c.type, light.Type);
        EXPECT_EQ(1.0f, light.Diffuse.r);
        EXPECT_EQ(1.0f, light.Diffuse.g);
        EXPECT_EQ(1.0f, light.Diffuse.b);
        EXPECT_EQ(0.0f, light.Diffuse.a);
        EXPECT_TRUE(Zero(light.Specular));
        EXPECT_TRUE(Zero(light.Ambient));
        EXPECT_EQ(c.x, light.Position.x);
        EXPECT_EQ(c.y, light.Position.y);
        EXPECT_EQ(c.z, light.Position.z);
        // The position must come back exactly as given, but the direction goes through a division,
        // so it is compared with a few units of rounding allowed.
        EXPECT_FLOAT_EQ(c.direction.x, light.Direction.x);
        EXPECT_FLOAT_EQ(c.direction.y, light.Direction.y);
        EXPECT_FLOAT_EQ(c.direction.z, light.Direction.z);
        EXPECT_EQ(1000.0f, light.Range);
        EXPECT_EQ(0.0f, light.Falloff);
        EXPECT_EQ(0.0f, light.Attenuation0);
        EXPECT_EQ(0.0f, light.Attenuation1);
        EXPECT_EQ(0.0f, light.Attenuation2);
        EXPECT_EQ(0.0f, light.Theta);
        EXPECT_EQ(0.0f, light.Phi);
    }
}

TEST(D3DHelper, CubeFaceViewsLookAlongTheirAxisWithTheirUp)
{
    // The rows follow the D3DCUBEMAP_FACES order +x, -x, +y, -y, +z, -z, because the loop's index
    // is both the row and the face passed to the helper. The two y faces need a z axis as their up
    // vector, since y would be parallel to their look direction.
    const struct
    {
        D3DXVECTOR3 look, up;
    } faces[6] = {
        { { 1, 0, 0 }, { 0, 1, 0 } },  { { -1, 0, 0 }, { 0, 1, 0 } }, { { 0, 1, 0 }, { 0, 0, -1 } },
        { { 0, -1, 0 }, { 0, 0, 1 } }, { { 0, 0, 1 }, { 0, 1, 0 } },  { { 0, 0, -1 }, { 0, 1, 0 } },
    };
    for (DWORD face = 0; face < 6; ++face)
    {
        SCOPED_TRACE(testing::Message() << "face " << face);
        const D3DXMATRIX view = D3DHelper_CubeFaceView(face);
        // The look direction becomes the view's +z, the up vector its +y.
        D3DXVECTOR3 ahead, up, origin;
        D3DXVec3TransformNormal(&ahead, &faces[face].look, &view);
        D3DXVec3TransformNormal(&up, &faces[face].up, &view);
        const D3DXVECTOR3 zero(0, 0, 0);
        // Transforming a normal ignores the translation, so the origin is also sent through as a
        // point: it stays at zero only if the view does not move the eye.
        D3DXVec3TransformCoord(&origin, &zero, &view);
        EXPECT_EQ(D3DXVECTOR3(0, 0, 1), ahead);
        EXPECT_EQ(D3DXVECTOR3(0, 1, 0), up);
        EXPECT_EQ(D3DXVECTOR3(0, 0, 0), origin);
    }
    // Beyond the six faces there is no direction: the identity.
    for (DWORD face : { 6u, 100u, 0xFFFFFFFFu })
    {
        const D3DXMATRIX view = D3DHelper_CubeFaceView(face);
        EXPECT_TRUE(D3DXMatrixIsIdentity(&view)) << "face " << face;
    }
}

// The rotation worked out step by step from a client position.
D3DXQUATERNION ExpectedCursorRotation(float px, float py, float width, float height, float radius)
{
    // Client pixels map to -1..1 on both axes, with y growing downwards as in the window: (800,
    // 300) in 800 by 600 gives (1, 0).
    const float sx = 2.0f * px / width - 1.0f, sy = 2.0f * py / height - 1.0f;
    const float d = std::sqrt(sx * sx + sy * sy);
    // Near the centre the point lies on the sphere, further out on a hyperbola. The two meet at d
    // = radius / sqrt(2), where both give z = d, so the rotation does not jump there. For radius 1
    // and d = 1 the hyperbola gives z = 0.5.
    const float z = radius / std::sqrt(2.0) > d ? std::sqrt(radius * radius - d * d) : radius * radius / (2.0f * d);
    const D3DXVECTOR3 p1(sx, sy, z), p2(0, 0, radius);
    // This is the cross product p1 x p2; swapping the operands would reverse the rotation. (1, 0,
    // 0.5) and (0, 0, 1) give (0, -1, 0).
    const D3DXVECTOR3 axis(p1.y * p2.z - p1.z * p2.y, p1.z * p2.x - p1.x * p2.z, p1.x * p2.y - p1.y * p2.x);
    const D3DXVECTOR3 chord = p2 - p1;
    // A point on the hyperbola can lie more than a diameter from p2, where asin would return NaN;
    // the clamp turns that into a half turn. For (1, 0, 0.5) the chord of 1.118 gives t = 0.559
    // and an angle of 1.186.
    const float t = std::min(1.0f, D3DXVec3Length(&chord) / (2.0f * radius));
    const float angle = 2.0f * std::asin(t);
    // Dividing by the length makes the axis a unit vector. At the exact centre p1 equals p2 and
    // that length is 0, so this function must not be used for the centre.
    const float s = std::sin(angle / 2) / D3DXVec3Length(&axis);
    return D3DXQUATERNION(axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2));
}

class CursorWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(velpin::test::RegisterTestWindowClass("Cursor Rotation Test", DefWindowProcA));
    }
    // Away from the screen's origin, so that client and screen points differ.
    HWND Open(int width, int height)
    {
        HWND w = velpin::test::OpenTestWindow("Cursor Rotation Test", 100, 50, width, height);
        EXPECT_NE(w, nullptr);
        return w;
    }
    static void CursorAt(HWND w, int x, int y)
    {
        POINT p{ x, y };
        ClientToScreen(w, &p);
        SetCursorPos(p.x, p.y);
        velpin::test::PumpMessages();
    }
};

TEST_F(CursorWindow, RotationFollowsTheSphereAndTheHyperbola)
{
    // The expected rotations divide by 800 and 600, so this size has to be that of the client
    // area, without the frame.
    HWND w = Open(800, 600);
    // The rows cover both surfaces. (100, 550) with radius 0.8 has d of about 1.12, beyond the
    // limit of 0.57, so it is on the hyperbola; (1200, -300) lies outside the client area, and its
    // t of about 1.47 is clamped to a half turn.
    const struct
    {
        int x, y;
        float radius;
    } cases[] = {
        { 800, 300, 1.0f }, // on the hyperbola: about 1.186 radians about (0, -1, 0)
        { 500, 300, 1.0f }, // on the sphere
        { 400, 100, 2.0f }, { 100, 550, 0.8f }, { 1200, -300, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " radius " << c.radius);
        CursorAt(w, c.x, c.y);
        const D3DXQUATERNION q = D3DHelper_CursorRotation(w, c.radius);
        const D3DXQUATERNION e = ExpectedCursorRotation(float(c.x), float(c.y), 800, 600, c.radius);
        EXPECT_NEAR(e.x, q.x, 1e-6f);
        EXPECT_NEAR(e.y, q.y, 1e-6f);
        EXPECT_NEAR(e.z, q.z, 1e-6f);
        EXPECT_NEAR(e.w, q.w, 1e-6f);
    }

    // The first row again, now against numbers worked by hand, so that an error shared by the
    // helper and ExpectedCursorRotation would still show.
    CursorAt(w, 800, 300);
    const D3DXQUATERNION q = D3DHelper_CursorRotation(w, 1.0f);
    EXPECT_NEAR(1.186f, 2.0f * std::acos(q.w), 1e-3f);
    EXPECT_NEAR(0.0f, q.x, 1e-7f);
    EXPECT_LT(q.y, 0.0f);
    EXPECT_NEAR(0.0f, q.z, 1e-7f);
    DestroyWindow(w);
}

TEST_F(CursorWindow, NoRotationAtTheCentreNorWithoutARadiusOrAnArea)
{
    HWND w = Open(800, 600);
    HWND empty = Open(300, 200);
    ShowWindow(empty, SW_MINIMIZE); // a minimised window has no client area
    RECT rc;
    ASSERT_TRUE(GetClientRect(empty, &rc));
    ASSERT_EQ(0, rc.right);
    ASSERT_EQ(0, rc.bottom);
    CursorAt(w, 400, 300);
    const D3DXQUATERNION centre = D3DHelper_CursorRotation(w, 1.0f);
    EXPECT_TRUE(D3DXQuaternionIsIdentity(&centre));
    // The cursor is off the centre here, so an identity below can only come from the radius, the
    // empty area or the null handle.
    CursorAt(w, 700, 100);
    const D3DXQUATERNION none[] = {
        D3DHelper_CursorRotation(w, 0.0f),
        D3DHelper_CursorRotation(w, -0.0f),
        D3DHelper_CursorRotation(empty, 1.0f),
        D3DHelper_CursorRotation(nullptr, 1.0f),
    };
    for (const D3DXQUATERNION& q : none)
    {
        EXPECT_EQ(0.0f, q.x);
        EXPECT_EQ(0.0f, q.y);
        EXPECT_EQ(0.0f, q.z);
        EXPECT_EQ(1.0f, q.w);
    }
    DestroyWindow(empty);
    DestroyWindow(w);
}

// The first character goes into the lowest byte: 'D', 'X', 'T', '1' give 0x31545844. The BYTE
// casts keep a negative char from spreading its sign into the higher bytes.
constexpr DWORD FourCC(char a, char b, char c, char d)
{
    return DWORD(BYTE(a)) | (DWORD(BYTE(b)) << 8) | (DWORD(BYTE(c)) << 16) | (DWORD(BYTE(d)) << 24);
}

TEST(D3DHelper, FormatNamesWithAndWithoutThePrefix)
{
    // Every named format by its value, and the name it must carry.
    const struct
    {
        DWORD value;
        const char* name;
    } named[] = {
        { 0, "UNKNOWN" },        { 20, "R8G8B8" },       { 21, "A8R8G8B8" },         { 22, "X8R8G8B8" },
        { 23, "R5G6B5" },        { 24, "X1R5G5B5" },     { 25, "A1R5G5B5" },         { 26, "A4R4G4B4" },
        { 27, "R3G3B2" },        { 28, "A8" },           { 29, "A8R3G3B2" },         { 30, "X4R4G4B4" },
        { 31, "A2B10G10R10" },   { 32, "A8B8G8R8" },     { 33, "X8B8G8R8" },         { 34, "G16R16" },
        { 35, "A2R10G10B10" },   { 36, "A16B16G16R16" }, { 40, "A8P8" },             { 41, "P8" },
        { 50, "L8" },            { 51, "A8L8" },         { 52, "A4L4" },             { 60, "V8U8" },
        { 61, "L6V5U5" },        { 62, "X8L8V8U8" },     { 63, "Q8W8V8U8" },         { 64, "V16U16" },
        { 67, "A2W10V10U10" },   { 70, "D16_LOCKABLE" }, { 71, "D32" },              { 73, "D15S1" },
        { 75, "D24S8" },         { 77, "D24X8" },        { 79, "D24X4S4" },          { 80, "D16" },
        { 81, "L16" },           { 100, "VERTEXDATA" },  { 101, "INDEX16" },         { 102, "INDEX32" },
        { 110, "Q16W16V16U16" }, { 111, "R16F" },        { 112, "G16R16F" },         { 113, "A16B16G16R16F" },
        { 114, "R32F" },         { 115, "G32R32F" },     { 116, "A32B32G32R32F" },   { 117, "CxV8U8" },
        { FourCC('M', 'E', 'T', '1'), "MULTI2_ARGB8" },  { FourCC('D', 'X', 'T', '1'), "DXT1" },
        { FourCC('D', 'X', 'T', '2'), "DXT2" },          { FourCC('D', 'X', 'T', '3'), "DXT3" },
        { FourCC('D', 'X', 'T', '4'), "DXT4" },          { FourCC('D', 'X', 'T', '5'), "DXT5" },
        { FourCC('Y', 'U', 'Y', '2'), "YUY2" },          { FourCC('U', 'Y', 'V', 'Y'), "UYVY" },
    };
    EXPECT_EQ(56u, sizeof(named) / sizeof(named[0]));
    for (const auto& n : named)
    {
        const D3DFORMAT format = static_cast<D3DFORMAT>(n.value);
        EXPECT_EQ(std::string("D3DFMT_") + n.name, D3DHelper_FormatName(format, true));
        // This compares the text; the check after it compares the two char pointers themselves, so
        // the short form must point 7 characters, the length of "D3DFMT_", into the same string.
        EXPECT_STREQ(n.name, D3DHelper_FormatName(format, false));
        // The short name is the tail of the constant text itself.
        EXPECT_EQ(D3DHelper_FormatName(format, true) + 7, D3DHelper_FormatName(format, false));
    }

    const DWORD unnamed[] = { 999, 1, 19, 37, 118, 199, D3DFMT_D32F_LOCKABLE, D3DFMT_D24FS8, D3DFMT_R8G8_B8G8,
                              D3DFMT_G8R8_G8B8, FourCC('D', 'X', 'T', '6'), 0x7FFFFFFF };
    for (DWORD value : unnamed)
    {
        // The text is the same with and without the prefix: skipping 7 characters here too would
        // leave only " format".
        EXPECT_STREQ("Unknown format", D3DHelper_FormatName(static_cast<D3DFORMAT>(value), true)) << value;
        EXPECT_STREQ("Unknown format", D3DHelper_FormatName(static_cast<D3DFORMAT>(value), false)) << value;
    }
}

} // namespace
