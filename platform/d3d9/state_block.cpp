/*
 * Keeps a chosen set of Direct3D 9 states and moves their values between the device and the block.
 * The set is built in one of two ways: the Record methods add states one at a time, or Select adds
 * a predefined set with placeholder values. Capture overwrites the values of states already in the
 * set from the device's state, and Apply plays them back through the device's setters; neither
 * adds a state. Textures, buffers, the declaration and the vertex shader are held through Bind and
 * Unbind, so replacing such a pointer has to go through Rebind.
 */
#include "d3d9/state_block.h"

#include "d3d9/device.h"

#include <cstring>

namespace velpin::d3d9 {

namespace {

// Shader constants arrive as runs of four-component registers.
template <typename List, typename T>
void RecordVectors(List& list, UINT start, const T* data, UINT count) {
  // The count is in registers, so data must hold 4 * count values. With start 10 and count 2,
  // data[0..3] goes to key 10 and data[4..7] to key 11.
  for (UINT i = 0; i < count; ++i) {
    std::array<T, 4> v;
    std::memcpy(v.data(), data + 4 * i, sizeof v);
    list.Set(start + i, v);
  }
}

// The render states of the PIXELSTATE set.
constexpr D3DRENDERSTATETYPE kPixelRenderStates[] = {
    D3DRS_ZENABLE, D3DRS_FILLMODE, D3DRS_SHADEMODE, D3DRS_ZWRITEENABLE, D3DRS_ALPHATESTENABLE, D3DRS_LASTPIXEL,
    D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_ZFUNC, D3DRS_ALPHAREF, D3DRS_ALPHAFUNC, D3DRS_DITHERENABLE,
    D3DRS_ALPHABLENDENABLE, D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_FOGDENSITY, D3DRS_STENCILENABLE,
    D3DRS_STENCILFAIL, D3DRS_STENCILZFAIL, D3DRS_STENCILPASS, D3DRS_STENCILFUNC, D3DRS_STENCILREF,
    D3DRS_STENCILMASK, D3DRS_STENCILWRITEMASK, D3DRS_TEXTUREFACTOR, D3DRS_WRAP0, D3DRS_WRAP1, D3DRS_WRAP2,
    D3DRS_WRAP3, D3DRS_WRAP4, D3DRS_WRAP5, D3DRS_WRAP6, D3DRS_WRAP7, D3DRS_WRAP8, D3DRS_WRAP9, D3DRS_WRAP10,
    D3DRS_WRAP11, D3DRS_WRAP12, D3DRS_WRAP13, D3DRS_WRAP14, D3DRS_WRAP15, D3DRS_COLORWRITEENABLE,
    D3DRS_BLENDOP, D3DRS_SCISSORTESTENABLE, D3DRS_SLOPESCALEDEPTHBIAS, D3DRS_ANTIALIASEDLINEENABLE,
    D3DRS_TWOSIDEDSTENCILMODE, D3DRS_CCW_STENCILFAIL, D3DRS_CCW_STENCILZFAIL, D3DRS_CCW_STENCILPASS,
    D3DRS_CCW_STENCILFUNC, D3DRS_COLORWRITEENABLE1, D3DRS_COLORWRITEENABLE2, D3DRS_COLORWRITEENABLE3,
    D3DRS_BLENDFACTOR, D3DRS_SRGBWRITEENABLE, D3DRS_DEPTHBIAS, D3DRS_SEPARATEALPHABLENDENABLE,
    D3DRS_SRCBLENDALPHA, D3DRS_DESTBLENDALPHA, D3DRS_BLENDOPALPHA,
};

// The render states of the VERTEXSTATE set.
constexpr D3DRENDERSTATETYPE kVertexRenderStates[] = {
    D3DRS_CULLMODE, D3DRS_FOGENABLE, D3DRS_FOGCOLOR, D3DRS_FOGTABLEMODE, D3DRS_FOGSTART, D3DRS_FOGEND,
    D3DRS_FOGDENSITY, D3DRS_RANGEFOGENABLE, D3DRS_AMBIENT, D3DRS_COLORVERTEX, D3DRS_FOGVERTEXMODE,
    D3DRS_CLIPPING, D3DRS_LIGHTING, D3DRS_LOCALVIEWER, D3DRS_EMISSIVEMATERIALSOURCE,
    D3DRS_AMBIENTMATERIALSOURCE, D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_SPECULARMATERIALSOURCE, D3DRS_VERTEXBLEND,
    D3DRS_CLIPPLANEENABLE, D3DRS_POINTSIZE, D3DRS_POINTSIZE_MIN, D3DRS_POINTSPRITEENABLE,
    D3DRS_POINTSCALEENABLE, D3DRS_POINTSCALE_A, D3DRS_POINTSCALE_B, D3DRS_POINTSCALE_C,
    D3DRS_MULTISAMPLEANTIALIAS, D3DRS_MULTISAMPLEMASK, D3DRS_PATCHEDGESTYLE, D3DRS_POINTSIZE_MAX,
    D3DRS_INDEXEDVERTEXBLENDENABLE, D3DRS_TWEENFACTOR, D3DRS_POSITIONDEGREE, D3DRS_NORMALDEGREE,
    D3DRS_MINTESSELLATIONLEVEL, D3DRS_MAXTESSELLATIONLEVEL, D3DRS_ADAPTIVETESS_X, D3DRS_ADAPTIVETESS_Y,
    D3DRS_ADAPTIVETESS_Z, D3DRS_ADAPTIVETESS_W, D3DRS_ENABLEADAPTIVETESSELLATION, D3DRS_NORMALIZENORMALS,
    D3DRS_SPECULARENABLE, D3DRS_SHADEMODE,
};

}  // namespace

// Direct3D 9 requires a program to release its state blocks before it resets the device, so the
// base class is told that this object is of that blocking kind.
StateBlock::StateBlock(Device* device) : DeviceObject(device, ResetBlocker::StateBlock) {}

StateBlock::~StateBlock() {
  // Gives back the one binding held for each non-null slot. Null slots are normal: they stand for
  // a state recorded or captured while no object was set.
  for (auto& t : textures_)
    if (t.second) t.second->Unbind();
  for (auto& s : streams_)
    if (s.second.buffer) s.second.buffer->Unbind();
  if (indices_) indices_->Unbind();
  if (declaration_) declaration_->Unbind();
  if (vertexShader_) vertexShader_->Unbind();
}

HRESULT StateBlock::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (riid != IID_IUnknown && riid != IID_IDirect3DStateBlock9) return E_NOINTERFACE;
  // The reference is taken for the pointer handed out. Both accepted ids get the same interface
  // pointer, which also keeps the IUnknown identity that COM asks for.
  AddRef();
  *out = static_cast<IDirect3DStateBlock9*>(this);
  return S_OK;
}

void StateBlock::RecordTexture(DWORD stage, Texture* texture) {
  // A stage already in the list goes through Rebind, because StateList::Set would overwrite the
  // pointer without giving back its binding. Set is used just for a new stage, which has no old
  // pointer.
  for (auto& t : textures_)
    if (t.first == stage) {
      Rebind(t.second, texture);
      return;
    }
  // A null texture is still recorded, so that Apply clears the stage.
  if (texture) texture->Bind();
  textures_.Set(stage, texture);
}

void StateBlock::RecordStream(UINT stream, const StreamSource& source) {
  for (auto& s : streams_)
    if (s.first == stream) {
      // Buffer, offset and stride follow the new source, but not its frequency: that is a separate
      // device call and lives in frequency_.
      Rebind(s.second.buffer, source.buffer);
      s.second.offset = source.offset;
      s.second.stride = source.stride;
      return;
    }
  if (source.buffer) source.buffer->Bind();
  streams_.Set(stream, source);
}

void StateBlock::RecordIndices(IndexBuffer* indices) {
  // The flag, not the pointer, says that the state belongs to the block. A null index buffer is a
  // real value that Apply must set.
  hasIndices_ = true;
  Rebind(indices_, indices);
}

void StateBlock::RecordDeclaration(VertexDeclaration* declaration, DWORD fvf) {
  hasDeclaration_ = true;
  Rebind(declaration_, declaration);
  // Kept beside the declaration because Apply chooses by it: nonzero restores through SetFVF, zero
  // through SetVertexDeclaration.
  fvf_ = fvf;
}

void StateBlock::RecordVertexShader(VertexShader* shader) {
  hasVertexShader_ = true;
  Rebind(vertexShader_, shader);
}

void StateBlock::RecordVsConstantsF(UINT start, const float* data, UINT count) {
  RecordVectors(vsF_, start, data, count);
}

void StateBlock::RecordVsConstantsI(UINT start, const int* data, UINT count) {
  RecordVectors(vsI_, start, data, count);
}

void StateBlock::RecordVsConstantsB(UINT start, const BOOL* data, UINT count) {
  // Boolean constants are one value per register, unlike the four-component float and integer
  // ones, so data holds count values.
  for (UINT i = 0; i < count; ++i) vsB_.Set(start + i, data[i]);
}

void StateBlock::RecordPsConstantsF(UINT start, const float* data, UINT count) {
  RecordVectors(psF_, start, data, count);
}

void StateBlock::RecordPsConstantsI(UINT start, const int* data, UINT count) {
  RecordVectors(psI_, start, data, count);
}

void StateBlock::RecordPsConstantsB(UINT start, const BOOL* data, UINT count) {
  for (UINT i = 0; i < count; ++i) psB_.Set(start + i, data[i]);
}

void StateBlock::RecordLight(DWORD index, const D3DLIGHT9& light) {
  for (auto& l : lights_)
    if (l.first == index) {
      // Parameters and enable switch share one entry per index but have their own flags. Recording
      // one leaves the other as it was, so SetLight alone does not make Apply touch the switch.
      l.second.hasLight = true;
      l.second.light = light;
      return;
    }
  LightRecord r;
  r.hasLight = true;
  r.light = light;
  lights_.Set(index, r);
}

void StateBlock::RecordLightEnable(DWORD index, BOOL enable) {
  for (auto& l : lights_)
    if (l.first == index) {
      l.second.hasEnable = true;
      l.second.enable = enable;
      return;
    }
  LightRecord r;
  r.hasEnable = true;
  r.enable = enable;
  lights_.Set(index, r);
}

void StateBlock::RecordClipPlane(DWORD index, const float* plane) {
  std::array<float, 4> v;
  // The plane must point to four floats, the coefficients of the plane equation.
  std::memcpy(v.data(), plane, sizeof v);
  clipPlanes_.Set(index, v);
}

// Marks which states belong to the block; the zeros, nulls and defaults stored here are
// placeholders until Capture runs. It expects a block with no objects recorded, since textures_
// and streams_ are overwritten by Set without an Unbind.
void StateBlock::Select(D3DSTATEBLOCKTYPE type) {
  const bool all = type == D3DSBT_ALL;
  const bool pixel = all || type == D3DSBT_PIXELSTATE;
  const bool vertex = all || type == D3DSBT_VERTEXSTATE;
  if (all) {
    // Render state numbers have gaps, so the whole range is walked and IsRenderState picks the
    // real ones.
    for (DWORD s = 0; s < kRenderStateCount; ++s)
      if (IsRenderState(s)) render_.Set(s, 0);
  } else {
    if (pixel)
      for (D3DRENDERSTATETYPE s : kPixelRenderStates) render_.Set(s, 0);
    if (vertex)
      for (D3DRENDERSTATETYPE s : kVertexRenderStates) render_.Set(s, 0);
  }
  // Type numbers start at 1 in Direct3D 9, hence the inner loop's start; the sampler loop below
  // does the same.
  for (DWORD stage = 0; stage < kTextureStageCount; ++stage)
    for (DWORD t = 1; t < kStageStateCount; ++t) {
      if (!IsStageState(t)) continue;
      // These two stage states concern texture coordinates and go with the vertex set; the other
      // stage states go with the pixel set. For D3DSBT_ALL both flags are true, so either branch
      // includes the state.
      const bool vertexSide = t == D3DTSS_TEXCOORDINDEX || t == D3DTSS_TEXTURETRANSFORMFLAGS;
      if (vertexSide ? vertex : pixel) stage_.Set(stage * 64 + t, 0);
    }
  if (pixel)
    for (DWORD s = 0; s < kSamplerCount; ++s)
      for (DWORD t = 1; t < kSamplerStateCount; ++t)
        if (t != D3DSAMP_DMAPOFFSET) sampler_.Set(s * 16 + t, 0);
  if (pixel) {
    // No pixel shader object is kept, just the fact that the slot is covered.
    hasPixelShader_ = true;
    for (UINT i = 0; i < kPixelShaderConstants; ++i) psF_.Set(i, {});
    for (UINT i = 0; i < kIntConstants; ++i) psI_.Set(i, {});
    for (UINT i = 0; i < kBoolConstants; ++i) psB_.Set(i, FALSE);
  }
  if (vertex) {
    hasVertexShader_ = true;
    hasDeclaration_ = true;
    for (UINT i = 0; i < kVertexShaderConstants; ++i) vsF_.Set(i, {});
    for (UINT i = 0; i < kIntConstants; ++i) vsI_.Set(i, {});
    for (UINT i = 0; i < kBoolConstants; ++i) vsB_.Set(i, FALSE);
    // The set of lights is taken from the device at this moment. A light that the device first
    // gets later is not in the block, and Capture will not add it.
    for (const auto& l : OwnerDevice()->State().lights) {
      LightRecord r;
      r.hasLight = r.hasEnable = true;
      lights_.Set(l.first, r);
    }
    for (UINT s = 0; s < kStreamCount; ++s) frequency_.Set(s, 1);
  }
  if (all) {
    // Textures, streams, indices, transforms, viewport, material, scissor and clip planes join for
    // D3DSBT_ALL alone; neither smaller set has them.
    for (DWORD s = 0; s < kSamplerCount; ++s) textures_.Set(s, nullptr);
    for (UINT s = 0; s < kStreamCount; ++s) streams_.Set(s, StreamSource{});
    hasIndices_ = true;
    for (DWORD t = 0; t < kTransformCount; ++t)
      if (IsTransformState(t)) transforms_.Set(t, D3DMATRIX{});
    hasViewport_ = hasMaterial_ = hasScissor_ = true;
    for (DWORD i = 0; i < kClipPlaneCount; ++i) clipPlanes_.Set(i, {});
  }
}

HRESULT StateBlock::Capture() {
  Device* device = OwnerDevice();
  // Refused while the device records another block, and before anything in this one changes.
  if (device->Recording()) return D3DERR_INVALIDCALL;
  const DeviceState& s = device->State();
  // The keys index the device's arrays directly, so the Record callers must have passed numbers
  // within those arrays.
  for (auto& e : render_) e.second = s.renderStates[e.first];
  // Undoes the packing stage * 64 + type: key 139 is stage 2, type 11. Sampler keys work the same
  // way with 16, so key 53 is sampler 3, type 5.
  for (auto& e : stage_) e.second = s.stageStates[e.first / 64][e.first % 64];
  for (auto& e : sampler_) e.second = s.samplerStates[e.first / 16][e.first % 16];
  // Rebind and not assignment, so the block binds the device's current object and lets go of the
  // one captured before.
  for (auto& e : textures_) Rebind(e.second, s.textures[e.first]);
  for (auto& e : streams_) {
    Rebind(e.second.buffer, s.streams[e.first].buffer);
    e.second.offset = s.streams[e.first].offset;
    e.second.stride = s.streams[e.first].stride;
  }
  for (auto& e : frequency_) e.second = s.streams[e.first].frequency;
  if (hasIndices_) Rebind(indices_, s.indices);
  if (hasDeclaration_) {
    Rebind(declaration_, s.declaration);
    fvf_ = s.fvf;
  }
  if (hasVertexShader_) Rebind(vertexShader_, s.vertexShader);
  for (auto& e : vsF_) std::memcpy(e.second.data(), s.vsConstantsF[e.first], sizeof e.second);
  for (auto& e : vsI_) std::memcpy(e.second.data(), s.vsConstantsI[e.first], sizeof e.second);
  for (auto& e : vsB_) e.second = s.vsConstantsB[e.first];
  for (auto& e : psF_) std::memcpy(e.second.data(), s.psConstantsF[e.first], sizeof e.second);
  for (auto& e : psI_) std::memcpy(e.second.data(), s.psConstantsI[e.first], sizeof e.second);
  for (auto& e : psB_) e.second = s.psConstantsB[e.first];
  for (auto& e : transforms_) e.second = s.transforms[e.first];
  if (hasViewport_) viewport_ = s.viewport;
  if (hasMaterial_) material_ = s.material;
  for (auto& e : lights_) {
    auto it = s.lights.find(e.first);
    // A light that the device does not know keeps the values the block already holds.
    if (it == s.lights.end()) continue;
    if (e.second.hasLight) e.second.light = it->second.light;
    if (e.second.hasEnable) e.second.enable = it->second.enabled ? TRUE : FALSE;
  }
  for (auto& e : clipPlanes_) e.second = s.clipPlanes[e.first];
  if (hasScissor_) scissor_ = s.scissorRect;
  return D3D_OK;
}

// Plays the values back through the device's public setters, as if the program had made the calls.
// Their results are not looked at, so one refused state does not stop the rest and the result is
// still D3D_OK.
HRESULT StateBlock::Apply() {
  Device* d = OwnerDevice();
  // In Direct3D 9, setters called during recording go into the block being recorded instead of the
  // device, so Apply is refused then.
  if (d->Recording()) return D3DERR_INVALIDCALL;
  for (const auto& e : render_) d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(e.first), e.second);
  for (const auto& e : stage_)
    d->SetTextureStageState(e.first / 64, static_cast<D3DTEXTURESTAGESTATETYPE>(e.first % 64), e.second);
  for (const auto& e : sampler_)
    d->SetSamplerState(e.first / 16, static_cast<D3DSAMPLERSTATETYPE>(e.first % 16), e.second);
  for (const auto& e : textures_) d->SetTexture(e.first, e.second);
  for (const auto& e : streams_) d->SetStreamSource(e.first, e.second.buffer, e.second.offset, e.second.stride);
  for (const auto& e : frequency_) d->SetStreamSourceFreq(e.first, e.second);
  if (hasIndices_) d->SetIndices(indices_);
  if (hasDeclaration_) {
    // A nonzero FVF code goes back through SetFVF, so the device gets the code again and not just
    // a declaration.
    if (fvf_ != 0) d->SetFVF(fvf_);
    else d->SetVertexDeclaration(declaration_);
  }
  if (hasVertexShader_) d->SetVertexShader(vertexShader_);
  // With no shader object held, covering the slot means setting it to null.
  if (hasPixelShader_) d->SetPixelShader(nullptr);
  for (const auto& e : vsF_) d->SetVertexShaderConstantF(e.first, e.second.data(), 1);
  for (const auto& e : vsI_) d->SetVertexShaderConstantI(e.first, e.second.data(), 1);
  for (const auto& e : vsB_) d->SetVertexShaderConstantB(e.first, &e.second, 1);
  for (const auto& e : psF_) d->SetPixelShaderConstantF(e.first, e.second.data(), 1);
  for (const auto& e : psI_) d->SetPixelShaderConstantI(e.first, e.second.data(), 1);
  for (const auto& e : psB_) d->SetPixelShaderConstantB(e.first, &e.second, 1);
  for (const auto& e : transforms_) d->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(e.first), &e.second);
  if (hasViewport_) d->SetViewport(&viewport_);
  if (hasMaterial_) d->SetMaterial(&material_);
  for (const auto& e : lights_) {
    // Parameters go before the switch, so a light has its recorded values by the time it is turned
    // on.
    if (e.second.hasLight) d->SetLight(e.first, &e.second.light);
    if (e.second.hasEnable) d->LightEnable(e.first, e.second.enable);
  }
  for (const auto& e : clipPlanes_) d->SetClipPlane(e.first, e.second.data());
  if (hasScissor_) d->SetScissorRect(&scissor_);
  return D3D_OK;
}

}  // namespace velpin::d3d9
