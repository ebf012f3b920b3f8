// Drawing and measuring text: the quads handed to the device, batching,
// line breaks, skipped bytes, centring, the drawing resources and the states
// the font records, sets and gives back.
#include <gtest/gtest.h>

#include <atlas_font.h>

#include <cstring>
#include <string>

#include "font_support.h"
#include "recording_device.h"

using namespace fonttest;

namespace {

// AddRef raises the count and Release returns the count after lowering it again, so the result
// equals the count before the call and the object ends as it began. The object must be non-null
// and alive.
ULONG RefCount(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

struct Quad
{
    float left, top, right, bottom;  // screen: y down; world: top > bottom
};

// Joins the vertices of the calls in draw order, so text split over several batches reads as one
// run. The byte count alone fixes the number: 168 bytes at 28 bytes a vertex give 6. The bytes are
// reinterpreted unchecked, so pass only screen or viewport draws.
std::vector<FontScreenVertex> ScreenVertices(const std::vector<DrawCall>& draws)
{
    std::vector<FontScreenVertex> all;
    for (const DrawCall& d : draws)
    {
        size_t n = d.vertices.size() / sizeof(FontScreenVertex);
        size_t first = all.size();
        all.resize(first + n);
        memcpy(&all[first], d.vertices.data(), n * sizeof(FontScreenVertex));
    }
    return all;
}

// Same joining for world draws, at 32 bytes a vertex: the two letters of "AB" fill 384 bytes and
// give 12 vertices. Screen draws passed here would be cut at the wrong places.
std::vector<FontWorldVertex> WorldVertices(const std::vector<DrawCall>& draws)
{
    std::vector<FontWorldVertex> all;
    for (const DrawCall& d : draws)
    {
        size_t n = d.vertices.size() / sizeof(FontWorldVertex);
        size_t first = all.size();
        all.resize(first + n);
        memcpy(&all[first], d.vertices.data(), n * sizeof(FontWorldVertex));
    }
    return all;
}

// Corners of each character: vertex 2 is (left, top), vertex 3 (right, bottom).
std::vector<Quad> ScreenQuads(const std::vector<DrawCall>& draws)
{
    std::vector<Quad> quads;
    std::vector<FontScreenVertex> v = ScreenVertices(draws);
    // Each character owns six vertices. Adding 6 to i, instead of subtracting it from the unsigned
    // size, keeps an empty list from wrapping round to a huge limit.
    for (size_t i = 0; i + 6 <= v.size(); i += 6)
        quads.push_back({v[i + 1].position.x, v[i + 1].position.y, v[i + 2].position.x, v[i + 2].position.y});
    return quads;
}

// Takes the same two corners as ScreenQuads, but world y points up, so bottom is the smaller
// number and bottom - top is negative here.
std::vector<Quad> WorldQuads(const std::vector<DrawCall>& draws)
{
    std::vector<Quad> quads;
    std::vector<FontWorldVertex> v = WorldVertices(draws);
    for (size_t i = 0; i + 6 <= v.size(); i += 6)
        quads.push_back({v[i + 1].position.x, v[i + 1].position.y, v[i + 2].position.x, v[i + 2].position.y});
    return quads;
}

// Draws through a recorder wrapped around a real headless device, so a test can check both the
// calls the font makes and the state the device is left in. Expected positions come from GDI
// measurements, not from the font's own numbers.
class DrawTest : public ::testing::Test
{
protected:
    // A failed ASSERT here keeps the test body from running, so the tests can rely on a bound font
    // with its drawing resources made.
    void SetUp() override
    {
        ASSERT_TRUE(dev.ok()) << dev.error;
        // Face, size and weight must match the arguments of the font member below; otherwise the
        // expected positions describe another font.
        m = MeasureFace("Arial", 12, true, false);
        ASSERT_TRUE(m.ok);
        s = (float)m.spacing();
        cell = (float)m.cellHeight;
        ASSERT_EQ(font.BindDevice(&rec), S_OK);
        // The tests use measured pixels directly as screen and atlas distances. At another scale
        // those figures would no longer match the quads.
        ASSERT_EQ(font.textScale, 1.0f);
        ASSERT_EQ(font.AcquireDrawResources(), S_OK);
        // Tests index draws from 0, so the list has to start empty.
        rec.draws.clear();
    }
    // The table starts at the space character: 'A' is 65 and reads entry 33. Pass only characters
    // from 32 up; a newline or tab would index before the table. The cast keeps bytes above 127
    // from turning negative.
    float Advance(char c) const { return (float)m.advance[(unsigned char)c - 32]; }
    // Plain sum of advances without the margins, for one line of printable characters. It knows no
    // line breaks or skipped bytes, so callers pass just the part of a text that takes up width.
    float Width(const char* text) const
    {
        float w = 0;
        for (; *text; text++)
            w += Advance(*text);
        return w;
    }

    // Order matters: the recorder is built from the device, and members are destroyed in reverse,
    // so the font goes first, while the recorder and the device it was bound to still exist.
    HeadlessDevice dev{800, 600};
    RecordingDevice rec{dev.device};
    CAtlasFont font{"Arial", 12, FontStyleBold};
    GdiMetrics m;
    // Float copies of the glyph margin and the line height, so that the expected values are
    // computed in float.
    float s = 0, cell = 0;
};

// "A" at (2, 0): one quad whose left edge is the margin and half a pixel left
// of x, as wide as the glyph rectangle, in the vertex order of the two
// clockwise triangles.
TEST_F(DrawTest, ScreenQuadOfOneLetter)
{
    ASSERT_EQ(font.DrawScreenText(2, 0, 0xFFFFFF00, "A", 0), S_OK);
    ASSERT_EQ(rec.draws.size(), 1u);
    const DrawCall& d = rec.draws[0];
    EXPECT_EQ(d.type, D3DPT_TRIANGLELIST);
    EXPECT_EQ(d.start, 0u);
    EXPECT_EQ(d.primitives, 2u);
    EXPECT_EQ(d.fvf, (DWORD)0x144);
    // Four position floats, a 4-byte colour and two texture floats: 16 + 4 + 8 = 28 bytes.
    EXPECT_EQ(d.stride, 28u);

    // The glyph rectangle has the margin s on both sides, hence 2 * s in the width but only one s
    // in the left edge. With s = 3 and an advance of 9, the quad runs from -1.5 to 13.5. Direct3D
    // 9 puts pixel centres on whole coordinates, so the half pixel lines texels up with pixels.
    const float left = 2 - s - 0.5f, right = left + Advance('A') + 2 * s;
    const float top = -0.5f, bottom = cell - 0.5f;
    const FLOAT* uv = font.glyphCoords['A' - 32];
    // The glyph's coordinates are stored as left, top, right, bottom. The triangles share the
    // diagonal from (left, top) to (right, bottom), so vertices 2 and 6 are equal, and so are 3
    // and 5.
    struct Corner
    {
        float x, y, u, v;
    } expected[6] = {{left, bottom, uv[0], uv[3]},  {left, top, uv[0], uv[1]},  {right, bottom, uv[2], uv[3]},
                     {right, top, uv[2], uv[1]},    {right, bottom, uv[2], uv[3]}, {left, top, uv[0], uv[1]}};
    std::vector<FontScreenVertex> v = ScreenVertices(rec.draws);
    ASSERT_EQ(v.size(), 6u);
    for (int i = 0; i < 6; i++)
    {
        SCOPED_TRACE("vertex " + std::to_string(i + 1));
        EXPECT_FLOAT_EQ(v[i].position.x, expected[i].x);
        EXPECT_FLOAT_EQ(v[i].position.y, expected[i].y);
        EXPECT_FLOAT_EQ(v[i].position.z, 0.9f);
        EXPECT_FLOAT_EQ(v[i].position.w, 1.0f);
        EXPECT_EQ(v[i].color, 0xFFFFFF00u);
        // Texture coordinates are compared exactly, unlike positions: they must arrive as the font
        // stores them, with no arithmetic in between.
        EXPECT_EQ(v[i].tu, expected[i].u);
        EXPECT_EQ(v[i].tv, expected[i].v);
    }
}

// One DrawPrimitive per 50 drawn characters, always on a discarded buffer;
// spaces and skipped bytes make no vertices.
TEST_F(DrawTest, BatchesOfFiftyCharacters)
{
    // 150 bytes, of which only the 50 letters are drawn. The single draw of 100 triangles expected
    // for it shows that batches count drawn characters, not bytes of text.
    std::string spaced;
    for (int i = 0; i < 50; i++)
        spaced += "A \t";
    // Two triangles a character: 51 letters give a full batch of 100 and a rest of 2. Exactly 50
    // or 100 letters must not be followed by an empty draw, and text without drawn characters
    // makes no draw call at all.
    struct Case
    {
        std::string text;
        std::vector<UINT> primitives;
    } cases[] = {
        {"", {}},
        {"     ", {}},
        {std::string(50, 'A'), {100}},
        {std::string(51, 'A'), {100, 2}},
        {std::string(100, 'A'), {100, 100}},
        {std::string(101, 'A'), {100, 100, 2}},
        {spaced, {100}},
        {"\x7f\x80\xff\n", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("text of " + std::to_string(c.text.size()) + " bytes");
        rec.draws.clear();
        rec.lockFlags.clear();
        ASSERT_EQ(font.DrawScreenText(0, 0, 0xFFFFFFFF, c.text.c_str(), 0), S_OK);
        std::vector<UINT> got;
        for (const DrawCall& d : rec.draws)
        {
            got.push_back(d.primitives);
            // Each batch is written from the beginning of the buffer, which fits the discarding
            // lock: the earlier contents are not kept.
            EXPECT_EQ(d.start, 0u);
        }
        EXPECT_EQ(got, c.primitives);
        // This holds for the empty text too: the buffer is locked before it is known whether
        // anything will be drawn.
        ASSERT_FALSE(rec.lockFlags.empty());
        for (DWORD flags : rec.lockFlags)
            EXPECT_EQ(flags, (DWORD)D3DLOCK_DISCARD);
    }
}

TEST_F(DrawTest, AdvanceLineBreaksAndSkippedBytes)
{
    struct Corner
    {
        float left, top;
    };
    // Left and top of a first character drawn at (10, 20): the margin and half a pixel are taken
    // off x, and only the half pixel off y.
    const float x0 = 10 - s - 0.5f, y0 = 20 - 0.5f;
    // A space moves the next character without a quad of its own, while tabs, carriage returns and
    // the other skipped bytes move nothing. A newline returns to x0 and goes down one line, so the
    // blank line in the last text puts C three lines below A. The literal is split before B
    // because "\xffB" would be read as one hex escape.
    struct Case
    {
        const char* text;
        std::vector<Corner> quads;  // left and top of each drawn character
    } cases[] = {
        {"AB", {{x0, y0}, {x0 + Advance('A'), y0}}},
        {"  A", {{x0 + 2 * Advance(' '), y0}}},
        {"A\t\r\x01\x7f\x80\xe9\xff" "B", {{x0, y0}, {x0 + Advance('A'), y0}}},
        {"\nA", {{x0, y0 + cell}}},
        {"AW\nB\n\nC", {{x0, y0}, {x0 + Advance('A'), y0}, {x0, y0 + cell}, {x0, y0 + 3 * cell}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        rec.draws.clear();
        ASSERT_EQ(font.DrawScreenText(10, 20, 0xFFFFFFFF, c.text, 0), S_OK);
        std::vector<Quad> quads = ScreenQuads(rec.draws);
        ASSERT_EQ(quads.size(), c.quads.size());
        for (size_t i = 0; i < quads.size(); i++)
        {
            EXPECT_FLOAT_EQ(quads[i].left, c.quads[i].left) << "quad " << i;
            EXPECT_FLOAT_EQ(quads[i].top, c.quads[i].top) << "quad " << i;
            // The height is the same for every character, since each quad covers the full line
            // height.
            EXPECT_FLOAT_EQ(quads[i].bottom - quads[i].top, cell);
        }
    }
}

// Centring uses the viewport's size and only the first line's width; every
// line starts at the same x.
TEST_F(DrawTest, ScreenCentring)
{
    ASSERT_EQ(font.DrawScreenText(5, 7, 0xFFFFFFFF, "AB\nWWW", TextCenterX), S_OK);
    std::vector<Quad> q = ScreenQuads(rec.draws);
    ASSERT_EQ(q.size(), 5u);
    // The 5 passed as x is ignored once centring in x is asked for, but the 7 for y still holds.
    // If "AB" is 18 pixels wide, x is 391.
    const float x = (800 - Width("AB")) / 2;
    EXPECT_FLOAT_EQ(q[0].left, x - s - 0.5f);
    EXPECT_FLOAT_EQ(q[0].top, 7 - 0.5f);
    // Quad 2 is the first W. Its line is not centred by its own width but starts under the A.
    EXPECT_FLOAT_EQ(q[2].left, x - s - 0.5f);
    EXPECT_FLOAT_EQ(q[2].top, 7 + cell - 0.5f);

    rec.draws.clear();
    ASSERT_EQ(font.DrawScreenText(5, 7, 0xFFFFFFFF, "A", TextCenterX | TextCenterY), S_OK);
    q = ScreenQuads(rec.draws);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_FLOAT_EQ(q[0].left, (800 - Advance('A')) / 2 - s - 0.5f);
    EXPECT_FLOAT_EQ(q[0].top, (600 - cell) / 2 - 0.5f);
}

// Viewport text on a 600-pixel-high viewport with a line 0.05 of its height:
// 30-pixel quads, the margin scaled like the glyphs.
TEST_F(DrawTest, ViewportTextScalesWithTheViewportHeight)
{
    // Factor from atlas pixels to screen pixels: a line is to be 30 pixels high, so a cell of 20
    // gives k = 1.5, and advances and margins grow by the same factor.
    const float k = 600 * 0.05f / cell;
    // Position (-1, -1) is the viewport's top left corner, pixel (0, 0). The 0.25 is the depth and
    // reaches the vertices unchanged as z.
    ASSERT_EQ(font.DrawViewportText(-1, -1, 0.25f, 0.05f, 0.05f, 0xFF00FF00, "AB\nC", 0), S_OK);
    std::vector<FontScreenVertex> v = ScreenVertices(rec.draws);
    std::vector<Quad> q = ScreenQuads(rec.draws);
    ASSERT_EQ(q.size(), 3u);
    // Only the margin is scaled; the half-pixel shift stays 0.5 at any size, because it concerns
    // screen pixels and not the glyphs.
    EXPECT_FLOAT_EQ(q[0].left, -s * k - 0.5f);
    EXPECT_FLOAT_EQ(q[0].top, -0.5f);
    // Scaling and then subtracting two rounded floats loses some last digits, so sizes get a
    // tolerance instead of the tighter float comparison.
    EXPECT_NEAR(q[0].bottom - q[0].top, 30.0f, 1e-4);
    EXPECT_NEAR(q[0].right - q[0].left, (Advance('A') + 2 * s) * k, 1e-4);
    EXPECT_NEAR(q[1].left, -s * k - 0.5f + Advance('A') * k, 1e-4);
    EXPECT_NEAR(q[2].top, 30 - 0.5f, 1e-4);
    EXPECT_FLOAT_EQ(q[2].left, q[0].left);
    EXPECT_EQ(v[0].position.z, 0.25f);
    EXPECT_EQ(v[0].color, 0xFF00FF00u);

    // Centred: the first line spans -0.05 to +0.05 of the viewport around its
    // middle, and its width is centred too.
    rec.draws.clear();
    // The positions 0.3 are deliberately away from the centre and must have no effect. The
    // viewport's middle is at pixel 300, so a 30-pixel line runs from 285 to 315.
    ASSERT_EQ(font.DrawViewportText(0.3f, 0.3f, 0.5f, 0.05f, 0.05f, 0xFFFFFFFF, "AB", TextCenterX | TextCenterY),
              S_OK);
    q = ScreenQuads(rec.draws);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_NEAR(q[0].top, 285 - 0.5f, 1e-4);
    EXPECT_NEAR(q[0].bottom, 315 - 0.5f, 1e-4);
    EXPECT_NEAR(q[0].left, 400 - Width("AB") * k / 2 - s * k - 0.5f, 1e-3);
}

// World text: 10 atlas texels a unit, y up, the first line's bottom on y = 0;
// centring uses MeasureText of the whole text.
TEST_F(DrawTest, WorldTextGeometry)
{
    // No flags: the text starts at the origin, and only the margin reaches to the left of x = 0.
    ASSERT_EQ(font.DrawWorldText("AB", 0), S_OK);
    ASSERT_EQ(rec.draws.size(), 1u);
    EXPECT_EQ(rec.draws[0].fvf, (DWORD)0x112);
    EXPECT_EQ(rec.draws[0].stride, 32u);
    std::vector<FontWorldVertex> v = WorldVertices(rec.draws);
    ASSERT_EQ(v.size(), 12u);
    for (const FontWorldVertex& w : v)
    {
        EXPECT_EQ(w.position.z, 0.0f);
        EXPECT_EQ(w.normal.x, 0.0f);
        EXPECT_EQ(w.normal.y, 0.0f);
        EXPECT_EQ(w.normal.z, -1.0f);
    }
    // Vertex 1 is (left, bottom), vertex 2 (left, top).
    EXPECT_FLOAT_EQ(v[0].position.x, -s / 10);
    // World positions carry no half-pixel shift, so the bottom is 0 and not -0.5.
    EXPECT_FLOAT_EQ(v[0].position.y, 0);
    EXPECT_FLOAT_EQ(v[1].position.y, cell / 10);
    EXPECT_FLOAT_EQ(v[2].position.x, -s / 10 + (Advance('A') + 2 * s) / 10);
    // Vertex 7 is the first one of B. Its left edge is one advance further than A's, without the
    // margins, so neighbouring quads overlap by two margins.
    EXPECT_FLOAT_EQ(v[6].position.x, -s / 10 + Advance('A') / 10);

    // The first line's bottom lies half the height of the whole text below y = 0, and the next
    // line a full line lower. With a cell of 20, one line gives -1, and two lines give -2 and -4.
    // The second value is not read for "AB", which has just two quads.
    struct Case
    {
        const char* text;
        float firstBottom, secondBottom;
    } cases[] = {
        {"AB", -cell / 20, 0},
        {"AB\nW", -(2 * cell / 10) / 2, -(2 * cell / 10) / 2 - cell / 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        rec.draws.clear();
        SIZE extent;
        ASSERT_EQ(font.MeasureText(c.text, &extent), S_OK);
        ASSERT_EQ(font.DrawWorldText(c.text, TextCenterX | TextCenterY), S_OK);
        std::vector<Quad> q = WorldQuads(rec.draws);
        ASSERT_GE(q.size(), 2u);
        // Half the measured width in world units, then the margin. A measured width of 40 puts the
        // pen at -2 and the quad's edge s / 10 further left.
        EXPECT_FLOAT_EQ(q[0].left, -((float)extent.cx / 10) / 2 - s / 10);
        EXPECT_FLOAT_EQ(q[0].bottom, c.firstBottom);
        // Three quads mean the two-line text, where quad 2 is the W. For the single line the outer
        // margins are equal on both sides, so the midpoint of its outer edges must be 0.
        if (q.size() == 3)
            EXPECT_FLOAT_EQ(q[2].bottom, c.secondBottom);
        else
            EXPECT_NEAR((q[0].left + q[1].right) / 2, 0.0f, 1e-5) << "one line centred on the origin";
    }
}

// Width is that of the widest line, height the number of lines times the line height. Empty text
// still counts as one line and a closing newline opens another, so "\n" is two lines high. The
// widest line is tried both first and last, and skipped bytes add no width.
TEST_F(DrawTest, MeasureText)
{
    const LONG h = m.cellHeight;
    struct Case
    {
        const char* text;
        LONG cx, cy;
    } cases[] = {
        {"", 0, h},
        {"\n", 0, 2 * h},
        {"ab\nc", (LONG)std::max(Width("ab"), Width("c")), 2 * h},
        {"c\nab", (LONG)std::max(Width("ab"), Width("c")), 2 * h},
        {"  ", (LONG)Width("  "), h},
        {"A\x7f\t\r\x80\xff", (LONG)Width("A"), h},
        {"Hello, world!\n", (LONG)Width("Hello, world!"), 2 * h},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        // Values no measurement can give, so a field that was never written shows up.
        SIZE extent = {-1, -1};
        ASSERT_EQ(font.MeasureText(c.text, &extent), S_OK);
        EXPECT_EQ(extent.cx, c.cx);
        EXPECT_EQ(extent.cy, c.cy);
    }
    // On a null text the call fails and the caller's width stays as it was.
    SIZE untouched = {3, 4};
    EXPECT_EQ(font.MeasureText(nullptr, &untouched), E_FAIL);
    EXPECT_EQ(untouched.cx, 3);
    EXPECT_EQ(font.MeasureText("A", nullptr), E_FAIL);
}

// The drawing operations draw only with a complete atlas, the buffer, both
// blocks and a successful lock; a failure after the states were set still
// gives the caller's states back.
TEST_F(DrawTest, DrawingRefusesWhatItCannotDrawWith)
{
    // Both values differ from what the font draws with (alpha test on, culling CCW or none), so a
    // missing restore would be seen below.
    dev.device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    dev.device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);

    // The lock's own error code is not passed on; the drawing call reports E_FAIL.
    rec.fail.vertexBufferLock = D3DERR_INVALIDCALL;
    EXPECT_EQ(font.DrawScreenText(0, 0, 0xFFFFFFFF, "A", 0), E_FAIL);
    EXPECT_TRUE(rec.draws.empty());

    // The lock count is reset so that the first lock from here succeeds and the second fails. 51
    // characters need two locks, which puts the failure in the middle of a text, after one full
    // batch.
    rec.vertexBufferLocks = 0;
    rec.fail.vertexBufferLockAfter = 1;
    EXPECT_EQ(font.DrawWorldText(std::string(51, 'A').c_str(), TextCullNone), E_FAIL);
    ASSERT_EQ(rec.draws.size(), 1u) << "the first batch was drawn before the lock failed";
    EXPECT_EQ(rec.draws[0].primitives, 100u);
    // Without this reset the E_FAIL results below could come from the failing lock instead of the
    // null text or the missing resources.
    rec.fail = Failures();

    DWORD value = 0;
    dev.device->GetRenderState(D3DRS_ALPHATESTENABLE, &value);
    EXPECT_EQ(value, (DWORD)FALSE);
    dev.device->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, (DWORD)D3DCULL_CW);

    rec.draws.clear();
    EXPECT_EQ(font.DrawScreenText(0, 0, 0xFFFFFFFF, nullptr, 0), E_FAIL);
    // Releasing the drawing resources leaves the atlas in place: the three drawing calls fail, but
    // measuring still works until the device is unbound.
    font.ReleaseDrawResources();
    EXPECT_EQ(font.DrawScreenText(0, 0, 0xFFFFFFFF, "A", 0), E_FAIL);
    EXPECT_EQ(font.DrawViewportText(0, 0, 0, 1, 1, 0xFFFFFFFF, "A", 0), E_FAIL);
    EXPECT_EQ(font.DrawWorldText("A", 0), E_FAIL);
    SIZE extent;
    EXPECT_EQ(font.MeasureText("A", &extent), S_OK) << "measuring needs only the atlas";
    font.UnbindDevice();
    EXPECT_EQ(font.DrawScreenText(0, 0, 0xFFFFFFFF, "A", 0), E_FAIL);
    EXPECT_TRUE(rec.draws.empty());
}

// The caller's values of every state the font changes come back, the filters
// and the cull mode that the flags set included; while drawing the font's
// values hold.
TEST_F(DrawTest, CallersStatesComeBack)
{
    IDirect3DTexture9* callerTexture = nullptr;
    ASSERT_EQ(dev.device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &callerTexture, NULL), S_OK);
    // Apart from lighting, which the font's recorded blocks do not hold, each value differs from
    // the one the font sets. A state that was changed and not given back therefore cannot pass
    // unnoticed.
    struct RS
    {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } renderStates[] = {
        {D3DRS_ZENABLE, D3DZB_TRUE},         {D3DRS_ALPHABLENDENABLE, FALSE},
        {D3DRS_SRCBLEND, D3DBLEND_ONE},      {D3DRS_DESTBLEND, D3DBLEND_ZERO},
        {D3DRS_ALPHATESTENABLE, FALSE},      {D3DRS_ALPHAREF, 0x40},
        {D3DRS_ALPHAFUNC, D3DCMP_LESS},      {D3DRS_FILLMODE, D3DFILL_WIREFRAME},
        {D3DRS_CULLMODE, D3DCULL_CW},        {D3DRS_STENCILENABLE, TRUE},
        {D3DRS_CLIPPING, FALSE},             {D3DRS_CLIPPLANEENABLE, 1},
        {D3DRS_FOGENABLE, TRUE},             {D3DRS_COLORWRITEENABLE, 0x7},
        {D3DRS_LIGHTING, FALSE},
    };
    struct TS
    {
        DWORD stage;
        D3DTEXTURESTAGESTATETYPE state;
        DWORD value;
    } stageStates[] = {
        {0, D3DTSS_COLOROP, D3DTOP_ADD},       {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE},
        {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2}, {0, D3DTSS_TEXCOORDINDEX, 1},
        {1, D3DTSS_COLOROP, D3DTOP_MODULATE},  {1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
    };
    // The caller's magnification filter is the same point filter the font records, so only the
    // draws with TextLinearFilter really test that it comes back.
    struct SS
    {
        D3DSAMPLERSTATETYPE state;
        DWORD value;
    } samplerStates[] = {
        {D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC},
        {D3DSAMP_MAGFILTER, D3DTEXF_POINT},
        {D3DSAMP_MIPFILTER, D3DTEXF_LINEAR},
    };
    IDirect3DDevice9* d = dev.device;
    d->SetTexture(0, callerTexture);
    for (const RS& r : renderStates)
        d->SetRenderState(r.state, r.value);
    for (const TS& t : stageStates)
        d->SetTextureStageState(t.stage, t.state, t.value);
    for (const SS& t : samplerStates)
        d->SetSamplerState(0, t.state, t.value);

    // The draw without flags comes last on purpose: it must show point filtering and CCW culling
    // again, so flags of earlier calls do not carry over.
    ASSERT_EQ(font.DrawScreenText(0, 0, 0xFFFFFFFF, "AB", TextLinearFilter), S_OK);
    ASSERT_EQ(font.DrawWorldText("AB", TextCullNone | TextLinearFilter), S_OK);
    ASSERT_EQ(font.DrawWorldText("AB", 0), S_OK);
    ASSERT_EQ(rec.draws.size(), 3u);
    EXPECT_EQ(rec.draws[0].minFilter, (DWORD)D3DTEXF_LINEAR);
    EXPECT_EQ(rec.draws[0].magFilter, (DWORD)D3DTEXF_LINEAR);
    EXPECT_EQ(rec.draws[0].cullMode, (DWORD)D3DCULL_CCW);
    EXPECT_EQ(rec.draws[0].alphaTest, (DWORD)TRUE);
    EXPECT_EQ(rec.draws[0].texture, (IDirect3DBaseTexture9*)font.atlasTexture);
    EXPECT_EQ(rec.draws[1].cullMode, (DWORD)D3DCULL_NONE);
    EXPECT_EQ(rec.draws[1].minFilter, (DWORD)D3DTEXF_LINEAR);
    EXPECT_EQ(rec.draws[2].cullMode, (DWORD)D3DCULL_CCW);
    EXPECT_EQ(rec.draws[2].minFilter, (DWORD)D3DTEXF_POINT);
    EXPECT_EQ(rec.draws[2].magFilter, (DWORD)D3DTEXF_POINT);

    for (const RS& r : renderStates)
    {
        // A start value that none of the states uses, so a read that fails cannot look like a
        // match.
        DWORD value = 0xDEAD;
        d->GetRenderState(r.state, &value);
        EXPECT_EQ(value, r.value) << "render state " << r.state;
    }
    for (const TS& t : stageStates)
    {
        DWORD value = 0xDEAD;
        d->GetTextureStageState(t.stage, t.state, &value);
        EXPECT_EQ(value, t.value) << "stage " << t.stage << " state " << t.state;
    }
    for (const SS& t : samplerStates)
    {
        DWORD value = 0xDEAD;
        d->GetSamplerState(0, t.state, &value);
        EXPECT_EQ(value, t.value) << "sampler state " << t.state;
    }
    IDirect3DBaseTexture9* bound = nullptr;
    // GetTexture adds a reference to what it returns, which has to be released again.
    d->GetTexture(0, &bound);
    EXPECT_EQ(bound, callerTexture);
    if (bound != nullptr)
        bound->Release();
    // Outside the blocks the font leaves its own format and a null pixel shader.
    DWORD fvf = 0;
    // The last call drew world text, so the format left on the device is the one the world draws
    // used.
    d->GetFVF(&fvf);
    EXPECT_EQ(fvf, (DWORD)0x112);
    // Unbinding first drops the device's hold on the texture before the test gives up its own
    // reference.
    d->SetTexture(0, nullptr);
    callerTexture->Release();
}

// The two blocks hold exactly the font's states in the font's order; the
// blend factors only where the render target can blend after the pixel
// shader, depth testing only with the depth-test style.
TEST(DrawResources, RecordedStatesMatchTheStyleAndTheTarget)
{
    HeadlessDevice dev(64, 64);
    ASSERT_TRUE(dev.ok()) << dev.error;
    // The field names the device call that is made to fail; null means none. Only a refused
    // blending check turns blending off. If the Direct3D object or the render target cannot be
    // had, the font records its states as for a target that can blend.
    struct Case
    {
        const char* name;
        DWORD style;
        HRESULT Failures::*field;
        bool blending;
    } cases[] = {
        {"bold, blending target", FontStyleBold, nullptr, true},
        {"depth test", FontStyleDepthTest, nullptr, true},
        {"no post-pixel-shader blending", FontStyleBold, &Failures::checkBlending, false},
        {"no Direct3D object", FontStyleBold, &Failures::getDirect3D, true},
        {"no render target", FontStyleBold, &Failures::getRenderTarget, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh recorder for each case, so the recordings belong to this font alone. The failure
        // is set before binding and is in force for everything the font asks.
        RecordingDevice rec(dev.device);
        if (c.field != nullptr)
            rec.fail.*c.field = D3DERR_NOTAVAILABLE;
        CAtlasFont font("Arial", 12, c.style);
        ASSERT_EQ(font.BindDevice(&rec), S_OK);
        ASSERT_EQ(font.AcquireDrawResources(), S_OK);

        using K = StateCall;
        // The vectors are compared element by element, so order counts as well as content. Which
        // texture was set is checked separately through texturesRecorded.
        std::vector<StateCall> expected = {
            {K::Texture, 0, 0, 1},
            {K::Render, 0, D3DRS_ZENABLE, (c.style & FontStyleDepthTest) ? (DWORD)D3DZB_TRUE : (DWORD)D3DZB_FALSE},
            {K::Render, 0, D3DRS_ALPHABLENDENABLE, c.blending ? 1u : 0u},
        };
        // Without blending the two factors are absent from the blocks, not set to other values, so
        // the list gets shorter by two entries.
        if (c.blending)
        {
            expected.push_back({K::Render, 0, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA});
            expected.push_back({K::Render, 0, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA});
        }
        std::vector<StateCall> rest = {
            {K::Render, 0, D3DRS_ALPHATESTENABLE, 1},
            {K::Render, 0, D3DRS_ALPHAREF, 0x08},
            {K::Render, 0, D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL},
            {K::Render, 0, D3DRS_FILLMODE, D3DFILL_SOLID},
            {K::Render, 0, D3DRS_CULLMODE, D3DCULL_CCW},
            {K::Render, 0, D3DRS_STENCILENABLE, 0},
            {K::Render, 0, D3DRS_CLIPPING, 1},
            {K::Render, 0, D3DRS_CLIPPLANEENABLE, 0},
            {K::Render, 0, D3DRS_VERTEXBLEND, D3DVBF_DISABLE},
            {K::Render, 0, D3DRS_INDEXEDVERTEXBLENDENABLE, 0},
            {K::Render, 0, D3DRS_FOGENABLE, 0},
            {K::Render, 0, D3DRS_COLORWRITEENABLE, 0x0F},
            {K::Stage, 0, D3DTSS_COLOROP, D3DTOP_MODULATE},
            {K::Stage, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
            {K::Stage, 0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
            {K::Stage, 0, D3DTSS_ALPHAOP, D3DTOP_MODULATE},
            {K::Stage, 0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
            {K::Stage, 0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},
            {K::Stage, 0, D3DTSS_TEXCOORDINDEX, 0},
            {K::Stage, 0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE},
            {K::Stage, 1, D3DTSS_COLOROP, D3DTOP_DISABLE},
            {K::Stage, 1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
            {K::Sampler, 0, D3DSAMP_MINFILTER, D3DTEXF_POINT},
            {K::Sampler, 0, D3DSAMP_MAGFILTER, D3DTEXF_POINT},
            {K::Sampler, 0, D3DSAMP_MIPFILTER, D3DTEXF_NONE},
        };
        expected.insert(expected.end(), rest.begin(), rest.end());
        // One recording for the block that saves the caller's states and one for the block that
        // draws. They must hold the same states: one set for drawing but missing from the saved
        // block would never be given back.
        ASSERT_EQ(rec.recordings.size(), 2u);
        EXPECT_EQ(rec.recordings[0], expected);
        EXPECT_EQ(rec.recordings[1], expected);
        EXPECT_EQ(rec.texturesRecorded, std::vector<IDirect3DBaseTexture9*>(2, font.atlasTexture));

        // Applied on the device, the draw block sets exactly these values and
        // leaves the blend factors alone when it does not hold them.
        dev.device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
        dev.device->SetRenderState(D3DRS_ALPHAREF, 0x77);
        font.drawStateBlock->Apply();
        DWORD value = 0;
        dev.device->GetRenderState(D3DRS_SRCBLEND, &value);
        EXPECT_EQ(value, c.blending ? (DWORD)D3DBLEND_SRCALPHA : (DWORD)D3DBLEND_DESTCOLOR);
        dev.device->GetRenderState(D3DRS_ALPHAREF, &value);
        EXPECT_EQ(value, 0x08u);
        // The device is shared by all cases, so the atlas is unbound before this font goes away.
        dev.device->SetTexture(0, nullptr);
    }
}

// A failure while making the drawing resources leaves none of them behind.
TEST(DrawResources, FailuresReleaseWhatWasMade)
{
    HeadlessDevice dev(64, 64);
    ASSERT_TRUE(dev.ok()) << dev.error;
    // endAfter is the number of recordings that end well before the failure: 0 hits the first
    // block, 1 lets it be made and fails on the second, when there is most to release.
    struct Case
    {
        const char* name;
        HRESULT Failures::*field;
        int endAfter;
    } cases[] = {
        {"vertex buffer", &Failures::createVertexBuffer, 0},
        {"begin recording", &Failures::beginStateBlock, 0},
        {"end of the first recording", &Failures::endStateBlock, 0},
        {"end of the second recording", &Failures::endStateBlock, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingDevice rec(dev.device);
        CAtlasFont font("Arial", 12, FontStyleBold);
        ASSERT_EQ(font.BindDevice(&rec), S_OK);
        // Taken after binding, so what the font holds anyway is part of the baseline. Direct3D 9
        // resources keep a reference to their device, so a leaked buffer or block would raise the
        // count even with the font's pointers null.
        const ULONG bound = RefCount(dev.device);
        rec.fail.*c.field = D3DERR_OUTOFVIDEOMEMORY;
        rec.fail.endStateBlockAfter = c.endAfter;
        // The device's own error code comes back here, while the drawing calls report a plain
        // E_FAIL.
        EXPECT_EQ(font.AcquireDrawResources(), D3DERR_OUTOFVIDEOMEMORY);
        EXPECT_EQ(font.textVertexBuffer, nullptr);
        EXPECT_EQ(font.savedStateBlock, nullptr);
        EXPECT_EQ(font.drawStateBlock, nullptr);
        EXPECT_EQ(RefCount(dev.device), bound);
        EXPECT_EQ(font.DrawScreenText(0, 0, 0xFFFFFFFF, "A", 0), E_FAIL);
        EXPECT_TRUE(rec.draws.empty());

        // The same font is tried again without binding it anew, so a failed attempt must leave it
        // fit for another.
        rec.fail = Failures();
        EXPECT_EQ(font.AcquireDrawResources(), S_OK);
        EXPECT_EQ(font.DrawScreenText(0, 0, 0xFFFFFFFF, "A", 0), S_OK);
        EXPECT_EQ(rec.draws.size(), 1u);
    }
}

// The vertices go to the device as raw bytes, so size and field order are part of the contract.
// The test reads bytes at fixed offsets instead of members, which would not notice fields changing
// places.
TEST(FontVertices, RecordsHoldTheirValuesInFieldOrder)
{
    static_assert(sizeof(FontScreenVertex) == 28);
    static_assert(sizeof(FontWorldVertex) == 32);
    FontScreenVertex s = MakeScreenVertex(D3DXVECTOR4(1, 2, 3, 4), 0x80FF0000, 0.25f, 0.75f);
    const float expectedScreen[4] = {1, 2, 3, 4};
    EXPECT_EQ(memcmp(&s, expectedScreen, 16), 0);
    DWORD color;
    // The colour follows the 16 bytes of position, and the texture coordinates start at 16 + 4 =
    // 20. Copying avoids reading the record through a pointer of another type.
    memcpy(&color, (const char*)&s + 16, 4);
    EXPECT_EQ(color, 0x80FF0000u);
    float uv[2];
    memcpy(uv, (const char*)&s + 20, 8);
    EXPECT_EQ(uv[0], 0.25f);
    EXPECT_EQ(uv[1], 0.75f);

    FontWorldVertex w = MakeWorldVertex(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(4, 5, 6), 7, 8);
    // Position, normal and texture coordinates are eight floats, 32 bytes without padding, so one
    // comparison covers the whole record.
    const float expectedWorld[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(memcmp(&w, expectedWorld, 32), 0);
}

}  // namespace
