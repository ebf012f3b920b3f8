/*
 * Turns a draw's vertices into pixels of a colour surface and an optional depth surface.
 * RasterizePrimitives derives a Context from the pixel state (Prepare), then Assemble clips,
 * projects and sets up the primitives into lists whose `order` entries keep submission order.
 * BinPrimitives sorts them into tiles, and DrawTileRect first writes the pending Clear pieces
 * under a rectangle, then rasterises that tile's primitives in order. A triangle goes either to a
 * fused kernel or through batches that are depth tested, interpolated and shaded; a line always
 * takes the batch path. Without a queue this happens at once; with one, the state and lists are
 * kept until DrawQueue::Flush replays the queued draws tile by tile. The fill functions at the end
 * write Clears, directly or piece by piece.
 */
#include "d3d9/pipeline/rasterizer.h"

#include "d3d9/pipeline/pixel_kernels.h"
#include "d3d9/pipeline/texture_sample.h"
#include "d3d9/pipeline/thread_pool.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velpin::d3d9::pipeline {
namespace {

// Vertex positions are snapped to 1/256 of a pixel. kSub must stay equal to 1 << kSubBits, because
// Snap multiplies by one and SetupTriangle shifts by the other: x = 10.5 becomes 2688, and 2688 >>
// 8 is pixel 10.
constexpr int kSubBits = 8;
constexpr double kSub = 256.0;
// Pretransformed coordinates beyond this many pixels are not drawn: it keeps
// the fixed-point edge functions far from overflow.
constexpr float kMaxScreen = 1048576.0f;
// Guard band: clipped geometry stays within this many pixels of the viewport.
constexpr float kGuardPixels = 16384.0f;
// Cutting a convex polygon with a plane adds at most one vertex, so a triangle cut by the six clip
// planes ends with at most 3 + 6 = 9. The clip buffers and the projected vertices in AddTriangle
// are sized by this constant.
constexpr int kMaxClipVerts = 12;

// A value that varies linearly over the screen: at pixel (x, y) it is c + dx * (x - x0) + dy * (y
// - y0), where x0 and y0 belong to the triangle and c is the value at its first vertex.
struct Plane {
  float c, dx, dy;
};

// A projected vertex. q is 1 / w; an attribute divided by w is linear in screen space while the
// attribute itself is not, so `aq` feeds the interpolation and `a` is read for flat shading. Both
// arrays are filled up to the draw's attrN. z and q must stay next to each other, as SetupTriangle
// loads them as a pair.
struct ScreenVertex {
  float x, y, z, q;
  float aq[kAttrCount];  // compact active attributes times q
  float a[kAttrCount];   // compact active attributes as they are
};

// Only the first attrN planes of `attr` are set (see SetupTriangle).
struct Tri {
  // Edge functions: a pixel is covered when A * x + B * y + C >= 0 for the three edges. A and B
  // carry an extra factor of 256 so that x and y are whole pixels. With coordinates below 2^28 in
  // 1/256 pixel, the terms of C stay below 2^57 each, well inside 64 bits.
  std::int64_t A[3], B[3], C[3];
  // First and last pixel in each direction, both included, already cut to the Context's clip
  // rectangle. SetupTriangle stores no triangle whose range is empty, so BinPrimitives can turn
  // these into tile numbers directly.
  int minX, minY, maxX, maxY;
  float x0, y0;
  Plane z, q;
  // Bit k stands for compact attribute k; there can be up to 40 attributes, which is why this is a
  // 64-bit mask.
  std::uint64_t flatMask;  // compact attributes not divided by q
  // Has to remain the last member: SetupTriangle compares and copies just the leading bytes of a
  // Tri, ending after the planes in use.
  Plane attr[kAttrCount];
};

// A line keeps its end values instead of planes: RasterLine finds a parameter t from 0 to 1 along
// the longer axis and interpolates depth, q and attributes with it. For attributes in flatMask it
// takes `flat`, the provoking vertex's undivided values.
struct Line {
  float ax, ay, bx, by;
  float z0, z1, q0, q1;
  float aq0[kAttrCount], aq1[kAttrCount];
  std::uint64_t flatMask;
  float flat[kAttrCount];
  bool xMajor;
  int start, end, step;  // major-axis pixels start, start+step, ... up to and including end
  int minX, minY, maxX, maxY;
};

// Up to kTileSize pixels, one array per quantity, on their way to ShadePixels. Just the first n
// entries mean anything. DepthTest drops failing pixels by moving the survivors down, so code
// after it must read n again. `attr` holds final values, already multiplied by w, and `lod` is
// needed for stages whose stageLod is set.
struct PixelBatch {
  int n;
  bool depthDone;  // the depth test already ran and zq holds the survivors' depths
  std::uint32_t zq[kTileSize];
  int x[kTileSize];
  int y[kTileSize];
  float z[kTileSize];
  float attr[kAttrCount][kTileSize];
  float lod[kMaxStages][kTileSize];
};

// NaN fails the first comparison and becomes 0. The callers convert the result to an integer,
// which would be undefined for NaN or for a value out of range.
inline float Clamp01(float f) { return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f; }

// to[i] = Clamp01(from[i]); `to` may be `from`. The vectoriser turns Clamp01
// into compares and masks; max/min give the same values (NaN to 0 included)
// in two instructions.
inline void ClampCopy(const float* from, float* to, int n) {
  int i = 0;
#if defined(__SSE2__)
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  // The operand order matters: _mm_max_ps returns its second operand when either one is NaN, so
  // `zero` must come second to turn NaN into 0 as Clamp01 does.
  for (; i + 4 <= n; i += 4) _mm_storeu_ps(to + i, _mm_min_ps(_mm_max_ps(_mm_loadu_ps(from + i), zero), one));
#endif
  for (; i < n; ++i) to[i] = Clamp01(from[i]);
}

// Whether the batch is one left-to-right run of a single row (the usual case
// for filled triangles), so that buffer reads and writes need no gather.
inline bool IsRun(const int* x, const int* y, int n) {
  if (n <= 0 || n > kTileSize) return false;
  // Differences are OR-ed together instead of leaving at the first mismatch, so the loop has no
  // branch and vectorises. x = 5, 6, 7 on one row gives 0; x = 5, 7 leaves 7 - 5 - 1 = 1 and the
  // batch is not a run.
  int bad = 0;
  for (int i = 0; i < n; ++i) bad |= (x[i] - x[0] - i) | (y[i] - y[0]);
  return bad == 0;
}

// What one draw derives from its PixelState, plus the primitive lists it fills. It holds
// references to the state and the three vectors, so these must outlive it and must not move.
// Prepare has to run before Assemble; after that the rasterising functions take it as const and
// threads share it.
struct Context {
  const PixelState& ps;
  // Attributes a draw does not need are left out, so loops run over attrN entries instead of 40.
  // `slot` maps an attribute to its compact index and `activeAttrs` maps back.
  int slot[kAttrCount];  // attribute -> compact index, or -1
  int activeAttrs[kAttrCount];
  int attrN = 0;
  bool flatShade = false;
  int clipL = 0, clipT = 0, clipR = 0, clipB = 0;  // pixel rectangle, right/bottom exclusive
  // Clip-space guard factors: geometry is cut at |x| = guardX * w instead of |x| = w. A viewport
  // 640 pixels wide gives 16384 / 640 = 25.6, so most triangles that cross the viewport's edge
  // need no clipping and the pixel rectangle trims them.
  float guardX = 1.0f, guardY = 1.0f;
  int stageCount = 0;
  bool stageSamples[kMaxStages] = {};
  bool stageLod[kMaxStages] = {};
  // v is at the next index: Prepare wants both coordinates of a set and numbers attributes in
  // ascending order.
  int stageCoordSlot[kMaxStages] = {};  // compact index of u, or -1
  bool depthOn = false;
  Rgba stageConstant[kMaxStages];
  Rgba border[kMaxStages];
  // The fused kernel for this draw's state (null: the generic stages).
  FusedKernel fusedKernel = nullptr;
  FusedDraw fused;
  // Kept from draw to draw (Scratch), so that a frame in steady state
  // allocates nothing.
  std::vector<Tri>& tris;
  std::vector<Line>& lines;
  std::vector<std::uint32_t>& order;  // bit 31 set: a line
  std::uint32_t triCount = 0;  // tris in use; the ones after them are kept from earlier draws

  Context(const PixelState& s, std::vector<Tri>& t, std::vector<Line>& l, std::vector<std::uint32_t>& o)
      : ps(s), tris(t), lines(l), order(o) {
    // `tris` is deliberately not cleared. triCount starts again from 0, and SetupTriangle compares
    // new triangles with the old contents to avoid writing what has not changed.
    lines.clear();
    order.clear();
  }
};

// What a draw needs beyond its Context, reused by the next draw of the thread.
struct Scratch {
  std::vector<Tri> tris;
  std::vector<Line> lines;
  std::vector<std::uint32_t> order;
};

// The vectors are shared by the draws this thread makes without a queue, so just one Context may
// use them at a time; the next Context built on them empties the line and order lists.
Scratch& ThreadScratch() {
  thread_local Scratch scratch;
  return scratch;
}

bool ArgUses(DWORD arg, DWORD what) { return (arg & kTaSelectMask) == what; }

// Tells whether a stage really reads a given source, not merely whether an argument names it. With
// SELECTARG2 and arg1 set to the texture the answer for the texture is no, so nothing is sampled.
// The two texture-alpha blends read the texture even when no argument does.
bool StageUses(const StageSettings& st, DWORD what) {
  auto usesOp = [&](DWORD op, DWORD a0, DWORD a1, DWORD a2) {
    if (op == kTopDisable) return false;
    bool u = false;
    if (op != kTopSelectArg2) u |= ArgUses(a1, what);
    if (op != kTopSelectArg1) u |= ArgUses(a2, what);
    if (op == kTopMultiplyAdd || op == kTopLerp) u |= ArgUses(a0, what);
    if (what == kTaTexture && (op == kTopBlendTextureAlpha || op == kTopBlendTextureAlphaPm)) u = true;
    return u;
  };
  return usesOp(st.colorOp, st.colorArg0, st.colorArg1, st.colorArg2) ||
         usesOp(st.alphaOp, st.alphaArg0, st.alphaArg1, st.alphaArg2);
}

// Fills the Context from the state. The order matters: the stages decide which attributes are
// wanted, the compact numbering follows from that, the stage coordinate slots need the numbering,
// and the fused kernel is chosen last from the finished result.
void Prepare(Context& ctx) {
  const PixelState& ps = ctx.ps;
  std::fill(std::begin(ctx.slot), std::end(ctx.slot), -1);
  bool want[kAttrCount] = {};
  // Diffuse is kept for every draw, since ShadePixels and FusedTriangleOf read its slot without
  // checking for -1.
  for (int i = 0; i < 4; ++i) want[kAttrDiffuse + i] = true;
  bool specular = ps.specularEnable;
  for (int s = 0; s < kMaxStages; ++s) {
    const StageSettings& st = ps.stages[s];
    // The first stage with a disabled colour operation ends the chain; stages after it are ignored
    // even if they are set up.
    if (st.colorOp == kTopDisable) break;
    ctx.stageCount = s + 1;
    specular |= StageUses(st, kTaSpecular);
    const TextureView* tex = ps.textures[s];
    if (tex && tex->levels > 0 && StageUses(st, kTaTexture)) {
      ctx.stageSamples[s] = true;
      int set = static_cast<int>(st.texCoordIndex & 7);
      // Of the four components of a coordinate set, u and v are kept. The index is masked to 0..7,
      // so other bits in texCoordIndex do not lead outside the eight sets. Two stages that share a
      // set store the same flags and share the slots.
      for (int i = 0; i < 4; ++i) want[kAttrTex0 + 4 * set + i] = i < 2;
      ctx.stageLod[s] = NeedsLod(*tex, ps.samplers[s]);
    }
  }
  if (specular)
    for (int i = 0; i < 4; ++i) want[kAttrSpecular + i] = true;
  // Compact numbers are given in ascending attribute order. With diffuse and coordinate set 0
  // active, diffuse takes 0 to 3, u (attribute 8) takes 4 and v takes 5, so attrN is 6.
  // SetupTriangle and the stages rely on neighbours staying neighbours.
  for (int a = 0; a < kAttrCount; ++a) {
    if (want[a]) {
      ctx.slot[a] = ctx.attrN;
      ctx.activeAttrs[ctx.attrN++] = a;
    }
  }
  for (int s = 0; s < ctx.stageCount; ++s) {
    int set = static_cast<int>(ps.stages[s].texCoordIndex & 7);
    ctx.stageCoordSlot[s] = ctx.stageSamples[s] ? ctx.slot[kAttrTex0 + 4 * set] : -1;
    ctx.stageConstant[s] = UnpackColor(ps.stages[s].constant);
    ctx.border[s] = UnpackColor(ps.samplers[s].borderColor);
  }
  ctx.flatShade = ps.shadeMode == kShadeFlat;

  const Viewport& vp = ps.viewport;
  // The rectangle is worked out in 64 bits because x + width could overflow 32. Left and top begin
  // at unsigned viewport values and can only grow, so a negative scissor edge does not make them
  // negative.
  std::int64_t l = vp.x, t = vp.y, r = static_cast<std::int64_t>(vp.x) + vp.width, b = static_cast<std::int64_t>(vp.y) + vp.height;
  r = std::min<std::int64_t>(r, ps.target.width);
  b = std::min<std::int64_t>(b, ps.target.height);
  if (ps.scissorEnable) {
    l = std::max<std::int64_t>(l, ps.scissor[0]);
    t = std::max<std::int64_t>(t, ps.scissor[1]);
    r = std::min<std::int64_t>(r, ps.scissor[2]);
    b = std::min<std::int64_t>(b, ps.scissor[3]);
  }
  ctx.clipL = static_cast<int>(l);
  ctx.clipT = static_cast<int>(t);
  // A scissor that misses the viewport would give right < left; it is turned into an empty
  // rectangle, which RasterizePrimitives detects before it assembles anything.
  ctx.clipR = static_cast<int>(std::max(r, l));
  ctx.clipB = static_cast<int>(std::max(b, t));
  ctx.guardX = std::max(1.0f, kGuardPixels / std::max(1.0f, static_cast<float>(vp.width)));
  ctx.guardY = std::max(1.0f, kGuardPixels / std::max(1.0f, static_cast<float>(vp.height)));
  ctx.depthOn = ps.zEnable && ps.depth.bits != nullptr && IsDepthFormat(ps.depth.format);
  // A depth buffer smaller than the target limits drawing to what it covers,
  // so that no pixel reads or writes outside it.
  if (ps.depth.bits != nullptr) {
    // The depth size may move the right or bottom edge below the left or top one. The caller's
    // test uses >=, so that also counts as empty. Capping at 2^30 keeps the conversion to int in
    // range.
    ctx.clipR = std::min<int>(ctx.clipR, static_cast<int>(std::min<std::uint32_t>(ps.depth.width, 1u << 30)));
    ctx.clipB = std::min<int>(ctx.clipB, static_cast<int>(std::min<std::uint32_t>(ps.depth.height, 1u << 30)));
  }
  ctx.fusedKernel = ChooseFusedKernel(ps, ctx.stageCount, ctx.stageSamples[0], ctx.depthOn, ctx.slot[kAttrDiffuse],
                                      ctx.stageCoordSlot[0], ctx.fused);
}

// ---------------------------------------------------------------- clipping

constexpr int kPlaneCount = 6;

// Signed distance of a clip-space vertex from a plane, not negative on the inner side. Planes 0
// and 1 keep 0 <= z <= w; the others are the sides, pushed out by the guard factors. The result is
// linear in the position, so da / (da - db) is where an edge crosses the plane. The plane number
// is also the bit number in OutCode.
inline float PlaneDist(const ClipVertex& v, int plane, float gx, float gy) {
  const float x = v.pos[0], y = v.pos[1], z = v.pos[2], w = v.pos[3];
  switch (plane) {
    case 0: return z;
    case 1: return w - z;
    case 2: return x + gx * w;
    case 3: return gx * w - x;
    case 4: return y + gy * w;
    default: return gy * w - y;
  }
}

inline unsigned OutCode(const Context& ctx, const ClipVertex& v) {
  unsigned code = 0;
  for (int p = 0; p < kPlaneCount; ++p) {
    // Written as a negated >= so that a NaN coordinate counts as outside.
    if (!(PlaneDist(v, p, ctx.guardX, ctx.guardY) >= 0.0f)) code |= 1u << p;
  }
  return code;
}

// Position and active attributes are mixed in clip space, before the division by w, where linear
// interpolation is correct. Inactive attributes of `out` stay unset; Project reads the active ones
// alone.
void Lerp(const Context& ctx, const ClipVertex& a, const ClipVertex& b, float t, ClipVertex& out) {
  for (int i = 0; i < 4; ++i) out.pos[i] = a.pos[i] + (b.pos[i] - a.pos[i]) * t;
  for (int k = 0; k < ctx.attrN; ++k) {
    int i = ctx.activeAttrs[k];
    out.attr[i] = a.attr[i] + (b.attr[i] - a.attr[i]) * t;
  }
}

// Sutherland-Hodgman against the planes in `codes`; returns the vertex count.
int ClipPolygon(const Context& ctx, ClipVertex* poly, int n, unsigned codes, ClipVertex* scratch) {
  // The two buffers swap roles after each plane that is processed. After an odd number of planes
  // the result lies in `scratch` and is copied back at the end, so the caller finds it in `poly`
  // either way.
  ClipVertex* in = poly;
  ClipVertex* out = scratch;
  for (int p = 0; p < kPlaneCount && n > 0; ++p) {
    if (!(codes & (1u << p))) continue;
    int m = 0;
    for (int i = 0; i < n; ++i) {
      const ClipVertex& a = in[i];
      const ClipVertex& b = in[(i + 1) % n];
      float da = PlaneDist(a, p, ctx.guardX, ctx.guardY), db = PlaneDist(b, p, ctx.guardX, ctx.guardY);
      bool ina = da >= 0.0f, inb = db >= 0.0f;
      if (ina) out[m++] = a;
      // The edge crosses the plane, so the crossing point is added. With da = 3 and db = -1, t = 3
      // / 4, three quarters of the way from a to b.
      if (ina != inb && m < kMaxClipVerts) {
        float t = da / (da - db);
        if (!(t >= 0.0f && t <= 1.0f)) t = ina ? 1.0f : 0.0f;
        Lerp(ctx, a, b, t, out[m++]);
      }
      if (m >= kMaxClipVerts) break;
    }
    std::swap(in, out);
    n = m;
  }
  if (in != poly)
    for (int i = 0; i < n; ++i) poly[i] = in[i];
  return n;
}

// ---------------------------------------------------------------- setup

bool Project(const Context& ctx, const ClipVertex& v, bool pretransformed, ScreenVertex& s) {
  // Pretransformed vertices already are in pixels, and their fourth component serves as q. A value
  // that is zero, negative or not finite is replaced by 1, so the division by q during
  // interpolation has something usable.
  if (pretransformed) {
    s.x = v.pos[0];
    s.y = v.pos[1];
    s.z = v.pos[2];
    s.q = v.pos[3];
    if (!(s.q > 0.0f) || !std::isfinite(s.q)) s.q = 1.0f;
  } else {
    const Viewport& vp = ctx.ps.viewport;
    float w = v.pos[3];
    // A vertex at or behind the eye, or with a NaN w, has no screen position. False makes the
    // caller drop the whole primitive.
    if (!(w > 0.0f)) return false;
    float iw = 1.0f / w;
    // Maps -1..1 to the viewport, with y turned over because rows count downwards. In a 640 x 480
    // viewport at the origin, x / w = 0.5 gives 1.5 * 640 * 0.5 = 480 and y / w = 0.5 gives 0.5 *
    // 480 * 0.5 = 120.
    s.x = static_cast<float>(vp.x) + (1.0f + v.pos[0] * iw) * static_cast<float>(vp.width) * 0.5f;
    s.y = static_cast<float>(vp.y) + (1.0f - v.pos[1] * iw) * static_cast<float>(vp.height) * 0.5f;
    s.z = vp.minZ + v.pos[2] * iw * (vp.maxZ - vp.minZ);
    s.q = iw;
  }
  // The comparison is inverted so that NaN fails too. Snap and the 64-bit products in
  // SetupTriangle depend on this bound.
  if (!(std::fabs(s.x) < kMaxScreen && std::fabs(s.y) < kMaxScreen) || !std::isfinite(s.z)) return false;
  for (int k = 0; k < ctx.attrN; ++k) {
    float a = v.attr[ctx.activeAttrs[k]];
    s.a[k] = a;
    s.aq[k] = a * s.q;
  }
  return true;
}

// floor(f * 256 + 0.5) without a library call (the plain x86-64 target has
// no rounding instruction): truncation, one less for a negative fraction.
// Project keeps |f| below kMaxScreen, so the value fits.
inline std::int64_t Snap(float f) {
  const double x = static_cast<double>(f) * kSub + 0.5;
  const std::int64_t i = static_cast<std::int64_t>(x);
  // Truncation rounds negative numbers up, so those are corrected: f = -0.01 gives x = -2.06,
  // which truncates to -2; -2 > -2.06, hence -3, the true floor.
  return i - (static_cast<double>(i) > x ? 1 : 0);
}

// Marks the compact attributes that come from diffuse or specular. Flat shading applies to these
// alone; texture coordinates are interpolated in either shade mode.
inline std::uint64_t ColourMask(const Context& ctx) {
  std::uint64_t m = 0;
  for (int k = 0; k < ctx.attrN; ++k) {
    if (ctx.activeAttrs[k] < kAttrTex0) m |= 1ull << k;
  }
  return m;
}

// Snaps the corners, culls, and appends a Tri with its bounds, edge functions and planes. The
// provoking vertex comes in separately because v1 and v2 may be swapped here, which must not
// change the flat colour. Degenerate, culled and completely clipped triangles add nothing to
// `order`.
void SetupTriangle(Context& ctx, const ScreenVertex* v0, const ScreenVertex* v1, const ScreenVertex* v2,
                   const ScreenVertex* provoking, DWORD cull) {
  std::int64_t X[3] = {Snap(v0->x), Snap(v1->x), Snap(v2->x)};
  std::int64_t Y[3] = {Snap(v0->y), Snap(v1->y), Snap(v2->y)};
  // Twice the signed area. Since y points down, a positive value means clockwise on the screen:
  // (0,0), (1,0), (0,1) gives +1. Zero is rejected first, as the plane setup divides by this area.
  std::int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
  if (area == 0) return;
  if (cull == kCullCCW && area < 0) return;
  if (cull == kCullCW && area > 0) return;
  // After culling the winding no longer matters, so it is made positive, which the edge functions
  // and the top-left rule assume. Swapping before the cull tests would lose the sign they look at.
  // Vertices and snapped coordinates are exchanged together to stay in step.
  if (area < 0) {
    std::swap(v1, v2);
    std::swap(X[1], X[2]);
    std::swap(Y[1], Y[2]);
  }
  Tri t;
  std::int64_t minXf = std::min({X[0], X[1], X[2]}), maxXf = std::max({X[0], X[1], X[2]});
  std::int64_t minYf = std::min({Y[0], Y[1], Y[2]}), maxYf = std::max({Y[0], Y[1], Y[2]});
  // Pixel centres lie at whole coordinates, so the first pixel is the lower bound rounded up and
  // the last is the upper bound rounded down. A sliver from 2689 to 2815 (10.504 to 10.996) gets
  // minX = 11 and maxX = 10, covers no centre and is dropped.
  auto ceilDiv = [](std::int64_t a) { return static_cast<int>(-((-a) >> kSubBits)); };
  auto floorDiv = [](std::int64_t a) { return static_cast<int>(a >> kSubBits); };
  t.minX = std::max(ceilDiv(minXf), ctx.clipL);
  t.maxX = std::min(floorDiv(maxXf), ctx.clipR - 1);
  t.minY = std::max(ceilDiv(minYf), ctx.clipT);
  t.maxY = std::min(floorDiv(maxYf), ctx.clipB - 1);
  if (t.minX > t.maxX || t.minY > t.maxY) return;
  for (int e = 0; e < 3; ++e) {
    int a = e, b = (e + 1) % 3;
    std::int64_t ex = X[b] - X[a], ey = Y[b] - Y[a];
    // A centre exactly on an edge belongs to the triangle only if that edge is a top or left one,
    // so two triangles sharing an edge never both draw the pixel, nor both leave it out. The -1 in
    // C excludes it: for (0,0), (4,0), (0,4), pixel (2,2) on the slanted edge gets -524288 -
    // 524288 + 1048575 = -1.
    bool topLeft = (ey == 0 && ex > 0) || ey < 0;
    t.A[e] = -ey * static_cast<std::int64_t>(kSub);
    t.B[e] = ex * static_cast<std::int64_t>(kSub);
    t.C[e] = ey * X[a] - ex * Y[a] + (topLeft ? 0 : -1);
  }
  // Gradients are taken from the snapped corners, the same ones the edge functions use, so values
  // and coverage agree. They are computed in double because narrow triangles subtract nearly equal
  // products.
  const double x0 = static_cast<double>(X[0]) / kSub, y0 = static_cast<double>(Y[0]) / kSub;
  const double dx1 = static_cast<double>(X[1]) / kSub - x0, dy1 = static_cast<double>(Y[1]) / kSub - y0;
  const double dx2 = static_cast<double>(X[2]) / kSub - x0, dy2 = static_cast<double>(Y[2]) / kSub - y0;
  const double inv = 1.0 / (dx1 * dy2 - dx2 * dy1);
  // Solves the two equations f1 - f0 and f2 - f0 for the slopes. For corners (0,0), (4,0), (0,4)
  // with values 0, 1, 0, dx = 1 * 4 / 16 = 0.25 and dy = 0.
  auto plane = [&](float f0, float f1, float f2) {
    double d1 = static_cast<double>(f1) - f0, d2 = static_cast<double>(f2) - f0;
    return Plane{f0, static_cast<float>((d1 * dy2 - d2 * dy1) * inv), static_cast<float>((d2 * dx1 - d1 * dx2) * inv)};
  };
  t.x0 = static_cast<float>(x0);
  t.y0 = static_cast<float>(y0);
  t.flatMask = ctx.flatShade ? ColourMask(ctx) : 0;
  int k = 0;
#if defined(__SSE2__)
  // Two planes at a time, each lane the same double operations as `plane`:
  // z and q, then the attributes while none of a pair is flat.
  const __m128d vdx1 = _mm_set1_pd(dx1), vdy1 = _mm_set1_pd(dy1), vdx2 = _mm_set1_pd(dx2), vdy2 = _mm_set1_pd(dy2),
                vinv = _mm_set1_pd(inv);
  auto planes = [&](const float* a0, const float* a1, const float* a2, Plane* out) {
    auto two = [](const float* p) { return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))); };
    const __m128d f0 = two(a0), d1 = _mm_sub_pd(two(a1), f0), d2 = _mm_sub_pd(two(a2), f0);
    const __m128d dx = _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(d1, vdy2), _mm_mul_pd(d2, vdy1)), vinv);
    const __m128d dy = _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(d2, vdx1), _mm_mul_pd(d1, vdx2)), vinv);
    alignas(16) float fx[4], fy[4];
    _mm_store_ps(fx, _mm_cvtpd_ps(dx));
    _mm_store_ps(fy, _mm_cvtpd_ps(dy));
    out[0] = Plane{a0[0], fx[0], fy[0]};
    out[1] = Plane{a0[1], fx[1], fy[1]};
  };
  // `planes` reads two neighbouring floats and writes two neighbouring Planes, so one call handles
  // z and q together only while both structs keep them adjacent.
  static_assert(offsetof(ScreenVertex, q) == offsetof(ScreenVertex, z) + sizeof(float));
  static_assert(offsetof(Tri, q) == offsetof(Tri, z) + sizeof(Plane));
  planes(&v0->z, &v1->z, &v2->z, &t.z);
  // The loop ends at the first pair that holds a flat attribute, or before a last odd one; the
  // scalar loop below goes on from the same k. Diffuse has the lowest slots, so under flat shading
  // the attributes are all handled there.
  for (; k + 2 <= ctx.attrN && !(t.flatMask & (3ull << k)); k += 2) planes(v0->aq + k, v1->aq + k, v2->aq + k, t.attr + k);
#else
  t.z = plane(v0->z, v1->z, v2->z);
  t.q = plane(v0->q, v1->q, v2->q);
#endif
  for (; k < ctx.attrN; ++k) {
    // A flat attribute takes the undivided value `a`, because FillTriangleBatch does not multiply
    // it by w again.
    if (t.flatMask & (1ull << k)) t.attr[k] = Plane{provoking->a[k], 0.0f, 0.0f};
    else t.attr[k] = plane(v0->aq[k], v1->aq[k], v2->aq[k]);
  }
  // A recorded draw's triangles pass from this thread's cache to the workers'
  // and back next frame, line by line: only the used part is written, and
  // only where it differs from what the slot held (the same text or model
  // frame after frame writes next to nothing).
  ctx.order.push_back(ctx.triCount);
  if (ctx.triCount == ctx.tris.size()) ctx.tris.emplace_back();
  Tri& slot = ctx.tris[ctx.triCount++];
  // Planes past attrN in `t` were never set, so they must be neither compared nor copied. With
  // attrN = 6, six Planes after the fixed part count.
  const std::size_t used = offsetof(Tri, attr) + sizeof(Plane) * static_cast<std::size_t>(ctx.attrN);
  if (std::memcmp(&slot, &t, used) != 0) std::memcpy(&slot, &t, used);
}

// Prepares a line from a to b as a range of pixels along its longer axis, with end values for
// interpolation. A line of one pixel whose last pixel is not to be drawn disappears, as does one
// outside the clip rectangle.
void SetupLine(Context& ctx, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& provoking) {
  Line l;
  l.ax = a.x;
  l.ay = a.y;
  l.bx = b.x;
  l.by = b.y;
  float dx = b.x - a.x, dy = b.y - a.y;
  l.xMajor = std::fabs(dx) >= std::fabs(dy);
  float s0 = l.xMajor ? a.x : a.y, s1 = l.xMajor ? b.x : b.y;
  // Ends are rounded to the nearest pixel. From x = 2.2 to 5.4 that is 2 to 5; without the last
  // pixel `end` steps back to 4. Drawn the other way the range is 5 down to 2 and stops at 3, so a
  // strip does not draw the shared pixel of two segments twice.
  int start = static_cast<int>(std::floor(s0 + 0.5f)), end = static_cast<int>(std::floor(s1 + 0.5f));
  if (start == end && !ctx.ps.lastPixel) return;
  l.step = end >= start ? 1 : -1;
  if (!ctx.ps.lastPixel) end -= l.step;
  l.start = start;
  l.end = end;
  l.z0 = a.z;
  l.z1 = b.z;
  l.q0 = a.q;
  l.q1 = b.q;
  l.flatMask = ctx.flatShade ? ColourMask(ctx) : 0;
  for (int k = 0; k < ctx.attrN; ++k) {
    l.aq0[k] = a.aq[k];
    l.aq1[k] = b.aq[k];
    l.flat[k] = provoking.a[k];
  }
  float lo = std::min(a.x, b.x), hi = std::max(a.x, b.x), lo2 = std::min(a.y, b.y), hi2 = std::max(a.y, b.y);
  // The bounds are a pixel wider than the rounded ends on each side and then cut to the clip
  // rectangle. They pick the tiles in BinPrimitives, and RasterLine checks pixels against them, so
  // the margin does not let anything out of the rectangle.
  l.minX = std::max(static_cast<int>(std::floor(lo + 0.5f)) - 1, ctx.clipL);
  l.maxX = std::min(static_cast<int>(std::floor(hi + 0.5f)) + 1, ctx.clipR - 1);
  l.minY = std::max(static_cast<int>(std::floor(lo2 + 0.5f)) - 1, ctx.clipT);
  l.maxY = std::min(static_cast<int>(std::floor(hi2 + 0.5f)) + 1, ctx.clipB - 1);
  if (l.minX > l.maxX || l.minY > l.maxY) return;
  ctx.order.push_back(0x80000000u | static_cast<std::uint32_t>(ctx.lines.size()));
  ctx.lines.push_back(l);
}

// Pretransformed triangles skip clipping, since their positions are pixels already. The others are
// sorted by outcode: all corners outside one plane means nothing is visible, no bit set means no
// clipping, and just the remainder pays for ClipPolygon.
void AddTriangle(Context& ctx, const ClipVertex* v[3], int provoking, bool pretransformed, DWORD cull) {
  ScreenVertex s[kMaxClipVerts];
  if (pretransformed) {
    for (int i = 0; i < 3; ++i)
      if (!Project(ctx, *v[i], true, s[i])) return;
    SetupTriangle(ctx, &s[0], &s[1], &s[2], &s[provoking], cull);
    return;
  }
  unsigned c[3] = {OutCode(ctx, *v[0]), OutCode(ctx, *v[1]), OutCode(ctx, *v[2])};
  // A common bit means the three corners lie beyond the same plane. Corners outside different
  // planes can still enclose visible pixels, so those triangles go on.
  if (c[0] & c[1] & c[2]) return;
  if ((c[0] | c[1] | c[2]) == 0) {
    for (int i = 0; i < 3; ++i)
      if (!Project(ctx, *v[i], false, s[i])) return;
    SetupTriangle(ctx, &s[0], &s[1], &s[2], &s[provoking], cull);
    return;
  }
  ClipVertex poly[kMaxClipVerts], scratch[kMaxClipVerts];
  for (int i = 0; i < 3; ++i) poly[i] = *v[i];
  int n = ClipPolygon(ctx, poly, 3, c[0] | c[1] | c[2], scratch);
  if (n < 3) return;
  // The flat colour stays that of the original first vertex.
  ScreenVertex flat;
  // Only `a` of this vertex is read by SetupTriangle. After clipping, the first corner may be a
  // cut point with a mixed colour, so the provoking vertex's own values are passed for every
  // piece.
  flat.x = flat.y = flat.z = 0.0f;
  flat.q = 1.0f;
  for (int k = 0; k < ctx.attrN; ++k) flat.a[k] = flat.aq[k] = v[provoking]->attr[ctx.activeAttrs[k]];
  for (int i = 0; i < n; ++i)
    if (!Project(ctx, poly[i], false, s[i])) return;
  // The clipped polygon is convex and is drawn as a fan around its first corner: five corners give
  // three triangles. They keep the original winding, so culling treats the pieces alike.
  for (int i = 1; i + 1 < n; ++i) SetupTriangle(ctx, &s[0], &s[i], &s[i + 1], &flat, cull);
}

void AddLine(Context& ctx, const ClipVertex& a, const ClipVertex& b, bool pretransformed) {
  ScreenVertex sa, sb, sp;
  if (pretransformed) {
    if (!Project(ctx, a, true, sa) || !Project(ctx, b, true, sb)) return;
    SetupLine(ctx, sa, sb, sa);
    return;
  }
  unsigned ca = OutCode(ctx, a), cb = OutCode(ctx, b);
  if (ca & cb) return;
  ClipVertex p = a, q = b;
  if (ca | cb) {
    // The visible part of the line is the range t0..t1. A start outside a plane raises t0 and an
    // end outside lowers t1; with da = -1 and db = 3, t is 0.25 and the line begins a quarter of
    // the way along. The original ends are used for each plane, so rounding does not build up from
    // cut to cut.
    float t0 = 0.0f, t1 = 1.0f;
    for (int pl = 0; pl < kPlaneCount; ++pl) {
      float da = PlaneDist(a, pl, ctx.guardX, ctx.guardY), db = PlaneDist(b, pl, ctx.guardX, ctx.guardY);
      if (da >= 0.0f && db >= 0.0f) continue;
      if (!(da >= 0.0f) && !(db >= 0.0f)) return;
      float t = da / (da - db);
      if (da < 0.0f) t0 = std::max(t0, t);
      else t1 = std::min(t1, t);
    }
    if (!(t0 < t1)) return;
    Lerp(ctx, a, b, t0, p);
    Lerp(ctx, a, b, t1, q);
  }
  if (!Project(ctx, p, false, sa) || !Project(ctx, q, false, sb)) return;
  // As in AddTriangle, the flat colour is that of the original first vertex, not of the cut one;
  // only `a` is needed.
  for (int k = 0; k < ctx.attrN; ++k) sp.a[k] = a.attr[ctx.activeAttrs[k]];
  SetupLine(ctx, sa, sb, sp);
}

// Draws a point as a square of two triangles. The centre alone decides visibility: a point whose
// centre is outside the guard band or the depth range is dropped, however large it is.
void AddPoint(Context& ctx, const ClipVertex& v, bool pretransformed) {
  ScreenVertex s;
  if (!pretransformed && OutCode(ctx, v) != 0) return;
  if (!Project(ctx, v, pretransformed, s)) return;
  float h = std::max(ctx.ps.pointSize, 0.0f) * 0.5f;
  // A size that is zero, negative, NaN or beyond the limit falls back to one pixel. With h = 0.5,
  // a point at x = 10 spans 9.5 to 10.5 and covers the centre of pixel 10 alone.
  if (!(h > 0.0f) || h > 4096.0f) h = 0.5f;
  ScreenVertex c[4] = {s, s, s, s};
  c[0].x = c[3].x = s.x - h;
  c[1].x = c[2].x = s.x + h;
  c[0].y = c[1].y = s.y - h;
  c[2].y = c[3].y = s.y + h;
  // The triangles share the diagonal c0-c2, and the top-left rule gives its pixels to one of them,
  // so blending does not hit them twice. The four corners carry equal attributes, which therefore
  // stay constant over the square.
  SetupTriangle(ctx, &c[0], &c[1], &c[2], &s, kCullNone);
  SetupTriangle(ctx, &c[0], &c[2], &c[3], &s, kCullNone);
}

// ---------------------------------------------------------------- pixels

inline std::uint32_t DepthRead(const Surface& d, int x, int y) {
  // Returns the depth on the scale QuantizeDepth uses for the format, with stencil or unused bits
  // shifted out, so stored and new depths compare as plain integers. memcpy avoids alignment and
  // aliasing trouble.
  const std::uint8_t* row = d.bits + static_cast<std::ptrdiff_t>(y) * d.pitch;
  switch (d.format) {
    case fmt::D16:
    case fmt::D16_LOCKABLE: {
      std::uint16_t v;
      std::memcpy(&v, row + 2 * x, 2);
      return v;
    }
    case fmt::D15S1: {
      std::uint16_t v;
      std::memcpy(&v, row + 2 * x, 2);
      return v >> 1;
    }
    case fmt::D32:
    case fmt::D32_LOCKABLE:
    case fmt::D32F_LOCKABLE: {
      std::uint32_t v;
      std::memcpy(&v, row + 4 * x, 4);
      return v;
    }
    default: {
      std::uint32_t v;
      std::memcpy(&v, row + 4 * x, 4);
      return v >> 8;
    }
  }
}

inline void DepthWrite(const Surface& d, int x, int y, std::uint32_t q) {
  std::uint8_t* row = d.bits + static_cast<std::ptrdiff_t>(y) * d.pitch;
  switch (d.format) {
    case fmt::D16:
    case fmt::D16_LOCKABLE: {
      std::uint16_t v = static_cast<std::uint16_t>(q);
      std::memcpy(row + 2 * x, &v, 2);
      return;
    }
    case fmt::D15S1: {
      std::uint16_t old;
      std::memcpy(&old, row + 2 * x, 2);
      // Bit 0 is the stencil bit of this format; it is read back and kept while the upper 15 bits
      // change.
      std::uint16_t v = static_cast<std::uint16_t>((q << 1) | (old & 1));
      std::memcpy(row + 2 * x, &v, 2);
      return;
    }
    case fmt::D32:
    case fmt::D32_LOCKABLE:
    case fmt::D32F_LOCKABLE:
      std::memcpy(row + 4 * x, &q, 4);
      return;
    default: {
      std::uint32_t old;
      std::memcpy(&old, row + 4 * x, 4);
      // The low byte is not depth and has to survive: writing 0xABCDEF over a word that ends in
      // 0x12 leaves 0xABCDEF12.
      std::uint32_t v = (q << 8) | (old & 0xFF);
      std::memcpy(row + 4 * x, &v, 4);
      return;
    }
  }
}

// Rounds to the nearest step by adding a half before truncation: 0.5 with scale 31 is 15.5 + 0.5,
// so 16.
inline std::uint32_t Unorm(float f, float scale) { return static_cast<std::uint32_t>(Clamp01(f) * scale + 0.5f); }

inline std::uint32_t PackTarget(DWORD format, const float c[4]) {
  // Formats without alpha get ones in their unused bits, and a one-bit alpha is set from 0.5 up.
  // UnpackTarget is the reverse and reports alpha 1 for the formats that have none.
  switch (format) {
    case fmt::R5G6B5: return (Unorm(c[0], 31) << 11) | (Unorm(c[1], 63) << 5) | Unorm(c[2], 31);
    case fmt::X1R5G5B5: return 0x8000u | (Unorm(c[0], 31) << 10) | (Unorm(c[1], 31) << 5) | Unorm(c[2], 31);
    case fmt::A1R5G5B5:
      return (c[3] >= 0.5f ? 0x8000u : 0) | (Unorm(c[0], 31) << 10) | (Unorm(c[1], 31) << 5) | Unorm(c[2], 31);
    case fmt::X8R8G8B8: return 0xFF000000u | (Unorm(c[0], 255) << 16) | (Unorm(c[1], 255) << 8) | Unorm(c[2], 255);
    default: return (Unorm(c[3], 255) << 24) | (Unorm(c[0], 255) << 16) | (Unorm(c[1], 255) << 8) | Unorm(c[2], 255);
  }
}

// Bits of each channel (r, g, b, a) in a target pixel, for the write mask.
inline std::uint32_t ChannelBits(DWORD format, DWORD mask) {
  static constexpr std::uint32_t k8888[4] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u};
  static constexpr std::uint32_t k565[4] = {0xF800u, 0x07E0u, 0x001Fu, 0};
  static constexpr std::uint32_t k1555[4] = {0x7C00u, 0x03E0u, 0x001Fu, 0x8000u};
  const std::uint32_t* m = format == fmt::R5G6B5 ? k565 : (format == fmt::X1R5G5B5 || format == fmt::A1R5G5B5) ? k1555 : k8888;
  // Returns the bits a write may change. For 16-bit formats the upper half of the word belongs to
  // no channel, so the complement that ShadePixels takes is never zero for them.
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i)
    if (mask & (1u << i)) bits |= m[i];
  return bits;
}

inline std::uint32_t LoadTarget(const Surface& s, int x, int y) {
  const std::uint8_t* row = s.bits + static_cast<std::ptrdiff_t>(y) * s.pitch;
  if (s.format == fmt::R5G6B5 || s.format == fmt::X1R5G5B5 || s.format == fmt::A1R5G5B5) {
    std::uint16_t v;
    std::memcpy(&v, row + 2 * x, 2);
    return v;
  }
  std::uint32_t v;
  std::memcpy(&v, row + 4 * x, 4);
  return v;
}

inline void StoreTarget(const Surface& s, int x, int y, std::uint32_t v) {
  std::uint8_t* row = s.bits + static_cast<std::ptrdiff_t>(y) * s.pitch;
  if (s.format == fmt::R5G6B5 || s.format == fmt::X1R5G5B5 || s.format == fmt::A1R5G5B5) {
    std::uint16_t h = static_cast<std::uint16_t>(v);
    std::memcpy(row + 2 * x, &h, 2);
  } else {
    std::memcpy(row + 4 * x, &v, 4);
  }
}

inline void UnpackTarget(DWORD format, std::uint32_t p, float out[4]) {
  switch (format) {
    case fmt::R5G6B5:
      // No mask is needed on the top field, because LoadTarget widens a 16-bit value and leaves
      // the upper half zero.
      out[0] = static_cast<float>(p >> 11) * (1.0f / 31);
      out[1] = static_cast<float>((p >> 5) & 63) * (1.0f / 63);
      out[2] = static_cast<float>(p & 31) * (1.0f / 31);
      out[3] = 1.0f;
      return;
    case fmt::X1R5G5B5:
    case fmt::A1R5G5B5:
      out[0] = static_cast<float>((p >> 10) & 31) * (1.0f / 31);
      out[1] = static_cast<float>((p >> 5) & 31) * (1.0f / 31);
      out[2] = static_cast<float>(p & 31) * (1.0f / 31);
      out[3] = format == fmt::X1R5G5B5 ? 1.0f : static_cast<float>(p >> 15);
      return;
    default: {
      Rgba c = UnpackColor(p);
      out[0] = c.r;
      out[1] = c.g;
      out[2] = c.b;
      out[3] = format == fmt::X8R8G8B8 ? 1.0f : c.a;
      return;
    }
  }
}

// Keeps the pixels of the batch that pass the depth test, with their
// quantised depth in zq; `withAttributes` also moves the attributes along.
VELPIN_SIMD_CLONES void DepthTest(const Context& ctx, PixelBatch& b, bool withAttributes) {
  const PixelState& ps = ctx.ps;
  const Surface& d = ps.depth;
  const int n = b.n;
  // Set before the early returns, so that ShadePixels does not repeat the test on a batch that is
  // empty or passes entirely.
  b.depthDone = true;
  if (n == 0) return;
  std::uint32_t stored[kTileSize];
  const DWORD f = d.format;
  const std::ptrdiff_t pitch = d.pitch;
  // The common formats have their own loops, but these must give exactly the numbers QuantizeDepth
  // gives: a later draw that tests for equal depth, or a cleared value, is compared with them bit
  // for bit.
  switch (f) {
    case fmt::D16: case fmt::D16_LOCKABLE:
      for (int i = 0; i < n; ++i) b.zq[i] = static_cast<std::uint32_t>(static_cast<std::int32_t>(Clamp01(b.z[i]) * 65535.0f + 0.5f));
      for (int i = 0; i < n; ++i) {
        std::uint16_t v;
        std::memcpy(&v, d.bits + b.y[i] * pitch + 2 * b.x[i], 2);
        stored[i] = v;
      }
      break;
    case fmt::D24S8: case fmt::D24X8: case fmt::D24X4S4: case fmt::D24FS8: {
      // The product stays below 2^31: the signed conversion gives the same value.
      int i = 0;
#if defined(__SSE2__)
      // max/min are Clamp01 (NaN to 0), then the same double arithmetic.
      const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
      // A float has 24 significant bits, so near 16777215 it could not hold the added half; the
      // rounding is therefore done in double, two pixels at a time.
      const __m128d scale = _mm_set1_pd(16777215.0), half = _mm_set1_pd(0.5);
      for (; i + 4 <= n; i += 4) {
        const __m128 z = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(b.z + i), zero), one);
        const __m128i lo = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(z), scale), half));
        const __m128i hi = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(z, z)), scale), half));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b.zq + i), _mm_unpacklo_epi64(lo, hi));
      }
#endif
      for (; i < n; ++i)
        b.zq[i] = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<double>(Clamp01(b.z[i])) * 16777215.0 + 0.5));
      if (ps.zFunc == kCmpAlways) return;  // every pixel passes: the stored depths are not needed
      if (IsRun(b.x, b.y, n)) {
        std::uint32_t row[kTileSize];
        std::memcpy(row, d.bits + b.y[0] * pitch + 4 * b.x[0], 4 * static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) stored[i] = row[i] >> 8;
        break;
      }
      for (int i = 0; i < n; ++i) {
        std::uint32_t v;
        std::memcpy(&v, d.bits + b.y[i] * pitch + 4 * b.x[i], 4);
        stored[i] = v >> 8;
      }
      break;
    }
    default:
      for (int i = 0; i < n; ++i) b.zq[i] = QuantizeDepth(f, b.z[i]);
      for (int i = 0; i < n; ++i) stored[i] = DepthRead(d, b.x[i], b.y[i]);
      break;
  }
  bool pass[kTileSize];
  switch (ps.zFunc) {
    case kCmpNever: for (int i = 0; i < n; ++i) pass[i] = false; break;
    case kCmpLess: for (int i = 0; i < n; ++i) pass[i] = b.zq[i] < stored[i]; break;
    case kCmpEqual: for (int i = 0; i < n; ++i) pass[i] = b.zq[i] == stored[i]; break;
    case kCmpLessEqual: for (int i = 0; i < n; ++i) pass[i] = b.zq[i] <= stored[i]; break;
    case kCmpGreater: for (int i = 0; i < n; ++i) pass[i] = b.zq[i] > stored[i]; break;
    case kCmpNotEqual: for (int i = 0; i < n; ++i) pass[i] = b.zq[i] != stored[i]; break;
    case kCmpGreaterEqual: for (int i = 0; i < n; ++i) pass[i] = b.zq[i] >= stored[i]; break;
    default: for (int i = 0; i < n; ++i) pass[i] = true; break;
  }
  int passed = 0;
  // Counting first lets the common case, in which every pixel passes, skip the copying.
  for (int i = 0; i < n; ++i) passed += pass[i];
  if (passed == n) return;  // nothing to compact
  int m = 0;
  for (int i = 0; i < n; ++i) {
    if (!pass[i]) continue;
    b.x[m] = b.x[i];
    b.y[m] = b.y[i];
    b.z[m] = b.z[i];
    b.zq[m] = b.zq[i];
    // FillTriangleBatch tests before it has computed any attributes and passes false. Lines arrive
    // in ShadePixels with their attributes filled in, so these must move with the pixels. The copy
    // works in place because m never runs ahead of i.
    if (withAttributes) {
      for (int k = 0; k < ctx.attrN; ++k) b.attr[k][m] = b.attr[k][i];
      for (int s = 0; s < ctx.stageCount; ++s) b.lod[s][m] = b.lod[s][i];
    }
    ++m;
  }
  b.n = m;
  b.depthDone = true;
}

// Colours of a span of pixels, one array per channel, so that each stage
// operation is a straight loop over the span.
struct Span {
  float c[4][kTileSize];  // r, g, b, a
};

inline void CopySpan(Span& to, const Span& from, int n) {
  for (int k = 0; k < 4; ++k) std::memcpy(to.c[k], from.c[k], sizeof(float) * static_cast<std::size_t>(n));
}

inline void FillSpan(Span& s, const Rgba& v, int n) {
  const float val[4] = {v.r, v.g, v.b, v.a};
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < n; ++i) s.c[k][i] = val[k];
}

// Where a stage finds its arguments. The pointers stay fixed during the cascade except `current`,
// which ShadePixels moves to the newest result before each stage.
struct StageInputs {
  const Span* diffuse;
  const Span* specular;
  const Span* current;
  const Span* temp;
  const Span* texture;
  Rgba tfactor, constant;
};

// The argument as a span; modifiers and constants are written to `scratch`.
const Span* ArgSpan(DWORD arg, const StageInputs& in, Span& scratch, int n) {
  // Without a modifier the source span itself is returned and nothing is copied, so callers must
  // not write to the result. Arguments in use at the same time need separate scratch spans.
  const Span* src;
  switch (arg & kTaSelectMask) {
    case kTaDiffuse: src = in.diffuse; break;
    case kTaCurrent: src = in.current; break;
    case kTaTexture: src = in.texture; break;
    case kTaSpecular: src = in.specular; break;
    case kTaTemp: src = in.temp; break;
    case kTaTFactor: FillSpan(scratch, in.tfactor, n); src = &scratch; break;
    case kTaConstant: FillSpan(scratch, in.constant, n); src = &scratch; break;
    default: FillSpan(scratch, Rgba{1, 1, 1, 1}, n); src = &scratch; break;
  }
  if (arg & (kTaComplement | kTaAlphaReplicate)) {
    // Alpha comes last for a reason: when the source already is `scratch` and alpha is replicated,
    // the colour channels read channel 3, which must still hold its original value. Complementing
    // it earlier would apply 1 - x twice.
    for (int k = 0; k < 4; ++k) {
      const float* from = src->c[(arg & kTaAlphaReplicate) ? 3 : k];
      float* to = scratch.c[k];
      if (arg & kTaComplement) {
        for (int i = 0; i < n; ++i) to[i] = 1.0f - from[i];
      } else if (from != to) {
        for (int i = 0; i < n; ++i) to[i] = from[i];
      }
    }
    src = &scratch;
  }
  return src;
}

// One channel of a stage operation over the span. `alpha` holds the alpha
// spans the BLEND*ALPHA operations weight with.
VELPIN_SIMD_CLONES void OpSpan(DWORD op, const float* a1, const float* a2, const float* a0, const float* diffuseA, const float* textureA,
            float factorA, const float* currentA, float* out, int n) {
  // The operation is passed in as a lambda, so the switch runs once per span and the loop holds
  // plain arithmetic. Results are clamped after each operation: MODULATE4X of 0.5 and 0.75 is 1.5
  // and becomes 1; ADDSIGNED of 0.25 and 0.1 is -0.15 and becomes 0.
  auto run = [&](auto f) {
    for (int i = 0; i < n; ++i) out[i] = f(i);
    ClampCopy(out, out, n);
  };
  switch (op) {
    case kTopSelectArg2: run([&](int i) { return a2[i]; }); break;
    case kTopModulate: run([&](int i) { return a1[i] * a2[i]; }); break;
    case kTopModulate2x: run([&](int i) { return 2 * a1[i] * a2[i]; }); break;
    case kTopModulate4x: run([&](int i) { return 4 * a1[i] * a2[i]; }); break;
    case kTopAdd: run([&](int i) { return a1[i] + a2[i]; }); break;
    case kTopAddSigned: run([&](int i) { return a1[i] + a2[i] - 0.5f; }); break;
    case kTopAddSigned2x: run([&](int i) { return 2 * (a1[i] + a2[i] - 0.5f); }); break;
    case kTopSubtract: run([&](int i) { return a1[i] - a2[i]; }); break;
    case kTopAddSmooth: run([&](int i) { return a1[i] + a2[i] * (1 - a1[i]); }); break;
    case kTopBlendDiffuseAlpha: run([&](int i) { return a1[i] * diffuseA[i] + a2[i] * (1 - diffuseA[i]); }); break;
    case kTopBlendTextureAlpha: run([&](int i) { return a1[i] * textureA[i] + a2[i] * (1 - textureA[i]); }); break;
    case kTopBlendFactorAlpha: run([&](int i) { return a1[i] * factorA + a2[i] * (1 - factorA); }); break;
    case kTopBlendTextureAlphaPm: run([&](int i) { return a1[i] + a2[i] * (1 - textureA[i]); }); break;
    case kTopBlendCurrentAlpha: run([&](int i) { return a1[i] * currentA[i] + a2[i] * (1 - currentA[i]); }); break;
    case kTopMultiplyAdd: run([&](int i) { return a0[i] + a1[i] * a2[i]; }); break;
    case kTopLerp: run([&](int i) { return a0[i] * a1[i] + (1 - a0[i]) * a2[i]; }); break;
    default: run([&](int i) { return a1[i]; }); break;  // SELECTARG1 and the operations left out
  }
}

bool UsesArg0(DWORD op) { return op == kTopMultiplyAdd || op == kTopLerp; }

// Blend factor of one channel k over the span.
VELPIN_SIMD_CLONES void FactorSpan(DWORD f, int k, const Span& s, const Span& d, const Rgba& bf, float* out, int n) {
  // Factors come from the unblended source and destination, so the order in which the channels are
  // blended does not matter. The two BOTH modes are replaced by plain ones before the call;
  // kBlendOne and unknown values end in the default, 1.
  const float bfv[4] = {bf.r, bf.g, bf.b, bf.a};
  switch (f) {
    case kBlendZero: for (int i = 0; i < n; ++i) out[i] = 0.0f; return;
    case kBlendSrcColor: for (int i = 0; i < n; ++i) out[i] = s.c[k][i]; return;
    case kBlendInvSrcColor: for (int i = 0; i < n; ++i) out[i] = 1.0f - s.c[k][i]; return;
    case kBlendSrcAlpha: for (int i = 0; i < n; ++i) out[i] = s.c[3][i]; return;
    case kBlendInvSrcAlpha: for (int i = 0; i < n; ++i) out[i] = 1.0f - s.c[3][i]; return;
    case kBlendDestAlpha: for (int i = 0; i < n; ++i) out[i] = d.c[3][i]; return;
    case kBlendInvDestAlpha: for (int i = 0; i < n; ++i) out[i] = 1.0f - d.c[3][i]; return;
    case kBlendDestColor: for (int i = 0; i < n; ++i) out[i] = d.c[k][i]; return;
    case kBlendInvDestColor: for (int i = 0; i < n; ++i) out[i] = 1.0f - d.c[k][i]; return;
    case kBlendSrcAlphaSat:
      // For colour this is the smaller of source alpha and the room left in the destination: 0.8
      // over a destination alpha of 0.5 gives 0.5. For alpha the factor is 1.
      for (int i = 0; i < n; ++i) out[i] = k == 3 ? 1.0f : std::min(s.c[3][i], 1.0f - d.c[3][i]);
      return;
    case kBlendBlendFactor: for (int i = 0; i < n; ++i) out[i] = bfv[k]; return;
    case kBlendInvBlendFactor: for (int i = 0; i < n; ++i) out[i] = 1.0f - bfv[k]; return;
    default: for (int i = 0; i < n; ++i) out[i] = 1.0f; return;
  }
}

// Takes a batch from coverage to memory: depth test if still due, texture stages, specular, alpha
// test, depth write, blending, write mask, store. Depth is written after the alpha test so that a
// pixel the test rejects leaves the depth buffer unchanged. Callers must have written pending
// Clears under these pixels, since depth and colour may be read here.
VELPIN_SIMD_CLONES void ShadePixels(const Context& ctx, PixelBatch& b) {
  const PixelState& ps = ctx.ps;
  if (ctx.depthOn && !b.depthDone) DepthTest(ctx, b, true);
  const int n = b.n;
  const std::uint32_t* zq = b.zq;
  if (n == 0) return;
  const int sd = ctx.slot[kAttrDiffuse], ss = ctx.slot[kAttrSpecular];
  Span diffuse, specular, temp, texture, scratch[3], spans[2];
  // Two result buffers take turns: a stage writes into outBuf while its arguments may still point
  // into the buffer of CURRENT. Writing in place would let the alpha operation see new colours.
  Span* curBuf = &spans[0];
  Span* outBuf = &spans[1];
  for (int k = 0; k < 4; ++k) ClampCopy(b.attr[sd + k], diffuse.c[k], n);
  if (ss >= 0) {
    for (int k = 0; k < 4; ++k) ClampCopy(b.attr[ss + k], specular.c[k], n);
  }
  Span* cur = &diffuse;  // CURRENT starts as the diffuse colour
  bool tempSet = false;
  StageInputs in{&diffuse, &specular, cur, &temp, &texture, UnpackColor(ps.textureFactor), {}};
  for (int s = 0; s < ctx.stageCount; ++s) {
    const StageSettings& st = ps.stages[s];
    Span& out = *outBuf;
    in.current = cur;
    in.constant = ctx.stageConstant[s];
    // TEMP is zero until a stage writes it. It is filled at the first stage that reads or writes
    // it, so draws that do not use it pay nothing.
    if (!tempSet && (StageUses(st, kTaTemp) || (st.resultArg & kTaSelectMask) == kTaTemp)) {
      FillSpan(temp, Rgba{0, 0, 0, 0}, n);
      tempSet = true;
    }
    if (ctx.stageSamples[s]) {
      const int cs = ctx.stageCoordSlot[s];
      const TextureView& tex = *ps.textures[s];
      const SamplerSettings& smp = ps.samplers[s];
      const bool lod = ctx.stageLod[s];
      static const float kZero[kTileSize] = {};
      float* const channels[4] = {texture.c[0], texture.c[1], texture.c[2], texture.c[3]};
      SampleSpan(tex, smp, ctx.border[s], cs >= 0 ? b.attr[cs] : kZero, cs >= 0 ? b.attr[cs + 1] : kZero,
                 lod ? b.lod[s] : nullptr, n, channels);
    } else if (StageUses(st, kTaTexture)) {
      // The stage reads a texture but has none with levels bound: it sees opaque white, so a
      // modulate leaves the other argument unchanged.
      FillSpan(texture, Rgba{1, 1, 1, 1}, n);
    }
    const Span* c1 = ArgSpan(st.colorArg1, in, scratch[0], n);
    // An argument the operation does not read is not evaluated; c1 stands in so that OpSpan still
    // gets a valid pointer.
    const Span* c2 = st.colorOp == kTopSelectArg1 ? c1 : ArgSpan(st.colorArg2, in, scratch[1], n);
    const Span* c0 = UsesArg0(st.colorOp) ? ArgSpan(st.colorArg0, in, scratch[2], n) : c1;
    for (int k = 0; k < 3; ++k)
      OpSpan(st.colorOp, c1->c[k], c2->c[k], c0->c[k], diffuse.c[3], texture.c[3], in.tfactor.a, cur->c[3], out.c[k], n);
    if (st.alphaOp == kTopDisable) {
      // With the alpha operation disabled, the alpha of CURRENT passes through to the result.
      for (int i = 0; i < n; ++i) out.c[3][i] = cur->c[3][i];
    } else {
      // The scratch spans can be reused here because the colour operation is finished with them.
      // Alpha arguments come from the stage's inputs, not from the colours just written to `out`.
      const Span* a1 = ArgSpan(st.alphaArg1, in, scratch[0], n);
      const Span* a2 = st.alphaOp == kTopSelectArg1 ? a1 : ArgSpan(st.alphaArg2, in, scratch[1], n);
      const Span* a0 = UsesArg0(st.alphaOp) ? ArgSpan(st.alphaArg0, in, scratch[2], n) : a1;
      OpSpan(st.alphaOp, a1->c[3], a2->c[3], a0->c[3], diffuse.c[3], texture.c[3], in.tfactor.a, cur->c[3], out.c[3], n);
    }
    if ((st.resultArg & kTaSelectMask) == kTaTemp) {
      // TEMP is replaced only after both operations have run, as either may have read its old
      // value. CURRENT stays as it was for the next stage.
      CopySpan(temp, out, n);
    } else {
      // The old CURRENT has been read by now: the result becomes CURRENT and
      // the old buffer takes the next stage's result, with no copy.
      std::swap(curBuf, outBuf);
      cur = curBuf;
    }
  }
  if (ps.specularEnable && ss >= 0) {
    Span& sum = *outBuf;  // never CURRENT's buffer
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < n; ++i) sum.c[k][i] = Clamp01(cur->c[k][i] + specular.c[k][i]);
    std::memcpy(sum.c[3], cur->c[3], sizeof(float) * static_cast<std::size_t>(n));
    cur = &sum;
  }
  Span& col = *cur;
  int idx[kTileSize];
  int m = 0;
  if (ps.alphaTest) {
    const std::uint32_t ref = ps.alphaRef & 0xFF;
    std::uint32_t a8[kTileSize];
    // The test compares 8-bit values, as the reference is one: alpha 0.5 becomes 128, so
    // GREATEREQUAL with a reference of 128 passes.
    for (int i = 0; i < n; ++i) a8[i] = static_cast<std::uint32_t>(col.c[3][i] * 255.0f + 0.5f);
    // The comparison chosen once per batch, the survivors kept without a branch.
    auto keep = [&](auto pass) {
      for (int i = 0; i < n; ++i) {
        // The index is stored in any case and m advances only on a pass, so a rejected entry is
        // overwritten by the next pixel. Pass, fail, pass leaves idx = 0, 2 and m = 2.
        idx[m] = i;
        m += pass(a8[i]) ? 1 : 0;
      }
    };
    switch (ps.alphaFunc) {
      case kCmpNever: break;
      case kCmpLess: keep([ref](std::uint32_t a) { return a < ref; }); break;
      case kCmpEqual: keep([ref](std::uint32_t a) { return a == ref; }); break;
      case kCmpLessEqual: keep([ref](std::uint32_t a) { return a <= ref; }); break;
      case kCmpGreater: keep([ref](std::uint32_t a) { return a > ref; }); break;
      case kCmpNotEqual: keep([ref](std::uint32_t a) { return a != ref; }); break;
      case kCmpGreaterEqual: keep([ref](std::uint32_t a) { return a >= ref; }); break;
      default: keep([](std::uint32_t) { return true; }); break;
    }
  } else {
    for (int i = 0; i < n; ++i) idx[i] = i;
    m = n;
  }
  // Every pixel kept and one row: the buffers are read and written in place.
  const bool run = m == n && IsRun(b.x, b.y, n);
  // zq was compacted together with the pixels by DepthTest, so idx addresses it like the colours.
  // This block must come before the early return for a closed colour mask, or such a draw would
  // lose its depth writes.
  if (ctx.depthOn && ps.zWrite) {
    const Surface& d = ps.depth;
    const std::ptrdiff_t pitch = d.pitch;
    switch (d.format) {
      case fmt::D16: case fmt::D16_LOCKABLE:
        for (int j = 0; j < m; ++j) {
          const std::uint16_t v = static_cast<std::uint16_t>(zq[idx[j]]);
          std::memcpy(d.bits + b.y[idx[j]] * pitch + 2 * b.x[idx[j]], &v, 2);
        }
        break;
      case fmt::D24S8: case fmt::D24X8: case fmt::D24X4S4: case fmt::D24FS8:
        if (run) {
          std::uint8_t* at = d.bits + b.y[0] * pitch + 4 * b.x[0];
          std::uint32_t row[kTileSize];
          std::memcpy(row, at, 4 * static_cast<std::size_t>(m));
          // Same word as DepthWrite builds, for a whole row at a time: new depth above, old low
          // byte below.
          for (int j = 0; j < m; ++j) row[j] = (zq[j] << 8) | (row[j] & 0xFF);
          std::memcpy(at, row, 4 * static_cast<std::size_t>(m));
          break;
        }
        for (int j = 0; j < m; ++j) {
          std::uint8_t* at = d.bits + b.y[idx[j]] * pitch + 4 * b.x[idx[j]];
          std::uint32_t v;
          std::memcpy(&v, at, 4);
          v = (zq[idx[j]] << 8) | (v & 0xFF);
          std::memcpy(at, &v, 4);
        }
        break;
      default:
        for (int j = 0; j < m; ++j) DepthWrite(d, b.x[idx[j]], b.y[idx[j]], zq[idx[j]]);
        break;
    }
  }
  // Target bits that must not change. Writing r, g and b but not alpha into A8R8G8B8 gives keep =
  // 0xFF000000.
  const std::uint32_t keep = ~ChannelBits(ps.target.format, ps.colorWriteMask);
  if (keep == 0xFFFFFFFFu && ps.target.format != fmt::X8R8G8B8) return;
  // Gather the survivors so that the blend loops run dense.
  Span gathered, dst, blended;
  std::uint32_t old[kTileSize];
  const Span* srcp = &col;  // nobody dropped out: idx is 0, 1, 2, ...
  // From here on colours and `old` are indexed by survivor j, and idx is needed only for pixel
  // positions.
  if (m != n) {
    for (int j = 0; j < m; ++j) {
      const int i = idx[j];
      for (int k = 0; k < 4; ++k) gathered.c[k][j] = col.c[k][i];
    }
    srcp = &gathered;
  }
  // The old pixels are needed for blending and for restoring protected bits. A 16-bit target
  // always reads them, because its keep covers the unused upper half of the word.
  const bool readDest = ps.blendEnable || keep != 0;
  if (readDest) {
    const DWORD tf = ps.target.format;
    if (tf == fmt::A8R8G8B8 || tf == fmt::X8R8G8B8) {
      const std::ptrdiff_t pitch = ps.target.pitch;
      if (run) std::memcpy(old, ps.target.bits + b.y[0] * pitch + 4 * b.x[0], 4 * static_cast<std::size_t>(m));
      else
        for (int j = 0; j < m; ++j) std::memcpy(&old[j], ps.target.bits + b.y[idx[j]] * pitch + 4 * b.x[idx[j]], 4);
    } else {
      for (int j = 0; j < m; ++j) old[j] = LoadTarget(ps.target, b.x[idx[j]], b.y[idx[j]]);
    }
  }
  const bool wide = ps.target.format == fmt::A8R8G8B8 || ps.target.format == fmt::X8R8G8B8;
  // Limited to keep == 0 so that no masking step is needed. BOTHSRCALPHA fixes both factors by
  // itself, whatever destBlend says, as the general path does further down.
  if (ps.blendEnable && wide && keep == 0 && ps.blendOp == kBlendOpAdd &&
      ((ps.srcBlend == kBlendSrcAlpha && ps.destBlend == kBlendInvSrcAlpha) || ps.srcBlend == kBlendBothSrcAlpha)) {
    // The usual transparency into a 32-bit target in one pass: unpack, blend,
    // saturate and pack each pixel with the arithmetic of the general path.
    const bool opaque = ps.target.format == fmt::X8R8G8B8;
    const std::uint32_t forceAlpha = opaque ? 0xFF000000u : 0;
    constexpr float k = 1.0f / 255.0f;
    const float* s0 = srcp->c[0];
    const float* s1 = srcp->c[1];
    const float* s2 = srcp->c[2];
    const float* s3 = srcp->c[3];
    auto byte = [](float f) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(f * 255.0f + 0.5f)); };
    std::uint32_t packed[kTileSize];
    int j = 0;
#if defined(__SSE2__)
    {
      // max/min are Clamp01 (NaN to 0); the products and sums are the scalar ones.
      const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), kv = _mm_set1_ps(k);
      const __m128 v255 = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
      const __m128i low = _mm_set1_epi32(0xFF), force = _mm_set1_epi32(static_cast<int>(forceAlpha));
      auto unpack = [&](__m128i bits) { return _mm_mul_ps(_mm_cvtepi32_ps(bits), kv); };
      auto mix = [&](__m128 src, __m128 sa, __m128 dst, __m128 ia) {
        const __m128 f = _mm_min_ps(_mm_max_ps(_mm_add_ps(_mm_mul_ps(src, sa), _mm_mul_ps(dst, ia)), zero), one);
        return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(f, v255), half));
      };
      for (; j + 4 <= m; j += 4) {
        const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(old + j));
        const __m128 sa = _mm_loadu_ps(s3 + j), ia = _mm_sub_ps(one, sa);
        const __m128 dr = unpack(_mm_and_si128(_mm_srli_epi32(o, 16), low));
        const __m128 dg = unpack(_mm_and_si128(_mm_srli_epi32(o, 8), low));
        const __m128 db = unpack(_mm_and_si128(o, low));
        const __m128 da = opaque ? one : unpack(_mm_srli_epi32(o, 24));
        // Alpha is blended with the same factors as colour, so source alpha is multiplied by
        // itself: 0.5 over an opaque pixel gives 0.25 + 0.5 = 0.75. For X8R8G8B8 `force` then sets
        // the byte to 255.
        __m128i px = _mm_slli_epi32(mix(sa, sa, da, ia), 24);
        px = _mm_or_si128(px, _mm_slli_epi32(mix(_mm_loadu_ps(s0 + j), sa, dr, ia), 16));
        px = _mm_or_si128(px, _mm_slli_epi32(mix(_mm_loadu_ps(s1 + j), sa, dg, ia), 8));
        px = _mm_or_si128(px, mix(_mm_loadu_ps(s2 + j), sa, db, ia));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(packed + j), _mm_or_si128(px, force));
      }
    }
#endif
    for (; j < m; ++j) {
      const std::uint32_t o = old[j];
      const float sa = s3[j], ia = 1.0f - sa;
      const float dr = static_cast<float>(static_cast<std::int32_t>((o >> 16) & 0xFF)) * k;
      const float dg = static_cast<float>(static_cast<std::int32_t>((o >> 8) & 0xFF)) * k;
      const float db = static_cast<float>(static_cast<std::int32_t>(o & 0xFF)) * k;
      const float da = opaque ? 1.0f : static_cast<float>(static_cast<std::int32_t>(o >> 24)) * k;
      packed[j] = (byte(Clamp01(sa * sa + da * ia)) << 24) | (byte(Clamp01(s0[j] * sa + dr * ia)) << 16) |
                  (byte(Clamp01(s1[j] * sa + dg * ia)) << 8) | byte(Clamp01(s2[j] * sa + db * ia)) | forceAlpha;
    }
    const std::ptrdiff_t pitch = ps.target.pitch;
    if (run) {
      std::memcpy(ps.target.bits + b.y[0] * pitch + 4 * b.x[0], packed, 4 * static_cast<std::size_t>(m));
    } else {
      for (int j = 0; j < m; ++j) std::memcpy(ps.target.bits + b.y[idx[j]] * pitch + 4 * b.x[idx[j]], &packed[j], 4);
    }
    return;
  }
  if (ps.blendEnable) {
    if (ps.target.format == fmt::A8R8G8B8 || ps.target.format == fmt::X8R8G8B8) {
      const bool opaque = ps.target.format == fmt::X8R8G8B8;
      constexpr float k = 1.0f / 255.0f;
      // Signed conversions vectorise; the channel values fit either way.
      for (int j = 0; j < m; ++j) {
        dst.c[0][j] = static_cast<float>(static_cast<std::int32_t>((old[j] >> 16) & 0xFF)) * k;
        dst.c[1][j] = static_cast<float>(static_cast<std::int32_t>((old[j] >> 8) & 0xFF)) * k;
        dst.c[2][j] = static_cast<float>(static_cast<std::int32_t>(old[j] & 0xFF)) * k;
        dst.c[3][j] = static_cast<float>(static_cast<std::int32_t>(old[j] >> 24)) * k;
      }
      if (opaque) std::fill_n(dst.c[3], m, 1.0f);
    } else {
      for (int j = 0; j < m; ++j) {
        float d[4];
        UnpackTarget(ps.target.format, old[j], d);
        for (int k = 0; k < 4; ++k) dst.c[k][j] = d[k];
      }
    }
    DWORD sf = ps.srcBlend, df = ps.destBlend;
    // The BOTH modes set the destination factor too and override destBlend.
    if (sf == kBlendBothSrcAlpha) { sf = kBlendSrcAlpha; df = kBlendInvSrcAlpha; }
    if (sf == kBlendBothInvSrcAlpha) { sf = kBlendInvSrcAlpha; df = kBlendSrcAlpha; }
    const Rgba bf = UnpackColor(ps.blendFactor);
    float fs[kTileSize], fd[kTileSize];
    const bool over = sf == kBlendSrcAlpha && df == kBlendInvSrcAlpha && ps.blendOp == kBlendOpAdd;
    for (int k = 0; k < 4; ++k) {
      // Reached by 16-bit targets and by masked writes, which the one-pass path above does not
      // take.
      if (over) {  // the usual transparency, without the factor arrays
        const float* sa = srcp->c[3];
        for (int j = 0; j < m; ++j) blended.c[k][j] = Clamp01(srcp->c[k][j] * sa[j] + dst.c[k][j] * (1.0f - sa[j]));
        continue;
      }
      float* r = blended.c[k];
      const float* sv = srcp->c[k];
      const float* dv = dst.c[k];
      switch (ps.blendOp) {
        // MIN and MAX compare the plain colours; the blend factors play no part.
        case kBlendOpMin: for (int j = 0; j < m; ++j) r[j] = std::min(sv[j], dv[j]); break;
        case kBlendOpMax: for (int j = 0; j < m; ++j) r[j] = std::max(sv[j], dv[j]); break;
        default:
          FactorSpan(sf, k, *srcp, dst, bf, fs, m);
          FactorSpan(df, k, *srcp, dst, bf, fd, m);
          if (ps.blendOp == kBlendOpSubtract) {
            for (int j = 0; j < m; ++j) r[j] = sv[j] * fs[j] - dv[j] * fd[j];
          } else if (ps.blendOp == kBlendOpRevSubtract) {
            for (int j = 0; j < m; ++j) r[j] = dv[j] * fd[j] - sv[j] * fs[j];
          } else {
            for (int j = 0; j < m; ++j) r[j] = sv[j] * fs[j] + dv[j] * fd[j];
          }
          break;
      }
      // Subtraction can go below 0 and addition above 1. The packing code below does not clamp for
      // 32-bit targets, so it has to be done here.
      ClampCopy(r, r, m);
    }
    srcp = &blended;
  }
  if (ps.target.format == fmt::A8R8G8B8 || ps.target.format == fmt::X8R8G8B8) {
    const std::uint32_t forceAlpha = ps.target.format == fmt::X8R8G8B8 ? 0xFF000000u : 0;
    std::uint32_t packed[kTileSize];
    // Every colour here is already in [0, 1] (the stages, the specular add and
    // the blend saturate), so the loop is plain arithmetic and vectorises.
    auto byte = [](float f) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(f * 255.0f + 0.5f)); };
    for (int j = 0; j < m; ++j) {
      packed[j] = (byte(srcp->c[3][j]) << 24) | (byte(srcp->c[0][j]) << 16) | (byte(srcp->c[1][j]) << 8) | byte(srcp->c[2][j]) |
                  forceAlpha;
    }
    if (readDest) {
      // Protected channels are put back from the old pixel. X8R8G8B8 with alpha masked out
      // therefore keeps its previous top byte instead of the forced 0xFF.
      for (int j = 0; j < m; ++j) packed[j] = (packed[j] & ~keep) | (old[j] & keep);
    }
    const std::ptrdiff_t pitch = ps.target.pitch;
    if (run) {
      std::memcpy(ps.target.bits + b.y[0] * pitch + 4 * b.x[0], packed, 4 * static_cast<std::size_t>(m));
      return;
    }
    for (int j = 0; j < m; ++j) std::memcpy(ps.target.bits + b.y[idx[j]] * pitch + 4 * b.x[idx[j]], &packed[j], 4);
    return;
  }
  for (int j = 0; j < m; ++j) {
    const float px[4] = {srcp->c[0][j], srcp->c[1][j], srcp->c[2][j], srcp->c[3][j]};
    std::uint32_t v = PackTarget(ps.target.format, px);
    if (readDest) v = (v & ~keep) | (old[j] & keep);
    StoreTarget(ps.target, b.x[idx[j]], b.y[idx[j]], v);
  }
}

// ---------------------------------------------------------------- tiles

// The batch may hold pixels of several rows (b.y per pixel).
VELPIN_SIMD_CLONES void FillTriangleBatch(const Context& ctx, const Tri& t, PixelBatch& b) {
  // Computes depth and attributes for the pixels RasterTriangle collected. Values are evaluated
  // from the pixel position each time rather than stepped along the row, so a pixel gets the same
  // result in whichever tile or batch it falls.
  b.depthDone = false;
  for (int i = 0; i < b.n; ++i) {
    b.z[i] = t.z.c + t.z.dx * (static_cast<float>(b.x[i]) - t.x0) + t.z.dy * (static_cast<float>(b.y[i]) - t.y0);
  }
  ClampCopy(b.z, b.z, b.n);
  // The depth test needs only z: run it before the attributes are computed.
  if (ctx.depthOn) DepthTest(ctx, b, false);
  // Must be read after DepthTest, which may have shortened the batch and moved the pixels.
  const int n = b.n;
  float fx[kTileSize], fys[kTileSize], w[kTileSize];
  for (int i = 0; i < n; ++i) {
    fx[i] = static_cast<float>(b.x[i]) - t.x0;
    fys[i] = static_cast<float>(b.y[i]) - t.y0;
  }
  // q does not vary when the three vertices have equal w, as in flat 2D drawing; then a single
  // division serves the batch.
  const bool flatW = t.q.dx == 0.0f && t.q.dy == 0.0f;
  if (flatW) {
    const float w0 = 1.0f / (t.q.c + t.q.dx * fx[0] + t.q.dy * fys[0]);  // the same value every pixel would get
    for (int i = 0; i < n; ++i) w[i] = w0;
  } else {
    for (int i = 0; i < n; ++i) w[i] = 1.0f / (t.q.c + t.q.dx * fx[i] + t.q.dy * fys[i]);
  }
  for (int k = 0; k < ctx.attrN; ++k) {
    const Plane& p = t.attr[k];
    float* out = b.attr[k];
    if (t.flatMask & (1ull << k)) {
      for (int i = 0; i < n; ++i) out[i] = p.c;
    } else if (p.dx == 0.0f && p.dy == 0.0f && p.c != 0.0f) {
      // Adding the zero slopes leaves a non-zero c exactly as it is.
      if (flatW) {
        const float v = p.c * w[0];
        for (int i = 0; i < n; ++i) out[i] = v;
      } else {
        for (int i = 0; i < n; ++i) out[i] = p.c * w[i];
      }
    } else {
      for (int i = 0; i < n; ++i) out[i] = (p.c + p.dx * fx[i] + p.dy * fys[i]) * w[i];
    }
  }
  for (int s = 0; s < ctx.stageCount; ++s) {
    if (!ctx.stageLod[s]) continue;
    const int cs = ctx.stageCoordSlot[s];
    const Surface& top = ctx.ps.textures[s]->level[0];
    const float W = static_cast<float>(top.width), H = static_cast<float>(top.height);
    // Mip level from the quotient rule: u is U / q with both linear on the screen, so du/dx =
    // (U.dx - u * q.dx) / q, scaled to texels of the top level. The longer of the x and y steps
    // counts, and half the log of its square is the log of its length: 2 texels per pixel gives
    // rho2 = 4 and level 1. A zero step has no logarithm and gets -64.
    const Plane& pu = t.attr[cs];
    const Plane& pv = t.attr[cs + 1];
    for (int i = 0; i < n; ++i) {
      float u = b.attr[cs][i], v = b.attr[cs + 1][i];
      float dudx = (pu.dx - u * t.q.dx) * w[i] * W, dvdx = (pv.dx - v * t.q.dx) * w[i] * H;
      float dudy = (pu.dy - u * t.q.dy) * w[i] * W, dvdy = (pv.dy - v * t.q.dy) * w[i] * H;
      float rho2 = std::max(dudx * dudx + dvdx * dvdx, dudy * dudy + dvdy * dvdy);
      b.lod[s][i] = rho2 > 0.0f ? 0.5f * std::log2(rho2) : -64.0f;
    }
  }
}

// The fused kernel's view of a triangle.
void FusedTriangleOf(const Context& ctx, const Tri& t, FusedTriangle& f) {
  for (int e = 0; e < 3; ++e) {
    f.A[e] = t.A[e];
    f.B[e] = t.B[e];
    f.C[e] = t.C[e];
  }
  f.x0 = t.x0;
  f.y0 = t.y0;
  f.z = {t.z.c, t.z.dx, t.z.dy};
  f.q = {t.q.c, t.q.dx, t.q.dy};
  // The slots were recorded when the kernel was chosen. One bit answers for the colour, since
  // ColourMask marks the four diffuse components together.
  const int sd = ctx.fused.diffuseSlot, cs = ctx.fused.coordSlot;
  for (int k = 0; k < 4; ++k) f.colour[k] = {t.attr[sd + k].c, t.attr[sd + k].dx, t.attr[sd + k].dy};
  f.flatColour = (t.flatMask >> sd) & 1;
  if (cs >= 0) {
    f.u = {t.attr[cs].c, t.attr[cs].dx, t.attr[cs].dy};
    f.v = {t.attr[cs + 1].c, t.attr[cs + 1].dx, t.attr[cs + 1].dy};
  } else {
    f.u = f.v = {0.0f, 0.0f, 0.0f};
  }
}

// Draws the part of a triangle inside [tx0, tx1) x [ty0, ty1). Different threads may draw parts of
// the same triangle at once; it and the Context are read-only here, and `b` is the caller's own
// work space. A fused kernel, if there is one, replaces the batch path completely.
void RasterTriangle(const Context& ctx, const Tri& t, int tx0, int ty0, int tx1, int ty1, PixelBatch& b) {
  const int xa = std::max(t.minX, tx0), xb = std::min(t.maxX, tx1 - 1);
  const int ya = std::max(t.minY, ty0), yb = std::min(t.maxY, ty1 - 1);
  if (xa > xb || ya > yb) return;
  if (ctx.fusedKernel != nullptr) {
    FusedTriangle f;
    FusedTriangleOf(ctx, t, f);
    ctx.fusedKernel(ctx.fused, f, xa, xb, ya, yb);
    return;
  }
  b.n = 0;
  auto flush = [&] {
    if (b.n == 0) return;
    FillTriangleBatch(ctx, t, b);
    ShadePixels(ctx, b);
    b.n = 0;
  };
  for (int py = ya; py <= yb; ++py) {
    // The covered pixels of a row are one run: solve each edge function for
    // its first or last non-negative x, exactly, in integers.
    std::int64_t lo, hi;
    if (!CoveredRun(t.A, t.B, t.C, xa, xb, py, lo, hi)) continue;
    // Runs of several rows share one batch, so that narrow triangles (glyphs)
    // pay the per-batch cost once for many rows.
    for (std::int64_t x = lo; x <= hi;) {
      // A long run is split at the batch limit: with 50 pixels waiting in a batch of 64 and 30 in
      // the row, 14 are taken, the batch is flushed and the remaining 16 start the next one. The
      // batch is never full at this point, so each turn makes progress.
      const int take = static_cast<int>(std::min<std::int64_t>(hi - x + 1, kTileSize - b.n));
      for (int i = 0; i < take; ++i) {
        b.x[b.n + i] = static_cast<int>(x) + i;
        b.y[b.n + i] = py;
      }
      b.n += take;
      x += take;
      if (b.n == kTileSize) flush();
    }
  }
  flush();
}

void RasterLine(const Context& ctx, const Line& l, int tx0, int ty0, int tx1, int ty1, PixelBatch& b) {
  // s0 and len run along the longer axis, m0 and mlen along the other. A position is computed from
  // the pixel number, not accumulated, so neighbouring tiles agree on where the line passes.
  const float s0 = l.xMajor ? l.ax : l.ay;
  const float len = l.xMajor ? l.bx - l.ax : l.by - l.ay;
  const float m0 = l.xMajor ? l.ay : l.ax;
  const float mlen = l.xMajor ? l.by - l.ay : l.bx - l.ax;
  int n = 0;
  auto flush = [&] {
    if (n == 0) return;
    b.n = n;
    b.depthDone = false;
    ShadePixels(ctx, b);
    n = 0;
  };
  // Only the part of the major axis inside this tile.
  const int majorLo = l.xMajor ? std::max(tx0, l.minX) : std::max(ty0, l.minY);
  const int majorHi = l.xMajor ? std::min(tx1 - 1, l.maxX) : std::min(ty1 - 1, l.maxY);
  // Drawing goes in ascending order whatever the line's direction; start and end only limit the
  // range.
  const int first = std::max(std::min(l.start, l.end), majorLo);
  const int last = std::min(std::max(l.start, l.end), majorHi);
  for (int i = first; i <= last; ++i) {
    float t = len != 0.0f ? (static_cast<float>(i) - s0) / len : 0.0f;
    // The centre of the first or last pixel can lie up to half a pixel beyond the end of the line.
    // A line from x = 2.2 starts at pixel 2, where t would be negative; clamping keeps depth and
    // attributes from running past their end values.
    t = Clamp01(t);
    int j = static_cast<int>(std::floor(m0 + t * mlen + 0.5f));
    int x = l.xMajor ? i : j, y = l.xMajor ? j : i;
    // The range above bounds the longer axis only. On the other axis the line may leave this tile,
    // and the tile it enters draws those pixels.
    if (x >= tx0 && x < tx1 && y >= ty0 && y < ty1 && x >= l.minX && x <= l.maxX && y >= l.minY && y <= l.maxY) {
      float q = l.q0 + (l.q1 - l.q0) * t;
      float w = 1.0f / q;
      b.x[n] = x;
      b.y[n] = y;
      b.z[n] = Clamp01(l.z0 + (l.z1 - l.z0) * t);
      for (int k = 0; k < ctx.attrN; ++k) {
        b.attr[k][n] = (l.flatMask & (1ull << k)) ? l.flat[k] : (l.aq0[k] + (l.aq1[k] - l.aq0[k]) * t) * w;
      }
      for (int s = 0; s < ctx.stageCount; ++s) b.lod[s][n] = 0.0f;
      if (++n == kTileSize) flush();
    }
  }
  flush();
}

// Tiles are 64 pixels high, so a band has 16 rows, exactly PendingFill::kHeight. JobFills needs
// this match, along with kWidth equal to the tile width, to give each piece a single writer in
// Flush. Changing one size means changing the others.
constexpr int kTileBands = 4;

// A draw's primitives sorted into the tiles of a grid that starts at
// (originX, originY): each tile's list is one run of items, in submission order.
struct Bins {
  int originX = 0, originY = 0, tilesX = 0, tilesY = 0;
  std::uint64_t area = 0;  // pixels the primitives' bounds cover, to judge whether threads pay off
  std::vector<std::uint32_t> start;  // per tile: first entry in items; one more at the end
  std::vector<std::uint32_t> items;  // primitive ids
  std::vector<int> busy;             // tiles with any primitive
};

void BinPrimitives(const Context& ctx, int originX, int originY, Bins& bins) {
  bins.originX = originX;
  bins.originY = originY;
  // Rounded up so that a partial tile at the edge counts: a clip edge at 100 with the origin at 0
  // needs (100 + 63) / 64 = 2 tiles.
  bins.tilesX = (ctx.clipR - originX + kTileSize - 1) / kTileSize;
  bins.tilesY = (ctx.clipB - originY + kTileSize - 1) / kTileSize;
  bins.area = 0;
  bins.busy.clear();
  bins.items.clear();
  if (ctx.order.empty() || bins.tilesX <= 0 || bins.tilesY <= 0) {
    bins.start.assign(1, 0);
    bins.tilesX = bins.tilesY = 0;
    return;
  }
  const int tilesX = bins.tilesX;
  const std::size_t tiles = static_cast<std::size_t>(tilesX) * bins.tilesY;
  std::vector<std::uint32_t>& binStart = bins.start;
  std::vector<std::uint32_t>& binItems = bins.items;
  binStart.assign(tiles + 1, 0);
  // Two passes over the primitives: count each tile's entries, then place
  // them, so that every tile's list is one run of binItems.
  auto tileRange = [&](std::uint32_t id, int& bx0, int& bx1, int& by0, int& by1) {
    int minX, minY, maxX, maxY;
    if (id & 0x80000000u) {
      const Line& l = ctx.lines[id & 0x7FFFFFFFu];
      minX = l.minX; minY = l.minY; maxX = l.maxX; maxY = l.maxY;
    } else {
      const Tri& t = ctx.tris[id];
      minX = t.minX; minY = t.minY; maxX = t.maxX; maxY = t.maxY;
    }
    // Bounds lie inside the clip rectangle and the origin is not beyond its corner, so the
    // differences are not negative and division rounds down. Tiles are picked by bounding box, so
    // a slanted triangle may be listed in a tile it does not touch; drawing it there finds no
    // covered row.
    bx0 = (minX - originX) / kTileSize;
    bx1 = (maxX - originX) / kTileSize;
    by0 = (minY - originY) / kTileSize;
    by1 = (maxY - originY) / kTileSize;
    return static_cast<std::uint64_t>(maxX - minX + 1) * static_cast<std::uint64_t>(maxY - minY + 1);
  };
  for (std::uint32_t id : ctx.order) {
    int bx0, bx1, by0, by1;
    bins.area += tileRange(id, bx0, bx1, by0, by1);
    for (int by = by0; by <= by1; ++by)
      for (int bx = bx0; bx <= bx1; ++bx) ++binStart[static_cast<std::size_t>(by) * tilesX + bx + 1];
  }
  // Counts were stored one place late, so a running sum turns them into starting points: counts 2,
  // 0, 3 sit as 0, 2, 0, 3 and become 0, 2, 2, 5. Tile 1 is empty because its start equals the
  // next one.
  for (std::size_t i = 0; i < tiles; ++i) binStart[i + 1] += binStart[i];
  binItems.resize(binStart[tiles]);
  for (std::size_t i = 0; i < tiles; ++i)
    if (binStart[i + 1] != binStart[i]) bins.busy.push_back(static_cast<int>(i));
  // binStart[i] walks forward while tile i fills and ends at tile i + 1's start.
  for (std::uint32_t id : ctx.order) {
    int bx0, bx1, by0, by1;
    tileRange(id, bx0, bx1, by0, by1);
    for (int by = by0; by <= by1; ++by)
      for (int bx = bx0; bx <= bx1; ++bx) binItems[binStart[static_cast<std::size_t>(by) * tilesX + bx]++] = id;
  }
  // After placement each entry holds the start of the following tile; moving them up by one
  // restores the original starts.
  for (std::size_t i = tiles; i > 0; --i) binStart[i] = binStart[i - 1];
  binStart[0] = 0;
}

// Writes piece (tx, ty) of a pending fill, whatever its state.
void WritePiece(const Surface& s, const PendingFill& fill, int tx, int ty);

// The pieces of pending Clears that one frame's job writes, noted apart from
// the fills' own states: those are one byte per piece, so the pieces of
// neighbouring bands (drawn by different threads) share cache lines, and a
// compare-and-swap there per piece and draw made every thread wait for the
// others' lines. During the job the states are only read; each item notes
// the pieces it wrote in its own bytes here (rows of the grid 64 bytes
// apart), and the caller marks them done once the job is over. Each piece is
// reached by one item only: an item is one 64 x 16 band, the size of a piece.
struct JobFills {
  static constexpr int kMaxFills = 8;
  const PendingFill* fill[kMaxFills] = {};
  int count = 0, tilesX = 0;
  std::size_t stride = 0;          // bytes from one grid row of pieces to the next
  std::uint8_t* written = nullptr;  // per grid row: count * tilesX bytes, 1 = written in this job
  // -1 means the fill is not in the table, and DrawTileRect then uses the atomic states through
  // FillTile.
  int Find(const PendingFill* f) const {
    for (int i = 0; i < count; ++i)
      if (fill[i] == f) return i;
    return -1;
  }
};

// Draws the primitives of one tile of `bins` that fall into the pixel
// rectangle [x0, x1) x [y0, y1) (inside that tile), after writing the parts
// of a pending Clear under it (noted in `jobFills` when given, else in the
// fills' own states).
void DrawTileRect(const Context& ctx, const Bins& bins, int tile, int x0, int y0, int x1, int y1,
                  const JobFills* jobFills = nullptr) {
  // Entry for a rectangle of one tile in both the immediate and the queued path. Clears come first
  // because the primitives may read the pixels and must not be overwritten later. A piece is
  // written whole even if the rectangle covers part of it, so its remaining pixels are valid for
  // whoever comes next.
  x1 = std::min(x1, ctx.clipR);
  y1 = std::min(y1, ctx.clipB);
  if (x0 >= x1 || y0 >= y1) return;
  // The depth buffer's pending Clear only where this draw tests or writes
  // depth: under a draw without depth it stays pending.
  for (PendingFill* fill : {ctx.ps.targetFill, ctx.depthOn ? ctx.ps.depthFill : nullptr}) {
    if (fill == nullptr || !fill->active) continue;
    const Surface& surface = fill == ctx.ps.targetFill ? ctx.ps.target : ctx.ps.depth;
    if (const int j = jobFills != nullptr ? jobFills->Find(fill) : -1; j >= 0) {
      for (int gy = y0 / PendingFill::kHeight; gy <= (y1 - 1) / PendingFill::kHeight && gy < fill->tilesY; ++gy)
        for (int gx = x0 / PendingFill::kWidth; gx <= (x1 - 1) / PendingFill::kWidth && gx < fill->tilesX; ++gx) {
          std::uint8_t& mine = jobFills->written[static_cast<std::size_t>(gy) * jobFills->stride +
                                                 static_cast<std::size_t>(j) * jobFills->tilesX + gx];
          // Skips pieces this job has already written under an earlier draw, and pieces finished
          // before the job began. The states do not change while the job runs, so a relaxed load
          // is enough.
          if (mine != 0 || fill->tiles[static_cast<std::size_t>(gy) * fill->tilesX + gx].load(
                               std::memory_order_relaxed) != PendingFill::kPending)
            continue;
          WritePiece(surface, *fill, gx, gy);
          mine = 1;
        }
      continue;
    }
    for (int gy = y0 / PendingFill::kHeight; gy <= (y1 - 1) / PendingFill::kHeight; ++gy)
      for (int gx = x0 / PendingFill::kWidth; gx <= (x1 - 1) / PendingFill::kWidth; ++gx) FillTile(surface, *fill, gx, gy);
  }
  PixelBatch batch;
  // The list is in submission order; blending and depth results depend on drawing it that way.
  for (std::uint32_t b = bins.start[tile]; b < bins.start[tile + 1]; ++b) {
    const std::uint32_t id = bins.items[b];
    if (id & 0x80000000u) RasterLine(ctx, ctx.lines[id & 0x7FFFFFFFu], x0, y0, x1, y1, batch);
    else RasterTriangle(ctx, ctx.tris[id], x0, y0, x1, y1, batch);
  }
}

void RunTiles(const Context& ctx, bool multithreaded) {
  if (ctx.order.empty()) return;
  thread_local Bins kept;  // from draw to draw: no allocation once grown
  Bins& bins = kept;       // the workers must see this thread's copy, not their own
  BinPrimitives(ctx, ctx.clipL, ctx.clipT, bins);
  if (bins.busy.empty()) return;
  // Threads take bands of a tile: with a few tiles per thread, whole tiles
  // leave some threads idle at the end. Pixels lie in exactly one band and
  // each band keeps the primitive order, so the result is the same.
  const bool parallel = multithreaded && bins.area >= ParallelPixelThreshold() && ThreadCount() > 1;
  const int bands = parallel ? kTileBands : 1;
  auto work = [&](int k) {
    // With four bands, k = 6 means the second busy tile and its third band.
    const int tile = bins.busy[k / bands], band = k % bands;
    // These tiles start at the corner of the clip rectangle, so they need not line up with the 64
    // x 16 pieces of a Clear, and two threads can meet at one piece. That is why no JobFills is
    // passed here and FillTile settles it.
    const int tx0 = ctx.clipL + (tile % bins.tilesX) * kTileSize, tileY = ctx.clipT + (tile / bins.tilesX) * kTileSize;
    const int ty0 = tileY + band * (kTileSize / bands);
    DrawTileRect(ctx, bins, tile, tx0, ty0, tx0 + kTileSize, ty0 + kTileSize / bands);
  };
  const int jobs = static_cast<int>(bins.busy.size()) * bands;
  if (parallel) {
    ParallelFor(jobs, work);
  } else {
    for (int k = 0; k < jobs; ++k) work(k);
  }
}

}  // namespace

// Converts a depth to the integer the format stores, without stencil bits. Input is clamped to
// 0..1, with NaN as 0. For D16, 0.5 becomes 32767.5 + 0.5 = 32768. The depth test and the depth
// clears share this scale.
std::uint32_t QuantizeDepth(DWORD format, float z) {
  z = Clamp01(z);
  switch (format) {
    case fmt::D16:
    case fmt::D16_LOCKABLE: return static_cast<std::uint32_t>(z * 65535.0f + 0.5f);
    case fmt::D15S1: return static_cast<std::uint32_t>(z * 32767.0f + 0.5f);
    case fmt::D32:
    // Double keeps the 32-bit range exact: 1.0 gives 4294967295.5, which truncates to the largest
    // value, while float would round up to 2^32 and overflow.
    case fmt::D32_LOCKABLE: return static_cast<std::uint32_t>(static_cast<double>(z) * 4294967295.0 + 0.5);
    case fmt::D32F_LOCKABLE: {
      // Non-negative floats order like their bit patterns.
      std::uint32_t bits;
      std::memcpy(&bits, &z, 4);
      return bits;
    }
    default: return static_cast<std::uint32_t>(static_cast<double>(z) * 16777215.0 + 0.5);
  }
}

namespace {

// Clipping, set-up and culling of every primitive into ctx's lists.
void Assemble(Context& ctx, const PrimitiveInput& input) {
  const PixelState& state = ctx.ps;
  const std::size_t nv = input.vertices.size();
  const bool indexed = !input.indices.empty();
  const std::size_t available = indexed ? input.indices.size() : nv;
  // Turns a position in the draw into a vertex, through the indices if there are any. It returns
  // null past the end of the indices or of the vertices, so counts and indices from the caller
  // cannot lead outside the arrays.
  auto vertexAt = [&](std::size_t i) -> const ClipVertex* {
    if (i >= available) return nullptr;
    std::size_t v = indexed ? input.indices[i] : i;
    return v < nv ? &input.vertices[v] : nullptr;
  };
  const std::uint32_t count = input.count;
  switch (input.type) {
    case kPtTriangleList:
    case kPtTriangleStrip:
    case kPtTriangleFan: {
      // The cap limits what a huge count can reserve in advance; the vector still grows if more
      // triangles arrive.
      ctx.tris.reserve(std::min<std::size_t>(count, 1u << 20));
      for (std::uint32_t k = 0; k < count; ++k) {
        std::size_t i0, i1, i2;
        int provoking = 0;
        if (input.type == kPtTriangleList) {
          // Multiplied in 64 bits, as three times a 32-bit count could wrap around and reach the
          // wrong vertices.
          i0 = 3ull * k; i1 = i0 + 1; i2 = i0 + 2;
        } else if (input.type == kPtTriangleStrip) {
          // Every other strip triangle has the opposite winding, so its first two vertices are
          // exchanged for culling. The provoking vertex stays vertex k: triangle 1 is (2, 1, 3)
          // with provoking position 1, which is vertex 1.
          if (k % 2 == 0) { i0 = k; i1 = k + 1; }
          else { i0 = k + 1; i1 = k; provoking = 1; }
          i2 = k + 2;
        } else {
          // A fan takes its flat colour from vertex k + 1, since the shared centre would give all
          // its triangles the same one.
          i0 = 0; i1 = k + 1; i2 = k + 2;
          provoking = 1;
        }
        const ClipVertex* v[3] = {vertexAt(i0), vertexAt(i1), vertexAt(i2)};
        if (!v[0] || !v[1] || !v[2]) continue;  // an index past the data draws nothing
        AddTriangle(ctx, v, provoking, input.pretransformed, state.cullMode);
      }
      break;
    }
    case kPtLineList:
    case kPtLineStrip:
      for (std::uint32_t k = 0; k < count; ++k) {
        std::size_t i0 = input.type == kPtLineList ? 2ull * k : k;
        const ClipVertex* a = vertexAt(i0);
        const ClipVertex* b = vertexAt(i0 + 1);
        if (a && b) AddLine(ctx, *a, *b, input.pretransformed);
      }
      break;
    case kPtPointList:
      for (std::uint32_t k = 0; k < count; ++k) {
        if (const ClipVertex* a = vertexAt(k)) AddPoint(ctx, *a, input.pretransformed);
      }
      break;
    default:
      return;
  }
}

}  // namespace

constexpr std::size_t kMaxQueuedDraws = 1024;
constexpr std::size_t kMaxQueuedPrimitives = 1u << 18;

// Queued draws and what Flush needs to run them. The first `used` entries of `draws` are waiting;
// later ones are kept just for their storage.
struct DrawQueue::Impl {
  // Everything one draw needs later. `ctx` refers to the members beside it, so a Draw must not
  // move; holding Draws through unique_ptr keeps their addresses when the list grows. The state is
  // a copy, but the surfaces, textures and pending fills it points to must remain valid until
  // Flush.
  struct Draw {
    PixelState ps;
    std::vector<Tri> tris;
    std::vector<Line> lines;
    std::vector<std::uint32_t> order;
    std::optional<Context> ctx;
    Bins bins;
    bool multithreaded = false;
  };
  std::vector<std::unique_ptr<Draw>> draws;  // kept from frame to frame: no allocation once grown
  std::size_t used = 0;
  std::size_t primitives = 0;
  // Start addresses of the pixel memory the waiting draws write and read, for the questions
  // Writes, Reads and Uses answer.
  std::vector<const std::uint8_t*> written, read;
  std::vector<std::uint8_t> busyMark;
  JobFills jobFills;                   // the parallel job's pending Clears
  std::vector<std::uint8_t> fillNotes;  // storage of jobFills.written
};

DrawQueue::DrawQueue() : impl_(std::make_unique<Impl>()) {}
DrawQueue::~DrawQueue() = default;

bool DrawQueue::Empty() const { return impl_->used == 0; }

// Compares start addresses, not ranges: a pointer into the middle of a surface is not recognised.
// Null matches nothing.
bool DrawQueue::Writes(const std::uint8_t* bits) const {
  return bits != nullptr && std::find(impl_->written.begin(), impl_->written.end(), bits) != impl_->written.end();
}

bool DrawQueue::Uses(const std::uint8_t* bits) const {
  return Writes(bits) || (bits != nullptr && std::find(impl_->read.begin(), impl_->read.end(), bits) != impl_->read.end());
}

bool DrawQueue::Reads(const std::uint8_t* bits) const {
  return bits != nullptr && std::find(impl_->read.begin(), impl_->read.end(), bits) != impl_->read.end();
}

// Draws the waiting draws tile by tile instead of one after another: within a rectangle every draw
// runs in queue order on one thread, so the result matches drawing them in sequence. Afterwards
// the lists are emptied but their storage is kept. With nothing queued it returns at once.
void DrawQueue::Flush() {
  Impl& q = *impl_;
  if (q.used == 0) return;
  // One grid of 64 x 64 tiles from the top-left corner over every draw;
  // each draw's bins use the same grid, starting at its own first tile.
  int tilesX = 0, tilesY = 0;
  std::uint64_t area = 0;
  bool multithreaded = false;
  for (std::size_t i = 0; i < q.used; ++i) {
    const Impl::Draw& d = *q.draws[i];
    // A draw whose grid starts at pixel 128 and is 3 tiles wide reaches to 2 + 3 = 5 tiles in the
    // shared grid.
    tilesX = std::max(tilesX, d.bins.originX / kTileSize + d.bins.tilesX);
    tilesY = std::max(tilesY, d.bins.originY / kTileSize + d.bins.tilesY);
    area += d.bins.area;
    multithreaded |= d.multithreaded;
  }
  // Marks tiles that at least one draw touches, so that the others cost a worker a single byte
  // test.
  q.busyMark.assign(static_cast<std::size_t>(tilesX) * tilesY, 0);
  for (std::size_t i = 0; i < q.used; ++i) {
    const Bins& b = q.draws[i]->bins;
    for (int t : b.busy) {
      const int gx = b.originX / kTileSize + t % b.tilesX, gy = b.originY / kTileSize + t / b.tilesX;
      q.busyMark[static_cast<std::size_t>(gy) * tilesX + gx] = 1;
    }
  }
  // A thread for every ParallelPixelThreshold() pixels at most: a small
  // frame (a few lines of text) would spend more on waking threads and on
  // their first touches of its data than they save.
  const std::uint64_t threshold = ParallelPixelThreshold();
  // A threshold of 0 means all threads and also avoids dividing by it. An area below one threshold
  // gives 0 threads, which the test below turns into drawing on the calling thread.
  const int threads = threshold == 0 ? ThreadCount()
                                     : static_cast<int>(std::min<std::uint64_t>(ThreadCount(), area / threshold));
  const bool parallel = multithreaded && threads > 1;
  const int bands = parallel ? kTileBands : 1;
  // The items are the bands of every tile of the grid, row by row (one row
  // of bands is one run of the pool): each thread draws whole rows, and the
  // same rows from frame to frame, whichever tiles are busy.
  auto work = [&](int k) {
    // With 10 tiles per row and 4 bands, k = 57 is row 5 and column 7: tile row 1, band 1, pixel
    // rows 80 to 95.
    const int row = k / tilesX, gx = k % tilesX, gy = row / bands, band = row % bands;
    if (!q.busyMark[static_cast<std::size_t>(gy) * tilesX + gx]) return;
    const int x0 = gx * kTileSize, y0 = gy * kTileSize + band * (kTileSize / bands);
    for (std::size_t i = 0; i < q.used; ++i) {
      const Impl::Draw& d = *q.draws[i];
      const int lx = gx - d.bins.originX / kTileSize, ly = gy - d.bins.originY / kTileSize;
      if (lx < 0 || ly < 0 || lx >= d.bins.tilesX || ly >= d.bins.tilesY) continue;
      const int local = ly * d.bins.tilesX + lx;
      if (d.bins.start[local] == d.bins.start[local + 1]) continue;
      // A draw's grid starts at its clip corner rounded down to a tile, so the left and top edges
      // must be cut here; DrawTileRect cuts the other two. The table is passed only for a banded
      // job, because jobFills may still hold an earlier job's pointers when this run is serial.
      DrawTileRect(*d.ctx, d.bins, local, std::max(x0, d.ctx->clipL), std::max(y0, d.ctx->clipT), x0 + kTileSize,
                   y0 + kTileSize / bands, bands == kTileBands && q.jobFills.written != nullptr ? &q.jobFills : nullptr);
    }
  };
  const int jobs = tilesX * tilesY * bands;
  if (parallel) {
    // The pending Clears the draws may write (see JobFills); with more than
    // the table holds, the fills' own states serve.
    JobFills& jf = q.jobFills;
    // Resetting clears `written` too, and a null there sends DrawTileRect to the atomic states.
    jf = JobFills{};
    for (std::size_t i = 0; i < q.used && jf.count <= JobFills::kMaxFills; ++i) {
      const Context& c = *q.draws[i]->ctx;
      for (const PendingFill* f : {c.ps.targetFill, c.depthOn ? c.ps.depthFill : nullptr}) {
        if (f == nullptr || !f->active || jf.Find(f) >= 0) continue;
        // count may pass kMaxFills while the array does not; a count that is too large marks the
        // table as unusable, and `noted` below tests for that.
        if (jf.count < JobFills::kMaxFills) jf.fill[jf.count] = f;
        ++jf.count;
      }
    }
    const bool noted = jf.count > 0 && jf.count <= JobFills::kMaxFills;
    if (noted) {
      jf.tilesX = tilesX;
      // Rounded up to whole cache lines, so bands drawn by different threads do not write to the
      // same one: 2 fills over 10 tiles need 20 bytes and get 64. The extra 64 bytes allocated
      // below leave room to align the first row.
      jf.stride = (static_cast<std::size_t>(jf.count) * tilesX + 63) / 64 * 64;
      const std::size_t rows = static_cast<std::size_t>(tilesY) * bands;
      q.fillNotes.assign(rows * jf.stride + 64, 0);  // kept: no allocation once grown
      const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(q.fillNotes.data());
      jf.written = q.fillNotes.data() + ((64 - at % 64) % 64);
    }
    ParallelFor(jobs, work, tilesX, threads);
    if (noted) {
      // The workers are done: their pixels and notes are visible here.
      for (int j = 0; j < jf.count; ++j) {
        const PendingFill& f = *jf.fill[j];
        // The grid of the draws and that of the surface can differ in size, so the smaller one
        // limits the copy.
        const int rows = std::min(tilesY * bands, f.tilesY), cols = std::min(tilesX, f.tilesX);
        for (int gy = 0; gy < rows; ++gy) {
          const std::uint8_t* mine = jf.written + static_cast<std::size_t>(gy) * jf.stride +
                                     static_cast<std::size_t>(j) * tilesX;
          for (int gx = 0; gx < cols; ++gx)
            if (mine[gx]) f.tiles[static_cast<std::size_t>(gy) * f.tilesX + gx].store(PendingFill::kDone,
                                                                                     std::memory_order_relaxed);
        }
      }
    }
  } else {
    for (int k = 0; k < jobs; ++k) work(k);
  }
  q.used = 0;
  q.primitives = 0;
  q.written.clear();
  q.read.clear();
}

// Entry point for a draw. Without a queue the pixels are written before it returns; with one, the
// draw is prepared and binned here and its pixels appear at the next Flush. A null or unsupported
// target, or a count of zero, draws nothing.
void RasterizePrimitives(const PixelState& state, const PrimitiveInput& input, bool multithreaded, DrawQueue* queue) {
  if (state.target.bits == nullptr || !IsRenderTargetFormat(state.target.format) || input.count == 0) return;
  if (queue == nullptr) {
    Scratch& scratch = ThreadScratch();
    Context ctx(state, scratch.tris, scratch.lines, scratch.order);
    Prepare(ctx);
    if (ctx.clipL >= ctx.clipR || ctx.clipT >= ctx.clipB) return;
    Assemble(ctx, input);
    RunTiles(ctx, multithreaded);
    return;
  }
  DrawQueue::Impl& q = *queue->impl_;
  if (q.used == q.draws.size()) q.draws.push_back(std::make_unique<DrawQueue::Impl::Draw>());
  DrawQueue::Impl::Draw& d = *q.draws[q.used];
  d.ps = state;
  d.ctx.reset();
  // The Context is built on the copied state in d, not on the caller's `state`, which may be gone
  // by the time of Flush.
  Context& ctx = d.ctx.emplace(d.ps, d.tris, d.lines, d.order);
  Prepare(ctx);
  // Returns before `used` is raised leave the slot free, so a draw without visible primitives does
  // not take up the queue and the next one reuses its storage.
  if (ctx.clipL >= ctx.clipR || ctx.clipT >= ctx.clipB) return;
  Assemble(ctx, input);
  if (ctx.order.empty()) return;
  // The grid of the whole queue: tiles from the top-left corner.
  BinPrimitives(ctx, ctx.clipL / kTileSize * kTileSize, ctx.clipT / kTileSize * kTileSize, d.bins);
  if (d.bins.busy.empty()) return;
  d.multithreaded = multithreaded;
  ++q.used;
  auto note = [](std::vector<const std::uint8_t*>& list, const std::uint8_t* bits) {
    if (bits != nullptr && std::find(list.begin(), list.end(), bits) == list.end()) list.push_back(bits);
  };
  // The depth buffer is noted as written even if this draw neither tests nor writes depth, and the
  // textures below as read even if a stage ends up not sampling them. The answers therefore err
  // towards "in use".
  note(q.written, d.ps.target.bits);
  note(q.written, d.ps.depth.bits);
  for (int s = 0; s < ctx.stageCount; ++s) {
    const TextureView* tex = d.ps.textures[s];
    if (tex == nullptr) continue;
    for (int l = 0; l < tex->levels; ++l) note(q.read, tex->level[l].bits);
  }
  // A program that never reads its pixels back nor clears still gets them
  // drawn, and the queue stays bounded.
  q.primitives += ctx.order.size();
  if (q.used >= kMaxQueuedDraws || q.primitives >= kMaxQueuedPrimitives) queue->Flush();
}

namespace {

// Cuts a rectangle to the surface and calls `fill` with the row pointer and the x range for each
// row, across threads if asked. An empty result or a surface without memory does nothing.
template <typename Fill>
void FillRows(const Surface& s, const std::int32_t rect[4], bool multithreaded, const Fill& fill) {
  const int l = std::max(0, rect[0]), t = std::max(0, rect[1]);
  const int r = std::min<std::int64_t>(rect[2], s.width), b = std::min<std::int64_t>(rect[3], s.height);
  if (l >= r || t >= b || s.bits == nullptr) return;
  const int bands = multithreaded ? std::min(b - t, ThreadCount() * 2) : 1;
  auto band = [&](int k) {
    // Neighbouring bands compute their common border with the same formula, so no row is skipped
    // or done twice: 100 rows in 8 bands start at 0, 12, 25, 37 and so on.
    int y0 = t + (b - t) * k / bands, y1 = t + (b - t) * (k + 1) / bands;
    for (int y = y0; y < y1; ++y) fill(s.bits + static_cast<std::ptrdiff_t>(y) * s.pitch, l, r);
  };
  if (bands > 1) ParallelFor(bands, band);
  else band(0);
}

}  // namespace

// Makes sure a piece is written before returning, by this thread or another. The state goes from
// pending to filling to done, and the compare-and-swap lets one thread alone through to write.
// Positions outside the grid are ignored.
void FillTile(const Surface& s, PendingFill& fill, int tx, int ty) {
  if (tx < 0 || ty < 0 || tx >= fill.tilesX || ty >= fill.tilesY) return;
  std::atomic<std::uint8_t>& state = fill.tiles[static_cast<std::size_t>(ty) * fill.tilesX + tx];
  // Acquire pairs with the release store below: a thread that sees kDone also sees the pixels.
  std::uint8_t seen = state.load(std::memory_order_acquire);
  if (seen == PendingFill::kDone) return;
  if (seen == PendingFill::kPending &&
      state.compare_exchange_strong(seen, PendingFill::kFilling, std::memory_order_acq_rel)) {
    WritePiece(s, fill, tx, ty);
    state.store(PendingFill::kDone, std::memory_order_release);
    return;
  }
  // Another thread writes it (only when a draw's tiles do not line up with
  // the pieces): a piece takes well under a microsecond, but that thread may
  // have lost its processor, so the wait yields after a short spin.
  for (int spins = 0; state.load(std::memory_order_acquire) != PendingFill::kDone; ++spins) {
    if (spins < 64) {
#if defined(__SSE2__)
      _mm_pause();
#endif
    } else {
      std::this_thread::yield();
    }
  }
}

namespace {

void WritePiece(const Surface& s, const PendingFill& fill, int tx, int ty) {
  {
    // Pieces at the right and bottom edge can reach past the surface; FillRows cuts them. The
    // fills are called with multithreading off, since a piece is already one thread's share of
    // work.
    const std::int32_t rect[4] = {tx * PendingFill::kWidth, ty * PendingFill::kHeight, (tx + 1) * PendingFill::kWidth,
                                  (ty + 1) * PendingFill::kHeight};
    const bool wide = s.format == fmt::D24S8 || s.format == fmt::D24X8 || s.format == fmt::D24X4S4 ||
                      s.format == fmt::D24FS8;
    if (fill.depth && wide && fill.lowByte >= 0) {
      // The same words FillDepth leaves, written without reading them first.
      const std::uint32_t v = (QuantizeDepth(s.format, fill.z) << 8) | static_cast<std::uint32_t>(fill.lowByte);
      FillRows(s, rect, false, [&](std::uint8_t* row, int x0, int x1) {
        std::uint32_t* p = reinterpret_cast<std::uint32_t*>(row);
        std::fill(p + x0, p + x1, v);
      });
    } else if (fill.depth) {
      FillDepth(s, rect, fill.z, false);
    } else {
      FillColor(s, rect, fill.color, false);
    }
  }
}

}  // namespace

// Writes every piece that is still pending and ends the Clear, for when the whole surface is
// needed. Pieces already done are skipped by FillTile. `active` is dropped last, once all the
// pieces are in memory, because it is what makes other code look at the states.
void ResolveFill(const Surface& s, PendingFill& fill) {
  if (!fill.active) return;
  const int rows = fill.tilesY;
  auto row = [&](int ty) {
    for (int tx = 0; tx < fill.tilesX; ++tx) FillTile(s, fill, tx, ty);
  };
  // Waking the workers is left to surfaces of at least 2^20 pixels, 1024 x 1024 for example. A row
  // of pieces is one item of work.
  const bool parallel = fill.multithreaded && static_cast<std::uint64_t>(s.width) * s.height >= (1u << 20);
  if (parallel) {
    ParallelFor(rows, row);
  } else {
    for (int ty = 0; ty < rows; ++ty) row(ty);
  }
  fill.active = false;
}

void FillColor(const Surface& target, const std::int32_t rect[4], DWORD color, bool multithreaded) {
  Rgba c = UnpackColor(color);
  float f[4] = {c.r, c.g, c.b, c.a};
  // A 32-bit target takes the colour word unchanged, top byte included; 16-bit formats are
  // converted through PackTarget, so a cleared pixel equals a drawn one of the same colour.
  const std::uint32_t v = target.format == fmt::A8R8G8B8 || target.format == fmt::X8R8G8B8 ? color : PackTarget(target.format, f);
  const bool wide = target.format == fmt::A8R8G8B8 || target.format == fmt::X8R8G8B8;
  FillRows(target, rect, multithreaded, [&](std::uint8_t* row, int x0, int x1) {
    if (wide) {
      std::uint32_t* p = reinterpret_cast<std::uint32_t*>(row);
      std::fill(p + x0, p + x1, v);
    } else {
      std::uint16_t* p = reinterpret_cast<std::uint16_t*>(row);
      std::fill(p + x0, p + x1, static_cast<std::uint16_t>(v));
    }
  });
}

void FillDepth(const Surface& depth, const std::int32_t rect[4], float z, bool multithreaded) {
  if (!IsDepthFormat(depth.format)) return;
  const std::uint32_t q = QuantizeDepth(depth.format, z);
  const DWORD f = depth.format;
  const bool narrow = f == fmt::D16 || f == fmt::D16_LOCKABLE || f == fmt::D15S1;
  FillRows(depth, rect, multithreaded, [&](std::uint8_t* row, int x0, int x1) {
    if (narrow) {
      std::uint16_t v = static_cast<std::uint16_t>(f == fmt::D15S1 ? q << 1 : q);
      std::uint16_t* p = reinterpret_cast<std::uint16_t*>(row);
      std::fill(p + x0, p + x1, v);
    } else if (f == fmt::D32 || f == fmt::D32_LOCKABLE || f == fmt::D32F_LOCKABLE) {
      std::uint32_t* p = reinterpret_cast<std::uint32_t*>(row);
      std::fill(p + x0, p + x1, q);
    } else {
      // Keep the stencil byte: Clear of depth alone leaves it.
      std::uint32_t* p = reinterpret_cast<std::uint32_t*>(row);
      int x = x0;
#if defined(__SSE2__)
      // Each word keeps its low byte and gets the new depth above it, four at a time; the loop
      // after it does the last few words the same way.
      const __m128i low = _mm_set1_epi32(0xFF), high = _mm_set1_epi32(static_cast<int>(q << 8));
      for (; x + 4 <= x1; x += 4) {
        __m128i* at = reinterpret_cast<__m128i*>(p + x);
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(at), low), high));
      }
#endif
      for (; x < x1; ++x) p[x] = (q << 8) | (p[x] & 0xFF);
    }
  });
}

}  // namespace velpin::d3d9::pipeline
