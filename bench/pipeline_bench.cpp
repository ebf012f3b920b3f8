// Speed of the drawing pipeline: a frame of the quad programs, fill rate of a
// textured, blended, depth-tested full-screen quad, and vertex-shader
// throughput. Each runs as HAL with 1, 2, 4 and all threads (argument = thread
// count) and as REF (argument 0).
#include "d3d9/pipeline/rasterizer.h"
#include "d3d9/pipeline/shader_program.h"
#include "d3d9/pipeline/thread_pool.h"
#include "d3d9/pipeline/vertex_processing.h"
#include "tokens.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

using namespace velpin::d3d9::pipeline;
using namespace tok;

namespace {

constexpr std::uint32_t kW = 800, kH = 620;

// Both surfaces are views into the vectors, with a row pitch of 800 x 4 = 3200 bytes, so a Buffers
// object has to outlive each PixelState built from it.
struct Buffers {
  std::vector<std::uint32_t> colour = std::vector<std::uint32_t>(kW * kH);
  std::vector<std::uint32_t> depth = std::vector<std::uint32_t>(kW * kH);
  Surface Target() { return {reinterpret_cast<std::uint8_t*>(colour.data()), kW * 4, kW, kH, fmt::X8R8G8B8}; }
  Surface Depth() { return {reinterpret_cast<std::uint8_t*>(depth.data()), kW * 4, kW, kH, fmt::D24S8}; }
};

// Stage 0 multiplies by the diffuse colour and each stage reads the coordinate set of its own
// number. The benchmarks add textures, blending and tests on top.
PixelState BaseState(Buffers& b) {
  PixelState ps;
  ps.target = b.Target();
  ps.depth = b.Depth();
  ps.viewport = {0, 0, kW, kH, 0, 1};
  ps.zEnable = true;
  ps.cullMode = kCullNone;
  ps.stages[0].colorOp = kTopModulate;
  ps.stages[0].colorArg2 = kTaDiffuse;
  ps.stages[0].alphaOp = kTopModulate;
  ps.stages[0].alphaArg2 = kTaDiffuse;
  for (int s = 0; s < kMaxStages; ++s) ps.stages[s].texCoordIndex = s;
  return ps;
}

// Aborts when the tokens do not compile, so no benchmark times an empty program. The caller must
// hold the returned pointer while a VertexJob uses it, since the job is given only prog.get().
std::shared_ptr<const ShaderProgram> Compile(const std::vector<DWORD>& t) {
  std::shared_ptr<const ShaderProgram> prog;
  std::string reason;
  if (CompileVertexShader(std::span<const DWORD>(t), &prog, &reason) < 0) std::abort();
  return prog;
}

// Argument 0 selects REF but still needs a real thread count, so it becomes 1.
void UseThreads(benchmark::State& state) {
  SetThreadCount(state.range(0) == 0 ? 1 : static_cast<int>(state.range(0)));
  state.SetLabel(state.range(0) == 0 ? "REF" : "HAL");
}

// The view points into this object's own texels, so a copied Atlas would still refer to the
// source's pixels.
struct Atlas {
  std::vector<std::uint16_t> texels = std::vector<std::uint16_t>(256 * 256);
  TextureView view;
  Atlas() {
    // Squares of 8 x 8 texels alternate between opaque and transparent white: (8, 0) gives 8 ^ 0 =
    // 8 and so 0xFFFF, while (8, 8) gives 0 and so 0x0FFF.
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) texels[y * 256 + x] = static_cast<std::uint16_t>(((x ^ y) & 8 ? 0xF000 : 0) | 0x0FFF);
    view.levels = 1;
    view.level[0] = {reinterpret_cast<std::uint8_t*>(texels.data()), 512, 256, 256, fmt::A4R4G4B4};
  }
};

// Builds a vertex already in pixel coordinates, with w = 1. The packed colour is spread out as
// red, green, blue, alpha from 0 to 1, so 0xFFFFFF00 becomes 1, 1, 0, 1.
ClipVertex Tl(float x, float y, float z, DWORD argb, float u, float v) {
  ClipVertex cv{};
  cv.pos[0] = x;
  cv.pos[1] = y;
  cv.pos[2] = z;
  cv.pos[3] = 1;
  cv.attr[kAttrDiffuse] = ((argb >> 16) & 0xFF) / 255.0f;
  cv.attr[kAttrDiffuse + 1] = ((argb >> 8) & 0xFF) / 255.0f;
  cv.attr[kAttrDiffuse + 2] = (argb & 0xFF) / 255.0f;
  cv.attr[kAttrDiffuse + 3] = (argb >> 24) / 255.0f;
  cv.attr[kAttrTex0] = u;
  cv.attr[kAttrTex0 + 1] = v;
  return cv;
}

// Clear, a turning quad through a four-instruction shader, a line of 40 glyphs.
void BM_QuadProgramFrame(benchmark::State& state) {
  UseThreads(state);
  const bool ref = state.range(0) == 0;
  Buffers b;
  Atlas atlas;
  // The shader takes its matrix from c4 to c7 and its colour from c8, which fixes the rows of
  // constants filled below.
  auto prog = Compile(Cat({{kVersion}, Dcl(0, 0, 0),
                           {MOV, Dst(R, 0), Src(V, 0), M4X4, Dst(R, 1), Src(V, 0), Src(C, 4), MOV, Dst(RAST, 0), Src(R, 1),
                            MOV, Dst(ATTR, 0), Src(C, 8)},
                           {kEnd}}));
  const float quad[4][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  const std::uint32_t quadIndices[6] = {0, 1, 2, 0, 2, 3};
  VertexElement layout[] = {{0, 0, 2, kUsagePosition, 0}};
  std::vector<ClipVertex> text, quadOut(4);
  std::vector<std::uint32_t> textIndices;
  // Each glyph is a 10 x 18 pixel cell from an atlas laid out 25 to a row: glyph 30 starts at x =
  // 301.5 and reads from u = 50/256, v = 18/256. The half-pixel shift lines texels up with
  // Direct3D 9 pixel centres, which lie on whole coordinates.
  for (int g = 0; g < 40; ++g) {
    float x = 2.0f + g * 10 - 0.5f, y = 2 - 0.5f;
    float u = (g % 25) * 10 / 256.0f, v = (g / 25) * 18 / 256.0f;
    std::uint32_t base = static_cast<std::uint32_t>(text.size());
    text.push_back(Tl(x, y, 0.9f, 0xFFFFFF00, u, v));
    text.push_back(Tl(x + 10, y, 0.9f, 0xFFFFFF00, u + 10 / 256.0f, v));
    text.push_back(Tl(x, y + 18, 0.9f, 0xFFFFFF00, u, v + 18 / 256.0f));
    text.push_back(Tl(x + 10, y + 18, 0.9f, 0xFFFFFF00, u + 10 / 256.0f, v + 18 / 256.0f));
    // Two triangles share corners 1 and 2, so 40 glyphs give 160 vertices, 240 indices and the 80
    // triangles drawn below.
    for (std::uint32_t i : {0u, 1u, 2u, 2u, 1u, 3u}) textIndices.push_back(base + i);
  }
  float constants[256][4] = {};
  constants[8][1] = 1;
  PixelState quadState = BaseState(b);
  quadState.stages[0].colorArg1 = kTaDiffuse;
  PixelState textState = BaseState(b);
  textState.textures[0] = &atlas.view;
  textState.alphaTest = true;
  textState.alphaRef = 8;
  textState.alphaFunc = kCmpGreaterEqual;
  textState.blendEnable = true;
  textState.srcBlend = kBlendSrcAlpha;
  textState.destBlend = kBlendInvSrcAlpha;
  // Without the depth test the text's depth of 0.9 does not matter, though it lies behind the
  // quad's 0.5.
  textState.zEnable = false;
  const std::int32_t all[4] = {0, 0, static_cast<std::int32_t>(kW), static_cast<std::int32_t>(kH)};
  float angle = 0;
  for (auto _ : state) {
    FillColor(b.Target(), all, 0xFF000080, !ref);
    FillDepth(b.Depth(), all, 1.0f, !ref);
    angle += 0.01f;
    // Transposed world (rotation about y) x view (z + 3) x projection (w = z).
    const float c = std::cos(angle), s = std::sin(angle);
    // Each row yields one clip coordinate by a dot product with the position. As z is 0 across the
    // quad, row 2 gives half of row 3, so depth after the divide is 0.5 at every angle, and w
    // stays between 2 and 4.
    const float m[4][4] = {{c * 0.8f, 0, s * 0.8f, 0}, {0, 1.0f, 0, 0}, {-s * 0.5f, 0, c * 0.5f, 1.5f}, {-s, 0, c, 3}};
    // Fills c4 to c7 and leaves the colour in c8 alone. It has to come before ProcessVertices, or
    // the quad would be drawn at the previous angle.
    std::memcpy(constants[4], m, sizeof m);
    VertexJob job;
    job.layout = layout;
    job.streams[0] = {reinterpret_cast<const std::uint8_t*>(quad), sizeof quad, 12};
    job.shader = prog.get();
    job.constants = constants;
    job.constantCount = 96;
    ProcessVertices(job, quadOut, ref, !ref);
    PrimitiveInput in;
    in.type = kPtTriangleList;
    in.count = 2;
    in.vertices = quadOut;
    in.indices = quadIndices;
    RasterizePrimitives(quadState, in, !ref);
    PrimitiveInput t;
    t.type = kPtTriangleList;
    t.count = 80;
    t.vertices = text;
    t.indices = textIndices;
    t.pretransformed = true;
    RasterizePrimitives(textState, t, !ref);
    // Uses pixel (400, 300) so that the compiler cannot treat the drawing as having no effect.
    benchmark::DoNotOptimize(b.colour[kW * 300 + 400]);
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  SetThreadCount(0);
}

// Full-screen quad: bilinear 256 x 256 texture, alpha blended, depth tested.
void BM_TexturedBlendedFill(benchmark::State& state) {
  UseThreads(state);
  const bool ref = state.range(0) == 0;
  Buffers b;
  std::vector<std::uint32_t> texels(256 * 256);
  // The top bit keeps alpha at 128 or more, so no texel is fully transparent, and the multiplier
  // scatters the colours: texel 1 is 0x809E3779.
  for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = 0x80000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8);
  TextureView tex;
  tex.levels = 1;
  tex.level[0] = {reinterpret_cast<std::uint8_t*>(texels.data()), 1024, 256, 256, fmt::A8R8G8B8};
  PixelState ps = BaseState(b);
  ps.textures[0] = &tex;
  ps.samplers[0].magFilter = ps.samplers[0].minFilter = kFilterLinear;
  ps.blendEnable = true;
  ps.srcBlend = kBlendSrcAlpha;
  ps.destBlend = kBlendInvSrcAlpha;
  ps.zFunc = kCmpAlways;  // every pixel passes and writes depth
  // Running from -0.5 to 799.5 and 619.5 covers each pixel centre once. The texture repeats 3
  // times across, 768 texels over 800 pixels, and 2.4 times down, so sampling stays close to one
  // texel a pixel.
  std::vector<ClipVertex> v = {Tl(-0.5f, -0.5f, 0.5f, 0xFFFFFFFF, 0, 0), Tl(kW - 0.5f, -0.5f, 0.5f, 0xFFFFFFFF, 3, 0),
                               Tl(-0.5f, kH - 0.5f, 0.5f, 0xFFFFFFFF, 0, 2.4f), Tl(kW - 0.5f, kH - 0.5f, 0.5f, 0xFFFFFFFF, 3, 2.4f)};
  PrimitiveInput in;
  in.type = kPtTriangleStrip;
  in.count = 2;
  in.vertices = v;
  in.pretransformed = true;
  // Nothing is cleared between iterations: each pass blends over the last one, and the depth
  // comparison that always passes keeps the pixel count the same.
  for (auto _ : state) {
    RasterizePrimitives(ps, in, !ref);
    benchmark::DoNotOptimize(b.colour[kW * 300 + 400]);
  }
  state.counters["Mpixel/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kW * kH / 1e6, benchmark::Counter::kIsRate);
  SetThreadCount(0);
}

// A 25-instruction point-light shader with specular over 100,000 vertices.
void BM_LightingShader(benchmark::State& state) {
  UseThreads(state);
  const bool ref = state.range(0) == 0;
  // After the position, r0 becomes the unit normal, r2 the unit vector to the light in c12, and r5
  // the unit half vector between light and eye (c14). Their dot products and the power in c15.w
  // feed LIT, whose y scales the colour in c16 and whose z is added as the highlight.
  auto prog = Compile(Cat({{kVersion}, Dcl(0, 0, 0), Dcl(3, 0, 1), Dcl(5, 0, 2),
                           {M4X4, Dst(RAST, 0), Src(V, 0), Src(C, 0),
                            M3X3, Dst(R, 0, "xyz"), Src(V, 1), Src(C, 4),
                            DP3, Dst(R, 0, "w"), Src(R, 0), Src(R, 0),
                            RSQ, Dst(R, 0, "w"), Src(R, 0, "w"),
                            MUL, Dst(R, 0, "xyz"), Src(R, 0), Src(R, 0, "w"),
                            M4X3, Dst(R, 1, "xyz"), Src(V, 0), Src(C, 8),
                            ADD, Dst(R, 2, "xyz"), Src(C, 12), Src(R, 1, "xyzw", true),
                            DP3, Dst(R, 2, "w"), Src(R, 2), Src(R, 2),
                            RSQ, Dst(R, 3, "w"), Src(R, 2, "w"),
                            MUL, Dst(R, 2, "xyz"), Src(R, 2), Src(R, 3, "w"),
                            DST, Dst(R, 4), Src(R, 2, "w"), Src(R, 3, "w"),
                            DP3, Dst(R, 4, "w"), Src(R, 4), Src(C, 13),
                            RCP, Dst(R, 4, "w"), Src(R, 4, "w"),
                            ADD, Dst(R, 5, "xyz"), Src(C, 14), Src(R, 1, "xyzw", true),
                            DP3, Dst(R, 5, "w"), Src(R, 5), Src(R, 5),
                            RSQ, Dst(R, 5, "w"), Src(R, 5, "w"),
                            MAD, Dst(R, 5, "xyz"), Src(R, 5), Src(R, 5, "w"), Src(R, 2),
                            DP3, Dst(R, 6, "w"), Src(R, 5), Src(R, 5),
                            RSQ, Dst(R, 6, "w"), Src(R, 6, "w"),
                            MUL, Dst(R, 5, "xyz"), Src(R, 5), Src(R, 6, "w"),
                            DP3, Dst(R, 7, "x"), Src(R, 0), Src(R, 2),
                            DP3, Dst(R, 7, "y"), Src(R, 0), Src(R, 5),
                            MOV, Dst(R, 7, "w"), Src(C, 15, "w"),
                            LIT, Dst(R, 8), Src(R, 7),
                            MAD, Dst(ATTR, 0), Src(R, 8, "y"), Src(C, 16), Src(R, 8, "z")},
                           {kEnd}}));
  const std::size_t n = 100000;
  // The 32-byte layout must match the element offsets 0, 12 and 24 given below.
  struct Vtx {
    float p[3], nrm[3], uv[2];
  };
  std::vector<Vtx> data(n);
  for (std::size_t i = 0; i < n; ++i) {
    float a = i * 0.001f;
    data[i] = {{std::cos(a), std::sin(a), a}, {0, std::sin(a), std::cos(a)}, {a, a}};
  }
  VertexElement layout[] = {{0, 0, 2, kUsagePosition, 0}, {0, 12, 2, kUsageNormal, 0}, {0, 24, 1, kUsageTexcoord, 0}};
  float constants[256][4] = {};
  // Lays identity matrices into c0 to c15, so positions and normals pass through unchanged. The
  // copy that follows must come second, because it replaces c12 to c15 with lighting values and
  // also fills c16.
  for (int r = 0; r < 16; ++r) constants[r][r % 4] = 1;
  const float extra[][4] = {{0, 5, -5, 1}, {1, 0.1f, 0.01f, 0}, {0, 0, -10, 1}, {0, 0, 0, 25}, {0.9f, 0.8f, 0.7f, 1}};
  std::memcpy(constants[12], extra, sizeof extra);
  std::vector<ClipVertex> out(n);
  VertexJob job;
  job.layout = layout;
  job.streams[0] = {reinterpret_cast<const std::uint8_t*>(data.data()), n * sizeof(Vtx), sizeof(Vtx)};
  job.shader = prog.get();
  job.constants = constants;
  job.constantCount = 256;
  for (auto _ : state) {
    ProcessVertices(job, out, ref, !ref);
    benchmark::DoNotOptimize(out[n / 2].attr[0]);
  }
  state.counters["Mvertices/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * n / 1e6, benchmark::Counter::kIsRate);
  SetThreadCount(0);
}

// The full thread count is added only when it is not already listed: 8 hardware threads give 1, 2,
// 4, 8, 0, and 4 give 1, 2, 4, 0. hardware_concurrency may return 0 when unknown, hence the floor
// of 1.
void ThreadArgs(benchmark::internal::Benchmark* b) {
  const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int t : {1, 2, 4}) b->Arg(t);
  if (all != 1 && all != 2 && all != 4) b->Arg(all);
  b->Arg(0);
  // Wall time is measured because the main thread's CPU time would leave out work done on other
  // threads.
  b->ArgName("threads")->UseRealTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_QuadProgramFrame)->Apply(ThreadArgs);
BENCHMARK(BM_TexturedBlendedFill)->Apply(ThreadArgs);
BENCHMARK(BM_LightingShader)->Apply(ThreadArgs);

}  // namespace

BENCHMARK_MAIN();
