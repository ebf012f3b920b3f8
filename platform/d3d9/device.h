// The device: IDirect3DDevice9 over a DeviceState, its swap chain (one back
// buffer and the automatic depth buffer), the lost/reset life cycle, state
// blocks and presentation. The Draw* methods live in device_draw.cpp with the
// pipeline; everything else in device*.cpp here.
#pragma once

#include <d3d9.h>

#include "d3d9/device_state.h"
#include "d3d9/machine.h"
#include "d3d9/pipeline/rasterizer.h"
#include "d3d9/resources.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace velpin::d3d9 {

class Direct3D;
class StateBlock;
// SwapChain is only declared here, yet swapChain_ holds one in a unique_ptr. The constructor and
// destructor of Device therefore have to be defined where SwapChain is complete, because both may
// need to destroy that member.
class SwapChain;

// Calls from the program change state_, and the Draw* methods read it back through State(). On
// HAL, draws may wait in drawQueue_, so pixel memory is current only after a flush. Reset and loss
// handling hang on two separate things: lost_ says whether the device is usable, and blockers_
// says whether the program still holds objects that stand in the way of a Reset. The class is
// final, so AsDevice can cast straight to it.
class Device final : public IDirect3DDevice9 {
 public:
  // Made by Direct3D::CreateDevice after it checked its arguments; call
  // Initialise before handing it out.
  Device(Direct3D* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior, const D3DCAPS9& caps);
  // Kept apart from the constructor because setting up can fail and a constructor has no HRESULT
  // to return. A device whose Initialise failed still has its first reference, and since the
  // destructor is private, outside code has to let go of it through Release, not delete.
  HRESULT Initialise(const D3DPRESENT_PARAMETERS& pp);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override;
  UINT STDMETHODCALLTYPE GetAvailableTextureMem() override;
  HRESULT STDMETHODCALLTYPE EvictManagedResources() override;
  HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** ppD3D9) override;
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* pCaps) override;
  HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override;
  HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) override;
  HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT XHotSpot, UINT YHotSpot, IDirect3DSurface9* pCursorBitmap) override;
  void STDMETHODCALLTYPE SetCursorPosition(int X, int Y, DWORD Flags) override;
  BOOL STDMETHODCALLTYPE ShowCursor(BOOL bShow) override;
  HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters, IDirect3DSwapChain9** pSwapChain) override;
  HRESULT STDMETHODCALLTYPE GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain) override;
  UINT STDMETHODCALLTYPE GetNumberOfSwapChains() override;
  // Cannot succeed while the program still holds objects recorded in blockers_. The device's own
  // surfaces are not the program's to free: they are replaced here, so a raw pointer taken earlier
  // from BackBuffer() or AutoDepthStencil() must not be kept across this call.
  HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
  // Besides showing the frame, this call counts as one frame of an injected loss. Afterwards
  // front_ has to name the place where the presented pixels can still be found, since the program
  // may go on drawing into the same single back buffer.
  HRESULT STDMETHODCALLTYPE Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride, const struct _RGNDATA* pDirtyRegion) override;
  // There is one back buffer, owned by the device through backBuffer_. References the program
  // takes on it are counted on the device, so a program that keeps this surface keeps the whole
  // device alive.
  HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface9** ppBackBuffer) override;
  HRESULT STDMETHODCALLTYPE GetRasterStatus(UINT iSwapChain, D3DRASTER_STATUS* pRasterStatus) override;
  HRESULT STDMETHODCALLTYPE SetDialogBoxMode(BOOL bEnableDialogs) override;
  void STDMETHODCALLTYPE SetGammaRamp(UINT iSwapChain, DWORD Flags, const D3DGAMMARAMP* pRamp) override;
  void STDMETHODCALLTYPE GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp) override;
  HRESULT STDMETHODCALLTYPE CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override;
  HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT Width, UINT Height, UINT Depth, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DVolumeTexture9** ppVolumeTexture, HANDLE* pSharedHandle) override;
  HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DCubeTexture9** ppCubeTexture, HANDLE* pSharedHandle) override;
  HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool, IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) override;
  HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) override;
  HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality, BOOL Lockable, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override;
  HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality, BOOL Discard, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override;
  HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect, IDirect3DSurface9* pDestinationSurface, const POINT* pDestPoint) override;
  HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture9* pSourceTexture, IDirect3DBaseTexture9* pDestinationTexture) override;
  HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) override;
  // The last presented frame is not always in the same memory. Which buffer holds it depends on
  // front_, and a stored frame also needs frontFill_ to be complete.
  HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* pDestSurface) override;
  HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect, IDirect3DSurface9* pDestSurface, const RECT* pDestRect, D3DTEXTUREFILTERTYPE Filter) override;
  HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) override;
  HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override;
  HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override;
  HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override;
  HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override;
  HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override;
  HRESULT STDMETHODCALLTYPE BeginScene() override;
  HRESULT STDMETHODCALLTYPE EndScene() override;
  HRESULT STDMETHODCALLTYPE Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) override;
  HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
  HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override;
  HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
  HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* pViewport) override;
  HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* pViewport) override;
  HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9* pMaterial) override;
  HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* pMaterial) override;
  HRESULT STDMETHODCALLTYPE SetLight(DWORD Index, const D3DLIGHT9* pLight) override;
  HRESULT STDMETHODCALLTYPE GetLight(DWORD Index, D3DLIGHT9* pLight) override;
  HRESULT STDMETHODCALLTYPE LightEnable(DWORD Index, BOOL Enable) override;
  HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD Index, BOOL* pEnable) override;
  HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD Index, const float* pPlane) override;
  HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD Index, float* pPlane) override;
  HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
  HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
  HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE Type, IDirect3DStateBlock9** ppSB) override;
  HRESULT STDMETHODCALLTYPE BeginStateBlock() override;
  HRESULT STDMETHODCALLTYPE EndStateBlock(IDirect3DStateBlock9** ppSB) override;
  HRESULT STDMETHODCALLTYPE SetClipStatus(const D3DCLIPSTATUS9* pClipStatus) override;
  HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS9* pClipStatus) override;
  HRESULT STDMETHODCALLTYPE GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override;
  HRESULT STDMETHODCALLTYPE SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override;
  HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override;
  HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
  HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override;
  HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override;
  HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* pNumPasses) override;
  HRESULT STDMETHODCALLTYPE SetPaletteEntries(UINT PaletteNumber, const struct tagPALETTEENTRY* pEntries) override;
  HRESULT STDMETHODCALLTYPE GetPaletteEntries(UINT PaletteNumber, struct tagPALETTEENTRY* pEntries) override;
  HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(UINT PaletteNumber) override;
  HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(UINT* PaletteNumber) override;
  HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT* pRect) override;
  HRESULT STDMETHODCALLTYPE GetScissorRect(RECT* pRect) override;
  HRESULT STDMETHODCALLTYPE SetSoftwareVertexProcessing(BOOL bSoftware) override;
  BOOL STDMETHODCALLTYPE GetSoftwareVertexProcessing() override;
  HRESULT STDMETHODCALLTYPE SetNPatchMode(float nSegments) override;
  float STDMETHODCALLTYPE GetNPatchMode() override;
  HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) override;
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex, UINT NumVertices, UINT startIndex, UINT primCount) override;
  // The vertices lie in the caller's memory, which the caller may change or free as soon as the
  // call returns. A draw that waits in the queue therefore must not depend on that pointer; the
  // same holds for both pointers of DrawIndexedPrimitiveUP.
  HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount, const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override;
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex, UINT NumVertices, UINT PrimitiveCount, const void* pIndexData, D3DFORMAT IndexDataFormat, const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override;
  HRESULT STDMETHODCALLTYPE ProcessVertices(UINT SrcStartIndex, UINT DestIndex, UINT VertexCount, IDirect3DVertexBuffer9* pDestBuffer, IDirect3DVertexDeclaration9* pVertexDecl, DWORD Flags) override;
  HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements, IDirect3DVertexDeclaration9** ppDecl) override;
  HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override;
  HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) override;
  HRESULT STDMETHODCALLTYPE SetFVF(DWORD FVF) override;
  HRESULT STDMETHODCALLTYPE GetFVF(DWORD* pFVF) override;
  HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader) override;
  HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* pShader) override;
  HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9** ppShader) override;
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) override;
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override;
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT StartRegister, const int* pConstantData, UINT Vector4iCount) override;
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount) override;
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) override;
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override;
  HRESULT STDMETHODCALLTYPE SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes, UINT Stride) override;
  HRESULT STDMETHODCALLTYPE GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData, UINT* pOffsetInBytes, UINT* pStride) override;
  HRESULT STDMETHODCALLTYPE SetStreamSourceFreq(UINT StreamNumber, UINT Setting) override;
  HRESULT STDMETHODCALLTYPE GetStreamSourceFreq(UINT StreamNumber, UINT* pSetting) override;
  HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* pIndexData) override;
  HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9** ppIndexData) override;
  HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader) override;
  HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* pShader) override;
  HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9** ppShader) override;
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) override;
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override;
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT StartRegister, const int* pConstantData, UINT Vector4iCount) override;
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount) override;
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) override;
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override;
  HRESULT STDMETHODCALLTYPE DrawRectPatch(UINT Handle, const float* pNumSegs, const D3DRECTPATCH_INFO* pRectPatchInfo) override;
  HRESULT STDMETHODCALLTYPE DrawTriPatch(UINT Handle, const float* pNumSegs, const D3DTRIPATCH_INFO* pTriPatchInfo) override;
  HRESULT STDMETHODCALLTYPE DeletePatch(UINT Handle) override;
  HRESULT STDMETHODCALLTYPE CreateQuery(D3DQUERYTYPE Type, IDirect3DQuery9** ppQuery) override;
  // For the drawing code.
  DeviceState& State() { return state_; }
  // Read-only view for code that holds a const Device. The other overload hands out state_ itself,
  // so writes made through it take effect at once and do not pass through a state block being
  // recorded.
  const DeviceState& State() const { return state_; }
  const D3DCAPS9& Caps() const { return caps_; }
  D3DDEVTYPE Type() const { return type_; }
  DWORD BehaviorFlags() const { return behavior_; }
  // HAL draws with the worker threads; REF runs the plain single-threaded path.
  bool UsesWorkerThreads() const { return type_ == D3DDEVTYPE_HAL; }
  // While lost, draws and clears succeed without touching any buffer.
  bool IsLost();

  // For the resource objects.
  void NoteCreated(ResetBlocker blocker);
  // Has to be paired with a NoteCreated of the same blocker. A missing call would leave Reset
  // refused for good, and an extra one would wrap the unsigned counter from 0 to its largest
  // value.
  void NoteReleased(ResetBlocker blocker);
  // Lends the surface without adding a reference. The pointer is null until a swap chain has been
  // built and goes stale when that chain is released.
  Surface* BackBuffer() const { return backBuffer_.get(); }
  Surface* AutoDepthStencil() const { return autoDepth_.get(); }
  // Refers to the live member, not to a copy: code that keeps the reference sees the new values
  // once pp_ changes.
  const D3DPRESENT_PARAMETERS& PresentParameters() const { return pp_; }

  // State blocks record through this while one is being recorded.
  StateBlock* Recording() const { return recording_; }

  // HAL's draws wait in this queue until something needs their pixels
  // (pipeline/rasterizer.h); the surfaces flush it through these.
  pipeline::DrawQueue* Queue() { return UsesWorkerThreads() ? &drawQueue_ : nullptr; }
  // For a caller about to read the memory at bits: only queued draws that write there matter,
  // since those that merely read it leave the same bytes. A match runs the whole queue, not just
  // the matching draw. The Empty test comes first so that the common case costs no search.
  void FlushDrawsWriting(const std::uint8_t* bits) {
    if (!drawQueue_.Empty() && drawQueue_.Writes(bits)) drawQueue_.Flush();
  }
  // The wider test, for a caller about to change or drop the memory at bits. A queued draw that
  // only reads it, such as one sampling it as a texture, must also run first, or it would see the
  // new contents instead of those present when it was issued.
  void FlushDrawsUsing(const std::uint8_t* bits) {
    if (!drawQueue_.Empty() && drawQueue_.Uses(bits)) drawQueue_.Flush();
  }

 private:
  // Private, so that nobody outside can delete a device or put one on the stack; its life ends
  // through the reference count.
  ~Device();
  // State blocks capture and apply state, for which they may use the private binding helpers and
  // recording_ directly.
  friend class StateBlock;

  HRESULT BuildSwapChain(const D3DPRESENT_PARAMETERS& pp);
  // The surfaces sit in unique_ptrs, which delete them whatever bindings are still counted on
  // them. Slots in the device state that point to them have to be cleared before this, or they
  // would dangle.
  void ReleaseSwapChain();
  void UnbindAll();
  void ApplyFullscreen(bool entering);
  // The same FVF code is looked up in fvfDeclarations_, so repeated SetFVF calls can share one
  // declaration instead of making a new one each time. The device owns the result; the caller must
  // not release it.
  VertexDeclaration* DeclarationForFvf(DWORD fvf);
  // Updates lost_ from the harness and the window. Present and
  // TestCooperativeLevel count as frames of an injected loss.
  void PollLost(bool countsAsFrame);

  // Points a binding slot at another object and moves the binding count with it. A null object
  // just clears the slot, and an empty slot has nothing to unbind. With A in the slot and B given,
  // B is bound, the slot becomes B, and then A is unbound.
  template <typename T>
  static void Rebind(T*& slot, T* object) {
    // Binding the same object again changes no count, so a lone binding never drops to zero on the
    // way.
    if (slot == object) return;
    // The new object is bound before the old one is let go, because unbinding the old one may free
    // it and with it something that kept the new one alive.
    if (object) object->Bind();
    T* old = slot;
    // The slot is switched before Unbind, so whatever that call sets off finds the new object here
    // and not one that may just have been destroyed.
    slot = object;
    if (old) old->Unbind();
  }
  // Surfaces of a texture bind the texture, so that it outlives the binding.
  void BindSurface(Surface*& slot, Surface* surface);
  Texture* ContainerTexture(Surface* s) const;
  // The cursor goes into the presented copy in presentScratch_, not into the back buffer, so the
  // program never finds it among its own pixels.
  void DrawCursor(UINT width, UINT height);
  static void ClearStencil(Surface* depth, const std::int32_t rect[4], DWORD stencil);
  // Takes the depth already converted to the surface's integer form, so the conversion from float
  // is done once per clear and not per pixel. Like ClearStencil it is static and works from its
  // arguments, not from the current bindings.
  static void ClearDepthStencil(Surface* depth, const std::int32_t rect[4], std::uint32_t quantizedDepth,
                                DWORD stencil);

  // First, so that it is destroyed last: the surfaces ask it as they go.
  pipeline::DrawQueue drawQueue_;
  Direct3D* d3d_;
  UINT adapter_;
  D3DDEVTYPE type_;
  HWND focus_;
  DWORD behavior_;
  D3DCAPS9 caps_;
  // Starts at 1: whoever creates the device holds the first reference without calling AddRef.
  ULONG refs_ = 1;

  D3DPRESENT_PARAMETERS pp_{};
  // Their program references go to the device.
  std::unique_ptr<Surface> backBuffer_;
  std::unique_ptr<Surface> autoDepth_;  // null without an automatic depth buffer
  std::unique_ptr<SwapChain> swapChain_;  // made at the first GetSwapChain
  // Declared after the surfaces and the swap chain, so it is destroyed before them. Moving it
  // above them would let the state outlive the surfaces it may still point to.
  DeviceState state_;

  // Program-held objects that keep Reset from succeeding.
  std::array<ULONG, 4> blockers_{};

  // The stages follow Direct3D 9: Lost means the device cannot be reset yet, NotReset means it
  // could be used again but needs a successful Reset first, and No is normal running.
  enum class Lost : std::uint8_t { No, Lost, NotReset };
  Lost lost_ = Lost::No;
  // While the injected loss lasts, every poll counts as a frame so that the
  // device can become resettable.
  bool injectedLossActive_ = false;
  // Measures how far an injected loss has come. Counting polls lets the loss end even for a
  // program that stops presenting and only asks TestCooperativeLevel.
  std::uint64_t lostPolls_ = 0;

  // Null except between BeginStateBlock and EndStateBlock. The setters have to test it, since a
  // call made during recording belongs to the block and must not change the live state.
  StateBlock* recording_ = nullptr;
  // Keyed by FVF code. The map holds plain pointers, so erasing an entry or destroying the map
  // frees nothing; the device has to release each declaration itself.
  std::unordered_map<DWORD, VertexDeclaration*> fvfDeclarations_;  // owned by the device

  bool cursorVisible_ = false;
  // The point of the image that lies on the cursor position, so the image's left edge is the
  // position minus the hot spot: 100 with a hot spot of 4 gives 96. These are unsigned while the
  // position is signed, so convert before subtracting: 2 minus 4u is 4294967294, not -2.
  UINT cursorHotX_ = 0, cursorHotY_ = 0;
  int cursorX_ = 0, cursorY_ = 0;
  // One 32-bit pixel per element, cursorWidth_ times cursorHeight_ in all: a 32 by 32 cursor takes
  // 1024 elements. Empty until a cursor image is set, so being visible alone does not mean there
  // is something to draw.
  std::vector<std::uint32_t> cursorImage_;
  UINT cursorWidth_ = 0, cursorHeight_ = 0;
  D3DGAMMARAMP gamma_{};
  D3DCLIPSTATUS9 clipStatus_{};
  bool dialogBoxMode_ = false;
  // A map and not an array, because palette numbers come from the program and may be far apart;
  // only numbers actually stored take up memory.
  std::map<UINT, std::array<std::uint8_t, 1024>> palettes_;  // 256 entries of 4 bytes
  UINT currentPalette_ = 0xFFFF;
  std::vector<std::uint32_t> presentScratch_;
  // Where the last presented frame is: nowhere yet, presentScratch_ (drawn
  // with the cursor), still the back buffer's pixels, or frontStore_ (in
  // the back buffer's format and pitch).
  enum class Front { None, Scratch, BackBuffer, Stored };
  // Has to change together with the buffers it describes. While it says BackBuffer no copy has
  // been made, so the presented pixels must be saved to frontStore_ before anything overwrites the
  // back buffer.
  Front front_ = Front::None;
  std::vector<std::uint8_t> frontStore_;
  // Part of the stored frame: where this fill is still pending, the bytes in frontStore_ are not
  // the final pixels, and a reader has to apply the fill as well.
  pipeline::PendingFill frontFill_;  // a Clear of the stored frame that no draw wrote
  std::vector<std::uint8_t> frontFillTiles_;
  // Static, with the device as an ordinary argument, so it can be passed as a plain function
  // pointer. It serves the step from BackBuffer to Stored, saving the presented frame only when
  // the back buffer is about to change.
  static void KeepFrontBuffer(Device* device, Surface& surface, bool whole);
};

// An unchecked cast: it is valid only for an interface that really is a Device, and for another
// implementation of IDirect3DDevice9 the behaviour is undefined. Null stays null, and no reference
// is added.
inline Device* AsDevice(IDirect3DDevice9* d) { return static_cast<Device*>(d); }

}  // namespace velpin::d3d9
