// Default values of every state, as the platform documents them.
#include "d3d9/device_state.h"

#include <bit>
#include <cstring>

namespace velpin::d3d9 {

namespace {

// Keeps the default render states in a compile-time table that also tells which state numbers
// exist, and writes the complete default contents of a DeviceState. F stores a float as its bit
// pattern, since render states are held as DWORDs, and RsFloat turns it back when a state is read:
// F(1.0f) gives 0x3F800000. SetDefaultStates fills the render states through
// SetDefaultRenderStates and sets the remaining fields itself. The four predicates guard array
// indexing: a caller's number has to pass its predicate before it selects an entry of the matching
// array.
constexpr DWORD F(float f) { return std::bit_cast<DWORD>(f); }

struct RenderDefault {
  D3DRENDERSTATETYPE state;
  DWORD value;
};

// Every render state the platform defines, with its default. ZENABLE is
// decided by the presentation parameters.
constexpr RenderDefault kRenderDefaults[] = {
    {D3DRS_ZENABLE, D3DZB_FALSE}, {D3DRS_FILLMODE, D3DFILL_SOLID}, {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRS_ZWRITEENABLE, TRUE}, {D3DRS_ALPHATESTENABLE, FALSE}, {D3DRS_LASTPIXEL, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ZERO}, {D3DRS_CULLMODE, D3DCULL_CCW},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL}, {D3DRS_ALPHAREF, 0}, {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
    {D3DRS_DITHERENABLE, FALSE}, {D3DRS_ALPHABLENDENABLE, FALSE}, {D3DRS_FOGENABLE, FALSE},
    {D3DRS_SPECULARENABLE, FALSE}, {D3DRS_FOGCOLOR, 0}, {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
    {D3DRS_FOGSTART, F(0.0f)}, {D3DRS_FOGEND, F(1.0f)}, {D3DRS_FOGDENSITY, F(1.0f)},
    {D3DRS_RANGEFOGENABLE, FALSE}, {D3DRS_STENCILENABLE, FALSE}, {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP}, {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS}, {D3DRS_STENCILREF, 0}, {D3DRS_STENCILMASK, 0xFFFFFFFFu},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu}, {D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu}, {D3DRS_WRAP0, 0},
    {D3DRS_WRAP1, 0}, {D3DRS_WRAP2, 0}, {D3DRS_WRAP3, 0}, {D3DRS_WRAP4, 0}, {D3DRS_WRAP5, 0},
    {D3DRS_WRAP6, 0}, {D3DRS_WRAP7, 0}, {D3DRS_CLIPPING, TRUE}, {D3DRS_LIGHTING, TRUE}, {D3DRS_AMBIENT, 0},
    {D3DRS_FOGVERTEXMODE, D3DFOG_NONE}, {D3DRS_COLORVERTEX, TRUE}, {D3DRS_LOCALVIEWER, TRUE},
    {D3DRS_NORMALIZENORMALS, FALSE}, {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
    {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2}, {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL}, {D3DRS_VERTEXBLEND, D3DVBF_DISABLE},
    {D3DRS_CLIPPLANEENABLE, 0}, {D3DRS_POINTSIZE, F(1.0f)}, {D3DRS_POINTSIZE_MIN, F(1.0f)},
    {D3DRS_POINTSPRITEENABLE, FALSE}, {D3DRS_POINTSCALEENABLE, FALSE}, {D3DRS_POINTSCALE_A, F(1.0f)},
    {D3DRS_POINTSCALE_B, F(0.0f)}, {D3DRS_POINTSCALE_C, F(0.0f)}, {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
    {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFFu}, {D3DRS_PATCHEDGESTYLE, D3DPATCHEDGE_DISCRETE},
    {D3DRS_DEBUGMONITORTOKEN, D3DDMT_ENABLE}, {D3DRS_POINTSIZE_MAX, F(64.0f)},
    {D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE}, {D3DRS_COLORWRITEENABLE, 0x0000000Fu},
    {D3DRS_TWEENFACTOR, F(0.0f)}, {D3DRS_BLENDOP, D3DBLENDOP_ADD}, {D3DRS_POSITIONDEGREE, D3DDEGREE_CUBIC},
    {D3DRS_NORMALDEGREE, D3DDEGREE_LINEAR}, {D3DRS_SCISSORTESTENABLE, FALSE}, {D3DRS_SLOPESCALEDEPTHBIAS, 0},
    {D3DRS_ANTIALIASEDLINEENABLE, FALSE}, {D3DRS_MINTESSELLATIONLEVEL, F(1.0f)},
    {D3DRS_MAXTESSELLATIONLEVEL, F(1.0f)}, {D3DRS_ADAPTIVETESS_X, F(0.0f)}, {D3DRS_ADAPTIVETESS_Y, F(0.0f)},
    {D3DRS_ADAPTIVETESS_Z, F(1.0f)}, {D3DRS_ADAPTIVETESS_W, F(0.0f)},
    {D3DRS_ENABLEADAPTIVETESSELLATION, FALSE}, {D3DRS_TWOSIDEDSTENCILMODE, FALSE},
    {D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP}, {D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILPASS, D3DSTENCILOP_KEEP}, {D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_COLORWRITEENABLE1, 0x0000000Fu}, {D3DRS_COLORWRITEENABLE2, 0x0000000Fu},
    {D3DRS_COLORWRITEENABLE3, 0x0000000Fu}, {D3DRS_BLENDFACTOR, 0xFFFFFFFFu}, {D3DRS_SRGBWRITEENABLE, 0},
    {D3DRS_DEPTHBIAS, 0}, {D3DRS_WRAP8, 0}, {D3DRS_WRAP9, 0}, {D3DRS_WRAP10, 0}, {D3DRS_WRAP11, 0},
    {D3DRS_WRAP12, 0}, {D3DRS_WRAP13, 0}, {D3DRS_WRAP14, 0}, {D3DRS_WRAP15, 0},
    {D3DRS_SEPARATEALPHABLENDENABLE, FALSE}, {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
    {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO}, {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD},
};

// Turns the list into two arrays indexed by state number, so that a check or a reset needs no
// search. Numbers absent from the list keep false and 0. Because kTable is constexpr, an entry at
// or above kRenderStateCount would fail to compile instead of writing past the arrays. If a state
// were listed twice, the later value would win.
struct Table {
  std::array<bool, kRenderStateCount> render{};
  std::array<DWORD, kRenderStateCount> renderDefault{};
  constexpr Table() {
    for (const RenderDefault& d : kRenderDefaults) {
      render[d.state] = true;
      renderDefault[d.state] = d.value;
    }
  }
};
constexpr Table kTable;

D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

}  // namespace

// The range test has to come first, because the second operand indexes the table with the caller's
// number. State 300 stops at the first test; a number below 256 that is not in the list fails the
// second.
bool IsRenderState(DWORD state) { return state < kRenderStateCount && kTable.render[state]; }

// The defined numbers are not contiguous: 1 to 11, 22 to 24, 26 to 28, and 32. A number in a gap,
// such as 12 or 25, is refused although the stage array has a slot for it.
bool IsStageState(DWORD state) {
  return (state >= D3DTSS_COLOROP && state <= D3DTSS_TEXCOORDINDEX) ||
         (state >= D3DTSS_BUMPENVLSCALE && state <= D3DTSS_TEXTURETRANSFORMFLAGS) ||
         (state >= D3DTSS_COLORARG0 && state <= D3DTSS_RESULTARG) || state == D3DTSS_CONSTANT;
}

bool IsSamplerState(DWORD state) { return state >= D3DSAMP_ADDRESSU && state <= D3DSAMP_DMAPOFFSET; }

// World matrices fill 256 to 511, so 511 passes and 512 does not. Numbers between the groups, such
// as 4 or 24, are refused although transforms has slots for them.
bool IsTransformState(DWORD state) {
  return state == D3DTS_VIEW || state == D3DTS_PROJECTION || (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) ||
         (state >= 256 && state < static_cast<DWORD>(kTransformCount));
}

float DeviceState::RsFloat(D3DRENDERSTATETYPE s) const { return std::bit_cast<float>(renderStates[s]); }

void SetDefaultRenderStates(std::array<DWORD, kRenderStateCount>& states, bool autoDepthStencil) {
  // Replaces the whole array, so undefined numbers return to 0 as well. The depth setting must
  // follow, or the table's D3DZB_FALSE would overwrite it.
  states = kTable.renderDefault;
  states[D3DRS_ZENABLE] = autoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
}

// Overwrites every field of s and reads none, so the previous contents do not matter. Object
// pointers are set to null directly, not through Rebind, so bindings still held have to be given
// up before the call.
void SetDefaultStates(DeviceState& s, UINT width, UINT height, bool autoDepthStencil) {
  SetDefaultRenderStates(s.renderStates, autoDepthStencil);

  for (int stage = 0; stage < kTextureStageCount; ++stage) {
    auto& t = s.stageStates[stage];
    // Clears index 0, the gaps and the bump-mapping entries, whose zero bits also read as 0.0f.
    t.fill(0);
    // Only stage 0 starts active. The disabled stage 1 ends the walk in Device::ValidateDevice, so
    // later stages do not count there until it is enabled.
    t[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    t[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    // Each stage starts with the coordinate set of its own number: stage 3 uses set 3.
    t[D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(stage);
    t[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
    t[D3DTSS_COLORARG0] = D3DTA_CURRENT;
    t[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
    t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    t[D3DTSS_CONSTANT] = 0xFFFFFFFFu;
  }
  for (auto& sampler : s.samplerStates) {
    sampler.fill(0);
    sampler[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
    sampler[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
    sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    sampler[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
    sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    sampler[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    sampler[D3DSAMP_MAXANISOTROPY] = 1;
  }

  s.textures.fill(nullptr);
  // A default StreamSource is needed rather than zeros, because frequency must start at 1, the one
  // value Device::SetStreamSourceFreq accepts.
  s.streams.fill(StreamSource{});
  s.indices = nullptr;
  s.declaration = nullptr;
  s.fvf = 0;
  s.vertexShader = nullptr;
  s.pixelShader = nullptr;
  std::memset(s.vsConstantsF, 0, sizeof s.vsConstantsF);
  std::memset(s.vsConstantsI, 0, sizeof s.vsConstantsI);
  std::memset(s.vsConstantsB, 0, sizeof s.vsConstantsB);
  std::memset(s.psConstantsF, 0, sizeof s.psConstantsF);
  std::memset(s.psConstantsI, 0, sizeof s.psConstantsI);
  std::memset(s.psConstantsB, 0, sizeof s.psConstantsB);
  // Covers all 512 slots, including the numbers IsTransformState refuses.
  s.transforms.fill(Identity());
  s.viewport = {0, 0, width, height, 0.0f, 1.0f};
  s.material = {};
  // From here on GetLight and GetLightEnable fail for an index until SetLight or LightEnable
  // creates it again.
  s.lights.clear();
  for (auto& p : s.clipPlanes) p.fill(0.0f);
  s.scissorRect = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  // With target 0 null, Device::SetViewport refuses calls until a target is bound again.
  s.renderTargets.fill(nullptr);
  s.depthStencil = nullptr;
  s.inScene = false;
  s.softwareVertexProcessing = false;
  s.nPatchSegments = 0.0f;
  // Gives up this owner's share; the cached object is destroyed now if no other shared_ptr holds
  // it.
  s.drawCache.reset();
}

}  // namespace velpin::d3d9
