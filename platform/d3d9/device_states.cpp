// The device's Set and Get methods for states, bindings, transforms, lights
// and constants. While a state block records, Set calls go to the block only.
#include "d3d9/device.h"

#include "d3d9/state_block.h"

#include <cmath>
#include <cstring>
#include <new>

namespace velpin::d3d9 {

namespace {

// Checks the arguments of the device's state calls, then stores the values in state_ or hands them
// to the block in recording_. Arguments are checked before the recording branch, so a block gets
// values that passed the same tests. Get methods read live values, so something set while
// recording does not show up in them. Object bindings change through Rebind, not by plain
// assignment, and a bound object is handed out with a reference added that the caller must
// release. Clip status, palettes, vertex processing mode and the N-patch count have no recording
// branch and change at once.
constexpr std::size_t kMaxLights = 4096;
// Limits the palette numbers SetPaletteEntries accepts, and with them how many palettes it can
// create; 4095 is the highest.
constexpr UINT kMaxPalettes = 4096;

bool Finite(float f) { return std::isfinite(f); }

// Entry [i][j] is row i of a times column j of b, so the order of arguments matters: with
// Direct3D's row vectors, a acts first and b second. r needs no initial value because the loops
// write all 16 entries.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// Render, stage and sampler states

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  // This check is what makes state usable as an array index. The value itself is stored as given,
  // whatever its range.
  if (!IsRenderState(state)) return D3DERR_INVALIDCALL;
  if (recording_) {
    recording_->RecordRenderState(state, value);
    return D3D_OK;
  }
  state_.renderStates[state] = value;
  return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (!value || !IsRenderState(state)) return D3DERR_INVALIDCALL;
  *value = state_.renderStates[state];
  return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  // Stage states exist for 8 stages, whereas SetTexture and SetSamplerState accept 16 slots.
  if (stage >= static_cast<DWORD>(kTextureStageCount) || !IsStageState(type)) return D3DERR_INVALIDCALL;
  if (recording_) {
    recording_->RecordStageState(stage, type, value);
    return D3D_OK;
  }
  state_.stageStates[stage][type] = value;
  return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (!value || stage >= static_cast<DWORD>(kTextureStageCount) || !IsStageState(type)) return D3DERR_INVALIDCALL;
  *value = state_.stageStates[stage][type];
  return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  if (sampler >= static_cast<DWORD>(kSamplerCount) || !IsSamplerState(type)) return D3DERR_INVALIDCALL;
  if (recording_) {
    recording_->RecordSamplerState(sampler, type, value);
    return D3D_OK;
  }
  state_.samplerStates[sampler][type] = value;
  return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  if (!value || sampler >= static_cast<DWORD>(kSamplerCount) || !IsSamplerState(type)) return D3DERR_INVALIDCALL;
  *value = state_.samplerStates[sampler][type];
  return D3D_OK;
}

// Walks the stages in order up to the first disabled one and looks only at the operation numbers,
// not at their arguments or the bound textures. With the default states, stage 0 has MODULATE and
// SELECTARG1, stage 1 is disabled, and the result is D3D_OK with one pass.
HRESULT Device::ValidateDevice(DWORD* passes) {
  // The pass count is written before the stages are checked, so it holds 1 even when an operation
  // is then refused.
  if (!passes) return D3DERR_INVALIDCALL;
  *passes = 1;
  for (int i = 0; i < kTextureStageCount; ++i) {
    const DWORD op = state_.stageStates[i][D3DTSS_COLOROP];
    // A disabled color operation ends the walk, so leftover values in this stage's alpha operation
    // or in later stages cannot fail the call.
    if (op == D3DTOP_DISABLE) break;
    // D3DTOP_DISABLE is the lowest defined operation, so the lower bound catches 0.
    if (op < D3DTOP_DISABLE || op > D3DTOP_LERP) return D3DERR_UNSUPPORTEDCOLOROPERATION;
    const DWORD aop = state_.stageStates[i][D3DTSS_ALPHAOP];
    if (aop < D3DTOP_DISABLE || aop > D3DTOP_LERP) return D3DERR_UNSUPPORTEDALPHAOPERATION;
  }
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Bindings

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  if (stage >= static_cast<DWORD>(kSamplerCount)) return D3DERR_INVALIDCALL;
  Texture* t = nullptr;
  if (texture) {
    t = AsTexture(texture);
    // A null result from AsTexture is an error, unlike a null argument, which clears the slot.
    // Direct3D does not let textures from the system memory and scratch pools be bound for
    // drawing, so these are refused too.
    if (!t || t->Pool() == D3DPOOL_SYSTEMMEM || t->Pool() == D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  }
  if (recording_) {
    recording_->RecordTexture(stage, t);
    return D3D_OK;
  }
  Rebind(state_.textures[stage], t);
  return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // The output is already null here, so the caller sees null after a bad stage as well as for an
  // empty slot.
  if (stage >= static_cast<DWORD>(kSamplerCount)) return D3DERR_INVALIDCALL;
  if (Texture* t = state_.textures[stage]) {
    t->AddRef();
    *out = t;
  }
  return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* data, UINT offset, UINT stride) {
  // The offset must be a multiple of 4: 8 passes, 10 does not. This holds even when no buffer is
  // given.
  if (stream >= static_cast<UINT>(kStreamCount) || stride > caps_.MaxStreamStride || (offset & 3) != 0)
    return D3DERR_INVALIDCALL;
  VertexBuffer* b = data ? AsVertexBuffer(data) : nullptr;
  // At least one byte must follow the offset: in a 64-byte buffer 60 passes and 64 fails. The
  // stride is not compared with the buffer size.
  if (b && offset >= b->Size()) return D3DERR_INVALIDCALL;
  if (recording_) {
    // RecordStream takes a complete StreamSource, so the frequency, which this call does not set,
    // is filled in from the live stream.
    recording_->RecordStream(stream, {b, offset, stride, state_.streams[stream].frequency});
    return D3D_OK;
  }
  StreamSource& s = state_.streams[stream];
  Rebind(s.buffer, b);
  // Offset and stride are stored even when the buffer is null, and the frequency is left as it
  // was.
  s.offset = offset;
  s.stride = stride;
  return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** out, UINT* offset, UINT* stride) {
  if (!out || !offset || !stride) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // After a bad stream number only the buffer output has been written; offset and stride still
  // hold the caller's values.
  if (stream >= static_cast<UINT>(kStreamCount)) return D3DERR_INVALIDCALL;
  const StreamSource& s = state_.streams[stream];
  if (s.buffer) {
    s.buffer->AddRef();
    *out = s.buffer;
  }
  *offset = s.offset;
  *stride = s.stride;
  return D3D_OK;
}

HRESULT Device::SetStreamSourceFreq(UINT stream, UINT setting) {
  if (stream >= static_cast<UINT>(kStreamCount)) return D3DERR_INVALIDCALL;
  // Instancing needs vs_3_0; only the plain frequency exists here.
  if (setting != 1) return D3DERR_INVALIDCALL;
  if (recording_) {
    recording_->RecordStreamFrequency(stream, setting);
    return D3D_OK;
  }
  state_.streams[stream].frequency = setting;
  return D3D_OK;
}

HRESULT Device::GetStreamSourceFreq(UINT stream, UINT* setting) {
  if (!setting || stream >= static_cast<UINT>(kStreamCount)) return D3DERR_INVALIDCALL;
  *setting = state_.streams[stream].frequency;
  return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indices) {
  IndexBuffer* b = indices ? AsIndexBuffer(indices) : nullptr;
  if (recording_) {
    recording_->RecordIndices(b);
    return D3D_OK;
  }
  Rebind(state_.indices, b);
  return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (state_.indices) {
    state_.indices->AddRef();
    *out = state_.indices;
  }
  return D3D_OK;
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
  VertexDeclaration* d = declaration ? AsDeclaration(declaration) : nullptr;
  if (recording_) {
    recording_->RecordDeclaration(d, 0);
    return D3D_OK;
  }
  Rebind(state_.declaration, d);
  // Declaration and FVF code describe the same vertex layout, so a stale code must not survive a
  // new declaration. The recording branch does the same by passing 0.
  state_.fvf = 0;
  return D3D_OK;
}

HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (state_.declaration) {
    state_.declaration->AddRef();
    *out = state_.declaration;
  }
  return D3D_OK;
}

HRESULT Device::SetFVF(DWORD fvf) {
  VertexDeclaration* d = nullptr;
  // Code 0 skips the lookup and unbinds the declaration. For other codes the declaration is
  // obtained before either branch, so a failed lookup leaves both the block and the live bindings
  // unchanged.
  if (fvf != 0) {
    d = DeclarationForFvf(fvf);
    if (!d) return D3DERR_INVALIDCALL;
  }
  if (recording_) {
    recording_->RecordDeclaration(d, fvf);
    return D3D_OK;
  }
  // Afterwards GetVertexDeclaration hands out the declaration made for this code, while GetFVF
  // still returns the code itself.
  Rebind(state_.declaration, d);
  state_.fvf = fvf;
  return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf) {
  if (!fvf) return D3DERR_INVALIDCALL;
  *fvf = state_.fvf;
  return D3D_OK;
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader) {
  VertexShader* s = shader ? AsVertexShader(shader) : nullptr;
  if (recording_) {
    recording_->RecordVertexShader(s);
    return D3D_OK;
  }
  Rebind(state_.vertexShader, s);
  return D3D_OK;
}

HRESULT Device::GetVertexShader(IDirect3DVertexShader9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (state_.vertexShader) {
    state_.vertexShader->AddRef();
    *out = state_.vertexShader;
  }
  return D3D_OK;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader) {
  // Null is the one accepted value, so the live path has nothing to store. A recording block is
  // still told, since the call belongs to what it captures.
  if (shader) return D3DERR_INVALIDCALL;
  if (recording_) recording_->RecordPixelShader();
  return D3D_OK;
}

HRESULT Device::GetPixelShader(IDirect3DPixelShader9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Shader constants

namespace {

// Compares count with the room left instead of adding, because start + count could wrap:
// 0xFFFFFFFF plus 2 would give 1. With a limit of 256, start 250 allows at most 6. An empty range
// at start == limit passes and copies nothing.
bool RangeOk(UINT start, UINT count, UINT limit) { return start <= limit && count <= limit - start; }

}  // namespace

HRESULT Device::SetVertexShaderConstantF(UINT start, const float* data, UINT count) {
  // The limit comes from caps_, while the array has kVertexShaderConstants rows, so the capability
  // must not be raised above that number.
  if (!data || !RangeOk(start, count, caps_.MaxVertexShaderConst)) return D3DERR_INVALIDCALL;
  if (recording_) {
    recording_->RecordVsConstantsF(start, data, count);
    return D3D_OK;
  }
  // A register is four floats, so count 3 copies 48 bytes into three consecutive rows.
  std::memcpy(state_.vsConstantsF[start], data, sizeof(float) * 4 * count);
  return D3D_OK;
}

HRESULT Device::GetVertexShaderConstantF(UINT start, float* data, UINT count) {
  if (!data || !RangeOk(start, count, caps_.MaxVertexShaderConst)) return D3DERR_INVALIDCALL;
  std::memcpy(data, state_.vsConstantsF[start], sizeof(float) * 4 * count);
  return D3D_OK;
}

HRESULT Device::SetVertexShaderConstantI(UINT start, const int* data, UINT count) {
  if (!data || !RangeOk(start, count, kIntConstants)) return D3DERR_INVALIDCALL;
  if (recording_) {
    recording_->RecordVsConstantsI(start, data, count);
    return D3D_OK;
  }
  std::memcpy(state_.vsConstantsI[start], data, sizeof(int) * 4 * count);
  return D3D_OK;
}

HRESULT Device::GetVertexShaderConstantI(UINT start, int* data, UINT count) {
  if (!data || !RangeOk(start, count, kIntConstants)) return D3DERR_INVALIDCALL;
  std::memcpy(data, state_.vsConstantsI[start], sizeof(int) * 4 * count);
  return D3D_OK;
}

HRESULT Device::SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) {
  if (!data || !RangeOk(start, count, kBoolConstants)) return D3DERR_INVALIDCALL;
  if (recording_) {
    recording_->RecordVsConstantsB(start, data, count);
    return D3D_OK;
  }
  // A loop rather than memcpy, so that each nonzero value is stored as TRUE: 5 reads back as 1.
  // The recording branch passes the values on as given.
  for (UINT i = 0; i < count; ++i) state_.vsConstantsB[start + i] = data[i] ? TRUE : FALSE;
  return D3D_OK;
}

HRESULT Device::GetVertexShaderConstantB(UINT start, BOOL* data, UINT count) {
  if (!data || !RangeOk(start, count, kBoolConstants)) return D3DERR_INVALIDCALL;
  // A boolean register is a single BOOL, so there is no factor of 4 as in the float and integer
  // versions.
  std::memcpy(data, state_.vsConstantsB + start, sizeof(BOOL) * count);
  return D3D_OK;
}

HRESULT Device::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
  // The bound is the array size itself, 224, so start 220 leaves room for 4 registers.
  if (!data || !RangeOk(start, count, kPixelShaderConstants)) return D3DERR_INVALIDCALL;
  if (recording_) {
    recording_->RecordPsConstantsF(start, data, count);
    return D3D_OK;
  }
  std::memcpy(state_.psConstantsF[start], data, sizeof(float) * 4 * count);
  return D3D_OK;
}

HRESULT Device::GetPixelShaderConstantF(UINT start, float* data, UINT count) {
  if (!data || !RangeOk(start, count, kPixelShaderConstants)) return D3DERR_INVALIDCALL;
  std::memcpy(data, state_.psConstantsF[start], sizeof(float) * 4 * count);
  return D3D_OK;
}

HRESULT Device::SetPixelShaderConstantI(UINT start, const int* data, UINT count) {
  if (!data || !RangeOk(start, count, kIntConstants)) return D3DERR_INVALIDCALL;
  if (recording_) {
    recording_->RecordPsConstantsI(start, data, count);
    return D3D_OK;
  }
  std::memcpy(state_.psConstantsI[start], data, sizeof(int) * 4 * count);
  return D3D_OK;
}

HRESULT Device::GetPixelShaderConstantI(UINT start, int* data, UINT count) {
  if (!data || !RangeOk(start, count, kIntConstants)) return D3DERR_INVALIDCALL;
  std::memcpy(data, state_.psConstantsI[start], sizeof(int) * 4 * count);
  return D3D_OK;
}

HRESULT Device::SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) {
  if (!data || !RangeOk(start, count, kBoolConstants)) return D3DERR_INVALIDCALL;
  if (recording_) {
    recording_->RecordPsConstantsB(start, data, count);
    return D3D_OK;
  }
  // Nonzero values become TRUE, as in the vertex shader version.
  for (UINT i = 0; i < count; ++i) state_.psConstantsB[start + i] = data[i] ? TRUE : FALSE;
  return D3D_OK;
}

HRESULT Device::GetPixelShaderConstantB(UINT start, BOOL* data, UINT count) {
  if (!data || !RangeOk(start, count, kBoolConstants)) return D3DERR_INVALIDCALL;
  std::memcpy(data, state_.psConstantsB + start, sizeof(BOOL) * count);
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Transforms, viewport, material, lights, clip planes, scissor

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  if (!matrix || !IsTransformState(state)) return D3DERR_INVALIDCALL;
  if (recording_) {
    recording_->RecordTransform(state, *matrix);
    return D3D_OK;
  }
  state_.transforms[state] = *matrix;
  return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  if (!matrix || !IsTransformState(state)) return D3DERR_INVALIDCALL;
  *matrix = state_.transforms[state];
  return D3D_OK;
}

HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  // SetTransform repeats this test, but it is needed before the product, which dereferences matrix
  // and indexes transforms.
  if (!matrix || !IsTransformState(state)) return D3DERR_INVALIDCALL;
  // The given matrix goes on the left, so it acts before the stored one: with a stored scale by 2
  // and a given x translation by 3, x = 1 becomes 4 and then 8. While a block records, the stored
  // factor is still the live transform, and only the product reaches the block through
  // SetTransform.
  const D3DMATRIX product = Multiply(*matrix, state_.transforms[state]);
  return SetTransform(state, &product);
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* vp) {
  if (!vp) return D3DERR_INVALIDCALL;
  const Surface* target = state_.renderTargets[0];
  // The size limits come from render target 0, so one must be bound, even while recording. A
  // viewport without area is refused.
  if (!target || vp->Width == 0 || vp->Height == 0) return D3DERR_INVALIDCALL;
  // The sums are made in 64 bits because they can wrap in 32: X 0xFFFFFFFF plus Width 2 would give
  // 1 and pass. On a target 640 wide, X 600 allows a Width of at most 40.
  if (static_cast<std::uint64_t>(vp->X) + vp->Width > target->Width() ||
      static_cast<std::uint64_t>(vp->Y) + vp->Height > target->Height())
    return D3DERR_INVALIDCALL;
  // The negated form also refuses NaN, for which each of these comparisons is false. MinZ may be
  // greater than MaxZ.
  if (!(vp->MinZ >= 0.0f && vp->MinZ <= 1.0f && vp->MaxZ >= 0.0f && vp->MaxZ <= 1.0f)) return D3DERR_INVALIDCALL;
  if (recording_) {
    recording_->RecordViewport(*vp);
    return D3D_OK;
  }
  state_.viewport = *vp;
  return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* vp) {
  if (!vp) return D3DERR_INVALIDCALL;
  *vp = state_.viewport;
  return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* material) {
  if (!material) return D3DERR_INVALIDCALL;
  if (recording_) {
    recording_->RecordMaterial(*material);
    return D3D_OK;
  }
  state_.material = *material;
  return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* material) {
  if (!material) return D3DERR_INVALIDCALL;
  *material = state_.material;
  return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) {
  if (!light) return D3DERR_INVALIDCALL;
  // Relies on point, spot and directional having consecutive enumeration values.
  if (light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
  // The negated comparison catches negative values and NaN; Finite is still needed for infinity.
  if (!(light->Range >= 0.0f) || !Finite(light->Range)) return D3DERR_INVALIDCALL;
  if (light->Type != D3DLIGHT_POINT) {
    const D3DVECTOR& d = light->Direction;
    // Spot and directional lights need a direction, but it does not have to be of unit length. For
    // a point light the field is ignored.
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) return D3DERR_INVALIDCALL;
  }
  // Requires 0 <= Theta <= Phi <= pi, so the inner cone is never wider than the outer one. NaN in
  // either angle fails the test.
  if (light->Type == D3DLIGHT_SPOT &&
      !(light->Theta >= 0.0f && light->Phi >= light->Theta && light->Phi <= 3.14159265f))
    return D3DERR_INVALIDCALL;
  if (recording_) {
    recording_->RecordLight(index, *light);
    return D3D_OK;
  }
  auto it = state_.lights.find(index);
  if (it == state_.lights.end()) {
    // The limit applies to new indices only: with 4096 lights stored, an existing one can still be
    // changed.
    if (state_.lights.size() >= kMaxLights) return D3DERR_INVALIDCALL;
    try {
      // The map allocates a node here. The exception becomes a result code, as callers of a COM
      // method expect an HRESULT.
      it = state_.lights.emplace(index, LightSlot{}).first;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  // Only the light data is replaced: an enabled light stays enabled, and a newly created one
  // starts disabled.
  it->second.light = *light;
  return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light) {
  if (!light) return D3DERR_INVALIDCALL;
  auto it = state_.lights.find(index);
  if (it == state_.lights.end()) return D3DERR_INVALIDCALL;
  *light = it->second.light;
  return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
  // Taken before the lookup, so recording never creates a default light in the live state.
  if (recording_) {
    recording_->RecordLightEnable(index, enable);
    return D3D_OK;
  }
  auto it = state_.lights.find(index);
  // Disabling an unknown index takes this path too. It creates the default light, so GetLight
  // succeeds for that index afterwards.
  if (it == state_.lights.end()) {
    if (state_.lights.size() >= kMaxLights) return D3DERR_INVALIDCALL;
    // Enabling a light never set gives the documented default light: white,
    // directional, pointing down +z.
    LightSlot slot;
    slot.light.Type = D3DLIGHT_DIRECTIONAL;
    slot.light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    slot.light.Direction = {0.0f, 0.0f, 1.0f};
    try {
      it = state_.lights.emplace(index, slot).first;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  it->second.enabled = enable != FALSE;
  return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
  if (!enable) return D3DERR_INVALIDCALL;
  auto it = state_.lights.find(index);
  if (it == state_.lights.end()) return D3DERR_INVALIDCALL;
  *enable = it->second.enabled ? TRUE : FALSE;
  return D3D_OK;
}

HRESULT Device::SetClipPlane(DWORD index, const float* plane) {
  // The index must be below both the capability and the array size, so the copy stays inside
  // clipPlanes whatever the capability says.
  if (!plane || index >= caps_.MaxUserClipPlanes || index >= static_cast<DWORD>(kClipPlaneCount))
    return D3DERR_INVALIDCALL;
  if (recording_) {
    recording_->RecordClipPlane(index, plane);
    return D3D_OK;
  }
  std::memcpy(state_.clipPlanes[index].data(), plane, sizeof(float) * 4);
  return D3D_OK;
}

HRESULT Device::GetClipPlane(DWORD index, float* plane) {
  if (!plane || index >= static_cast<DWORD>(kClipPlaneCount)) return D3DERR_INVALIDCALL;
  std::memcpy(plane, state_.clipPlanes[index].data(), sizeof(float) * 4);
  return D3D_OK;
}

HRESULT Device::SetClipStatus(const D3DCLIPSTATUS9* status) {
  if (!status) return D3DERR_INVALIDCALL;
  // Kept outside state_, so SetDefaultStates does not reset it.
  clipStatus_ = *status;
  return D3D_OK;
}

HRESULT Device::GetClipStatus(D3DCLIPSTATUS9* status) {
  if (!status) return D3DERR_INVALIDCALL;
  *status = clipStatus_;
  return D3D_OK;
}

HRESULT Device::SetScissorRect(const RECT* rect) {
  // Equal edges pass, so an empty rectangle is accepted. The rectangle is not compared with the
  // render target size.
  if (!rect || rect->left < 0 || rect->top < 0 || rect->left > rect->right || rect->top > rect->bottom)
    return D3DERR_INVALIDCALL;
  if (recording_) {
    recording_->RecordScissor(*rect);
    return D3D_OK;
  }
  state_.scissorRect = *rect;
  return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT* rect) {
  if (!rect) return D3DERR_INVALIDCALL;
  *rect = state_.scissorRect;
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Palettes, vertex processing mode, N-patches

HRESULT Device::SetPaletteEntries(UINT palette, const struct tagPALETTEENTRY* entries) {
  if (!entries || palette >= kMaxPalettes) return D3DERR_INVALIDCALL;
  try {
    // The subscript creates the palette on first use, and a later call overwrites it. The element
    // count of p serves as the byte count of the copy, so entries must point to at least that many
    // bytes.
    auto& p = palettes_[palette];
    std::memcpy(p.data(), entries, p.size());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return D3D_OK;
}

HRESULT Device::GetPaletteEntries(UINT palette, struct tagPALETTEENTRY* entries) {
  if (!entries) return D3DERR_INVALIDCALL;
  // Unlike the subscript, find does not insert, so asking for a palette that was never set fails
  // instead of creating one.
  auto it = palettes_.find(palette);
  if (it == palettes_.end()) return D3DERR_INVALIDCALL;
  std::memcpy(entries, it->second.data(), it->second.size());
  return D3D_OK;
}

HRESULT Device::SetCurrentTexturePalette(UINT palette) {
  // A palette must have been stored before it can be selected; a failed call keeps the current
  // selection.
  if (palettes_.find(palette) == palettes_.end()) return D3DERR_INVALIDCALL;
  currentPalette_ = palette;
  return D3D_OK;
}

HRESULT Device::GetCurrentTexturePalette(UINT* palette) {
  if (!palette) return D3DERR_INVALIDCALL;
  *palette = currentPalette_;
  return D3D_OK;
}

HRESULT Device::SetSoftwareVertexProcessing(BOOL software) {
  // Only a device created with mixed vertex processing can switch modes, so only here is the flag
  // changed.
  if (behavior_ & D3DCREATE_MIXED_VERTEXPROCESSING) {
    state_.softwareVertexProcessing = software != FALSE;
    return D3D_OK;
  }
  // Otherwise the mode was fixed at creation, and the call succeeds only when it asks for that
  // mode. On a software device TRUE returns D3D_OK and FALSE fails; on a hardware device it is the
  // reverse. Nothing is stored.
  const bool isSoftware = (behavior_ & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
  return (software != FALSE) == isSoftware ? D3D_OK : D3DERR_INVALIDCALL;
}

BOOL Device::GetSoftwareVertexProcessing() { return state_.softwareVertexProcessing ? TRUE : FALSE; }

HRESULT Device::SetNPatchMode(float segments) {
  // The Finite test is needed for NaN as well as infinity, since NaN < 0.0f is false. Zero, the
  // default, is accepted.
  if (!Finite(segments) || segments < 0.0f) return D3DERR_INVALIDCALL;
  state_.nPatchSegments = segments;
  return D3D_OK;
}

float Device::GetNPatchMode() { return state_.nPatchSegments; }

}  // namespace velpin::d3d9
