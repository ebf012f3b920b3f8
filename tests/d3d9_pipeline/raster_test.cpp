// Rasterisation and pixel stages against pixels worked out from the
// platform's rules. Every scene is drawn on the HAL and the REF path and the
// two images must match (raster_fixture.h).
#include "d3d9/pipeline/texture_sample.h"
#include "raster_fixture.h"

#include <cmath>

using namespace rt;

namespace {

// Additive blending of 1/255 per draw shows how often each pixel was hit.
PixelState Counting(Image& target) {
  PixelState ps = DefaultState(target);
  // With both factors at one, a draw adds its colour to what the pixel already holds. A pixel
  // drawn twice with kOne therefore reads 2 and a missed one stays 0. The sum saturates at 255,
  // far above the counts these tests expect.
  ps.blendEnable = true;
  ps.srcBlend = kBlendOne;
  ps.destBlend = kBlendOne;
  return ps;
}

// Takes the lowest byte, which is blue in the A8R8G8B8 layout used for counting. The value is a
// count only if the image started at zero and the scenes were drawn with kOne through Counting.
int Hits(const Image& img, int x, int y) { return static_cast<int>(img.At(x, y) & 0xFF); }

// Each byte is 1, so one hit adds exactly 1/255 to each channel, alpha included.
constexpr DWORD kOne = 0x01010101;

}  // namespace

// Pixel centres lie at whole coordinates and the top-left rule decides ties, so a rectangle covers
// its left and top edges but not its right and bottom ones. In the second case x runs from 2 to 10
// and covers columns 2 to 9; in the first, 0.3 to 20.6 holds the centres 1 to 20. A shared edge
// claimed by both neighbours would read 2, one claimed by neither 0.
TEST(Coverage, StripWithSharedEdgesDrawsEveryPixelOnce) {
  // A strip across a rectangle; vertices both off and exactly on pixel centres,
  // so that centres lie on the diagonals shared by neighbouring triangles.
  struct Case {
    const char* name;
    float x0, y0, x1, y1;
    // Both lists must have the same length, because the vertex loop indexes the bottom row by the
    // size of the top row. In the second case the shared edge from (2,8) to (4,2) passes exactly
    // through the centre (3,5), which puts the tie rule to work inside the strip.
    std::vector<float> topX, bottomX;  // interior strip vertices
    int cols0, cols1, rows0, rows1;   // expected covered pixels, inclusive
  } cases[] = {
      {"fractional", 0.3f, 0.7f, 20.6f, 10.2f, {3.1f, 9.9f, 14.5f}, {5.0f, 11.25f, 17.7f}, 1, 20, 1, 10},
      {"on pixel centres", 2, 2, 10, 8, {4, 6, 8}, {3, 5, 7}, 2, 9, 2, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image img(24, 16);
    Scene s;
    s.type = kPtTriangleStrip;
    // Both rows begin at x0 and end at x1, so the strip's outline is the plain rectangle and only
    // the interior edges slant.
    std::vector<float> xt = {c.x0}, xb = {c.x0};
    xt.insert(xt.end(), c.topX.begin(), c.topX.end());
    xb.insert(xb.end(), c.bottomX.begin(), c.bottomX.end());
    xt.push_back(c.x1);
    xb.push_back(c.x1);
    // Top and bottom vertices alternate, which gives the zigzag order a strip needs. The first
    // triangle, top, bottom, next top, runs counter-clockwise on screen and the next one the other
    // way, so the test also relies on strip winding and the default cull mode letting all of them
    // through.
    for (std::size_t i = 0; i < xt.size(); ++i) {
      s.vertices.push_back(V(xt[i], c.y0, 0, 1, kOne));
      s.vertices.push_back(V(xb[i], c.y1, 0, 1, kOne));
    }
    // A strip of n vertices holds n - 2 triangles: three interior points plus two ends make five
    // per row, ten vertices and eight triangles.
    s.count = static_cast<std::uint32_t>(s.vertices.size() - 2);
    Render(Counting(img), img, {s});
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 24; ++x) {
        bool inside = x >= c.cols0 && x <= c.cols1 && y >= c.rows0 && y <= c.rows1;
        ASSERT_EQ(Hits(img, x, y), inside ? 1 : 0) << "pixel " << x << "," << y;
      }
  }
}

// All eight triangles meet at the centre (8,8), which is itself a pixel centre, so a tie rule
// applied separately to each edge has to give that pixel to exactly one of them.
TEST(Coverage, FanAroundAPixelCentreDrawsEachPixelOnce) {
  Image img(16, 16);
  Scene s;
  s.type = kPtTriangleFan;
  s.vertices.push_back(V(8, 8, 0, 1, kOne));
  // The ring repeats its first point at the end to close the fan. One centre and nine ring points
  // make ten vertices, hence the eight triangles set below.
  const float ring[][2] = {{2, 2}, {8, 1}, {14, 2}, {15, 8}, {14, 14}, {8, 15}, {2, 14}, {1, 8}, {2, 2}};
  for (auto& p : ring) s.vertices.push_back(V(p[0], p[1], 0, 1, kOne));
  s.count = 8;
  Render(Counting(img), img, {s});
  // The slanted outline makes exact coverage tedious to list, so the whole image is only checked
  // for double hits. The pixels where vertices fall are then checked for their exact count.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_LE(Hits(img, x, y), 1) << x << "," << y;
  EXPECT_EQ(Hits(img, 8, 8), 1);
  EXPECT_EQ(Hits(img, 1, 8), 1);   // left-most vertex: on a top and a left edge
  EXPECT_EQ(Hits(img, 8, 1), 0);   // top vertex: between a left and a right edge, not horizontal
  EXPECT_EQ(Hits(img, 15, 8), 0);  // right-most vertex is on right edges only
}

TEST(Coverage, QuadWithCornersOnPixelCentres) {
  // (0,0)-(5,5) covers columns and rows 0 to 4: 25 pixels.
  Image img(8, 8);
  // The edges at 0 are left and top edges and keep the centres on them; the edges at 5 are right
  // and bottom edges and give theirs up. The quad's own diagonal also passes through pixel
  // centres, so a double hit there would show as 2.
  Render(Counting(img), img, {Quad(0, 0, 5, 5, kOne)});
  int total = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      total += Hits(img, x, y);
      EXPECT_EQ(Hits(img, x, y), x < 5 && y < 5 ? 1 : 0) << x << "," << y;
    }
  EXPECT_EQ(total, 25);
}

TEST(Coverage, CullingOfEachWinding) {
  // Clockwise on screen (y down) is the front face.
  const Scene cw = [] {
    Scene s;
    s.count = 1;
    s.vertices = {V(1, 1, 0, 1, kOne), V(7, 1, 0, 1, kOne), V(1, 7, 0, 1, kOne)};
    return s;
  }();
  Scene ccw = cw;
  // Exchanging two vertices reverses the winding but leaves the covered area alone, so the same
  // pixel can be probed for both triangles.
  std::swap(ccw.vertices[1], ccw.vertices[2]);
  struct Case {
    // The cull mode names the winding that is dropped: kCullCW removes the clockwise triangle and
    // keeps the other, kCullCCW does the opposite.
    DWORD cull;
    bool drawCw, drawCcw;
  } cases[] = {{kCullNone, true, true}, {kCullCW, false, true}, {kCullCCW, true, false}};
  for (const Case& c : cases) {
    for (int which = 0; which < 2; ++which) {
      Image img(8, 8);
      PixelState ps = Counting(img);
      ps.cullMode = c.cull;
      Render(ps, img, {which == 0 ? cw : ccw});
      // Pixel (2,2) is well inside the triangle with corners (1,1), (7,1) and (1,7), so its count
      // depends on culling alone and not on an edge rule.
      EXPECT_EQ(Hits(img, 2, 2), (which == 0 ? c.drawCw : c.drawCcw) ? 1 : 0) << "cull " << c.cull << " winding " << which;
    }
  }
}

TEST(Coverage, LinesAndPoints) {
  Image img(12, 12);
  PixelState ps = Counting(img);
  Scene line;
  line.type = kPtLineList;
  line.count = 2;
  // Two separate lines: one along row 3 from x 2 to 6, one down column 9 from y 2 to 8. Both end
  // on pixel centres, so the result shows whether the end pixel itself is drawn.
  line.vertices = {V(2, 3, 0, 1, kOne), V(6, 3, 0, 1, kOne), V(9, 2, 0, 1, kOne), V(9, 8, 0, 1, kOne)};
  Scene pts;
  pts.type = kPtPointList;
  pts.count = 2;
  // A point covers a square one pixel wide around its position. (5,9) sits on a centre and must
  // light that pixel alone; the second position lies between centres and its square reaches over
  // just one.
  pts.vertices = {V(5, 9, 0, 1, kOne), V(1.4f, 10.6f, 0, 1, kOne)};
  Render(ps, img, {line, pts});
  // The row loop stops before x 9 because the vertical line crosses row 3 there; the column loop
  // below accounts for that pixel.
  for (int x = 0; x < 9; ++x) EXPECT_EQ(Hits(img, x, 3), x >= 2 && x <= 6 ? 1 : 0) << "row 3, x " << x;
  for (int y = 0; y < 12; ++y) EXPECT_EQ(Hits(img, 9, y), y >= 2 && y <= 8 ? 1 : 0) << "column 9, y " << y;
  EXPECT_EQ(Hits(img, 5, 9), 1);
  EXPECT_EQ(Hits(img, 4, 9) + Hits(img, 6, 9) + Hits(img, 5, 8) + Hits(img, 5, 10), 0);
  EXPECT_EQ(Hits(img, 1, 11), 1);  // the square (0.9..1.9, 10.1..11.1) holds one centre

  Image last(12, 12);
  PixelState noLast = Counting(last);
  // With the last pixel off, a line leaves out its end point, so that connected lines don't draw a
  // joint twice. The line from x 2 to 6 then ends at 5.
  noLast.lastPixel = false;
  Scene one = line;
  // The copy still carries four vertices, but a count of one uses only the first pair, the
  // horizontal line.
  one.count = 1;
  Render(noLast, last, {one});
  EXPECT_EQ(Hits(last, 6, 3), 0);
  EXPECT_EQ(Hits(last, 5, 3), 1);
}

// The fourth vertex component is 1/w here, since the vertices are already in screen space. Colour
// times 1/w and 1/w itself are linear on screen, and their quotient is the colour. Plain linear
// interpolation would give 0.5 at (8,0) instead of 0.2, so the expected bytes tell the two methods
// apart.
TEST(Interpolation, PerspectiveCorrectAndFlat) {
  Image img(17, 17);
  PixelState ps = DefaultState(img);
  Scene s;
  s.count = 1;
  // Red 0 at v0 and v2, 1 at v1, whose rhw is a quarter of the others'.
  s.vertices = {V(0, 0, 0, 1, 0xFF000000), V(16, 0, 0, 0.25f, 0xFFFF0000), V(0, 16, 0, 1, 0xFF000000)};
  Render(ps, img, {s});
  // At (8, 0): screen weights 1/2, 1/2 -> (0.5 * 0.25) / (0.5 + 0.5 * 0.25) = 0.2.
  EXPECT_NEAR(static_cast<int>((img.At(8, 0) >> 16) & 0xFF), 51, 1);
  // At (4, 4): weights 1/2, 1/4, 1/4 -> (0.25 * 0.25) / (0.5 + 0.0625 + 0.25) = 1/13.
  EXPECT_NEAR(static_cast<int>((img.At(4, 4) >> 16) & 0xFF), 20, 1);

  Image flat(17, 17);
  PixelState fs = DefaultState(flat);
  // Flat shading takes the first vertex's colour for the whole triangle. Vertex 0 is made green
  // while vertex 1 stays red, so any interpolation that remained would leave red in the result;
  // hence the exact comparison.
  fs.shadeMode = kShadeFlat;
  Scene f = s;
  f.vertices[0] = V(0, 0, 0, 1, 0xFF00FF00);
  Render(fs, flat, {f});
  EXPECT_EQ(flat.At(8, 0), 0xFF00FF00u);
  EXPECT_EQ(flat.At(1, 14), 0xFF00FF00u);
}

TEST(Clipping, TriangleCrossingTheNearPlane) {
  // w = 1 everywhere, z = 0.5 y + 0.05: z >= 0 keeps clip y >= -0.1, i.e.
  // screen rows up to 52.8 of a 96 x 96 viewport (several tiles).
  Image img(96, 96);
  PixelState ps = Counting(img);
  Scene s;
  // The positions are now clip-space x, y, z, w, so they go through clipping, the divide by w and
  // the viewport transform before they are rasterised.
  s.pretransformed = false;
  s.count = 1;
  s.vertices = {V(-1, 1, 0.55f, 1, kOne), V(1, 1, 0.55f, 1, kOne), V(-1, -1, -0.45f, 1, kOne)};
  Render(ps, img, {s});
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x) {
      // The corners map to (0,0), (96,0) and (0,96), and centres on the slanted edge x + y = 96
      // belong to a right edge and stay out. Cutting off the lower corner leaves a four-sided
      // shape, so the exact count of 1 also shows a gap or a double hit along any seam made by
      // splitting it.
      bool inside = x + y < 96 && y <= 52;
      ASSERT_EQ(Hits(img, x, y), inside ? 1 : 0) << x << "," << y;
    }
}

TEST(Clipping, TriangleFarLargerThanTheViewportAndBehindTheEye) {
  Image img(150, 100);
  PixelState ps = Counting(img);
  Scene big;
  big.pretransformed = false;
  big.count = 1;
  // Covers the whole viewport; the colour ramp in red follows clip x.
  auto vx = [](float x, float y, float red) {
    // V fills the attributes from the packed colour, then the red channel is replaced by a float.
    // Blue keeps its 1/255 and still works as the hit counter while red carries the ramp.
    ClipVertex v = V(x, y, 0.5f, 1, kOne);
    v.attr[kAttrDiffuse] = red;
    return v;
  };
  // In a 150-pixel viewport a clip x of 1e5 lands about 7.5 million pixels to the right. The case
  // checks that such sizes neither overflow the edge arithmetic nor spoil the interpolation inside
  // the small visible part.
  big.vertices = {vx(-1e5f, 1e5f, 0), vx(1e5f, 1e5f, 1), vx(-1e5f, -3e5f, 0)};
  // Behind the eye entirely (w < 0, z < 0): nothing.
  Scene behind;
  behind.pretransformed = false;
  behind.count = 1;
  // Dividing by w = -1 would turn this triangle into one at depth 0.5 inside the viewport. It has
  // to be rejected on its clip coordinates before the divide; otherwise the blue count would reach
  // 2 where it lands.
  behind.vertices = {V(-1, 1, -0.5f, -1, kOne), V(1, 1, -0.5f, -1, kOne), V(0, -1, -0.5f, -1, kOne)};
  Render(ps, img, {big, behind});
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 150; ++x) ASSERT_EQ(img.At(x, y) & 0xFF, 1u) << x << "," << y;
  // Red at clip x: 0.5 + x_clip / 2e5, i.e. about 0.5 across the viewport.
  EXPECT_NEAR(static_cast<int>((img.At(75, 50) >> 16) & 0xFF), 128, 1);
}

// Pixel centres lie on whole coordinates but texel centres on halves, so the quad starts at -0.5.
// Pixel 0 then samples u = 0.5/8, the centre of texel 0. Linear filtering gives its full weight to
// that texel, and both filters must return the texture unchanged.
TEST(Textures, KnownTexelsDrawnOneToOne) {
  Image tex(8, 8);
  // Red encodes the column and green the row, so a shifted or transposed read gives a wrong
  // colour. The largest red or green value is 7 x 30 = 210 and fits its byte.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) tex.Set(x, y, 0xFF000000u | (x * 30u) << 16 | (y * 30u) << 8 | ((x * 7 + y * 13) & 0xFF));
  TextureView view;
  view.levels = 1;
  view.level[0] = tex.View();
  for (DWORD filter : {kFilterPoint, kFilterLinear}) {
    Image img(10, 10);
    PixelState ps = DefaultState(img);
    ps.textures[0] = &view;
    // Both filters are set alike because a scale of exactly one lies on the border between
    // magnification and minification.
    ps.samplers[0].magFilter = ps.samplers[0].minFilter = filter;
    Render(ps, img, {Quad(-0.5f, -0.5f, 7.5f, 7.5f)});
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(img.At(x, y), tex.At(x, y)) << "filter " << filter << " at " << x << "," << y;
    // Column 8 and row 8 lie beyond the quad's edge at 7.5 and must keep the image's initial zero.
    EXPECT_EQ(img.At(8, 0), 0u);
    EXPECT_EQ(img.At(0, 8), 0u);
  }
}

// These cases call Sample directly, without the rasteriser. For linear filtering the position is u
// x 2 - 0.5: u = 0.5 gives 0.5, halfway between the two texels, and v = 0.25 gives 0, which is row
// 0 alone. At u = 0 the position is -0.5, so the border mode mixes half red with half border
// colour.
TEST(Textures, FiltersAndAddressModes) {
  // 2 x 2 texels: red, green / blue, white.
  Image tex(2, 2);
  tex.Set(0, 0, 0xFFFF0000);
  tex.Set(1, 0, 0xFF00FF00);
  tex.Set(0, 1, 0xFF0000FF);
  tex.Set(1, 1, 0xFFFFFFFF);
  TextureView view;
  view.levels = 1;
  view.level[0] = tex.View();
  struct Case {
    const char* name;
    DWORD filter, address;
    float u, v;
    Rgba expect;
  } cases[] = {
      {"point at a texel", kFilterPoint, kAddrWrap, 0.7f, 0.2f, {0, 1, 0, 1}},
      {"linear midway", kFilterLinear, kAddrClamp, 0.5f, 0.5f, {0.5f, 0.5f, 0.5f, 1}},
      {"linear quarter", kFilterLinear, kAddrClamp, 0.5f, 0.25f, {0.5f, 0.5f, 0, 1}},
      {"wrap", kFilterPoint, kAddrWrap, 1.25f, 0.25f, {1, 0, 0, 1}},
      {"wrap negative", kFilterPoint, kAddrWrap, -0.25f, 0.25f, {0, 1, 0, 1}},
      {"mirror", kFilterPoint, kAddrMirror, 1.25f, 0.25f, {0, 1, 0, 1}},
      {"mirror twice over", kFilterPoint, kAddrMirror, 2.25f, 0.25f, {1, 0, 0, 1}},
      {"clamp", kFilterPoint, kAddrClamp, 7.0f, -3.0f, {0, 1, 0, 1}},
      {"clamp linear at the edge", kFilterLinear, kAddrClamp, 0.0f, 0.25f, {1, 0, 0, 1}},
      {"border", kFilterPoint, kAddrBorder, 1.25f, 0.25f, {0x11 / 255.0f, 0x22 / 255.0f, 0x33 / 255.0f, 0x44 / 255.0f}},
      {"border blends at the edge", kFilterLinear, kAddrBorder, 0.0f, 0.25f,
       {0.5f + 0x11 / 510.0f, 0x22 / 510.0f, 0x33 / 510.0f, 0.5f + 0x44 / 510.0f}},
      {"mirror once", kFilterPoint, kAddrMirrorOnce, -0.25f, 0.25f, {1, 0, 0, 1}},
      {"huge coordinate", kFilterLinear, kAddrWrap, 1e30f, 0.25f, {1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SamplerSettings s;
    s.magFilter = s.minFilter = c.filter;
    s.addressU = s.addressV = c.address;
    // The packed order is alpha, red, green, blue, so the border's alpha is 0x44 and its red 0x11,
    // as the border cases expect.
    s.borderColor = 0x44112233;
    Rgba got = Sample(view, s, c.u, c.v, 0);
    // Linear filtering weighs 8-bit texels with 8-bit weights, as hardware does.
    const float tol = c.filter == kFilterLinear ? 1.01f / 255 : 1e-6f;
    EXPECT_NEAR(got.r, c.expect.r, tol) << c.name;
    EXPECT_NEAR(got.g, c.expect.g, tol) << c.name;
    EXPECT_NEAR(got.b, c.expect.b, tol) << c.name;
    EXPECT_NEAR(got.a, c.expect.a, tol) << c.name;
  }
  // NaN and infinity have no texel index, and converting them to an integer is undefined in C++.
  // The test asks only for a finite colour, not for a particular texel.
  SamplerSettings s;
  EXPECT_TRUE(std::isfinite(Sample(view, s, NAN, -INFINITY, 0).r));
}

// Each level has a single colour, so the result names the level that was read. Point selection
// rounds the level of detail: 0.4 stays at level 0, 0.6 goes to 1, and 9 is held at the last
// level, 3. Linear selection at 1.5 mixes levels 1 and 2 equally.
TEST(Textures, MipSelection) {
  // Levels 8x8 red, 4x4 green, 2x2 blue, 1x1 white.
  const DWORD colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  std::vector<Image> levels;
  for (int l = 0; l < 4; ++l) {
    levels.emplace_back(8 >> l, 8 >> l);
    levels.back().Fill(colours[l]);
  }
  TextureView view;
  view.levels = 4;
  // The views are taken only after the vector has its final size. Growing it relocates the images,
  // and a view taken earlier could point to texels that have gone.
  for (int l = 0; l < 4; ++l) view.level[l] = levels[l].View();
  struct Case {
    DWORD mip;
    // This is the index of the most detailed level allowed, so 2 turns a request for level 0 into
    // level 2, blue. With the mip filter set to none, a level of detail of 3 still reads level 0.
    DWORD maxMip;
    float lod;
    Rgba expect;
  } cases[] = {
      {kFilterPoint, 0, -1.0f, {1, 0, 0, 1}}, {kFilterPoint, 0, 0.4f, {1, 0, 0, 1}},
      {kFilterPoint, 0, 0.6f, {0, 1, 0, 1}},  {kFilterPoint, 0, 9.0f, {1, 1, 1, 1}},
      {kFilterPoint, 2, 0.0f, {0, 0, 1, 1}},  {kFilterLinear, 0, 1.5f, {0, 0.5f, 0.5f, 1}},
      {kFilterNone, 0, 3.0f, {1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SamplerSettings s;
    s.magFilter = s.minFilter = kFilterPoint;
    s.mipFilter = c.mip;
    s.maxMipLevel = c.maxMip;
    Rgba got = Sample(view, s, 0.3f, 0.3f, c.lod);
    EXPECT_NEAR(got.r, c.expect.r, 1e-5f) << c.mip << " lod " << c.lod;
    EXPECT_NEAR(got.g, c.expect.g, 1e-5f) << c.mip << " lod " << c.lod;
    EXPECT_NEAR(got.b, c.expect.b, 1e-5f) << c.mip << " lod " << c.lod;
  }
  // Through the rasteriser: the 8x8 texture on 4x4 pixels is two texels per
  // pixel, level of detail 1: green; on 1x1 pixel, level 3: white.
  Image img(8, 8);
  PixelState ps = DefaultState(img);
  ps.textures[0] = &view;
  ps.samplers[0].mipFilter = kFilterPoint;
  // The second quad runs from 5.5 to 6.5 and holds the single centre (6,6), so each of the two
  // pixels read below belongs to one quad.
  Render(ps, img, {Quad(-0.5f, -0.5f, 3.5f, 3.5f), Quad(5.5f, 5.5f, 6.5f, 6.5f)});
  EXPECT_EQ(img.At(1, 1), 0xFF00FF00u);
  EXPECT_EQ(img.At(6, 6), 0xFFFFFFFFu);
}

TEST(PixelStages, TextureStageOperations) {
  // Diffuse (0.4, 0.6, 0.8, 0.5), texel (0.5, 0.5, 1, 0.25), factor (1, 0, 0.2, 0.6).
  Image tex(1, 1);
  tex.Set(0, 0, 0x408080FF);
  TextureView view;
  view.levels = 1;
  view.level[0] = tex.View();
  const float kD[4] = {0.4f, 0.6f, 0.8f, 0.5f};
  struct Case {
    const char* name;
    bool bound;
    // The initialisers give the colour operation and its arguments first, then the same for alpha.
    // An empty s1 has to leave stage 1 disabled, or the results expected of a single stage would
    // not hold.
    StageSettings s0, s1;
    bool specularEnable;
    float expect[4];
  } cases[] = {
      {"stage 0 disabled: diffuse", true, {kTopDisable}, {}, false, {0.4f, 0.6f, 0.8f, 0.5f}},
      {"modulate", true, {kTopModulate, 0, kTaTexture, kTaDiffuse, kTopModulate, 0, kTaTexture, kTaDiffuse}, {}, false,
       {0.2f, 0.3f, 0.8f, 0.125f}},
      {"selectarg1", true, {kTopSelectArg1, 0, kTaTexture, kTaDiffuse, kTopSelectArg1, 0, kTaTexture, kTaDiffuse}, {}, false,
       {0.5f, 0.5f, 1, 0.25f}},
      {"selectarg2", true, {kTopSelectArg2, 0, kTaTexture, kTaDiffuse, kTopSelectArg2, 0, kTaTexture, kTaDiffuse}, {}, false,
       {0.4f, 0.6f, 0.8f, 0.5f}},
      {"add saturates", true, {kTopAdd, 0, kTaTexture, kTaCurrent, kTopAdd, 0, kTaTexture, kTaCurrent}, {}, false,
       {0.9f, 1, 1, 0.75f}},
      {"no texture reads white", false, {kTopModulate, 0, kTaTexture, kTaCurrent, kTopSelectArg1, 0, kTaTexture}, {}, false,
       {0.4f, 0.6f, 0.8f, 1}},
      {"complement and alpha replicate", true,
       {kTopSelectArg1, 0, kTaTexture | kTaComplement, 0, kTopSelectArg1, 0, kTaDiffuse | kTaAlphaReplicate}, {}, false,
       {0.5f, 0.5f, 0, 0.5f}},
      {"tfactor", true, {kTopModulate, 0, kTaTFactor, kTaDiffuse, kTopSelectArg1, 0, kTaTFactor}, {}, false,
       {0.4f, 0, 0.16f, 0.6f}},
      {"stage 1 reads current", true, {kTopSelectArg1, 0, kTaTexture, 0, kTopSelectArg1, 0, kTaTexture},
       {kTopModulate, 0, kTaCurrent, kTaDiffuse, kTopAdd, 0, kTaCurrent, kTaDiffuse}, false, {0.2f, 0.3f, 0.8f, 0.75f}},
      {"specular added after the stages", true, {kTopSelectArg1, 0, kTaDiffuse, 0, kTopSelectArg1, 0, kTaDiffuse}, {}, true,
       {0.6f, 0.7f, 1, 0.5f}},
  };
  for (const Case& c : cases) {
    Image img(4, 4);
    PixelState ps = DefaultState(img);
    ps.stages[0] = c.s0;
    ps.stages[1] = c.s1;
    // This must follow the assignment from the case, which replaces the whole stage including its
    // coordinate index.
    ps.stages[1].texCoordIndex = 1;
    if (c.s1.colorOp == kTopDisable) ps.stages[1].colorOp = kTopDisable;
    // A null texture has to read as opaque white: modulating then returns the diffuse colour, and
    // selecting the texture's alpha gives 1.
    ps.textures[0] = c.bound ? &view : nullptr;
    ps.textures[1] = c.bound ? &view : nullptr;
    // Alpha 0x99 is 0.6, red 1, green 0 and blue 0x33 is 0.2. Multiplied by the diffuse colour
    // this gives 0.4, 0 and 0.16.
    ps.textureFactor = 0x99FF0033;
    ps.specularEnable = c.specularEnable;
    Scene q = Quad(0, 0, 4, 4);
    // The colours are written as floats because a packed colour can't hold 0.5 exactly. Specular
    // is set in all cases, so those that leave it disabled also show that it is ignored. When
    // enabled it is added to colour only, with saturation: 0.8 + 0.3 gives 1, and alpha stays 0.5.
    for (ClipVertex& v : q.vertices) {
      for (int i = 0; i < 4; ++i) v.attr[kAttrDiffuse + i] = kD[i];
      v.attr[kAttrSpecular] = 0.2f;
      v.attr[kAttrSpecular + 1] = 0.1f;
      v.attr[kAttrSpecular + 2] = 0.3f;
    }
    Render(ps, img, {q});
    std::uint32_t p = img.At(1, 1);
    const int got[4] = {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF),
                        static_cast<int>(p >> 24)};
    // One byte of tolerance covers rounding and the texel's 0x80, which is 0.502 and not the 0.5
    // used in the table.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.expect[i] * 255.0f, 1.0f) << c.name << " channel " << i;
  }
}

TEST(PixelStages, AlphaTestEveryFunction) {
  // Alpha 127, 128, 129 against reference 128.
  struct Case {
    DWORD func;
    bool keep[3];
  } cases[] = {{kCmpNever, {0, 0, 0}},     {kCmpLess, {1, 0, 0}},    {kCmpEqual, {0, 1, 0}},
               {kCmpLessEqual, {1, 1, 0}}, {kCmpGreater, {0, 0, 1}}, {kCmpNotEqual, {1, 0, 1}},
               {kCmpGreaterEqual, {0, 1, 1}}, {kCmpAlways, {1, 1, 1}}};
  for (const Case& c : cases) {
    Image img(3, 1);
    PixelState ps = DefaultState(img);
    // Stage 0 takes its colour and first alpha argument from the vertex, so the alpha under test
    // is the one packed into each quad.
    ps.stages[0].colorOp = kTopSelectArg1;
    ps.stages[0].colorArg1 = ps.stages[0].alphaArg1 = kTaDiffuse;
    ps.alphaTest = true;
    ps.alphaRef = 128;
    ps.alphaFunc = c.func;
    std::vector<Scene> scenes;
    // Each quad covers just pixel i and has white colour bits. A pixel that passes is therefore
    // non-zero, while a rejected one keeps the initial zero.
    for (int i = 0; i < 3; ++i) scenes.push_back(Quad(i - 0.5f, -0.5f, i + 0.5f, 0.5f, ((127u + i) << 24) | 0xFFFFFF));
    Render(ps, img, scenes);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(img.At(i, 0) != 0, c.keep[i]) << "func " << c.func << " alpha " << 127 + i;
  }
}

// The stored values of depth 0, 0.25, 0.5, 0.75 and 1 in every depth format,
// worked out by hand: an n-bit integer depth is z x (2^n - 1) rounded to the
// nearest integer (halves up), placed in the format's depth bits; D32F holds
// the float's own bits.
//   16 bits: 0, 16383.75 -> 0x4000, 32767.5 -> 0x8000, 49151.25 -> 0xBFFF, 0xFFFF
//   15 bits (bits 15:1): 0, 8191.75 -> 0x2000, 16383.5 -> 0x4000, 24575.25 -> 0x5FFF, 0x7FFF
//   24 bits (bits 31:8): 0, 0x400000, 0x800000, 12582911.25 -> 0xBFFFFF, 0xFFFFFF
//   32 bits: 0, 0x40000000, 0x80000000, 3221225471.25 -> 0xBFFFFFFF, 0xFFFFFFFF
//   float: 0, 0x3E800000, 0x3F000000, 0x3F400000, 0x3F800000
struct DepthFormatCase {
  DWORD format;
  int bpp;
  std::uint32_t stored[5];  // for z = 0, 0.25, 0.5, 0.75, 1, stencil bits 0
  // Marks the bits outside the depth value, whether stencil or unused, which a depth write has to
  // leave as they were. It is zero where depth fills the whole word.
  std::uint32_t stencilMask;
};
// Depth sits in the upper bits of the packed formats. For D15S1, 0.75 gives 0x5FFF, shifted left
// by one to 0xBFFE; for the 24-bit formats 0xBFFFFF is shifted by eight to 0xBFFFFF00.
const DepthFormatCase kDepthFormats[] = {
    {fmt::D16, 2, {0x0000, 0x4000, 0x8000, 0xBFFF, 0xFFFF}, 0},
    {fmt::D15S1, 2, {0x0000, 0x4000, 0x8000, 0xBFFE, 0xFFFE}, 0x1},
    {fmt::D24S8, 4, {0x00000000, 0x40000000, 0x80000000, 0xBFFFFF00, 0xFFFFFF00}, 0xFF},
    {fmt::D24X8, 4, {0x00000000, 0x40000000, 0x80000000, 0xBFFFFF00, 0xFFFFFF00}, 0xFF},
    {fmt::D24X4S4, 4, {0x00000000, 0x40000000, 0x80000000, 0xBFFFFF00, 0xFFFFFF00}, 0xFF},
    {fmt::D32, 4, {0x00000000, 0x40000000, 0x80000000, 0xBFFFFFFF, 0xFFFFFFFF}, 0},
    {fmt::D32F_LOCKABLE, 4, {0x00000000, 0x3E800000, 0x3F000000, 0x3F400000, 0x3F800000}, 0},
};

TEST(PixelStages, DepthStoredValuesInEveryFormat) {
  const float zs[5] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
  for (const DepthFormatCase& f : kDepthFormats) {
    SCOPED_TRACE(testing::Message() << "format " << f.format);
    // Cleared to each value.
    for (int i = 0; i < 5; ++i) {
      Image depth(1, 1, f.format, f.bpp);
      // Left, top, right and bottom of the area to clear, with right and bottom exclusive.
      const std::int32_t all[4] = {0, 0, 1, 1};
      FillDepth(depth.View(), all, zs[i], false);
      EXPECT_EQ(depth.At(0, 0), f.stored[i]) << "cleared to " << zs[i];
    }
    // Drawn at each value over a clear to 0.5, the stencil bits kept.
    Image img(5, 1);
    Image depth(5, 1, f.format, f.bpp);
    const std::int32_t all[4] = {0, 0, 5, 1};
    FillDepth(depth.View(), all, 0.5f, false);
    // Puts a pattern into the non-depth bits after the clear, so that a draw which overwrites the
    // whole word is caught. In the 24-bit formats 0x80000000 becomes 0x8000005A.
    for (int i = 0; i < 5; ++i) depth.Set(i, 0, depth.At(i, 0) | (0x5A & f.stencilMask));
    PixelState ps = DefaultState(img);
    ps.zEnable = true;
    // The comparison always passes, since the quads at 0.75 and 1 lie behind the cleared 0.5 and
    // would fail an ordinary less-than test.
    ps.zFunc = kCmpAlways;
    ps.zWrite = true;
    std::vector<Scene> scenes;
    for (int i = 0; i < 5; ++i) scenes.push_back(Quad(i - 0.5f, -0.5f, i + 0.5f, 0.5f, 0xFFFFFFFF, zs[i]));
    Render(ps, img, scenes, &depth);
    for (int i = 0; i < 5; ++i) {
      EXPECT_NE(img.At(i, 0), 0u) << "drawn at " << zs[i];
      EXPECT_EQ(depth.At(i, 0), f.stored[i] | (0x5A & f.stencilMask)) << "drawn at " << zs[i];
    }
  }
}

TEST(PixelStages, DepthTestEveryFunctionAndFormat) {
  // Stored depth 0.5; incoming 0.25, 0.5, 0.75.
  struct Func {
    DWORD func;
    bool pass[3];
  } funcs[] = {{kCmpNever, {0, 0, 0}},     {kCmpLess, {1, 0, 0}},    {kCmpEqual, {0, 1, 0}},
               {kCmpLessEqual, {1, 1, 0}}, {kCmpGreater, {0, 0, 1}}, {kCmpNotEqual, {1, 0, 1}},
               {kCmpGreaterEqual, {0, 1, 1}}, {kCmpAlways, {1, 1, 1}}};
  for (const DepthFormatCase& f : kDepthFormats) {
    for (const Func& c : funcs) {
      // Each function runs with depth writes on and off: the colour result must be the same, but
      // the stored depth may change only when writes are on.
      for (bool write : {true, false}) {
        Image img(3, 1);
        Image depth(3, 1, f.format, f.bpp);
        const std::int32_t all[4] = {0, 0, 3, 1};
        FillDepth(depth.View(), all, 0.5f, false);
        const std::uint32_t stencil = 0x5A & f.stencilMask;  // must survive at pixel 1
        // The extra bits must also stay out of the comparison. Pixel 1 draws depth 0.5 over a
        // stored 0.5, and kCmpEqual has to pass there although the whole word differs.
        depth.Set(1, 0, depth.At(1, 0) | stencil);
        PixelState ps = DefaultState(img);
        ps.zEnable = true;
        ps.zFunc = c.func;
        ps.zWrite = write;
        std::vector<Scene> scenes;
        for (int i = 0; i < 3; ++i) scenes.push_back(Quad(i - 0.5f, -0.5f, i + 0.5f, 0.5f, 0xFFFFFFFF, 0.25f * (i + 1)));
        Render(ps, img, scenes, &depth);
        for (int i = 0; i < 3; ++i) {
          SCOPED_TRACE(testing::Message() << "format " << f.format << " func " << c.func << " z " << 0.25 * (i + 1));
          EXPECT_EQ(img.At(i, 0) != 0, c.pass[i]);
          // Index i + 1 is the incoming depth and index 2 the 0.5 from the clear. With kCmpLess
          // and writes on, D16 ends as 0x4000, 0x8000, 0x8000: only the first pixel passed and
          // replaced its value.
          const std::uint32_t expected = f.stored[c.pass[i] && write ? i + 1 : 2] | (i == 1 ? stencil : 0);
          EXPECT_EQ(depth.At(i, 0), expected);
        }
      }
    }
  }
}

TEST(PixelStages, BlendFactorsAndWriteMask) {
  // Source (0.8, 0.4, 0.2, 0.6) over destination bytes (51, 102, 153, 128).
  const DWORD dst = 0x80336699;
  // In bytes the source is (204, 102, 51, 153). For srcalpha with invsrcalpha, red is 0.6 x 204 +
  // 0.4 x 51 = 142.8, stored as 143. Min and max ignore their factors, which is why zero factors
  // still give a result. The bothsrcalpha case ignores its destination factor too and matches the
  // first row.
  struct Case {
    const char* name;
    DWORD src, dest, op;
    // Bit 0 enables red, bit 1 green, bit 2 blue and bit 3 alpha, so 0x9 writes red and alpha and
    // leaves 102 and 153 in green and blue.
    DWORD mask;
    int expect[4];  // r, g, b, a bytes
  } cases[] = {
      {"srcalpha invsrcalpha", kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendOpAdd, 0xF, {143, 102, 92, 143}},
      {"one one", kBlendOne, kBlendOne, kBlendOpAdd, 0xF, {255, 204, 204, 255}},
      {"zero srccolor", kBlendZero, kBlendSrcColor, kBlendOpAdd, 0xF, {41, 41, 31, 77}},
      {"destcolor zero", kBlendDestColor, kBlendZero, kBlendOpAdd, 0xF, {41, 41, 31, 77}},
      {"invdestcolor one", kBlendInvDestColor, kBlendOne, kBlendOpAdd, 0xF, {214, 163, 173, 204}},
      {"destalpha invdestalpha", kBlendDestAlpha, kBlendInvDestAlpha, kBlendOpAdd, 0xF, {128, 102, 102, 141}},
      {"srcalphasat one", kBlendSrcAlphaSat, kBlendOne, kBlendOpAdd, 0xF, {153, 153, 178, 255}},
      {"bothsrcalpha", kBlendBothSrcAlpha, kBlendOne, kBlendOpAdd, 0xF, {143, 102, 92, 143}},
      {"blendfactor", kBlendBlendFactor, kBlendInvBlendFactor, kBlendOpAdd, 0xF, {204, 102, 102, 134}},
      {"subtract", kBlendOne, kBlendOne, kBlendOpSubtract, 0xF, {153, 0, 0, 25}},
      {"revsubtract", kBlendOne, kBlendOne, kBlendOpRevSubtract, 0xF, {0, 0, 102, 0}},
      {"min", kBlendZero, kBlendZero, kBlendOpMin, 0xF, {51, 102, 51, 128}},
      {"max", kBlendZero, kBlendZero, kBlendOpMax, 0xF, {204, 102, 153, 153}},
      {"write red and alpha only", kBlendOne, kBlendZero, kBlendOpAdd, 0x9, {204, 102, 153, 153}},
      {"write nothing", kBlendOne, kBlendZero, kBlendOpAdd, 0x0, {51, 102, 153, 128}},
  };
  for (const Case& c : cases) {
    Image img(2, 2);
    img.Fill(dst);
    PixelState ps = DefaultState(img);
    ps.stages[0].colorOp = kTopSelectArg1;
    ps.stages[0].colorArg1 = ps.stages[0].alphaArg1 = kTaDiffuse;
    // Blending is off just for the two write-mask rows. Their factors of one and zero would give
    // the same colour anyway, so what they check is the mask on the path without blending.
    ps.blendEnable = c.mask == 0xF || c.src != kBlendOne;
    ps.srcBlend = c.src;
    ps.destBlend = c.dest;
    ps.blendOp = c.op;
    ps.colorWriteMask = c.mask;
    ps.blendFactor = 0x40FF0080;  // (1, 0, 0.5, 0.25)
    Scene q = Quad(-0.5f, -0.5f, 1.5f, 1.5f);
    for (ClipVertex& v : q.vertices) {
      v.attr[kAttrDiffuse] = 0.8f;
      v.attr[kAttrDiffuse + 1] = 0.4f;
      v.attr[kAttrDiffuse + 2] = 0.2f;
      v.attr[kAttrDiffuse + 3] = 0.6f;
    }
    Render(ps, img, {q});
    std::uint32_t p = img.At(1, 1);
    const int got[4] = {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF),
                        static_cast<int>(p >> 24)};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.expect[i], 1) << c.name << " channel " << "rgba"[i];
  }
}

// Channels are rounded to the nearest step when packed. Green 128 becomes 31.6, so 32, in six
// bits, which gives 0xFC00 with full red; truncating would give 0xFBE0. The unused alpha bits of
// the X formats are written as ones, and alpha 0x80 rounds up to 1 in the one-bit format.
TEST(PixelStages, RenderTargetFormats) {
  struct Case {
    DWORD format;
    int bpp;
    std::uint32_t expect;
  } cases[] = {
      {fmt::A8R8G8B8, 4, 0x80FF8000}, {fmt::X8R8G8B8, 4, 0xFFFF8000}, {fmt::R5G6B5, 2, 0xFC00},
      {fmt::X1R5G5B5, 2, 0xFE00},     {fmt::A1R5G5B5, 2, 0xFE00},
  };
  for (const Case& c : cases) {
    Image img(2, 2, c.format, c.bpp);
    PixelState ps = DefaultState(img);
    // Alpha must come from the vertex; an unbound texture would supply 1 and hide the 0x80.
    ps.stages[0].alphaArg1 = kTaDiffuse;
    Render(ps, img, {Quad(-0.5f, -0.5f, 1.5f, 1.5f, 0x80FF8000)});
    EXPECT_EQ(img.At(0, 0), c.expect) << "format " << c.format;
  }
}

TEST(Robustness, IndicesPastTheDataAndNonsenseCoordinatesDrawNothingHarmful) {
  Image img(8, 8);
  PixelState ps = Counting(img);
  Scene s;
  s.count = 3;
  s.vertices = {V(0, 0, 0, 1, kOne), V(8, 0, 0, 1, kOne), V(0, 8, 0, 1, kOne)};
  s.indices = {0, 1, 7, 0, 1, 2};  // the first triangle is skipped, the third has no indices
  Scene wild;
  wild.count = 2;
  // The first triangle has NaN, huge and infinite positions, the second a zero fourth component,
  // which leaves no usable perspective divide.
  wild.vertices = {V(NAN, 0, 0, 1, kOne), V(1e30f, 0, 0, 1, kOne), V(0, INFINITY, 0, 1, kOne),
                   V(-1e9f, -1e9f, 0, 0, kOne), V(1e9f, -1e9f, 0, 0, kOne), V(0, 1e9f, 0, 0, kOne)};
  // The same vertices are sent once as screen positions and once as clip positions, so both the
  // direct path and the clipper have to cope with them.
  Scene wildClip = wild;
  wildClip.pretransformed = false;
  Render(ps, img, {s, wild, wildClip});
  // A count of exactly 1 comes from the one valid indexed triangle, so neither wild scene may
  // touch this pixel.
  EXPECT_EQ(Hits(img, 1, 1), 1);
  EXPECT_EQ(Hits(img, 7, 7), 0);

  // A depth buffer smaller than the target: drawing stops at its edge.
  Image big(8, 8);
  Image depth(4, 4, fmt::D16, 2);
  // 0xFFFF is depth 1 in D16, the farthest value, so the depth test doesn't reject the quad and
  // only the buffer's size limits the drawing.
  depth.Fill(0xFFFF);
  PixelState dz = Counting(big);
  dz.zEnable = true;
  Render(dz, big, {Quad(-0.5f, -0.5f, 7.5f, 7.5f, kOne)}, &depth);
  EXPECT_EQ(Hits(big, 3, 3), 1);
  EXPECT_EQ(Hits(big, 4, 0), 0);
  EXPECT_EQ(Hits(big, 0, 4), 0);
}

// The raw texel is stored and read back without filtering. A channel is divided by its own
// maximum: 0x8F0F has alpha 8 of 15 and full red and blue. Formats without alpha read 1, L8
// repeats its value in all three colours, and A8 gives black with its value as alpha.
TEST(Textures, EveryTextureFormatDecodes) {
  struct Case {
    DWORD format;
    int bpp;
    std::uint32_t texel;
    Rgba expect;
  } cases[] = {
      {fmt::A8R8G8B8, 4, 0x80FF4000, {1, 0x40 / 255.0f, 0, 0x80 / 255.0f}},
      {fmt::X8R8G8B8, 4, 0x00FF4000, {1, 0x40 / 255.0f, 0, 1}},
      {fmt::R5G6B5, 2, 0xF81F, {1, 0, 1, 1}},
      {fmt::R5G6B5, 2, 0x07E0, {0, 1, 0, 1}},
      {fmt::X1R5G5B5, 2, 0x7C00, {1, 0, 0, 1}},
      {fmt::A1R5G5B5, 2, 0x03E0, {0, 1, 0, 0}},
      {fmt::A1R5G5B5, 2, 0x801F, {0, 0, 1, 1}},
      {fmt::A4R4G4B4, 2, 0x8F0F, {1, 0, 1, 8 / 15.0f}},
      {fmt::L8, 1, 0x33, {0.2f, 0.2f, 0.2f, 1}},
      {fmt::A8, 1, 0x66, {0, 0, 0, 0.4f}},
  };
  for (const Case& c : cases) {
    Image img(1, 1, c.format, c.bpp);
    img.Set(0, 0, c.texel);
    Rgba got = ReadTexel(img.View(), 0, 0);
    EXPECT_NEAR(got.r, c.expect.r, 1e-6f) << "format " << c.format;
    EXPECT_NEAR(got.g, c.expect.g, 1e-6f) << "format " << c.format;
    EXPECT_NEAR(got.b, c.expect.b, 1e-6f) << "format " << c.format;
    EXPECT_NEAR(got.a, c.expect.a, 1e-6f) << "format " << c.format;
  }
}

// The span sampler (HAL's tiles) gives the bits of the one-pixel sampler
// (REF) for point and linear filtering, the address modes with fast paths
// and those without, on wide, 16-bit and odd-sized textures, and for
// coordinates far outside, negative, on texel edges and NaN.
TEST(Textures, SpanSamplerEqualsThePixelSampler) {
  struct Format {
    DWORD format;
    int w, h;
  };
  for (const Format& f : {Format{fmt::A8R8G8B8, 16, 8}, Format{fmt::X8R8G8B8, 16, 8}, Format{fmt::A4R4G4B4, 32, 16},
                          Format{fmt::A8R8G8B8, 6, 5}, Format{fmt::A4R4G4B4, 7, 3}}) {
    const int bpp = f.format == fmt::A4R4G4B4 ? 2 : 4;
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(f.w) * f.h * bpp);
    // A fixed arithmetic pattern, cut to a byte, gives neighbouring texels different values and
    // makes a failure repeatable.
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>(i * 37 + (i >> 3) * 11);
    TextureView view;
    view.levels = 1;
    view.level[0] = {texels.data(), static_cast<std::ptrdiff_t>(f.w * bpp), static_cast<std::uint32_t>(f.w),
                     static_cast<std::uint32_t>(f.h), f.format};
    float u[64], v[64];
    for (int i = 0; i < 64; ++i) {
      // u climbs from -3 to about 3.9, crossing several repeats of the texture. As 7 and 64 share
      // no factor, i x 7 % 64 visits each of the 64 steps once in scattered order, so v jumps
      // between rows from pixel to pixel.
      u[i] = -3.0f + 0.1093f * static_cast<float>(i);
      v[i] = 2.5f - 0.0771f * static_cast<float>(i * 7 % 64);
    }
    u[5] = std::nanf("");
    v[9] = std::nanf("");
    u[11] = 1e30f;
    v[12] = -1e30f;
    u[13] = 0.5f;  // a texel edge
    v[13] = 0.25f;
    for (DWORD filter : {kFilterPoint, kFilterLinear}) {
      for (DWORD address : {kAddrWrap, kAddrClamp, kAddrMirror, kAddrBorder}) {
        SamplerSettings s;
        s.magFilter = s.minFilter = filter;
        s.addressU = s.addressV = address;
        s.borderColor = 0x80402010;
        const Rgba border = UnpackColor(s.borderColor);
        float r[64], g[64], b[64], a[64];
        float* const out[4] = {r, g, b, a};
        // The span of 13 is no multiple of a usual vector width, so the leftover pixels at its end
        // are checked as well.
        for (int n : {64, 13}) {
          // Results come back as one array per channel. The span call passes null where the
          // single-pixel call passes a level of detail of 0.
          SampleSpan(view, s, border, u, v, nullptr, n, out);
          for (int i = 0; i < n; ++i) {
            const Rgba e = Sample(view, s, border, u[i], v[i], 0.0f);
            // Comparing bytes demands identical bits. A float comparison would accept 0 against -0
            // and would fail on two equal NaNs.
            ASSERT_TRUE(std::memcmp(&e.r, &r[i], 4) == 0 && std::memcmp(&e.g, &g[i], 4) == 0 &&
                        std::memcmp(&e.b, &b[i], 4) == 0 && std::memcmp(&e.a, &a[i], 4) == 0)
                << "format " << f.format << " " << f.w << "x" << f.h << " filter " << filter << " address " << address
                << " pixel " << i << " of " << n;
          }
        }
      }
    }
  }
}
