// Vertex fetch, the engine over vertex ranges (HAL's SoA threads against
// REF), the fixed-function transform and lighting, and the pretransformed
// bypass.
#include "d3d9/pipeline/shader_program.h"
#include "d3d9/pipeline/vertex_processing.h"
#include "raster_fixture.h"
#include "tokens.h"

#include <cmath>

using namespace velpin::d3d9::pipeline;

namespace {

constexpr std::uint32_t kFloat3 = 2, kFloat2 = 1, kColor = 4;

FixedFunctionState Identity() {
  FixedFunctionState f;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) f.world[i][j] = f.view[i][j] = f.projection[i][j] = i == j ? 1.0f : 0.0f;
  return f;
}

std::vector<ClipVertex> Process(const VertexJob& job, std::size_t n, bool reference) {
  std::vector<ClipVertex> out(n);
  SetThreadCount(4);
  ProcessVertices(job, out, reference, !reference);
  SetThreadCount(0);
  return out;
}

}  // namespace

TEST(VertexFetch, ElementTypes) {
  struct Case {
    std::uint32_t type;
    std::vector<std::uint8_t> bytes;
    float expect[4];
  } cases[] = {
      {0, {0, 0, 0x40, 0x40}, {3, 0, 0, 1}},
      {1, {0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0}, {1, -2, 0, 1}},
      {2, {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40}, {1, 2, 3, 1}},
      {3, {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40, 0, 0, 0x80, 0x40}, {1, 2, 3, 4}},
      {4, {0x33, 0x66, 0x99, 0xFF}, {0.6f, 0.4f, 0.2f, 1}},  // memory B, G, R, A
      {5, {1, 2, 3, 250}, {1, 2, 3, 250}},
      {6, {0xFF, 0xFF, 5, 0}, {-1, 5, 0, 1}},
      {8, {0, 255, 51, 102}, {0, 1, 0.2f, 0.4f}},
      {9, {0xFF, 0x7F, 0x01, 0x80}, {1, -1, 0, 1}},
      {11, {0xFF, 0xFF, 0, 0}, {1, 0, 0, 1}},
      {13, {0x03, 0x04, 0x00, 0x00}, {3, 1, 0, 1}},
      {15, {0x00, 0x3C, 0x00, 0xC0}, {1, -2, 0, 1}},
  };
  for (const Case& c : cases) {
    float out[4];
    ASSERT_TRUE(DecodeElement(c.type, c.bytes.data(), out)) << c.type;
    EXPECT_EQ(ElementSize(c.type), c.bytes.size()) << c.type;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], c.expect[i], 1e-6f) << "type " << c.type << " ." << "xyzw"[i];
  }
  float out[4];
  EXPECT_FALSE(DecodeElement(17, nullptr, out));
}

TEST(VertexFetch, PretransformedVerticesReadEveryElementTypeAsTheDecoderDoes) {
  // Each element type in turn as the colour and as texture set 2, after a
  // FLOAT3 position, at an odd stride and from vertex 1, over more vertices
  // than one job takes: the decoded element, colours saturated, white for
  // the missing specular, (0, 0, 0, 1) for the missing sets. Bits compared.
  auto sat = [](float f) { return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f; };
  const float white[4] = {1, 1, 1, 1}, unset[4] = {0, 0, 0, 1};
  for (std::uint32_t type = 0; type <= 16; ++type) {
    const std::uint32_t size = ElementSize(type), stride = 12 + 2 * size + 3;
    const std::size_t n = 600;
    std::vector<std::uint8_t> data(stride * (n + 1));
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
    VertexElement layout[] = {{0, 0, kFloat3, kUsagePositionT, 0}, {0, 12, type, kUsageColor, 0},
                              {0, 12 + size, type, kUsageTexcoord, 2}};
    VertexJob job;
    job.layout = layout;
    job.streams[0] = {data.data(), data.size(), stride};
    job.pretransformed = true;
    job.first = 1;
    const auto out = Process(job, n, false);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* v = data.data() + (i + 1) * stride;
      float pos[4], colour[4], tex[4];
      ASSERT_TRUE(DecodeElement(kFloat3, v, pos) && DecodeElement(type, v + 12, colour) &&
                  DecodeElement(type, v + 12 + size, tex));
      for (float& c : colour) c = sat(c);
      const ClipVertex& o = out[i];
      ASSERT_EQ(std::memcmp(o.pos, pos, 16), 0) << "type " << type << " vertex " << i;
      ASSERT_EQ(std::memcmp(o.attr + kAttrDiffuse, colour, 16), 0) << "type " << type << " vertex " << i;
      ASSERT_EQ(std::memcmp(o.attr + kAttrSpecular, white, 16), 0) << "type " << type << " vertex " << i;
      ASSERT_EQ(std::memcmp(o.attr + kAttrTex0 + 8, tex, 16), 0) << "type " << type << " vertex " << i;
      for (int t : {0, 1, 3, 7}) ASSERT_EQ(std::memcmp(o.attr + kAttrTex0 + 4 * t, unset, 16), 0) << t;
    }
  }
}

TEST(VertexFetch, ReadableCountFollowsTheShortestStream) {
  std::vector<std::uint8_t> a(100), b(40);
  VertexElement layout[] = {{0, 0, kFloat3, kUsagePosition, 0}, {0, 12, kColor, kUsageColor, 0}, {1, 4, kFloat2, kUsageTexcoord, 0}};
  StreamData s[kMaxStreams] = {};
  s[0] = {a.data(), a.size(), 16};  // (100 - 16) / 16 + 1 = 6
  s[1] = {b.data(), b.size(), 12};  // (40 - 12) / 12 + 1 = 3
  EXPECT_EQ(ReadableVertexCount(layout, s), 3u);
  s[1].stride = 0;  // every vertex reads the same bytes
  EXPECT_EQ(ReadableVertexCount(layout, s), 6u);
  s[1] = {};
  EXPECT_EQ(ReadableVertexCount(layout, s), 0u);  // no stream bound where the layout reads
  s[1] = {b.data(), 8, 12};
  EXPECT_EQ(ReadableVertexCount(layout, s), 0u);  // the element ends past the data
}

TEST(VertexShading, HalAndRefAgreeOverManyVerticesAndUndeclaredInputsReadDefaults) {
  using namespace tok;
  // m4x4 position, normal (not in the layout) to oT0, colour to oD0.
  auto t = Cat({{kVersion}, Dcl(0, 0, 0), Dcl(3, 0, 1), Dcl(10, 0, 2),
                {M4X4, Dst(RAST, 0), Src(V, 0), Src(C, 4), MOV, Dst(TEX, 0), Src(V, 1), MOV, Dst(ATTR, 0), Src(V, 2)},
                {kEnd}});
  std::shared_ptr<const ShaderProgram> prog;
  std::string reason;
  ASSERT_EQ(CompileVertexShader(std::span<const DWORD>(t), &prog, &reason), 0) << reason;
  struct Vtx {
    float x, y, z;
    DWORD colour;
  };
  const std::size_t n = 1000;  // several jobs and a partial lane group
  std::vector<Vtx> data(n);
  for (std::size_t i = 0; i < n; ++i) data[i] = {float(i), float(i) * 0.5f, -float(i), 0xFF000000u | static_cast<DWORD>(i & 0xFF)};
  VertexElement layout[] = {{0, 0, kFloat3, kUsagePosition, 0}, {0, 12, kColor, kUsageColor, 0}};
  float c[256][4] = {};
  const float m[4][4] = {{2, 0, 0, 0}, {0, 1, 0, 7}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  std::memcpy(c[4], m, sizeof m);
  VertexJob job;
  job.layout = layout;
  job.streams[0] = {reinterpret_cast<const std::uint8_t*>(data.data()) + 16, (n - 1) * 16, 16};  // from vertex 1
  job.shader = prog.get();
  job.constants = c;
  job.constantCount = 256;
  job.first = 10;  // vertex 11 of the array
  auto hal = Process(job, n - 11, false);
  auto ref = Process(job, n - 11, true);
  ASSERT_EQ(std::memcmp(hal.data(), ref.data(), hal.size() * sizeof(ClipVertex)), 0);
  const ClipVertex& v = hal[5];  // array vertex 16
  EXPECT_EQ(v.pos[0], 32.0f);
  EXPECT_EQ(v.pos[1], 15.0f);
  EXPECT_EQ(v.pos[2], -16.0f);
  EXPECT_EQ(v.attr[kAttrDiffuse + 2], 16 / 255.0f);
  EXPECT_EQ(v.attr[kAttrTex0 + 0], 0.0f);
  EXPECT_EQ(v.attr[kAttrTex0 + 3], 1.0f);

  // Pretransformed data bypasses the shader even while it is set.
  VertexElement tl[] = {{0, 0, 3, kUsagePositionT, 0}};
  job.layout = tl;
  job.pretransformed = true;
  job.first = 0;
  auto bypass = Process(job, 2, false);
  EXPECT_EQ(bypass[1].pos[0], data[2].x);  // stream vertex 1 is array vertex 2: x, y, z, colour bits as rhw
  EXPECT_EQ(bypass[1].pos[1], data[2].y);
  EXPECT_EQ(bypass[1].attr[kAttrDiffuse], 1.0f);  // no colour: white
}

TEST(FixedFunction, UnlitBlackQuadOfTheDefaultsIsCulled) {
  // XYZ corners in clip space, lighting on, no lights, zero material and
  // ambient: black with alpha 0, and counter-clockwise on screen.
  const float quad[4][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  VertexElement layout[] = {{0, 0, kFloat3, kUsagePosition, 0}};
  FixedFunctionState ff = Identity();
  VertexJob job;
  job.layout = layout;
  job.streams[0] = {reinterpret_cast<const std::uint8_t*>(quad), sizeof quad, 12};
  job.fixed = &ff;
  auto out = Process(job, 4, true);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i].attr[kAttrDiffuse + 0] + out[i].attr[kAttrDiffuse + 3], 0.0f);

  rt::Image img(16, 16);
  img.Fill(0xFF000080);
  PixelState ps = rt::DefaultState(img);
  ps.cullMode = kCullCCW;
  rt::Scene s;
  s.pretransformed = false;
  s.count = 2;
  s.vertices = out;
  s.indices = {0, 1, 2, 0, 2, 3};
  rt::Render(ps, img, {s});
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(img.At(x, y), 0xFF000080u);
  ps.cullMode = kCullNone;
  rt::Render(ps, img, {s});
  EXPECT_EQ(img.At(8, 8), 0xFF000000u);  // drawn black; alpha from the untextured stage 0 reads white
}

TEST(FixedFunction, TransformAndLighting) {
  struct Vtx {
    float p[3], n[3];
    DWORD colour;
  } v[2] = {{{1, 2, 3}, {0, 0, -1}, 0x80FF8000}, {{0, 0, 4}, {0, 0, -1}, 0x80FF8000}};
  VertexElement layout[] = {{0, 0, kFloat3, kUsagePosition, 0}, {0, 12, kFloat3, kUsageNormal, 0}, {0, 24, kColor, kUsageColor, 0}};
  FixedFunctionState ff = Identity();
  ff.world[3][0] = 10;  // translate x by 10
  ff.projection[2][3] = 1;  // w = z
  ff.projection[3][3] = 0;
  ff.ambient = 0xFF202020;
  ff.material.ambient[0] = ff.material.ambient[1] = ff.material.ambient[2] = 1;
  ff.material.emissive[2] = 0.25f;
  ff.material.specular[0] = ff.material.specular[1] = ff.material.specular[2] = ff.material.specular[3] = 1;
  ff.material.power = 4;
  Light dir;  // shines along +z onto normals facing -z
  dir.diffuse[0] = dir.diffuse[1] = dir.diffuse[2] = 0.5f;
  dir.specular[0] = dir.specular[1] = dir.specular[2] = 1;
  Light point;
  point.type = kLightPoint;
  point.position[0] = 0;
  point.position[2] = 0;  // at the origin
  point.diffuse[0] = 1;
  point.diffuse[1] = point.diffuse[2] = 0;
  point.range = 100;
  point.attenuation0 = 1;
  point.attenuation2 = 1;
  ff.lights = {dir};
  VertexJob job;
  job.layout = layout;
  job.streams[0] = {reinterpret_cast<const std::uint8_t*>(v), sizeof v, sizeof(Vtx)};
  job.fixed = &ff;
  auto out = Process(job, 2, false);
  EXPECT_EQ(out[0].pos[0], 11.0f);
  EXPECT_EQ(out[0].pos[3], 3.0f);
  // Diffuse = material ambient x global ambient (0x20) + vertex colour x 0.5 x N.L (1) + emissive.
  const float a = 0x20 / 255.0f;
  EXPECT_NEAR(out[0].attr[kAttrDiffuse + 0], a + 1.0f * 0.5f, 1e-5f);
  EXPECT_NEAR(out[0].attr[kAttrDiffuse + 1], a + (0x80 / 255.0f) * 0.5f, 1e-5f);
  EXPECT_NEAR(out[0].attr[kAttrDiffuse + 2], a + 0.25f, 1e-5f);
  EXPECT_NEAR(out[0].attr[kAttrDiffuse + 3], 0x80 / 255.0f, 1e-6f);  // the diffuse source's alpha
  // Specular with the viewer at the origin: H = normalise(normalise(-p) + L).
  float e[3] = {-11, -2, -3}, l = std::sqrt(121.0f + 4 + 9);
  float h[3] = {e[0] / l, e[1] / l, e[2] / l - 1};
  float hl = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
  EXPECT_NEAR(out[0].attr[kAttrSpecular], std::pow(-h[2] / hl, 4.0f), 1e-4f);

  // A point light at the origin; vertex 1 sits at (10, 0, 4): d^2 = 116,
  // N.L = 4 / d, attenuation 1 / (1 + d^2).
  ff.lights = {point};
  ff.ambient = 0;
  ff.material.emissive[2] = 0;
  auto lit = Process(job, 2, true);
  EXPECT_NEAR(lit[1].attr[kAttrDiffuse + 0], 4.0f / std::sqrt(116.0f) / 117.0f, 1e-6f);
  EXPECT_NEAR(lit[1].attr[kAttrDiffuse + 1], 0.0f, 1e-6f);
  ff.lights[0].range = 3;  // out of range
  auto far = Process(job, 2, true);
  EXPECT_EQ(far[1].attr[kAttrDiffuse + 0], 0.0f);

  ff.lighting = false;  // colours pass through; a missing specular reads white
  auto unlit = Process(job, 2, false);
  EXPECT_NEAR(unlit[0].attr[kAttrDiffuse + 0], 1.0f, 1e-6f);
  EXPECT_NEAR(unlit[0].attr[kAttrDiffuse + 3], 0x80 / 255.0f, 1e-6f);
  EXPECT_EQ(unlit[0].attr[kAttrSpecular], 1.0f);
}

TEST(VertexShading, FloatInputsAndEveryOutputAgreeWithRefAtOddOffsetsAndCounts) {
  using namespace tok;
  // FLOAT1..FLOAT4 at unaligned offsets and an odd stride, moved unchanged to
  // the position and every texture coordinate: HAL's four-vertex gathers and
  // transposes against REF's per-vertex reads, over counts with every tail.
  auto t = Cat({{kVersion}, Dcl(5, 0, 0), Dcl(5, 1, 1), Dcl(5, 2, 2), Dcl(5, 3, 3),
                {MOV, Dst(RAST, 0), Src(V, 3), MOV, Dst(ATTR, 0), Src(V, 2), MOV, Dst(ATTR, 1), Src(V, 1, "wzyx"),
                 MOV, Dst(TEX, 0), Src(V, 0), MOV, Dst(TEX, 1), Src(V, 1), MOV, Dst(TEX, 2), Src(V, 2),
                 MOV, Dst(TEX, 3), Src(V, 3), MOV, Dst(TEX, 5, "yw"), Src(V, 3, "xxzz", true),
                 MOV, Dst(TEX, 7), Src(V, 1, "yxwz")},
                {kEnd}});
  std::shared_ptr<const ShaderProgram> prog;
  std::string reason;
  ASSERT_EQ(CompileVertexShader(std::span<const DWORD>(t), &prog, &reason), 0) << reason;
  constexpr std::uint32_t kStride = 43;  // 1 + 4 + 8 + 12 + 16 bytes and two spare
  const std::size_t n = 300;
  std::vector<std::uint8_t> data(n * kStride + 3);
  std::uint32_t seed = 12345;
  for (std::uint8_t& b : data) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  VertexElement layout[] = {{0, 1, 0, kUsageTexcoord, 0}, {0, 5, 1, kUsageTexcoord, 1}, {0, 13, 2, kUsageTexcoord, 2},
                            {0, 25, 3, kUsageTexcoord, 3}};
  float c[256][4] = {};
  VertexJob job;
  job.layout = layout;
  job.streams[0] = {data.data() + 3, n * kStride, kStride};
  job.shader = prog.get();
  job.constants = c;
  job.constantCount = 256;
  for (std::size_t count : {1u, 2u, 3u, 4u, 5u, 7u, 15u, 16u, 17u, 31u, 33u, 250u}) {
    job.first = static_cast<std::uint32_t>(count % 7);
    auto hal = Process(job, count, false);
    auto ref = Process(job, count, true);
    ASSERT_EQ(std::memcmp(hal.data(), ref.data(), count * sizeof(ClipVertex)), 0) << count << " vertices";
  }
  // One value read back where it was written: FLOAT3 at offset 13 of vertex 2.
  job.first = 0;
  auto hal = Process(job, 3, false);
  float z;
  std::memcpy(&z, data.data() + 3 + 2 * kStride + 13 + 8, 4);
  EXPECT_EQ(std::memcmp(&hal[2].attr[kAttrTex0 + 8 + 2], &z, 4), 0);
  EXPECT_EQ(hal[2].attr[kAttrTex0 + 8 + 3], 1.0f);
}
