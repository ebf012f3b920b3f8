// The Bezier patch: the grid against the surface's closed form, the index
// list, the normals against the plain every-vertex-every-triangle loop, the
// 16-bit limits, and the buffers and draw on a headless device.
#include "bpatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "d3d9_fixture.h"
#include "forwarding.h"

namespace {

// Builds one control point or mesh vertex. The normal (7, 7, 7) is a marker far from unit length:
// a patch that failed to overwrite it would fail the normal checks, and the SubdivideStrip test
// reads it back to show that subdivision leaves normals alone.
PatchVertex Point(float x, float y, float z, float u, float v)
{
    PatchVertex p;
    p.position = D3DXVECTOR3(x, y, z);
    p.normal = D3DXVECTOR3(7.0f, 7.0f, 7.0f);  // ignored: the patch computes its own
    p.texCoord = D3DXVECTOR2(u, v);
    return p;
}

// The nine control points the two patch programs hand over.
const PatchVertex programPoints[9] = {
    Point(-1, 1, 0, 0, 0),    Point(0, 1, 0, 0.5f, 0),    Point(1, 1, 0, 1, 0),
    Point(-1, 0, 0, 0, 0.5f), Point(0, 0, -2, 0.5f, 0.5f), Point(1, 0, 0, 1, 0.5f),
    Point(-1, -1, 0, 0, 1),   Point(0, -1, 0, 0.5f, 1),   Point(1, -1, 0, 1, 1),
};

// Reads a grid vertex by row and column from the row-by-row array. The default of 33 columns fits
// one piece at level 4, which has 2^5 = 32 cells across: At(patch, 16, 16) is vertex 16 * 33 + 16
// = 544. A grid of another width must pass its own column count; the range is not checked.
const PatchVertex& At(const CD3DBPatch& patch, UINT row, UINT column, UINT columns = 33)
{
    return patch.vertices[row * columns + column];
}

// The plain normal pass: every vertex tests every triangle.
std::vector<D3DXVECTOR3> PlainNormals(const PatchVertex* vertices, const WORD* indices, UINT triangles, UINT count)
{
    // Unit face normals come first, so a large triangle weighs no more than a small one in the
    // averages below.
    std::vector<D3DXVECTOR3> faces(triangles);
    for (UINT t = 0; t < triangles; ++t)
    {
        const D3DXVECTOR3 e1 = vertices[indices[3 * t + 1]].position - vertices[indices[3 * t]].position;
        const D3DXVECTOR3 e2 = vertices[indices[3 * t + 2]].position - vertices[indices[3 * t]].position;
        const D3DXVECTOR3 c(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
        D3DXVec3Normalize(&faces[t], &c);
    }
    std::vector<D3DXVECTOR3> normals(count);
    for (UINT j = 0; j < count; ++j)
    {
        const D3DXVECTOR3 p = vertices[j].position;
        D3DXVECTOR3 sum(0, 0, 0);
        UINT n = 0;
        // Corners are matched by position, not by index, so vertices at one place share their
        // triangles. The tests joined by || count a triangle once even when two of its corners are
        // at that place. Float comparison makes +0 equal to -0, and a NaN equal to nothing, itself
        // included.
        for (UINT t = 0; t < triangles; ++t)
        {
            if (vertices[indices[3 * t]].position == p || vertices[indices[3 * t + 1]].position == p ||
                vertices[indices[3 * t + 2]].position == p)
            {
                sum += faces[t];
                ++n;
            }
        }
        normals[j] = D3DXVECTOR3(0, 0, 0);
        if (n > 0)
        {
            // Scaling by the reciprocal can round differently from a division, and the results are
            // compared bit for bit, so this arithmetic and the order of the summation have to stay
            // as they are.
            const D3DXVECTOR3 mean = sum * (1.0f / static_cast<float>(n));
            D3DXVec3Normalize(&normals[j], &mean);
        }
    }
    return normals;
}

// Compares raw bytes instead of using ==, so a last-bit difference or a zero of the other sign
// fails, while two NaNs with the same bits pass. The array must hold at least expected.size()
// vertices. The ASSERT leaves this helper at the first mismatch, but not the test that called it.
void ExpectSameBits(const std::vector<D3DXVECTOR3>& expected, const PatchVertex* vertices)
{
    for (size_t j = 0; j < expected.size(); ++j)
        ASSERT_EQ(0, std::memcmp(&expected[j], &vertices[j].normal, sizeof(D3DXVECTOR3)))
            << "vertex " << j << ": " << vertices[j].normal.x << ", " << vertices[j].normal.y << ", "
            << vertices[j].normal.z;
}

// Checks the state before any tessellation, then probes the name's limit from both sides: 511
// characters are kept whole, and of 515 the first 511 remain.
TEST(Patch, ConstructionCopiesTheNameAndCutsALongOne)
{
    CD3DBPatch patch("CD3DBPatch");
    EXPECT_STREQ("CD3DBPatch", reinterpret_cast<const char*>(&patch)) << "the name is the first member";
    EXPECT_EQ(0u, patch.levelU);
    EXPECT_EQ(0u, patch.levelV);
    EXPECT_EQ(nullptr, patch.vertices);
    EXPECT_EQ(nullptr, patch.indices);
    EXPECT_EQ(0u, patch.vertexCount);
    EXPECT_EQ(0u, patch.indexCount);
    EXPECT_EQ(0u, patch.triangleCount);
    EXPECT_EQ(nullptr, patch.vertexBuffer);
    EXPECT_EQ(nullptr, patch.indexBuffer);
    // Three floats of position, three of normal and two of texture coordinates: 8 * 4 = 32 bytes
    // without padding. The device tests rely on this for the stream stride and the buffer size.
    EXPECT_EQ(32u, sizeof(PatchVertex));

    const std::string exact(511, 'a');
    EXPECT_EQ(exact, CD3DBPatch(exact.c_str()).patchName);
    const std::string longer = std::string(511, 'b') + "cdef";
    EXPECT_EQ(std::string(511, 'b'), CD3DBPatch(longer.c_str()).patchName);
}

// With both levels left at 0 the single piece is halved once in each direction: 2 x 2 cells, hence
// 3 x 3 vertices, 4 * 2 = 8 triangles and 24 indices.
TEST(Patch, LevelZeroHoldsTheCornersEdgeMidpointsAndCentre)
{
    // An uneven net of small whole numbers, so every value is exact.
    PatchVertex net[9];
    const float zs[9] = { 4, -8, 12, 0, 16, -4, 8, 20, -12 };
    for (int k = 0; k < 9; ++k)
        net[k] = Point(static_cast<float>(k % 3) * 4 + (k == 4 ? 8.0f : 0.0f), static_cast<float>(k / 3) * -4,
                       zs[k], static_cast<float>(k % 3) * 8, static_cast<float>(k / 3) * 16 + (k == 1 ? 4.0f : 0.0f));
    CD3DBPatch patch("p");
    patch.Tessellate(net, 3, 3);
    ASSERT_EQ(9u, patch.vertexCount);
    ASSERT_EQ(8u, patch.triangleCount);
    ASSERT_EQ(24u, patch.indexCount);

    // Quadratic Bernstein weights at 0, 1/2 and 1.
    const double w[3][3] = { { 1, 0, 0 }, { 0.25, 0.5, 0.25 }, { 0, 0, 1 } };
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            double x = 0, y = 0, z = 0, u = 0, v = 0;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                {
                    // The surface weight is the row weight times the column weight. At the centre
                    // the corners weigh 1/16, the edge points 1/8 and the middle 1/4, so z = 12/16
                    // + 8/8 + 16/4 = 5.75. Sums of such small binary fractions are exact in float,
                    // which is why the checks below can ask for equality.
                    const double b = w[r][i] * w[c][j];
                    const PatchVertex& p = net[i * 3 + j];
                    x += b * p.position.x;
                    y += b * p.position.y;
                    z += b * p.position.z;
                    u += b * p.texCoord.x;
                    v += b * p.texCoord.y;
                }
            const PatchVertex& got = At(patch, r, c, 3);
            EXPECT_EQ(D3DXVECTOR3(float(x), float(y), float(z)), got.position) << r << "," << c;
            EXPECT_EQ(D3DXVECTOR2(float(u), float(v)), got.texCoord) << r << "," << c;
        }
    }
}

class ProgramPatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The levels must be set before the call, because Tessellate takes the size of the grid
        // from them.
        patch.levelU = 4;
        patch.levelV = 4;
        patch.Tessellate(programPoints, 3, 3);
    }
    CD3DBPatch patch{ "CD3DBPatch" };
};

// The expected values follow from the net. Its x and y run evenly, so they stay linear in u and v.
// The centre point alone has depth, so z = -2 * 2u(1 - u) * 2v(1 - v) = -8u(1 - u)v(1 - v).
TEST_F(ProgramPatch, EveryGridVertexLiesExactlyOnTheSurface)
{
    ASSERT_EQ(1089u, patch.vertexCount);
    ASSERT_EQ(6144u, patch.indexCount);
    ASSERT_EQ(2048u, patch.triangleCount);
    for (UINT r = 0; r < 33; ++r)
    {
        for (UINT c = 0; c < 33; ++c)
        {
            // In grid steps z is -c(32 - c)r(32 - r) / 131072. The numerator is at most 256 * 256
            // = 65536, well inside a float's 24-bit precision, so exact equality can be demanded.
            // At r = c = 1 it gives -31 * 31 / 131072.
            const double u = c / 32.0, v = r / 32.0;
            const D3DXVECTOR3 position(float(-1 + c / 16.0), float(1 - r / 16.0),
                                       float(-8 * u * (1 - u) * v * (1 - v)));
            ASSERT_EQ(position, At(patch, r, c).position) << r << "," << c;
            ASSERT_EQ(D3DXVECTOR2(float(u), float(v)), At(patch, r, c).texCoord) << r << "," << c;
        }
    }
    EXPECT_EQ(D3DXVECTOR3(0, 0, -0.5f), At(patch, 16, 16).position);
    EXPECT_EQ(D3DXVECTOR2(0.5f, 0.5f), At(patch, 16, 16).texCoord);
    EXPECT_EQ(D3DXVECTOR3(-0.9375f, 0.9375f, -961.0f / 131072.0f), At(patch, 1, 1).position);
    EXPECT_EQ(D3DXVECTOR2(0.03125f, 0.03125f), At(patch, 1, 1).texCoord);
    EXPECT_EQ(D3DXVECTOR3(1, -1, 0), At(patch, 32, 32).position);
    EXPECT_EQ(D3DXVECTOR2(1, 1), At(patch, 32, 32).texCoord);
}

// For a cell with top left vertex a and the vertex d below it, the order is a, a + 1, d + 1 and
// then d + 1, d, a, so the shared diagonal runs from top left to bottom right. This decides which
// corners of the patch touch one triangle and which touch two.
TEST_F(ProgramPatch, CellsRunRowByRowAsTwoClockwiseTriangles)
{
    const WORD firstTwo[12] = { 0, 1, 34, 34, 33, 0, 1, 2, 35, 35, 34, 1 };
    EXPECT_EQ(0, std::memcmp(firstTwo, patch.indices, sizeof firstTwo));
    // The last cell: row 31, column 31.
    const WORD a = 31 * 33 + 31, d = a + 33;
    // Here a = 1054 and d = 1087, so the list ends with 1054, 1055, 1088, 1088, 1087, 1054, where
    // 1088 is the last of the 1089 vertices.
    const WORD last[6] = { a, WORD(a + 1), WORD(d + 1), WORD(d + 1), d, a };
    EXPECT_EQ(0, std::memcmp(last, patch.indices + 6144 - 6, sizeof last));
}

TEST_F(ProgramPatch, NormalsAreUnitAndFaceTheEye)
{
    for (UINT j = 0; j < patch.vertexCount; ++j)
    {
        const D3DXVECTOR3& n = patch.vertices[j].normal;
        ASSERT_NEAR(1.0f, D3DXVec3Length(&n), 1e-6f) << j;
        ASSERT_LT(n.z, 0.0f) << j;
    }
    // The grid looks the same after half a turn about its centre, so the sideways parts cancel
    // there up to rounding.
    const D3DXVECTOR3& centre = At(patch, 16, 16).normal;
    EXPECT_NEAR(0.0f, centre.x, 1e-6f);
    EXPECT_NEAR(0.0f, centre.y, 1e-6f);
    EXPECT_NEAR(-1.0f, centre.z, 1e-6f);
    // The corners that touch one flat triangle each.
    EXPECT_EQ(D3DXVECTOR3(0, 0, -1), At(patch, 0, 32).normal);
    // The single triangle at each of these corners has its three vertices on the patch's border,
    // where z is 0.
    EXPECT_EQ(D3DXVECTOR3(0, 0, -1), At(patch, 32, 0).normal);
    // The two that touch two triangles lean outwards.
    EXPECT_LT(At(patch, 0, 0).normal.x, 0.0f);
    // Both triangles at the top left corner include grid vertex (1, 1), which is nearer the eye,
    // so the average tilts left and up. The bottom right corner mirrors this.
    EXPECT_GT(At(patch, 0, 0).normal.y, 0.0f);
    EXPECT_GT(At(patch, 32, 32).normal.x, 0.0f);
    EXPECT_LT(At(patch, 32, 32).normal.y, 0.0f);
}

TEST_F(ProgramPatch, NormalsMatchThePlainLoopBitForBit)
{
    ExpectSameBits(PlainNormals(patch.vertices, patch.indices, patch.triangleCount, patch.vertexCount),
                   patch.vertices);
}

TEST(Patch, GroupedNormalsMatchThePlainLoopOnAwkwardMeshes)
{
    // A net with a collapsed top edge (all of row 0 at one place), uneven
    // heights and a 5 x 3 layout of two pieces.
    PatchVertex net[15];
    for (int k = 0; k < 15; ++k)
    {
        // Five columns make two pieces that share column 2. With row 0 at the single place (0, 1,
        // 0.5), half of the triangles along the top edge have no area.
        const int r = k / 5, c = k % 5;
        net[k] = Point(r == 0 ? 0.0f : c * 0.5f - 1, 1.0f - r, r == 0 ? 0.5f : float((k * 7) % 5) * 0.3f - 0.6f, c * 0.25f,
                       r * 0.5f);
    }
    CD3DBPatch patch("collapsed");
    patch.levelU = 3;
    patch.levelV = 2;
    patch.Tessellate(net, 5, 3);
    // Two pieces of 2^(3 + 1) = 16 cells give 33 columns, one piece of 2^(2 + 1) = 8 cells gives 9
    // rows. The unequal levels would expose U and V being swapped.
    ASSERT_EQ(33u * 9u, patch.vertexCount);
    ExpectSameBits(PlainNormals(patch.vertices, patch.indices, patch.triangleCount, patch.vertexCount),
                   patch.vertices);
    for (UINT c = 1; c < 33; ++c)
        EXPECT_EQ(0, std::memcmp(&patch.vertices[0].normal, &patch.vertices[c].normal, sizeof(D3DXVECTOR3)))
            << "vertices at one place share one normal";

    // A hand-made list: +0 and -0 at one place, a triangle with two corners
    // at one place, a NaN corner, a vertex no triangle uses.
    const float nan = std::nanf("");
    PatchVertex v[7] = {
        Point(0, 0, 0, 0, 0),  Point(1, 0, 0, 0, 0),  Point(0, 1, 0, 0, 0), Point(-0.0f, 0, -0.0f, 0, 0),
        Point(0, 0, 1, 0, 0),  Point(nan, 2, 0, 0, 0), Point(5, 5, 5, 0, 0),
    };
    // Vertices 0 and 3 touch three triangles: one with face (0, 0, 1), one with (1, 0, 0), and the
    // third, which has both of them as corners and so no area. Their shared normal therefore
    // points along (1, 0, 1).
    const WORD list[] = { 0, 1, 2, 3, 2, 4, 1, 0, 3, 5, 1, 2 };
    // Vertices 5 and 6 enter with the marker normal, so the zeros expected below have to be
    // written by this call.
    ComputeVertexNormals(v, list, 4, 7);
    ExpectSameBits(PlainNormals(v, list, 4, 7), v);
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), v[5].normal) << "a NaN position matches no triangle";
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), v[6].normal) << "no triangle: no direction";
}

TEST(Patch, CountsAndBufferSizesFollowTheLevels)
{
    struct Row
    {
        // side is 2^(level + 1) + 1. At level 2 that is 9, giving 81 vertices, 8 * 8 * 2 = 128
        // triangles and 384 indices.
        UINT level, side, vertices, triangles, indices;
    } rows[] = {
        { 0, 3, 9, 8, 24 },          { 1, 5, 25, 32, 96 },          { 2, 9, 81, 128, 384 },
        { 3, 17, 289, 512, 1536 },   { 4, 33, 1089, 2048, 6144 },   { 5, 65, 4225, 8192, 24576 },
    };
    for (const Row& row : rows)
    {
        CD3DBPatch patch("levels");
        patch.levelU = row.level;
        patch.levelV = row.level;
        patch.Tessellate(programPoints, 3, 3);
        EXPECT_EQ(row.vertices, patch.vertexCount) << row.level;
        EXPECT_EQ(row.side * row.side, patch.vertexCount) << row.level;
        EXPECT_EQ(row.triangles, patch.triangleCount) << row.level;
        EXPECT_EQ(row.indices, patch.indexCount) << row.level;
        EXPECT_EQ(D3DXVECTOR3(1, -1, 0), patch.vertices[patch.vertexCount - 1].position) << row.level;
    }
}

TEST(Patch, GridsBeyondTheSixteenBitLimitsAreRefused)
{
    CD3DBPatch patch("limits");
    patch.levelU = 4;
    patch.levelV = 4;
    patch.Tessellate(programPoints, 3, 3);
    ASSERT_EQ(1089u, patch.vertexCount);

    // Level 6: 98304 indices would wrap the 16-bit count. The earlier grid
    // goes too, so nothing stale is drawn.
    patch.levelU = 6;
    patch.levelV = 6;
    patch.Tessellate(programPoints, 3, 3);
    EXPECT_EQ(nullptr, patch.vertices);
    EXPECT_EQ(nullptr, patch.indices);
    EXPECT_EQ(0u, patch.vertexCount);
    EXPECT_EQ(0u, patch.indexCount);
    EXPECT_EQ(0u, patch.triangleCount);

    // Either side of the 65535-index bound: 2730 x 4 cells fit, 2732 x 4 not.
    struct Case
    {
        // An indices value of 0 marks a refused grid. 2731 points make 1365 pieces, so levels 0
        // and 1 give 2730 * 4 * 6 = 65520 indices; two points more give 65568. 5 and 7 points at
        // level 5 give 49152 and 73728. Levels 31 and 40 ask for more cells than 32 bits can
        // count, so the check cannot lean on a plain shift or product.
        UINT countU, levelU, levelV, indices;
    } cases[] = {
        { 2731, 0, 1, 65520 }, { 2733, 0, 1, 0 }, { 5, 5, 5, 49152 }, { 7, 5, 5, 0 },
        { 3, 31, 0, 0 },       { 3, 0, 40, 0 },   { 3, 15, 0, 0 },
    };
    for (const Case& c : cases)
    {
        std::vector<PatchVertex> net(c.countU * 3, Point(1, 2, 3, 0, 0));
        patch.levelU = c.levelU;
        patch.levelV = c.levelV;
        patch.Tessellate(net.data(), c.countU, 3);
        EXPECT_EQ(c.indices, patch.indexCount) << c.countU << " at " << c.levelU << "/" << c.levelV;
        EXPECT_EQ(c.indices == 0, patch.vertices == nullptr);
    }

    // Even counts and counts below 3 make no grid either.
    const UINT bad[][2] = { { 2, 3 }, { 3, 4 }, { 1, 3 }, { 3, 1 }, { 0, 0 } };
    // Level 0 keeps the grids small, so a refusal below comes from the counts and not from the
    // index bound. Neighbouring pieces share a control point, so a valid count is 2n + 1 with n at
    // least 1.
    patch.levelU = 0;
    patch.levelV = 0;
    std::vector<PatchVertex> net(16, Point(0, 0, 0, 0, 0));
    for (const auto& b : bad)
    {
        patch.Tessellate(net.data(), b[0], b[1]);
        EXPECT_EQ(0u, patch.vertexCount) << b[0] << " x " << b[1];
    }
    patch.Tessellate(nullptr, 3, 3);
    EXPECT_EQ(0u, patch.vertexCount);
}

// The first grid has 9 columns and 5 rows, the second 33 of each, so both the storage and the row
// length change. The centre check reads vertex 544, which the first grid of 45 vertices did not
// have.
TEST(Patch, TessellatingAgainReplacesTheGrid)
{
    CD3DBPatch patch("again");
    patch.levelU = 2;
    patch.levelV = 1;
    patch.Tessellate(programPoints, 3, 3);
    EXPECT_EQ(9u * 5u, patch.vertexCount);
    patch.levelU = 4;
    patch.levelV = 4;
    patch.Tessellate(programPoints, 3, 3);
    EXPECT_EQ(1089u, patch.vertexCount);
    EXPECT_EQ(D3DXVECTOR3(0, 0, -0.5f), At(patch, 16, 16).position);
}

TEST(Patch, SubdivideStripHalvesOneColumnInPlace)
{
    // A strip of one piece down a column of stride 3, level 2: the points of
    // the curve at k / 8, normals untouched, the other columns untouched.
    std::vector<PatchVertex> grid(9 * 3, Point(99, 99, 99, 99, 99));
    grid[0 * 3 + 1] = Point(0, 0, 0, 0, 0);
    grid[4 * 3 + 1] = Point(8, 16, -8, 1, 2);
    grid[8 * 3 + 1] = Point(16, 0, 8, 2, 0);
    // The column starts at &grid[1] and has 9 rows, 3 vertices apart in memory. Its control points
    // stand 4 rows apart, at rows 0, 4 and 8, and subdivision fills the rows between them.
    SubdivideStrip(4, 9, 3, &grid[1]);
    for (int k = 0; k <= 8; ++k)
    {
        // At k = 2, t = 0.25, b1 = 0.375 and b2 = 0.0625, so the position is (4, 6, -2.5). At k =
        // 4 the curve is at y = 8, not at the control point's 16: the middle point itself is moved
        // onto the curve.
        const double t = k / 8.0;
        const double b1 = 2 * t * (1 - t), b2 = t * t;  // the first control point is 0
        const PatchVertex& p = grid[k * 3 + 1];
        EXPECT_EQ(D3DXVECTOR3(float(8 * b1 + 16 * b2), float(16 * b1), float(-8 * b1 + 8 * b2)), p.position) << k;
        EXPECT_EQ(D3DXVECTOR2(float(b1 + 2 * b2), float(2 * b1)), p.texCoord) << k;
        if (k % 4 == 0)
        {
            EXPECT_EQ(D3DXVECTOR3(7, 7, 7), p.normal) << k;
        }
        EXPECT_EQ(D3DXVECTOR3(99, 99, 99), grid[k * 3].position);
        EXPECT_EQ(D3DXVECTOR3(99, 99, 99), grid[k * 3 + 2].position);
    }
}

// Records what the patch asks of the device, and fails buffer creation on request.
class WatchingDevice : public fonttest::ForwardingDevice
{
public:
    using ForwardingDevice::ForwardingDevice;

    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                                 IDirect3DVertexBuffer9** vb, HANDLE* shared) override
    {
        // The request is recorded before the failure switch is looked at, so a refused creation
        // leaves its arguments too. The injected failure returns without writing to the out
        // pointer.
        vertexCreate = { length, usage, fvf, static_cast<DWORD>(pool) };
        if (failVertexBuffer)
            return D3DERR_OUTOFVIDEOMEMORY;
        return real->CreateVertexBuffer(length, usage, fvf, pool, vb, shared);
    }
    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DIndexBuffer9** ib, HANDLE* shared) override
    {
        indexCreate = { length, usage, static_cast<DWORD>(format), static_cast<DWORD>(pool) };
        if (failIndexBuffer)
            return D3DERR_OUTOFVIDEOMEMORY;
        return real->CreateIndexBuffer(length, usage, format, pool, ib, shared);
    }
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT stream, IDirect3DVertexBuffer9* vb, UINT offset,
                                              UINT stride) override
    {
        streamStride = stride;
        return real->SetStreamSource(stream, vb, offset, stride);
    }
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base, UINT minIndex, UINT vertices,
                                                   UINT start, UINT primitives) override
    {
        // base is signed and is cast so that the six arguments fit one vector of DWORDs. The call
        // still goes on to the real device, so a watched draw also produces pixels.
        drawn = { static_cast<DWORD>(type), static_cast<DWORD>(base), minIndex, vertices, start, primitives };
        return real->DrawIndexedPrimitive(type, base, minIndex, vertices, start, primitives);
    }

    // Arguments of the latest call of each kind; an empty vector means that the call has not been
    // made.
    std::vector<DWORD> vertexCreate, indexCreate, drawn;
    UINT streamStride = 0;
    bool failVertexBuffer = false;
    bool failIndexBuffer = false;
};

class PatchOnDevice : public d3d9test::DeviceTest
{
protected:
    void SetUp() override
    {
        Create("", D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING, d3d9test::Windowed(64, 48));
        patch.levelU = 4;
        patch.levelV = 4;
        patch.Tessellate(programPoints, 3, 3);
    }
    void TearDown() override
    {
        // The patch's buffers hold references on the device, and the base TearDown expects the
        // device's last Release to return 0, so they have to go first.
        patch.ReleaseBuffers();
        DeviceTest::TearDown();
    }
    // Copies the start of a vertex or index buffer out through a lock of the whole buffer. If the
    // lock yields no pointer the copy stays zero-filled, and the caller's comparison with the grid
    // fails.
    template <typename Buffer>
    static std::vector<unsigned char> Contents(Buffer* buffer, UINT bytes)
    {
        std::vector<unsigned char> out(bytes);
        void* data = nullptr;
        EXPECT_EQ(D3D_OK, buffer->Lock(0, 0, &data, 0));
        if (data != nullptr)
            std::memcpy(out.data(), data, bytes);
        buffer->Unlock();
        return out;
    }
    // 1089 vertices of 32 bytes are 34848 bytes, and 6144 indices of 2 bytes are 12288.
    void ExpectBuffersHoldTheGrid()
    {
        ASSERT_NE(nullptr, patch.vertexBuffer);
        ASSERT_NE(nullptr, patch.indexBuffer);
        D3DVERTEXBUFFER_DESC vd;
        D3DINDEXBUFFER_DESC id;
        patch.vertexBuffer->GetDesc(&vd);
        patch.indexBuffer->GetDesc(&id);
        EXPECT_EQ(34848u, vd.Size);
        EXPECT_EQ(12288u, id.Size);
        EXPECT_EQ(D3DPOOL_MANAGED, vd.Pool);
        EXPECT_EQ(D3DFMT_INDEX16, id.Format);
        const auto vertexBytes = Contents(patch.vertexBuffer, 34848);
        const auto indexBytes = Contents(patch.indexBuffer, 12288);
        EXPECT_EQ(0, std::memcmp(vertexBytes.data(), patch.vertices, 34848));
        EXPECT_EQ(0, std::memcmp(indexBytes.data(), patch.indices, 12288));
    }
    CD3DBPatch patch{ "CD3DBPatch" };
};

TEST_F(PatchOnDevice, UploadsTheGridAgainAfterEveryReset)
{
    WatchingDevice watch(dev);
    ASSERT_EQ(S_OK, patch.UploadBuffers(&watch));
    EXPECT_EQ((std::vector<DWORD>{ 34848, D3DUSAGE_WRITEONLY, 0x112, D3DPOOL_MANAGED }), watch.vertexCreate);
    EXPECT_EQ((std::vector<DWORD>{ 12288, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED }), watch.indexCreate);
    ExpectBuffersHoldTheGrid();

    // Kept to show later that neither releasing the buffers nor the Reset rebuilds the grid: the
    // second upload works from the same memory, without another Tessellate.
    const PatchVertex* grid = patch.vertices;
    EXPECT_EQ(S_OK, patch.ReleaseBuffers());
    EXPECT_EQ(nullptr, patch.vertexBuffer);
    EXPECT_EQ(nullptr, patch.indexBuffer);
    EXPECT_EQ(S_OK, patch.ReleaseBuffers()) << "releasing twice is harmless";
    D3DPRESENT_PARAMETERS pp = d3d9test::Windowed(64, 48);
    ASSERT_EQ(D3D_OK, dev->Reset(&pp));
    ASSERT_EQ(S_OK, patch.UploadBuffers(dev));
    EXPECT_EQ(grid, patch.vertices) << "the grid stays in memory";
    ExpectBuffersHoldTheGrid();

    // DropDevice changes nothing.
    IDirect3DVertexBuffer9* vb = patch.vertexBuffer;
    EXPECT_EQ(S_OK, patch.DropDevice());
    EXPECT_EQ(vb, patch.vertexBuffer);
    EXPECT_EQ(grid, patch.vertices);
    EXPECT_EQ(1089u, patch.vertexCount);
}

TEST_F(PatchOnDevice, AFailedCreationGivesEFailAndDrawsNothing)
{
    WatchingDevice watch(dev);
    watch.failIndexBuffer = true;
    EXPECT_EQ(E_FAIL, patch.UploadBuffers(&watch));
    EXPECT_NE(nullptr, patch.vertexBuffer) << "the buffer made before the failure stays";
    EXPECT_EQ(nullptr, patch.indexBuffer);
    watch.failIndexBuffer = false;
    watch.failVertexBuffer = true;
    // This upload starts with a vertex buffer left over from the one before. That buffer has to be
    // released, not just forgotten, or the device's final count in TearDown would not reach 0.
    EXPECT_EQ(E_FAIL, patch.UploadBuffers(&watch));
    EXPECT_EQ(nullptr, patch.vertexBuffer);

    ASSERT_EQ(D3D_OK, dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000080, 1.0f, 0));
    ASSERT_EQ(D3D_OK, dev->BeginScene());
    dev->SetFVF(D3DFVF_PATCHVERTEX);
    // With both buffers missing Draw still reports success, so the centre pixel keeping the clear
    // colour is what shows that nothing was drawn.
    EXPECT_EQ(S_OK, patch.Draw(&watch));
    EXPECT_EQ(D3D_OK, dev->EndScene());
    EXPECT_EQ(0x000080u, BackPixel(32, 24) & 0xFFFFFF);

    // Without a grid there is nothing to upload.
    CD3DBPatch empty("empty");
    EXPECT_EQ(E_FAIL, empty.UploadBuffers(dev));
    EXPECT_EQ(nullptr, empty.vertexBuffer);
}

TEST_F(PatchOnDevice, DrawsTheWholeGridFacingTheEye)
{
    WatchingDevice watch(dev);
    ASSERT_EQ(S_OK, patch.UploadBuffers(dev));
    // Unlit and pushed into the depth range; the default culling drops
    // counter-clockwise triangles, so every covered pixel shows the winding.
    D3DXMATRIX world;
    // The surface's z runs from -0.5 at the centre to 0 at the border, and adding 1 gives 0.5 to
    // 1. The border then lies exactly at the cleared depth 1.0, which the default less-or-equal
    // test lets through.
    D3DXMatrixTranslation(&world, 0, 0, 1);
    dev->SetTransform(D3DTS_WORLD, &world);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    // The vertices carry no diffuse colour, so the device uses opaque white for it, and selecting
    // that alone makes covered pixels FFFFFF.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetFVF(D3DFVF_PATCHVERTEX);
    ASSERT_EQ(D3D_OK, dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000080, 1.0f, 0));
    ASSERT_EQ(D3D_OK, dev->BeginScene());
    EXPECT_EQ(S_OK, patch.Draw(&watch));
    EXPECT_EQ(D3D_OK, dev->EndScene());
    EXPECT_EQ(32u, watch.streamStride);
    EXPECT_EQ((std::vector<DWORD>{ D3DPT_TRIANGLELIST, 0, 0, 1089, 0, 2048 }), watch.drawn);
    // View and projection are left at identity, so x and y from -1 to 1 fill the 64 x 48 target. A
    // triangle wound the other way would leave the blue clear colour at the probes inside it.
    for (UINT y = 1; y < 48; y += 5)
        for (UINT x = 1; x < 64; x += 7)
            ASSERT_EQ(0xFFFFFFu, BackPixel(x, y) & 0xFFFFFF) << x << "," << y;
}

}  // namespace
