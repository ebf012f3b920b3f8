// The device state the drawing code reads: every value a Set* call stores,
// laid out as plain arrays indexed by the platform's own enumeration values so
// that a draw reads it without lookups. The device owns one DeviceState; it is
// brought back to Defaults() at creation and at every Reset.
//
// Object pointers are device bindings (see resources.h): the objects stay
// alive while bound even after the program released them. Null means nothing
// bound.
#pragma once

#include <d3d9.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>

namespace velpin::d3d9 {

class Surface;
class Texture;
class VertexBuffer;
class IndexBuffer;
class VertexDeclaration;
class VertexShader;

constexpr int kRenderStateCount = 256;     // D3DRS_* values are below 256
constexpr int kTextureStageCount = 8;
constexpr int kStageStateCount = 33;       // D3DTSS_* values are 1..32
constexpr int kSamplerCount = 16;
constexpr int kSamplerStateCount = 14;     // D3DSAMP_* values are 1..13
constexpr int kStreamCount = 16;
constexpr int kVertexShaderConstants = 256;
constexpr int kIntConstants = 16;
constexpr int kBoolConstants = 16;
constexpr int kTransformCount = 512;       // D3DTS_* values, world matrices at 256..511
constexpr int kMaxRenderTargets = 4;
constexpr int kClipPlaneCount = 6;
constexpr int kPixelShaderConstants = 224;

struct StreamSource {
  VertexBuffer* buffer = nullptr;
  UINT offset = 0;
  UINT stride = 0;
  UINT frequency = 1;
};

struct LightSlot {
  D3DLIGHT9 light{};
  bool enabled = false;
};

struct DeviceState {
  // Render states by D3DRENDERSTATETYPE value; undefined numbers hold 0.
  std::array<DWORD, kRenderStateCount> renderStates{};
  // Texture-stage states [stage][D3DTEXTURESTAGESTATETYPE]; index 0 unused.
  std::array<std::array<DWORD, kStageStateCount>, kTextureStageCount> stageStates{};
  // Sampler states [sampler][D3DSAMPLERSTATETYPE]; index 0 unused.
  std::array<std::array<DWORD, kSamplerStateCount>, kSamplerCount> samplerStates{};
  // Textures per sampler; only 2D textures exist on this device.
  std::array<Texture*, kSamplerCount> textures{};

  std::array<StreamSource, kStreamCount> streams{};
  IndexBuffer* indices = nullptr;

  // The vertex layout of the next draw: the declaration set, or the one the
  // device made for the FVF code set last. `fvf` is the code given to SetFVF
  // (0 once a declaration replaced it).
  VertexDeclaration* declaration = nullptr;
  DWORD fvf = 0;

  // Null selects fixed-function vertex processing.
  VertexShader* vertexShader = nullptr;
  // Stays null: only fixed-function pixel processing exists.
  IDirect3DPixelShader9* pixelShader = nullptr;

  alignas(16) float vsConstantsF[kVertexShaderConstants][4] = {};
  int vsConstantsI[kIntConstants][4] = {};
  BOOL vsConstantsB[kBoolConstants] = {};

  // By D3DTRANSFORMSTATETYPE value: VIEW 2, PROJECTION 3, TEXTURE0..7 16..23,
  // WORLDMATRIX(i) 256 + i. Every one starts as the identity.
  std::array<D3DMATRIX, kTransformCount> transforms{};

  D3DVIEWPORT9 viewport{};
  D3DMATERIAL9 material{};
  // Lights by index as given to SetLight/LightEnable (any DWORD).
  std::map<DWORD, LightSlot> lights;
  std::array<std::array<float, 4>, kClipPlaneCount> clipPlanes{};
  RECT scissorRect{};

  std::array<Surface*, kMaxRenderTargets> renderTargets{};
  Surface* depthStencil = nullptr;

  bool inScene = false;
  bool softwareVertexProcessing = false;
  float nPatchSegments = 0.0f;

  // Kept for Get calls only: no pixel shader can be set.
  float psConstantsF[kPixelShaderConstants][4] = {};
  int psConstantsI[kIntConstants][4] = {};
  BOOL psConstantsB[kBoolConstants] = {};

  // Free for the drawing code (caches, worker state): the device keeps it
  // across draws and drops it at Reset and destruction.
  std::shared_ptr<void> drawCache;

  const D3DMATRIX& World() const { return transforms[256]; }
  const D3DMATRIX& View() const { return transforms[D3DTS_VIEW]; }
  const D3DMATRIX& Projection() const { return transforms[D3DTS_PROJECTION]; }
  DWORD Rs(D3DRENDERSTATETYPE s) const { return renderStates[s]; }
  float RsFloat(D3DRENDERSTATETYPE s) const;
};

// Every value as the platform documents its defaults, bindings cleared,
// viewport covering width x height. ZENABLE is TRUE only with an automatic
// depth buffer.
void SetDefaultStates(DeviceState& state, UINT width, UINT height, bool autoDepthStencil);

// Whether a state number names a state the platform defines.
bool IsRenderState(DWORD state);
bool IsStageState(DWORD state);
bool IsSamplerState(DWORD state);
bool IsTransformState(DWORD state);
void SetDefaultRenderStates(std::array<DWORD, kRenderStateCount>& states, bool autoDepthStencil);

}  // namespace velpin::d3d9
