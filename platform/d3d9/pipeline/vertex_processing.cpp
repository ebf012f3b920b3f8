/*
 * Turns vertices read from raw streams into ClipVertex records, vertex job.first + i going to
 * out[i]. ProcessVertices sends a job down one of three routes: a shader program, fixed-function
 * transform with optional lighting, or a near copy for pretransformed vertices. The layout is
 * resolved into Fetch records once, before any vertex is read, and large ranges can be split into
 * 512-vertex jobs that share the setup and write separate parts of out. Reads do not check stream
 * sizes, so job.first + out.size() has to stay within what ReadableVertexCount returns.
 */
#include "d3d9/pipeline/vertex_processing.h"

#include "d3d9/pipeline/shader_exec.h"
#include "d3d9/pipeline/thread_pool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velpin::d3d9::pipeline {
namespace {

// Expands a 16-bit float: 1 sign bit, 5 exponent bits, 10 mantissa bits. For 0x3C00 exp is 15 and
// mant 0, giving 1024 * 2^-10 = 1.
float Half(std::uint16_t h) {
  const std::uint32_t sign = (h >> 15) & 1, exp = (h >> 10) & 0x1F, mant = h & 0x3FF;
  float f;
  // Zero and subnormals have no implicit leading bit, so the mantissa counts in steps of 2^-24.
  if (exp == 0) f = std::ldexp(static_cast<float>(mant), -24);
  else if (exp == 31) f = mant ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
  else f = std::ldexp(static_cast<float>(mant | 0x400), static_cast<int>(exp) - 25);
  return sign ? -f : f;
}

// Copies the bytes because p may be unaligned for T; reading through a cast pointer would be
// undefined.
template <typename T>
T Load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Where each element of a layout is found for one vertex.
struct Fetch {
  // Already includes the element's offset. Null means there is nothing to read, and Read then
  // supplies (0, 0, 0, 1).
  const std::uint8_t* base;
  // Bytes from one vertex to the next; 0 makes every vertex read the same bytes.
  std::uint32_t stride;
  std::uint32_t type;
};

// An out-of-range stream number falls back to stream 0 to keep the index inside the array;
// ReadableVertexCount reports 0 vertices for such a layout.
Fetch Locate(const VertexElement& e, const StreamData* streams) {
  const StreamData& s = streams[e.stream < kMaxStreams ? e.stream : 0];
  return {s.data ? s.data + e.offset : nullptr, s.stride, e.type};
}

// Missing data and types that DecodeElement refuses both end as (0, 0, 0, 1), so callers need no
// error path. The vertex index is widened before the multiplication, as a 32-bit product could
// wrap.
inline void Read(const Fetch& f, std::uint32_t vertex, float out[4]) {
  if (!f.base || !DecodeElement(f.type, f.base + static_cast<std::size_t>(vertex) * f.stride, out)) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
  }
}

// The first match wins if a layout repeats a usage and index. The result points into the layout's
// own storage and is valid only as long as that is.
const VertexElement* Find(std::span<const VertexElement> layout, std::uint32_t usage, std::uint32_t index) {
  for (const VertexElement& e : layout)
    if (e.usage == usage && e.usageIndex == index) return &e;
  return nullptr;
}

// One-vertex counterpart of ScatterOutputs, used by the reference path; both must carry the same
// outputs to the same attributes.
void ToVertex(const float (&o)[kOutputCount][4], ClipVertex& v) {
  std::memcpy(v.pos, o[kOutPos], sizeof v.pos);
  std::memcpy(&v.attr[kAttrDiffuse], o[kOutD0], 16);
  std::memcpy(&v.attr[kAttrSpecular], o[kOutD1], 16);
  for (int t = 0; t < kMaxTexCoords; ++t) std::memcpy(&v.attr[kAttrTex0 + 4 * t], o[kOutT0 + t], 16);
}

// ---------------------------------------------------------------- shaders

// FLOAT1..FLOAT4 elements of `lanes` vertices, `stride` bytes apart, into
// structure-of-arrays rows; missing components read (0, 0, 0, 1).
template <int kComps>
[[gnu::always_inline]] inline void GatherFloatsOf(const std::uint8_t* p, std::uint32_t stride, int lanes, float (*dst)[kLanes]) {
  // Shared by both loops: the scalar one continues where the SSE one stops. With 7 lanes, 0..3 go
  // through SSE and 4..6 one by one; without SSE2 the scalar loop does them all.
  int l = 0;
#if defined(__SSE2__)
  for (; l + 4 <= lanes; l += 4) {
    __m128 v[4];
    for (int i = 0; i < 4; ++i) {
      // Loads of exactly the element's bytes, put together in registers (a
      // copy through memory would stall on the store).
      const std::uint8_t* e = p + static_cast<std::size_t>(l + i) * stride;
      if constexpr (kComps == 1) {
        // Replaces just the lowest lane, which leaves y, z, w at 0, 0, 1.
        v[i] = _mm_move_ss(_mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f), _mm_castsi128_ps(_mm_loadu_si32(e)));
      } else if constexpr (kComps == 2) {
        // The upper half takes the constant's first two floats, so z = 0 and w = 1.
        v[i] = _mm_movelh_ps(_mm_castsi128_ps(_mm_loadu_si64(e)), _mm_setr_ps(0.0f, 1.0f, 0.0f, 0.0f));
      } else if constexpr (kComps == 3) {
        // The third float is loaded by itself: a 16-byte load would read past the element, and for
        // the last vertex perhaps past the buffer. Interleaving it with 1.0 gives (z, 1) for the
        // upper half.
        v[i] = _mm_movelh_ps(_mm_castsi128_ps(_mm_loadu_si64(e)),
                             _mm_unpacklo_ps(_mm_castsi128_ps(_mm_loadu_si32(e + 8)), _mm_set1_ps(1.0f)));
      } else {
        v[i] = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e)));
      }
    }
    // Before this v[i] holds x, y, z, w of vertex i; afterwards v[c] holds component c of four
    // vertices, which is one stretch of row dst[c].
    _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
    for (int c = 0; c < 4; ++c) _mm_storeu_ps(dst[c] + l, v[c]);
  }
#endif
  for (; l < lanes; ++l) {
    float t[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(t, p + static_cast<std::size_t>(l) * stride, sizeof(float) * kComps);
    for (int c = 0; c < 4; ++c) dst[c][l] = t[c];
  }
}

// Turns the run-time component count into a template argument, so the loop over vertices does not
// branch on it. Counts other than 1 to 3 are read as four floats, so comps has to be 1..4.
VELPIN_SIMD_CLONES void GatherFloats(const std::uint8_t* p, std::uint32_t stride, int comps, int lanes, float (*dst)[kLanes]) {
  switch (comps) {
    case 1: GatherFloatsOf<1>(p, stride, lanes, dst); break;
    case 2: GatherFloatsOf<2>(p, stride, lanes, dst); break;
    case 3: GatherFloatsOf<3>(p, stride, lanes, dst); break;
    default: GatherFloatsOf<4>(p, stride, lanes, dst); break;
  }
}

// The shader's outputs of `lanes` vertices into clip vertices: position,
// diffuse, specular and the texture coordinates lie in a vertex as 11 groups
// of four floats, transposed from the rows four vertices at a time.
VELPIN_SIMD_CLONES void ScatterOutputs(const SoaRegisters& regs, int lanes, ClipVertex* out) {
  // The copying below treats a vertex as packed groups of four floats. These checks stop the build
  // if ClipVertex changes size or the attributes move, which would otherwise send outputs to the
  // wrong places.
  static_assert(sizeof(ClipVertex) == sizeof(float) * 4 * (3 + kMaxTexCoords));
  static_assert(kAttrDiffuse == 0 && kAttrSpecular == 4 && kAttrTex0 == 8);
  constexpr int kGroups = 3 + kMaxTexCoords;
  // Maps a group to its output register. Group 0 is the position; group g > 0 lands at attr + 4 *
  // (g - 1). Group 5, for example, is register kOutT0 + 2 and starts at attr 16, which is
  // kAttrTex0 + 8.
  auto slotOf = [](int g) { return g == 0 ? int(kOutPos) : g == 1 ? int(kOutD0) : g == 2 ? int(kOutD1) : kOutT0 + g - 3; };
  int l = 0;
#if defined(__SSE2__)
  for (; l + 4 <= lanes; l += 4) {
    for (int g = 0; g < kGroups; ++g) {
      const float (*o)[kLanes] = regs.o[slotOf(g)];
      __m128 r0 = _mm_loadu_ps(o[0] + l), r1 = _mm_loadu_ps(o[1] + l), r2 = _mm_loadu_ps(o[2] + l),
             r3 = _mm_loadu_ps(o[3] + l);
      _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
      // Start of the current group in vertex l + i. After the transpose r0..r3 each hold that
      // group for one vertex, so each is written with a single store.
      auto at = [&](int i) { return g == 0 ? out[l + i].pos : out[l + i].attr + 4 * (g - 1); };
      _mm_storeu_ps(at(0), r0);
      _mm_storeu_ps(at(1), r1);
      _mm_storeu_ps(at(2), r2);
      _mm_storeu_ps(at(3), r3);
    }
  }
#endif
  // The last one to three vertices, or all of them without SSE2.
  for (; l < lanes; ++l) {
    ClipVertex& v = out[l];
    for (int g = 0; g < kGroups; ++g) {
      float* at = g == 0 ? v.pos : v.attr + 4 * (g - 1);
      for (int c = 0; c < 4; ++c) at[c] = regs.o[slotOf(g)][c][l];
    }
  }
}

// The shader's declared inputs matched to the layout, as parallel arrays; entries from count
// upwards are uninitialised.
struct ShaderInputs {
  int count = 0;
  int reg[kInputCount];
  Fetch fetch[kInputCount];
  bool present[kInputCount];
};

// Done once per draw so that the layout is not searched per vertex. An input the layout lacks gets
// a null base and therefore reads (0, 0, 0, 1). The program may declare at most kInputCount
// inputs, the size of the arrays.
ShaderInputs MapInputs(const VertexJob& job) {
  ShaderInputs in;
  for (const InputDecl& d : job.shader->inputs) {
    const VertexElement* e = Find(job.layout, d.usage, d.usageIndex);
    in.reg[in.count] = d.reg;
    in.present[in.count] = e != nullptr;
    in.fetch[in.count] = e ? Locate(*e, job.streams) : Fetch{nullptr, 0, 0};
    ++in.count;
  }
  return in;
}

void RunShader(const VertexJob& job, std::span<ClipVertex> out, bool reference, bool multithreaded) {
  const ShaderProgram& prog = *job.shader;
  // Clamped because table has room for kMaxConstants rows.
  const int count = std::min(job.constantCount, kMaxConstants);
  alignas(64) float table[kMaxConstants][4];
  BuildConstants(prog, job.constants, count, table);
  const ConstantTable constants{table, count};
  const ShaderInputs in = MapInputs(job);
  const std::size_t n = out.size();

  // The reference path runs vertex by vertex on the calling thread, with plain per-register arrays
  // instead of lanes.
  if (reference) {
    for (std::size_t i = 0; i < n; ++i) {
      // Cleared for each vertex, so registers without a declared input hold 0 and nothing carries
      // over from the vertex before.
      float v[kInputCount][4] = {};
      for (int k = 0; k < in.count; ++k) Read(in.fetch[k], job.first + static_cast<std::uint32_t>(i), v[in.reg[k]]);
      float o[kOutputCount][4];
      ExecuteReference(prog, constants, job.pointSize, v, o);
      ToVertex(o, out[i]);
    }
    return;
  }
  // Both divisions round up. With 8 lanes, 1000 vertices make 125 chunks at 64 per job: two jobs,
  // the second with 61 chunks.
  const std::size_t chunks = (n + kLanes - 1) / kLanes;
  constexpr std::size_t kChunksPerJob = 512 / kLanes;  // 512 vertices per job
  // Runs one job's chunks. Jobs may run at the same time: each has its own registers and writes
  // only its own vertices of out, while the captured setup is just read, so no lock is needed.
  auto work = [&](int job_index) {
    SoaRegisters regs;
    thread_local SoaConstantRows spread;  // kept from job to job: no allocation once grown
    // Repeated for every job because spread outlives it: the thread may still hold rows from
    // another draw's program or constants.
    SpreadConstants(prog, constants, spread);
    const std::size_t c0 = static_cast<std::size_t>(job_index) * kChunksPerJob;
    const std::size_t c1 = std::min(chunks, c0 + kChunksPerJob);
    for (std::size_t c = c0; c < c1; ++c) {
      const std::size_t base = c * kLanes;
      // The last chunk may be partial: with 1003 vertices and 8 lanes, chunk 125 starts at 1000
      // and has 3 lanes.
      const int lanes = static_cast<int>(std::min<std::size_t>(kLanes, n - base));
      for (int k = 0; k < in.count; ++k) {
        float (*dst)[kLanes] = regs.v[in.reg[k]];
        const Fetch& f = in.fetch[k];
        const std::uint32_t first = job.first + static_cast<std::uint32_t>(base);
        if (f.base && f.type <= 3) {
          // FLOAT1..4, the common case, without the per-element type switch.
          GatherFloats(f.base + static_cast<std::size_t>(first) * f.stride, f.stride, static_cast<int>(f.type) + 1,
                       lanes, dst);
        } else {
          // Packed types and inputs without data go through Read one vertex at a time and are
          // turned into rows here.
          for (int l = 0; l < lanes; ++l) {
            float v[4];
            Read(f, first + static_cast<std::uint32_t>(l), v);
            dst[0][l] = v[0];
            dst[1][l] = v[1];
            dst[2][l] = v[2];
            dst[3][l] = v[3];
          }
        }
        // Lanes past the end of a partial chunk get the default value; otherwise they would hold
        // values of the previous chunk, or uninitialised memory in a job's first one.
        for (int l = lanes; l < kLanes; ++l) {
          dst[0][l] = dst[1][l] = dst[2][l] = 0.0f;
          dst[3][l] = 1.0f;
        }
      }
      // The last argument is false for the job's first chunk, when regs is newly made, and true
      // for the later ones, which reuse it.
      ExecuteSoa(prog, constants, job.pointSize, lanes, regs, &spread, c != c0);
      ScatterOutputs(regs, lanes, out.data() + base);
    }
  };
  const int jobs = static_cast<int>((chunks + kChunksPerJob - 1) / kChunksPerJob);
  if (multithreaded && jobs > 1) {
    // ParallelFor only borrows work; that is enough because it returns after all jobs are done,
    // while the lambda and all it captures by reference are still alive.
    ParallelFor(jobs, work);
  } else {
    for (int j = 0; j < jobs; ++j) work(j);
  }
}

// ---------------------------------------------------------------- fixed function

using Mat = float[4][4];

// Row-vector convention: a is applied first, then b. Building the product in r allows out to be
// the same matrix as a or b.
void Multiply(const Mat& a, const Mat& b, Mat& out) {
  Mat r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
  std::memcpy(out, r, sizeof r);
}

// Takes w as 1, so row 3 of the matrix is added as the translation.
void TransformPoint(const float p[3], const Mat& m, float out[4]) {
  for (int j = 0; j < 4; ++j) out[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + m[3][j];
}

// Directions take no translation, hence the 3x3 matrix.
void TransformDir(const float d[3], const float m[3][3], float out[3]) {
  for (int j = 0; j < 3; ++j) out[j] = d[0] * m[0][j] + d[1] * m[1][j] + d[2] * m[2][j];
}

float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A zero vector is left as it is instead of being divided by zero.
void Normalise(float* v) {
  float l = std::sqrt(Dot3(v, v));
  if (l > 0.0f) {
    v[0] /= l;
    v[1] /= l;
    v[2] /= l;
  }
}

// A light moved into camera space once per draw, since ApplyLighting works there for every vertex.
struct CameraLight {
  // Points into the FixedFunctionState's light list, which must outlive this setup and stay
  // unchanged meanwhile.
  const Light* light;
  float pos[3];
  float dir[3];  // normalised, camera space
  // Cosines of the half angles of the inner and outer cone. Comparing cosines spares an arccosine
  // per vertex; a wider angle has the smaller cosine.
  float cosTheta, cosPhi;
};

// Per-draw values computed before the jobs start and only read by them.
struct FixedSetup {
  Mat wv, wvp;
  float normalMatrix[3][3];
  std::vector<CameraLight> lights;
  float globalAmbient[4];
};

FixedSetup PrepareFixed(const FixedFunctionState& ff) {
  FixedSetup s;
  Multiply(ff.world, ff.view, s.wv);
  Multiply(s.wv, ff.projection, s.wvp);
  // Normals go through the inverse transpose of the upper 3x3 of world x view.
  const float (*m)[4] = s.wv;
  // The cofactors of the 3x3. Divided by the determinant they are the inverse transpose directly,
  // with no transposing step. A scale of (2, 1, 1) has diagonal cofactors 1, 2, 2 and determinant
  // 2, giving normals a scale of (0.5, 1, 1).
  float c[3][3] = {{m[1][1] * m[2][2] - m[1][2] * m[2][1], m[1][2] * m[2][0] - m[1][0] * m[2][2], m[1][0] * m[2][1] - m[1][1] * m[2][0]},
                   {m[0][2] * m[2][1] - m[0][1] * m[2][2], m[0][0] * m[2][2] - m[0][2] * m[2][0], m[0][1] * m[2][0] - m[0][0] * m[2][1]},
                   {m[0][1] * m[1][2] - m[0][2] * m[1][1], m[0][2] * m[1][0] - m[0][0] * m[1][2], m[0][0] * m[1][1] - m[0][1] * m[1][0]}};
  // Expansion along the first row, reusing the cofactors.
  float det = m[0][0] * c[0][0] + m[0][1] * c[0][1] + m[0][2] * c[0][2];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) s.normalMatrix[i][j] = det != 0.0f ? c[i][j] / det : m[i][j];
  float view3[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) view3[i][j] = ff.view[i][j];
  for (const Light& l : ff.lights) {
    CameraLight cl;
    cl.light = &l;
    float p4[4];
    // Lights go through the view matrix alone, as their positions are not subject to the world
    // matrix; vertices go through world x view, and both meet in camera space.
    TransformPoint(l.position, ff.view, p4);
    std::memcpy(cl.pos, p4, sizeof cl.pos);
    TransformDir(l.direction, view3, cl.dir);
    Normalise(cl.dir);
    // theta and phi are full cone angles while the test measures from the axis, hence the half: a
    // theta of 60 degrees compares against cos 30 = 0.866.
    cl.cosTheta = std::cos(l.theta * 0.5f);
    cl.cosPhi = std::cos(l.phi * 0.5f);
    s.lights.push_back(cl);
  }
  // Packed with alpha in the top byte, then red, green and blue.
  const DWORD a = ff.ambient;
  s.globalAmbient[0] = ((a >> 16) & 0xFF) / 255.0f;
  s.globalAmbient[1] = ((a >> 8) & 0xFF) / 255.0f;
  s.globalAmbient[2] = (a & 0xFF) / 255.0f;
  s.globalAmbient[3] = (a >> 24) / 255.0f;
  return s;
}

// The has flags tell "not in the layout" from "in the layout but its stream has no data". An
// absent colour becomes white, whereas one without data reads (0, 0, 0, 1).
struct FixedInputs {
  Fetch position, normal, diffuse, specular, tex[kMaxTexCoords];
  bool hasNormal, hasDiffuse, hasSpecular, hasTex[kMaxTexCoords];
};

FixedInputs MapFixed(const VertexJob& job, std::uint32_t positionUsage) {
  FixedInputs f{};
  auto map = [&](std::uint32_t usage, std::uint32_t index, Fetch& fetch, bool& has) {
    const VertexElement* e = Find(job.layout, usage, index);
    has = e != nullptr;
    fetch = e ? Locate(*e, job.streams) : Fetch{nullptr, 0, 0};
  };
  bool hasPos;
  // The flag is not needed further: a missing position has a null base and reads (0, 0, 0, 1).
  map(positionUsage, 0, f.position, hasPos);
  map(kUsageNormal, 0, f.normal, f.hasNormal);
  map(kUsageColor, 0, f.diffuse, f.hasDiffuse);
  map(kUsageColor, 1, f.specular, f.hasSpecular);
  for (int t = 0; t < kMaxTexCoords; ++t) map(kUsageTexcoord, static_cast<std::uint32_t>(t), f.tex[t], f.hasTex[t]);
  return f;
}

// Texture coordinates go straight into the vertex, but colours are returned unsaturated in side
// arrays, since lighting may use them as material colours before the final result is known.
void ReadColours(const FixedInputs& in, std::uint32_t vtx, ClipVertex& v, float diffuse[4], float specular[4]) {
  static const float kWhite[4] = {1, 1, 1, 1};
  if (in.hasDiffuse) Read(in.diffuse, vtx, diffuse);
  else std::memcpy(diffuse, kWhite, 16);
  if (in.hasSpecular) Read(in.specular, vtx, specular);
  else std::memcpy(specular, kWhite, 16);
  for (int t = 0; t < kMaxTexCoords; ++t) {
    float* tc = &v.attr[kAttrTex0 + 4 * t];
    if (in.hasTex[t]) Read(in.tex[t], vtx, tc);
    else tc[0] = tc[1] = tc[2] = 0.0f, tc[3] = 1.0f;
  }
}

// Written so that NaN, which fails the first comparison, becomes 0.
inline float Sat(float f) { return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f; }

// Works in camera space from the untransformed position and writes just the two colours of v.
// Terms are summed over all lights and saturated once at the end, so that one bright light does
// not clip the sum early.
void ApplyLighting(const FixedFunctionState& ff, const FixedSetup& s, const FixedInputs& in, std::uint32_t vtx, const float pos[3],
           const float vd[4], const float vs[4], ClipVertex& v) {
  // A vertex colour replaces the material's only if colorVertex is on and the layout really has
  // that colour; all other cases fall back to the material.
  auto source = [&](std::uint32_t src, const float* material) -> const float* {
    if (!ff.colorVertex) return material;
    if (src == kMcsColor1 && in.hasDiffuse) return vd;
    if (src == kMcsColor2 && in.hasSpecular) return vs;
    return material;
  };
  const float* cd = source(ff.diffuseSource, ff.material.diffuse);
  const float* cs = source(ff.specularSource, ff.material.specular);
  const float* ca = source(ff.ambientSource, ff.material.ambient);
  const float* ce = source(ff.emissiveSource, ff.material.emissive);

  float pc4[4];
  TransformPoint(pos, s.wv, pc4);
  const float pc[3] = {pc4[0], pc4[1], pc4[2]};
  float n[3] = {0, 0, 0};
  if (in.hasNormal) {
    float raw[4];
    Read(in.normal, vtx, raw);
    TransformDir(raw, s.normalMatrix, n);
    // Without this a scaled world matrix changes the normal's length, and with it the strength of
    // the diffuse and specular terms.
    if (ff.normalizeNormals) Normalise(n);
  }
  float amb[3] = {s.globalAmbient[0], s.globalAmbient[1], s.globalAmbient[2]};
  float dif[3] = {0, 0, 0}, spe[3] = {0, 0, 0};
  for (const CameraLight& cl : s.lights) {
    const Light& l = *cl.light;
    float L[3];
    float atten = 1.0f, spot = 1.0f;
    if (l.type == kLightDirectional) {
      // L points from the vertex towards the light, the reverse of the way the light shines.
      L[0] = -cl.dir[0];
      L[1] = -cl.dir[1];
      L[2] = -cl.dir[2];
    } else {
      float d[3] = {cl.pos[0] - pc[0], cl.pos[1] - pc[1], cl.pos[2] - pc[2]};
      float dist = std::sqrt(Dot3(d, d));
      // Beyond its range a light adds nothing, its ambient part included.
      if (dist > l.range) continue;
      L[0] = d[0];
      L[1] = d[1];
      L[2] = d[2];
      Normalise(L);
      // With factors 1, 0, 0.25 at distance 2 the divisor is 1 + 0 + 1 = 2, so half the light
      // arrives. A divisor that is not positive means no attenuation.
      float den = l.attenuation0 + l.attenuation1 * dist + l.attenuation2 * dist * dist;
      atten = den > 0.0f ? 1.0f / den : 1.0f;
      if (l.type == kLightSpot) {
        // Cosine of the angle between the spot's axis and the line from the light to the vertex;
        // negated because L runs the other way.
        float rho = -Dot3(L, cl.dir);
        // Full light inside the inner cone, none outside the outer one, a falloff curve between.
        // With cosTheta 0.866, cosPhi 0.707 and falloff 1, a rho of 0.8 gives about 0.58. The
        // power is reached only when cosPhi < rho <= cosTheta, so its divisor is above zero.
        if (rho > cl.cosTheta) spot = 1.0f;
        else if (rho <= cl.cosPhi) spot = 0.0f;
        else spot = std::pow((rho - cl.cosPhi) / (cl.cosTheta - cl.cosPhi), l.falloff);
      }
    }
    const float k = atten * spot;
    // Added before the facing test: surfaces turned away from the light still receive its ambient
    // part.
    for (int c = 0; c < 3; ++c) amb[c] += l.ambient[c] * k;
    float ndl = in.hasNormal ? Dot3(n, L) : 0.0f;
    // Skips diffuse and specular for surfaces facing away, and for vertices without a normal,
    // whose ndl is 0. The negated form also catches NaN.
    if (!(ndl > 0.0f)) continue;
    for (int c = 0; c < 3; ++c) dif[c] += l.diffuse[c] * ndl * k;
    float h[3];
    if (ff.localViewer) {
      // The camera is the origin of camera space, so the negated position points from the vertex
      // to the eye.
      float e[3] = {-pc[0], -pc[1], -pc[2]};
      Normalise(e);
      h[0] = e[0] + L[0];
      h[1] = e[1] + L[1];
      h[2] = e[2] + L[2];
    } else {
      h[0] = L[0];
      h[1] = L[1];
      h[2] = L[2] + 1.0f;
    }
    Normalise(h);
    float ndh = Dot3(n, h);
    // Tested before the power: pow(0, 0) is 1, and a negative base with a fractional exponent
    // gives NaN.
    if (ndh > 0.0f) {
      float p = std::pow(ndh, ff.material.power);
      for (int c = 0; c < 3; ++c) spe[c] += l.specular[c] * p * k;
    }
  }
  for (int c = 0; c < 3; ++c) {
    v.attr[kAttrDiffuse + c] = Sat(ca[c] * amb[c] + cd[c] * dif[c] + ce[c]);
    v.attr[kAttrSpecular + c] = Sat(cs[c] * spe[c]);
  }
  // Alpha comes from the chosen colour sources alone; lights do not affect it.
  v.attr[kAttrDiffuse + 3] = Sat(cd[3]);
  v.attr[kAttrSpecular + 3] = Sat(cs[3]);
}

// ---------------------------------------------------------------- pretransformed

// Element `f` of vertices first .. first + n - 1, decoded as Read does, handed
// to put(i, value) in order; the type is looked at once, not per vertex.
template <typename Put>
void ReadColumn(const Fetch& f, std::uint32_t first, std::size_t n, Put put) {
  // Reused for every vertex, so put has to copy what it needs before returning. The preset matters
  // for the memcpy branch, which overwrites just the components present.
  float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  if (!f.base) {
    for (std::size_t i = 0; i < n; ++i) put(i, v);
    return;
  }
  const std::uint8_t* p = f.base + static_cast<std::size_t>(first) * f.stride;
  // FLOAT1..4, the missing components (0, 0, 0, 1): the four floats are put
  // together in a register and stored at once, so that reading them back is
  // not held up by several smaller stores.
  auto floats = [&](auto comps) {
    // The component count travels in the argument's type, which makes it a constant usable in if
    // constexpr.
    constexpr int kComps = decltype(comps)::value;
    for (std::size_t i = 0; i < n; ++i, p += f.stride) {
#if defined(__SSE2__)
      __m128 x;
      if constexpr (kComps == 1) {
        x = _mm_move_ss(_mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f), _mm_castsi128_ps(_mm_loadu_si32(p)));
      } else if constexpr (kComps == 2) {
        x = _mm_movelh_ps(_mm_castsi128_ps(_mm_loadu_si64(p)), _mm_setr_ps(0.0f, 1.0f, 0.0f, 0.0f));
      } else if constexpr (kComps == 3) {
        x = _mm_movelh_ps(_mm_castsi128_ps(_mm_loadu_si64(p)),
                          _mm_unpacklo_ps(_mm_castsi128_ps(_mm_loadu_si32(p + 8)), _mm_set1_ps(1.0f)));
      } else {
        x = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
      }
      _mm_storeu_ps(v, x);
#else
      std::memcpy(v, p, sizeof(float) * kComps);
#endif
      put(i, v);
    }
  };
  if (f.type == 0) {
    floats(std::integral_constant<int, 1>{});
  } else if (f.type == 1) {
    floats(std::integral_constant<int, 2>{});
  } else if (f.type == 2) {
    floats(std::integral_constant<int, 3>{});
  } else if (f.type == 3) {
    floats(std::integral_constant<int, 4>{});
  } else if (f.type == 4) {
    // Must give the same result as case 4 of DecodeElement, so change the two together.
    for (std::size_t i = 0; i < n; ++i, p += f.stride) {
      v[0] = p[2] / 255.0f;
      v[1] = p[1] / 255.0f;
      v[2] = p[0] / 255.0f;
      v[3] = p[3] / 255.0f;
      put(i, v);
    }
  } else {
    for (std::size_t i = 0; i < n; ++i, p += f.stride) {
      float w[4];
      // The type stays the same over the whole column, so a refused one yields the default for
      // every vertex.
      if (!DecodeElement(f.type, p, w)) w[0] = w[1] = w[2] = 0.0f, w[3] = 1.0f;
      put(i, w);
    }
  }
}

// What RunFixed gives pretransformed vertices (the position as it is, the
// colours saturated, the texture coordinates as they are), element by
// element over the range rather than vertex by vertex.
void RunPretransformed(const FixedInputs& in, std::uint32_t first, std::span<ClipVertex> out) {
  const std::size_t n = out.size();
  // All four components are taken over untouched, w included.
  ReadColumn(in.position, first, n, [&](std::size_t i, const float* p) { std::memcpy(out[i].pos, p, 16); });
  auto colour = [&](bool has, const Fetch& f, int at) {
    if (!has) {
      // White for a colour the layout lacks, as in ReadColours; the two routes have to agree.
      for (ClipVertex& v : out) v.attr[at] = v.attr[at + 1] = v.attr[at + 2] = v.attr[at + 3] = 1.0f;
      return;
    }
    ReadColumn(f, first, n, [&](std::size_t i, const float* c) {
      float* d = out[i].attr + at;
      for (int k = 0; k < 4; ++k) d[k] = Sat(c[k]);
    });
  };
  colour(in.hasDiffuse, in.diffuse, kAttrDiffuse);
  colour(in.hasSpecular, in.specular, kAttrSpecular);
  for (int t = 0; t < kMaxTexCoords; ++t) {
    const int at = kAttrTex0 + 4 * t;
    if (!in.hasTex[t]) {
      for (ClipVertex& v : out) v.attr[at] = v.attr[at + 1] = v.attr[at + 2] = 0.0f, v.attr[at + 3] = 1.0f;
      continue;
    }
    ReadColumn(in.tex[t], first, n, [&](std::size_t i, const float* c) { std::memcpy(out[i].attr + at, c, 16); });
  }
}

void RunFixed(const VertexJob& job, std::span<ClipVertex> out, bool multithreaded) {
  // Stands in when the job has no fixed-function state: identity matrices pass positions through.
  // Built on first use, and C++ guarantees that this initialisation happens once even with several
  // threads.
  static const FixedFunctionState kIdentity = [] {
    FixedFunctionState f;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) f.world[i][j] = f.view[i][j] = f.projection[i][j] = i == j ? 1.0f : 0.0f;
    return f;
  }();
  const FixedFunctionState& ff = job.fixed ? *job.fixed : kIdentity;
  const FixedInputs in = MapFixed(job, job.pretransformed ? kUsagePositionT : kUsagePosition);
  // Pretransformed vertices are neither transformed nor lit, so the matrix and light work is
  // skipped.
  const FixedSetup setup = job.pretransformed ? FixedSetup{} : PrepareFixed(ff);
  const std::size_t n = out.size();
  // Handles vertices i0 up to but not including i1. Concurrent calls get disjoint ranges and only
  // read the shared setup.
  auto range = [&](std::size_t i0, std::size_t i1) {
    if (job.pretransformed) {
      // The stream index and the output slice both move by i0, which keeps out[i] matched to
      // vertex job.first + i.
      RunPretransformed(in, job.first + static_cast<std::uint32_t>(i0), out.subspan(i0, i1 - i0));
      return;
    }
    for (std::size_t i = i0; i < i1; ++i) {
      const std::uint32_t vtx = job.first + static_cast<std::uint32_t>(i);
      ClipVertex& v = out[i];
      float p[4];
      Read(in.position, vtx, p);
      float vd[4], vs[4];
      ReadColours(in, vtx, v, vd, vs);
      if (job.pretransformed) {
        std::memcpy(v.pos, p, sizeof v.pos);
      } else {
        // Clip position goes to the vertex, while p stays untransformed for ApplyLighting, which
        // applies world x view itself.
        TransformPoint(p, setup.wvp, v.pos);
      }
      if (!job.pretransformed && ff.lighting) {
        ApplyLighting(ff, setup, in, vtx, p, vd, vs, v);
      } else {
        for (int c = 0; c < 4; ++c) {
          v.attr[kAttrDiffuse + c] = Sat(vd[c]);
          v.attr[kAttrSpecular + c] = Sat(vs[c]);
        }
      }
    }
  };
  constexpr std::size_t kPerJob = 512;
  const int jobs = static_cast<int>((n + kPerJob - 1) / kPerJob);
  if (multithreaded && jobs > 1) {
    // The last job is cut at n: 1200 vertices make three jobs, 0..511, 512..1023 and 1024..1199.
    ParallelFor(jobs, [&](int j) { range(j * kPerJob, std::min(n, (j + 1) * kPerJob)); });
  } else {
    range(0, n);
  }
}

}  // namespace

// Bytes that DecodeElement reads for a type. The two must cover the same type codes, since
// ReadableVertexCount relies on these sizes; an unknown type gives 0 and is never read.
std::uint32_t ElementSize(std::uint32_t type) {
  // Entries are single bytes, so sizeof is also the number of types.
  static constexpr std::uint8_t kSizes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
  return type < sizeof kSizes ? kSizes[type] : 0;
}

// Expands one element to four floats. The default is written first, so the cases set only the
// components they have, and a false return still leaves (0, 0, 0, 1) in out. p needs
// ElementSize(type) readable bytes but no alignment.
bool DecodeElement(std::uint32_t type, const std::uint8_t* p, float out[4]) {
  out[0] = out[1] = out[2] = 0.0f;
  out[3] = 1.0f;
  switch (type) {
    case 0: case 1: case 2: case 3: std::memcpy(out, p, 4 * (type + 1)); return true;
    // Stored blue, green, red, alpha: bytes 0, 128, 255, 255 become (1, 0.502, 0, 1).
    case 4: out[0] = p[2] / 255.0f; out[1] = p[1] / 255.0f; out[2] = p[0] / 255.0f; out[3] = p[3] / 255.0f; return true;
    // Plain integers, 0 to 255, not scaled to 0..1 as case 8 does.
    case 5: for (int i = 0; i < 4; ++i) out[i] = p[i]; return true;
    case 6: case 7:
      for (int i = 0; i < (type == 6 ? 2 : 4); ++i) out[i] = Load<std::int16_t>(p + 2 * i);
      return true;
    case 8: for (int i = 0; i < 4; ++i) out[i] = p[i] / 255.0f; return true;
    case 9: case 10:
      // -32768 / 32767 falls just below -1, hence the clamp.
      for (int i = 0; i < (type == 9 ? 2 : 4); ++i) out[i] = std::max(-1.0f, Load<std::int16_t>(p + 2 * i) / 32767.0f);
      return true;
    case 11: case 12:
      for (int i = 0; i < (type == 11 ? 2 : 4); ++i) out[i] = Load<std::uint16_t>(p + 2 * i) / 65535.0f;
      return true;
    // Three 10-bit fields, lowest bits first; the top two bits are ignored and w stays 1. Type 13
    // keeps the raw 0..1023.
    case 13: case 14: {
      std::uint32_t v = Load<std::uint32_t>(p);
      for (int i = 0; i < 3; ++i) {
        std::uint32_t bits = (v >> (10 * i)) & 0x3FF;
        if (type == 13) out[i] = static_cast<float>(bits);
        else out[i] = std::max(-1.0f, static_cast<float>(static_cast<std::int32_t>(bits << 22) >> 22) / 511.0f);
      }
      return true;
    }
    case 15: case 16:
      for (int i = 0; i < (type == 15 ? 2 : 4); ++i) out[i] = Half(Load<std::uint16_t>(p + 2 * i));
      return true;
    default: return false;
  }
}

// Counts the vertices, from index 0, whose elements all lie inside their streams; the element that
// runs out first decides. An empty layout, or one where all strides are 0, sets no limit and
// returns the maximum value.
std::uint64_t ReadableVertexCount(std::span<const VertexElement> layout, const StreamData* streams) {
  std::uint64_t count = std::numeric_limits<std::uint64_t>::max();
  for (const VertexElement& e : layout) {
    if (e.stream >= kMaxStreams) return 0;
    const StreamData& s = streams[e.stream];
    // Added in 64 bits so that a large offset cannot wrap round and pass the size test.
    const std::uint64_t end = static_cast<std::uint64_t>(e.offset) + ElementSize(e.type);
    // Has to come before the subtraction below, which would wrap to a huge count if end exceeded
    // the size.
    if (s.data == nullptr || end > s.size) return 0;
    if (s.stride == 0) continue;  // every vertex reads the same bytes
    // The last vertex needs its element, not a full stride. With size 100, stride 32 and end 24
    // this is 76 / 32 + 1 = 3: vertex 2 ends at byte 88, while vertex 3 would need 120.
    count = std::min(count, (s.size - end) / s.stride + 1);
  }
  return count;
}

void ProcessVertices(const VertexJob& job, std::span<ClipVertex> out, bool reference, bool multithreaded) {
  // Leaves before any constants or matrices are prepared.
  if (out.empty()) return;
  // Pretransformed vertices bypass the shader even if one is set. The reference flag keeps either
  // route on the calling thread; in the fixed-function route that is its sole effect.
  if (job.shader && !job.pretransformed) RunShader(job, out, reference, multithreaded && !reference);
  else RunFixed(job, out, multithreaded && !reference);
}

}  // namespace velpin::d3d9::pipeline
