// The device's four Draw* methods: argument and binding checks, then vertex
// processing and rasterisation through pipeline/. HAL spreads both over the
// worker threads; REF runs the reference engine on the calling thread.
#include "d3d9/device.h"

#include "d3d9/pipeline/rasterizer.h"
#include "d3d9/pipeline/vertex_processing.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

namespace velpin::d3d9 {
namespace {

namespace pl = velpin::d3d9::pipeline;

// Scratch kept across draws in DeviceState::drawCache.
struct DrawScratch {
  // Slots are numbered from the lowest vertex of the current draw, not from the start of the
  // stream, and the vector may be longer than that draw needs.
  std::vector<pl::ClipVertex> vertices;
  std::vector<std::uint32_t> indices;
  std::vector<pl::VertexElement> layout;
};

// Callers run this first, so later code can rely on at least one primitive and on one of the six
// known types.
bool ValidPrimitive(D3DPRIMITIVETYPE type, UINT count) {
  return type >= D3DPT_POINTLIST && type <= D3DPT_TRIANGLEFAN && count > 0;
}

// Counts vertices, or indices for an indexed draw, consumed by `count` primitives. The arithmetic
// is 64-bit because 3 * 0x60000000 would wrap in 32 bits. The default case serves triangle strips
// and fans, where 4 triangles take 6 vertices; other values are expected to be stopped by
// ValidPrimitive.
std::uint64_t VertexReferences(D3DPRIMITIVETYPE type, UINT count) {
  const std::uint64_t n = count;
  switch (type) {
    case D3DPT_POINTLIST: return n;
    case D3DPT_LINELIST: return 2 * n;
    case D3DPT_LINESTRIP: return n + 1;
    case D3DPT_TRIANGLELIST: return 3 * n;
    default: return n + 2;
  }
}

// Reinterprets the bits rather than converting the number: 0x3F800000 gives 1.0f. The copy avoids
// reading a DWORD through a float pointer, which the aliasing rules forbid.
float Float(DWORD bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Gathers the pixel-side state for one draw; `target` must not be null. It is more than a read,
// since it also resolves the levels of every texture it visits.
pl::PixelState MakePixelState(const DeviceState& s, Surface* target) {
  pl::PixelState ps;
  ps.target = target->RawView();
  ps.targetFill = target->PendingClear();
  if (s.depthStencil) {
    ps.depth = s.depthStencil->RawView();
    ps.depthFill = s.depthStencil->PendingClear();
  }
  ps.viewport = {s.viewport.X, s.viewport.Y, s.viewport.Width, s.viewport.Height, s.viewport.MinZ, s.viewport.MaxZ};
  ps.scissorEnable = s.Rs(D3DRS_SCISSORTESTENABLE) != FALSE;
  ps.scissor[0] = s.scissorRect.left;
  ps.scissor[1] = s.scissorRect.top;
  ps.scissor[2] = s.scissorRect.right;
  ps.scissor[3] = s.scissorRect.bottom;
  ps.cullMode = s.Rs(D3DRS_CULLMODE);
  ps.shadeMode = s.Rs(D3DRS_SHADEMODE);
  ps.lastPixel = s.Rs(D3DRS_LASTPIXEL) != FALSE;
  // The upper limit is applied last, so it wins when the two limits cross: size 1 with minimum 4
  // and maximum 2 ends as 2.
  float size = s.RsFloat(D3DRS_POINTSIZE);
  size = std::max(size, s.RsFloat(D3DRS_POINTSIZE_MIN));
  size = std::min(size, s.RsFloat(D3DRS_POINTSIZE_MAX));
  ps.pointSize = size;
  ps.zEnable = s.Rs(D3DRS_ZENABLE) != D3DZB_FALSE;
  ps.zWrite = s.Rs(D3DRS_ZWRITEENABLE) != FALSE;
  ps.zFunc = s.Rs(D3DRS_ZFUNC);
  ps.alphaTest = s.Rs(D3DRS_ALPHATESTENABLE) != FALSE;
  ps.alphaRef = s.Rs(D3DRS_ALPHAREF);
  ps.alphaFunc = s.Rs(D3DRS_ALPHAFUNC);
  ps.blendEnable = s.Rs(D3DRS_ALPHABLENDENABLE) != FALSE;
  ps.srcBlend = s.Rs(D3DRS_SRCBLEND);
  ps.destBlend = s.Rs(D3DRS_DESTBLEND);
  ps.blendOp = s.Rs(D3DRS_BLENDOP);
  ps.blendFactor = s.Rs(D3DRS_BLENDFACTOR);
  ps.colorWriteMask = s.Rs(D3DRS_COLORWRITEENABLE);
  ps.specularEnable = s.Rs(D3DRS_SPECULARENABLE) != FALSE;
  ps.textureFactor = s.Rs(D3DRS_TEXTUREFACTOR);
  // The same index walks stage states, sampler states and textures, so kMaxStages must not exceed
  // kTextureStageCount, the shortest of the three arrays.
  for (int i = 0; i < pl::kMaxStages; ++i) {
    const auto& t = s.stageStates[i];
    pl::StageSettings& st = ps.stages[i];
    st.colorOp = t[D3DTSS_COLOROP];
    st.colorArg0 = t[D3DTSS_COLORARG0];
    st.colorArg1 = t[D3DTSS_COLORARG1];
    st.colorArg2 = t[D3DTSS_COLORARG2];
    st.alphaOp = t[D3DTSS_ALPHAOP];
    st.alphaArg0 = t[D3DTSS_ALPHAARG0];
    st.alphaArg1 = t[D3DTSS_ALPHAARG1];
    st.alphaArg2 = t[D3DTSS_ALPHAARG2];
    st.resultArg = t[D3DTSS_RESULTARG];
    // The low 16 bits select the coordinate set, while the high bits hold the D3DTSS_TCI_*
    // generation mode. A stored 0x00010001 therefore yields set 1.
    st.texCoordIndex = t[D3DTSS_TEXCOORDINDEX] & 0xFFFF;
    st.constant = t[D3DTSS_CONSTANT];
    const auto& sm = s.samplerStates[i];
    pl::SamplerSettings& sp = ps.samplers[i];
    sp.addressU = sm[D3DSAMP_ADDRESSU];
    sp.addressV = sm[D3DSAMP_ADDRESSV];
    sp.borderColor = sm[D3DSAMP_BORDERCOLOR];
    sp.magFilter = sm[D3DSAMP_MAGFILTER];
    sp.minFilter = sm[D3DSAMP_MINFILTER];
    sp.mipFilter = sm[D3DSAMP_MIPFILTER];
    sp.lodBias = Float(sm[D3DSAMP_MIPMAPLODBIAS]);
    // Written as a negated range test so that a NaN, which fails both comparisons, also becomes 0.
    // The bounds are exclusive: 63.5 is kept, 64 and infinity are replaced.
    if (!(sp.lodBias > -64.0f && sp.lodBias < 64.0f)) sp.lodBias = 0.0f;
    sp.maxMipLevel = sm[D3DSAMP_MAXMIPLEVEL];
    const Texture* tex = s.textures[i];
    // A texture drawn into by an earlier pass: its pending Clear is written first.
    if (tex)
      for (UINT level = 0; level < tex->LevelCount(); ++level) tex->Level(level)->Resolve();
    // Points at the texture's own view rather than a copy. A texture without levels is passed on
    // as if nothing were bound.
    ps.textures[i] = tex && tex->View().levels > 0 ? &tex->View() : nullptr;
  }
  return ps;
}

// `out` is a reference to an array, so sizeof gives the full 64 bytes; with a pointer parameter it
// would give only the pointer's size.
void CopyMatrix(const D3DMATRIX& m, float (&out)[4][4]) { std::memcpy(out, m.m, sizeof out); }

void CopyColour(const D3DCOLORVALUE& c, float (&out)[4]) {
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
  out[3] = c.a;
}

// Builds the input of fixed-function vertex processing. Lights are gathered only while lighting is
// on, and `maxLights` of 0 means no limit.
pl::FixedFunctionState MakeFixed(const DeviceState& s, DWORD maxLights) {
  pl::FixedFunctionState ff;
  CopyMatrix(s.World(), ff.world);
  CopyMatrix(s.View(), ff.view);
  CopyMatrix(s.Projection(), ff.projection);
  ff.lighting = s.Rs(D3DRS_LIGHTING) != FALSE;
  ff.colorVertex = s.Rs(D3DRS_COLORVERTEX) != FALSE;
  ff.localViewer = s.Rs(D3DRS_LOCALVIEWER) != FALSE;
  ff.normalizeNormals = s.Rs(D3DRS_NORMALIZENORMALS) != FALSE;
  ff.diffuseSource = s.Rs(D3DRS_DIFFUSEMATERIALSOURCE);
  ff.specularSource = s.Rs(D3DRS_SPECULARMATERIALSOURCE);
  ff.ambientSource = s.Rs(D3DRS_AMBIENTMATERIALSOURCE);
  ff.emissiveSource = s.Rs(D3DRS_EMISSIVEMATERIALSOURCE);
  ff.ambient = s.Rs(D3DRS_AMBIENT);
  CopyColour(s.material.Diffuse, ff.material.diffuse);
  CopyColour(s.material.Ambient, ff.material.ambient);
  CopyColour(s.material.Specular, ff.material.specular);
  CopyColour(s.material.Emissive, ff.material.emissive);
  ff.material.power = s.material.Power;
  if (ff.lighting) {
    // The map iterates in ascending index order, so under a limit the lowest enabled indices win:
    // with 0, 3 and 9 enabled and a limit of 2, lights 0 and 3 are used. Disabled slots are
    // skipped before the limit is tested and do not count towards it.
    for (const auto& [index, slot] : s.lights) {
      if (!slot.enabled) continue;
      if (maxLights != 0 && ff.lights.size() >= maxLights) break;
      const D3DLIGHT9& l = slot.light;
      pl::Light out;
      out.type = static_cast<std::uint32_t>(l.Type);
      CopyColour(l.Diffuse, out.diffuse);
      CopyColour(l.Specular, out.specular);
      CopyColour(l.Ambient, out.ambient);
      out.position[0] = l.Position.x;
      out.position[1] = l.Position.y;
      out.position[2] = l.Position.z;
      out.direction[0] = l.Direction.x;
      out.direction[1] = l.Direction.y;
      out.direction[2] = l.Direction.z;
      out.range = l.Range;
      out.falloff = l.Falloff;
      out.attenuation0 = l.Attenuation0;
      out.attenuation1 = l.Attenuation1;
      out.attenuation2 = l.Attenuation2;
      out.theta = l.Theta;
      out.phi = l.Phi;
      ff.lights.push_back(out);
    }
  }
  return ff;
}

// Borrows the index memory, which has to stay valid through Draw. A `size` of 4 selects 32-bit
// indices; any other value is read as 16-bit.
struct IndexSource {
  const std::uint8_t* data = nullptr;  // null: not indexed
  std::size_t count = 0;               // indices available from `data`
  UINT size = 2;
};

// Shared by the four entry points once their own arguments are checked.
HRESULT Draw(Device& device, D3DPRIMITIVETYPE type, UINT primitiveCount, const pl::StreamData (&streams)[pl::kMaxStreams],
             std::uint64_t firstVertex, const IndexSource& indices, INT baseVertex) {
  // The callers have already checked that a declaration is bound, which is why it is dereferenced
  // below without a test.
  DeviceState& s = device.State();
  Surface* target = s.renderTargets[0];
  if (!target) return D3DERR_INVALIDCALL;
  // The cache is a shared_ptr<void>, so the cast below is valid only as long as nothing but a
  // DrawScratch is stored there. make_shared remembers the real type, so its vectors are freed
  // when the device drops the cache.
  if (!s.drawCache) s.drawCache = std::make_shared<DrawScratch>();
  auto& scratch = *static_cast<DrawScratch*>(s.drawCache.get());

  const auto& elements = s.declaration->Elements();
  scratch.layout.clear();
  for (const D3DVERTEXELEMENT9& e : elements)
    scratch.layout.push_back({e.Stream, e.Offset, e.Type, e.Usage, e.UsageIndex});
  const std::uint64_t readable = pl::ReadableVertexCount(scratch.layout, streams);
  if (readable == 0) return D3DERR_INVALIDCALL;  // a stream the layout names has no data

  const std::uint64_t refs = VertexReferences(type, primitiveCount);
  std::uint64_t lo = 0, hi = 0;  // processed vertices [lo, hi)
  // Cleared for non-indexed draws too, because the rasteriser input refers to this vector either
  // way and would otherwise receive the previous draw's indices.
  scratch.indices.clear();
  if (indices.data == nullptr) {
    if (firstVertex + refs > readable) return D3DERR_INVALIDCALL;
    lo = firstVertex;
    hi = firstVertex + refs;
  } else {
    if (refs > indices.count) return D3DERR_INVALIDCALL;
    scratch.indices.resize(refs);
    // Starts at the maximum so that the first usable index replaces it; `hi` staying 0 marks that
    // none was found.
    lo = std::numeric_limits<std::uint64_t>::max();
    for (std::uint64_t i = 0; i < refs; ++i) {
      std::uint32_t raw;
      if (indices.size == 4) {
        // Copied bytewise because a user pointer need not be aligned for the index type.
        std::memcpy(&raw, indices.data + 4 * i, 4);
      } else {
        std::uint16_t r16;
        std::memcpy(&r16, indices.data + 2 * i, 2);
        raw = r16;
      }
      // Signed 64-bit keeps the sum exact: index 5 with base -8 gives -3 and is rejected, where
      // 32-bit unsigned arithmetic would wrap to a huge vertex number.
      const std::int64_t v = static_cast<std::int64_t>(raw) + baseVertex;
      if (v < 0 || static_cast<std::uint64_t>(v) >= readable) {
        scratch.indices[i] = std::numeric_limits<std::uint32_t>::max();  // its primitive is skipped
        continue;
      }
      scratch.indices[i] = static_cast<std::uint32_t>(v);
      lo = std::min<std::uint64_t>(lo, v);
      hi = std::max<std::uint64_t>(hi, v + 1);
    }
    if (hi == 0) return D3D_OK;  // every index points past the data
    // Rebases the indices onto the processed range. Vertices 100, 102, 101 give lo 100 and hi 103,
    // so three slots are filled and the indices become 0, 2, 1. The skip marker must stay
    // untouched, or it would turn into an ordinary number.
    for (std::uint32_t& i : scratch.indices)
      if (i != std::numeric_limits<std::uint32_t>::max()) i -= static_cast<std::uint32_t>(lo);
  }
  // Limits the span of vertices, not how many are referenced: an indexed draw using just vertices
  // 0 and 70,000,000 is refused, as everything between them would be processed.
  if (hi - lo > (1ull << 26)) return D3DERR_INVALIDCALL;
  // Grown only: every vertex processed is written whole, so the slots need
  // no zeroing from draw to draw.
  if (scratch.vertices.size() < hi - lo) scratch.vertices.resize(hi - lo);
  // Sized by this draw and not by the vector, which may still hold extra slots from a larger one.
  const std::span<pl::ClipVertex> vertices(scratch.vertices.data(), hi - lo);

  const bool hal = device.UsesWorkerThreads();
  const VertexDeclaration* decl = s.declaration;
  // MakeFixed is skipped when its result would go unused. The job keeps only a pointer to this
  // local, so it must not be used after Draw returns.
  const pl::FixedFunctionState fixed = decl->Pretransformed() || s.vertexShader ? pl::FixedFunctionState{}
                                                                               : MakeFixed(s, device.Caps().MaxActiveLights);
  pl::VertexJob job;
  job.layout = scratch.layout;
  std::copy(std::begin(streams), std::end(streams), job.streams);
  job.pretransformed = decl->Pretransformed();
  job.shader = s.vertexShader ? s.vertexShader->Program().get() : nullptr;
  job.constants = s.vsConstantsF;
  // The reported limit is capped at the size of the constant array, and a limit of 0 selects the
  // whole array: 96 stays 96, 0 becomes 256.
  job.constantCount = static_cast<int>(std::min<DWORD>(device.Caps().MaxVertexShaderConst, kVertexShaderConstants));
  if (job.constantCount <= 0) job.constantCount = kVertexShaderConstants;
  job.pointSize = s.RsFloat(D3DRS_POINTSIZE);
  job.fixed = &fixed;
  job.first = static_cast<std::uint32_t>(lo);
  pl::ProcessVertices(job, vertices, !hal, hal);

  // The queue keeps its draws in order, so a draw into pixels that recorded
  // draws write joins them; only pixels they sample, or a presented frame
  // that must move aside first, need them drawn now.
  if (target->HasWriteHook()) {
    target->BeforeWrite(false);
  } else if (pl::DrawQueue* queue = device.Queue(); queue != nullptr && !queue->Empty() && queue->Reads(target->RawBits())) {
    queue->Flush();
  }
  pl::PrimitiveInput input;
  input.type = static_cast<DWORD>(type);
  input.count = primitiveCount;
  input.vertices = vertices;
  input.indices = scratch.indices;
  input.pretransformed = job.pretransformed;
  // The pixel state is built only now, so that it picks up the target's view and pending clear as
  // the hook or flush above left them.
  pl::RasterizePrimitives(MakePixelState(s, target), input, hal, device.Queue());
  return D3D_OK;
}

// Streams of a buffer draw, checked against what the layout reads.
bool BufferStreams(const DeviceState& s, pl::StreamData (&out)[pl::kMaxStreams]) {
  // Every entry is reset first, so callers may pass an uninitialised array. An unusable stream is
  // not an error in itself; it fails the draw only if the layout names it.
  for (int i = 0; i < pl::kMaxStreams; ++i) {
    const StreamSource& src = s.streams[i];
    out[i] = {};
    if (!src.buffer || src.offset > src.buffer->Size()) continue;
    // The offset test above keeps this subtraction from wrapping: 1200 bytes at offset 200 leave
    // 1000.
    out[i] = {src.buffer->Data() + src.offset, src.buffer->Size() - src.offset, src.stride};
  }
  // The stream number is range-checked before it indexes `out`, so the order of the two conditions
  // matters.
  for (const D3DVERTEXELEMENT9& e : s.declaration->Elements())
    if (e.Stream >= pl::kMaxStreams || out[e.Stream].data == nullptr) return false;
  return true;
}

// A user-pointer draw reads stream 0 only and leaves stream 0 unset afterwards.
void UnbindStreamZero(DeviceState& s) {
  // The binding is what keeps the buffer alive, so it is given up while the pointer is still
  // known. The reset also returns offset and stride to 0 and frequency to 1.
  if (s.streams[0].buffer) s.streams[0].buffer->Unbind();
  s.streams[0] = StreamSource{};
}

}  // namespace

// Arguments and bindings are checked before the lost state, so a bad call still fails on a lost
// device while a good one reports success and draws nothing.
HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT count) {
  if (!ValidPrimitive(type, count) || !state_.inScene || !state_.declaration) return D3DERR_INVALIDCALL;
  pl::StreamData streams[pl::kMaxStreams];
  if (!BufferStreams(state_, streams)) return D3DERR_INVALIDCALL;
  if (IsLost()) return D3D_OK;
  return Draw(*this, type, count, streams, startVertex, IndexSource{}, 0);
}

// The two unnamed parameters, the caller's vertex range, are ignored because Draw finds the real
// range from the indices.
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT, UINT, UINT startIndex, UINT count) {
  if (!ValidPrimitive(type, count) || !state_.inScene || !state_.declaration || !state_.indices)
    return D3DERR_INVALIDCALL;
  pl::StreamData streams[pl::kMaxStreams];
  if (!BufferStreams(state_, streams)) return D3DERR_INVALIDCALL;
  const IndexBuffer* ib = state_.indices;
  // Whole indices only; a trailing partial one is dropped by the division.
  const std::size_t available = ib->Size() / ib->IndexSize();
  // A start equal to the count passes here with no indices left, and Draw then rejects it because
  // every valid primitive needs at least one.
  if (startIndex > available) return D3DERR_INVALIDCALL;
  if (IsLost()) return D3D_OK;
  IndexSource idx{ib->Data() + static_cast<std::size_t>(startIndex) * ib->IndexSize(), available - startIndex, ib->IndexSize()};
  return Draw(*this, type, count, streams, 0, idx, baseVertex);
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) {
  if (!ValidPrimitive(type, count) || !data || stride == 0 || !state_.inScene || !state_.declaration)
    return D3DERR_INVALIDCALL;
  for (const D3DVERTEXELEMENT9& e : state_.declaration->Elements())
    if (e.Stream != 0) return D3DERR_INVALIDCALL;
  // A bare pointer carries no length, so the size follows from the primitive count: 10 listed
  // triangles at stride 24 mean 30 vertices and 720 bytes, which the caller must provide.
  const std::uint64_t vertices = VertexReferences(type, count);
  if (vertices > (1ull << 26)) return D3DERR_INVALIDCALL;
  pl::StreamData streams[pl::kMaxStreams] = {};
  streams[0] = {static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(vertices * stride), stride};
  // The result is held back so that stream 0 is unbound after a failed draw or on a lost device
  // too. Calls rejected above leave the bindings as they were.
  HRESULT hr = IsLost() ? D3D_OK : Draw(*this, type, count, streams, 0, IndexSource{}, 0);
  UnbindStreamZero(state_);
  return hr;
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT count,
                                       const void* indices, D3DFORMAT format, const void* data, UINT stride) {
  if (!ValidPrimitive(type, count) || !indices || !data || stride == 0 || numVertices == 0 ||
      (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) || !state_.inScene || !state_.declaration)
    return D3DERR_INVALIDCALL;
  for (const D3DVERTEXELEMENT9& e : state_.declaration->Elements())
    if (e.Stream != 0) return D3DERR_INVALIDCALL;
  // Indices count from the start of `data`, not from `minIndex`, so the range must include the
  // vertices before it: minimum 100 with 50 vertices describes 150. The sum is widened first so it
  // cannot wrap.
  const std::uint64_t vertices = static_cast<std::uint64_t>(minIndex) + numVertices;
  if (vertices > (1ull << 26)) return D3DERR_INVALIDCALL;
  pl::StreamData streams[pl::kMaxStreams] = {};
  streams[0] = {static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(vertices * stride), stride};
  const UINT size = format == D3DFMT_INDEX32 ? 4 : 2;
  // The index count is derived from the primitive count, so the caller must supply that many
  // indices.
  IndexSource idx{static_cast<const std::uint8_t*>(indices), static_cast<std::size_t>(VertexReferences(type, count)), size};
  HRESULT hr = IsLost() ? D3D_OK : Draw(*this, type, count, streams, 0, idx, 0);
  UnbindStreamZero(state_);
  // The index buffer is unbound as well, so a later DrawIndexedPrimitive fails until one is set
  // again.
  if (state_.indices) state_.indices->Unbind();
  state_.indices = nullptr;
  return hr;
}

}  // namespace velpin::d3d9
