// Classes that forward every method of an interface to another object of
// it; the recording wrappers derive from them and change only what they log
// or fail. Made from the declarations in <d3d9.h>, one forwarder a method.
#pragma once

#include <d3d9.h>

namespace fonttest {

// Passes each call on the Direct3D object to the one in real, with the arguments and the result
// unchanged. The interface declares its methods pure virtual, so each needs a body here before a
// derived class can be created; that class then overrides just the calls it cares about and can
// still reach the plain behaviour through real or through the base method.
class ForwardingDirect3D : public IDirect3D9
{
public:
    // Stores the pointer without AddRef, and there is no destructor to release it, so wrapping
    // leaves the reference count as it was. The pointer must not be null, because the methods use
    // it without a check.
    explicit ForwardingDirect3D(IDirect3D9* inner) : real(inner) {}
    // Public, so a derived class or a test can call the wrapped object directly and skip the
    // overrides.
    IDirect3D9* real;

    // The pointer written to ppvObject comes from the wrapped object, not from this wrapper. Calls
    // made through it do not pass the overrides, even if the caller asked for the same interface
    // again.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override { return real->QueryInterface(riid, ppvObject); }
    // The wrapper keeps no count of its own: a reference taken on it is a reference on the wrapped
    // object, so the returned number covers the holders of both.
    ULONG STDMETHODCALLTYPE AddRef() override { return real->AddRef(); }
    // Returns the wrapped object's count. At zero that object is gone and real dangles, but the
    // wrapper itself is not deleted here; whoever made it still has to end its life, and no
    // forwarded call may follow.
    ULONG STDMETHODCALLTYPE Release() override { return real->Release(); }
    HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void* pInitializeFunction) override { return real->RegisterSoftwareDevice(pInitializeFunction); }
    UINT STDMETHODCALLTYPE GetAdapterCount() override { return real->GetAdapterCount(); }
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER9* pIdentifier) override { return real->GetAdapterIdentifier(Adapter, Flags, pIdentifier); }
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) override { return real->GetAdapterModeCount(Adapter, Format); }
    // Mode counts from 0 up to one less than GetAdapterModeCount gives for the same adapter and
    // format. An override that changes one of the two calls has to change the other to match, or a
    // caller's loop will run short or past the end.
    HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) override { return real->EnumAdapterModes(Adapter, Format, Mode, pMode); }
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override { return real->GetAdapterDisplayMode(Adapter, pMode); }
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat, D3DFORMAT BackBufferFormat, BOOL bWindowed) override { return real->CheckDeviceType(Adapter, DevType, AdapterFormat, BackBufferFormat, bWindowed); }
    // The answer lies in the HRESULT alone, with no output to fill. A derived class can therefore
    // make a format look unsupported by returning a failure such as D3DERR_NOTAVAILABLE, without
    // touching the adapter.
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage, D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override { return real->CheckDeviceFormat(Adapter, DeviceType, AdapterFormat, Usage, RType, CheckFormat); }
    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, BOOL Windowed, D3DMULTISAMPLE_TYPE MultiSampleType, DWORD* pQualityLevels) override { return real->CheckDeviceMultiSampleType(Adapter, DeviceType, SurfaceFormat, Windowed, MultiSampleType, pQualityLevels); }
    HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) override { return real->CheckDepthStencilMatch(Adapter, DeviceType, AdapterFormat, RenderTargetFormat, DepthStencilFormat); }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SourceFormat, D3DFORMAT TargetFormat) override { return real->CheckDeviceFormatConversion(Adapter, DeviceType, SourceFormat, TargetFormat); }
    // The device interface has a GetDeviceCaps of its own, forwarded separately by
    // ForwardingDevice. Altered caps have to be altered in both places if callers are to see the
    // same values before and after creating the device.
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) override { return real->GetDeviceCaps(Adapter, DeviceType, pCaps); }
    HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT Adapter) override { return real->GetAdapterMonitor(Adapter); }
    // The caller receives the device made by the wrapped object, not a ForwardingDevice; to record
    // device calls, an override has to wrap the result before handing it back. The presentation
    // parameters go through by pointer, so values the runtime fills in, such as a back buffer size
    // given as 0 in windowed mode, reach the caller's own structure.
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags, D3DPRESENT_PARAMETERS* pPresentationParameters, IDirect3DDevice9** ppReturnedDeviceInterface) override { return real->CreateDevice(Adapter, DeviceType, hFocusWindow, BehaviorFlags, pPresentationParameters, ppReturnedDeviceInterface); }
};

// Does the same for the device. No state is cached here: render states, textures, streams and the
// rest live in the wrapped device, so a getter sees what a setter forwarded, and also what was set
// directly on real. Code that is handed this object as its device goes through the overrides,
// while code that obtained the inner device does not.
class ForwardingDevice : public IDirect3DDevice9
{
public:
    // Adds no reference, so the caller's existing one is what the forwarded Release gives up. A
    // test that keeps using the inner pointer on its own after that needs a reference of its own.
    explicit ForwardingDevice(IDirect3DDevice9* inner) : real(inner) {}
    // The target of the forwarders below; it has to stay valid for as long as calls can arrive
    // through the wrapper.
    IDirect3DDevice9* real;

    // Hands out the inner device's interface, so a caller that queries for IDirect3DDevice9 here
    // leaves the wrapper behind.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override { return real->QueryInterface(riid, ppvObject); }
    ULONG STDMETHODCALLTYPE AddRef() override { return real->AddRef(); }
    // The count is passed back unaltered, which keeps it usable for leak checks of the kind
    // HeadlessDevice::ReleaseDevice serves. The wrapper object outlives the device unless its
    // owner deletes it.
    ULONG STDMETHODCALLTYPE Release() override { return real->Release(); }
    // Callers tell a device that is still lost (D3DERR_DEVICELOST) from one that is ready for
    // Reset (D3DERR_DEVICENOTRESET) by this result. Returning either from an override imitates a
    // loss without causing one.
    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override { return real->TestCooperativeLevel(); }
    UINT STDMETHODCALLTYPE GetAvailableTextureMem() override { return real->GetAvailableTextureMem(); }
    HRESULT STDMETHODCALLTYPE EvictManagedResources() override { return real->EvictManagedResources(); }
    // Yields the Direct3D object known to the inner device, with a reference the caller must
    // release. It is not a ForwardingDirect3D, even if the device was created through one.
    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** ppD3D9) override { return real->GetDirect3D(ppD3D9); }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* pCaps) override { return real->GetDeviceCaps(pCaps); }
    HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override { return real->GetDisplayMode(iSwapChain, pMode); }
    HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) override { return real->GetCreationParameters(pParameters); }
    HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT XHotSpot, UINT YHotSpot, IDirect3DSurface9* pCursorBitmap) override { return real->SetCursorProperties(XHotSpot, YHotSpot, pCursorBitmap); }
    // There is no return value, so unlike most calls here this one gives an override no way to
    // report a failure.
    void STDMETHODCALLTYPE SetCursorPosition(int X, int Y, DWORD Flags) override { real->SetCursorPosition(X, Y, Flags); }
    BOOL STDMETHODCALLTYPE ShowCursor(BOOL bShow) override { return real->ShowCursor(bShow); }
    HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters, IDirect3DSwapChain9** pSwapChain) override { return real->CreateAdditionalSwapChain(pPresentationParameters, pSwapChain); }
    // The swap chain returned is the inner one. Presenting or fetching back buffers through it
    // goes round Present and GetBackBuffer below, so a log kept in those two does not show it.
    HRESULT STDMETHODCALLTYPE GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain) override { return real->GetSwapChain(iSwapChain, pSwapChain); }
    UINT STDMETHODCALLTYPE GetNumberOfSwapChains() override { return real->GetNumberOfSwapChains(); }
    // The runtime rejects a reset while resources in D3DPOOL_DEFAULT are still held, so their
    // owners must release them first and create them again afterwards. The failure comes back
    // unchanged, and the wrapper needs no update after a success because the inner device pointer
    // stays the same.
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override { return real->Reset(pPresentationParameters); }
    // The two rectangles may be non-null only with D3DSWAPEFFECT_COPY. A device set up as
    // HeadlessDevice does it, with D3DSWAPEFFECT_DISCARD, has to be given NULL for both.
    HRESULT STDMETHODCALLTYPE Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride, const struct _RGNDATA* pDirtyRegion) override { return real->Present(pSourceRect, pDestRect, hDestWindowOverride, pDirtyRegion); }
    // The surface comes with an added reference that the caller must release, as ReadBackBuffer
    // does; one left over keeps the device's resources alive and makes a later Reset fail.
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface9** ppBackBuffer) override { return real->GetBackBuffer(iSwapChain, iBackBuffer, Type, ppBackBuffer); }
    HRESULT STDMETHODCALLTYPE GetRasterStatus(UINT iSwapChain, D3DRASTER_STATUS* pRasterStatus) override { return real->GetRasterStatus(iSwapChain, pRasterStatus); }
    HRESULT STDMETHODCALLTYPE SetDialogBoxMode(BOOL bEnableDialogs) override { return real->SetDialogBoxMode(bEnableDialogs); }
    void STDMETHODCALLTYPE SetGammaRamp(UINT iSwapChain, DWORD Flags, const D3DGAMMARAMP* pRamp) override { real->SetGammaRamp(iSwapChain, Flags, pRamp); }
    void STDMETHODCALLTYPE GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp) override { real->GetGammaRamp(iSwapChain, pRamp); }
    // Returns the inner texture. An override that wraps it in a ForwardingTexture to watch its
    // locks also has to unwrap it wherever it comes back as an argument, as in SetTexture and
    // UpdateTexture, since the inner device expects objects it made itself. Levels of 0 asks for
    // the full mip chain: a 256 x 256 texture then gets 9 levels, from 256 down to 1.
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override { return real->CreateTexture(Width, Height, Levels, Usage, Format, Pool, ppTexture, pSharedHandle); }
    HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT Width, UINT Height, UINT Depth, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DVolumeTexture9** ppVolumeTexture, HANDLE* pSharedHandle) override { return real->CreateVolumeTexture(Width, Height, Depth, Levels, Usage, Format, Pool, ppVolumeTexture, pSharedHandle); }
    HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DCubeTexture9** ppCubeTexture, HANDLE* pSharedHandle) override { return real->CreateCubeTexture(EdgeLength, Levels, Usage, Format, Pool, ppCubeTexture, pSharedHandle); }
    // Length is in bytes, not vertices: 6 vertices of 24 bytes need 144. If an override returns a
    // ForwardingVertexBuffer, SetStreamSource and ProcessVertices must translate it back to its
    // real pointer before the inner device sees it.
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool, IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) override { return real->CreateVertexBuffer(Length, Usage, FVF, Pool, ppVertexBuffer, pSharedHandle); }
    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) override { return real->CreateIndexBuffer(Length, Usage, Format, Pool, ppIndexBuffer, pSharedHandle); }
    HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality, BOOL Lockable, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override { return real->CreateRenderTarget(Width, Height, Format, MultiSample, MultisampleQuality, Lockable, ppSurface, pSharedHandle); }
    HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality, BOOL Discard, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override { return real->CreateDepthStencilSurface(Width, Height, Format, MultiSample, MultisampleQuality, Discard, ppSurface, pSharedHandle); }
    HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect, IDirect3DSurface9* pDestinationSurface, const POINT* pDestPoint) override { return real->UpdateSurface(pSourceSurface, pSourceRect, pDestinationSurface, pDestPoint); }
    // Both pointers go on as they are, so a wrapped texture would reach the inner device still
    // wrapped unless an override replaces it with its real pointer.
    HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture9* pSourceTexture, IDirect3DBaseTexture9* pDestinationTexture) override { return real->UpdateTexture(pSourceTexture, pDestinationTexture); }
    HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) override { return real->GetRenderTargetData(pRenderTarget, pDestSurface); }
    HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* pDestSurface) override { return real->GetFrontBufferData(iSwapChain, pDestSurface); }
    HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect, IDirect3DSurface9* pDestSurface, const RECT* pDestRect, D3DTEXTUREFILTERTYPE Filter) override { return real->StretchRect(pSourceSurface, pSourceRect, pDestSurface, pDestRect, Filter); }
    HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) override { return real->ColorFill(pSurface, pRect, color); }
    HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override { return real->CreateOffscreenPlainSurface(Width, Height, Format, Pool, ppSurface, pSharedHandle); }
    // Setting target 0 also resets the viewport to the whole new target, inside the inner device.
    // That change does not arrive at SetViewport, so code that follows the viewport by watching
    // that method alone would hold an old value.
    HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override { return real->SetRenderTarget(RenderTargetIndex, pRenderTarget); }
    HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override { return real->GetRenderTarget(RenderTargetIndex, ppRenderTarget); }
    HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override { return real->SetDepthStencilSurface(pNewZStencil); }
    HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override { return real->GetDepthStencilSurface(ppZStencilSurface); }
    // Scenes do not nest: a second BeginScene before EndScene fails in the runtime, and that
    // failure reaches the caller. An override that reports a failure without forwarding leaves no
    // scene open, so the matching EndScene would fail too.
    HRESULT STDMETHODCALLTYPE BeginScene() override { return real->BeginScene(); }
    HRESULT STDMETHODCALLTYPE EndScene() override { return real->EndScene(); }
    // A Count of 0 goes with a null pRects and clears the whole viewport, not nothing. An override
    // that logs the rectangles should read pRects only when Count is above 0.
    HRESULT STDMETHODCALLTYPE Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) override { return real->Clear(Count, pRects, Flags, Color, Z, Stencil); }
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override { return real->SetTransform(State, pMatrix); }
    HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override { return real->GetTransform(State, pMatrix); }
    // Changes the stored matrix just as SetTransform does, but without passing through it. A
    // derived class that follows transforms has to watch both.
    HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override { return real->MultiplyTransform(State, pMatrix); }
    HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* pViewport) override { return real->SetViewport(pViewport); }
    HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* pViewport) override { return real->GetViewport(pViewport); }
    HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9* pMaterial) override { return real->SetMaterial(pMaterial); }
    HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* pMaterial) override { return real->GetMaterial(pMaterial); }
    HRESULT STDMETHODCALLTYPE SetLight(DWORD Index, const D3DLIGHT9* pLight) override { return real->SetLight(Index, pLight); }
    HRESULT STDMETHODCALLTYPE GetLight(DWORD Index, D3DLIGHT9* pLight) override { return real->GetLight(Index, pLight); }
    HRESULT STDMETHODCALLTYPE LightEnable(DWORD Index, BOOL Enable) override { return real->LightEnable(Index, Enable); }
    HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD Index, BOOL* pEnable) override { return real->GetLightEnable(Index, pEnable); }
    HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD Index, const float* pPlane) override { return real->SetClipPlane(Index, pPlane); }
    HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD Index, float* pPlane) override { return real->GetClipPlane(Index, pPlane); }
    // Value is a DWORD for every state, and states that hold a float carry its bits: 1.0f travels
    // as 0x3F800000. Converting the number instead of the bits in an override would change its
    // meaning.
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override { return real->SetRenderState(State, Value); }
    HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override { return real->GetRenderState(State, pValue); }
    // Applying the returned block restores states inside the inner device, without any call to
    // SetRenderState, SetTexture or the other setters here. A log of those setters shows what the
    // caller asked for, not always the state in force.
    HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE Type, IDirect3DStateBlock9** ppSB) override { return real->CreateStateBlock(Type, ppSB); }
    // From here to EndStateBlock the runtime records the state setters into a block and does not
    // apply them. They still pass through the forwarders, so a recording wrapper sees them as
    // ordinary calls unless it notes this pair as well.
    HRESULT STDMETHODCALLTYPE BeginStateBlock() override { return real->BeginStateBlock(); }
    HRESULT STDMETHODCALLTYPE EndStateBlock(IDirect3DStateBlock9** ppSB) override { return real->EndStateBlock(ppSB); }
    HRESULT STDMETHODCALLTYPE SetClipStatus(const D3DCLIPSTATUS9* pClipStatus) override { return real->SetClipStatus(pClipStatus); }
    HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS9* pClipStatus) override { return real->GetClipStatus(pClipStatus); }
    // Returns the pointer that the inner device was given, with a reference added for the caller
    // to release. If SetTexture unwrapped a texture first, this gives the inner texture, which
    // does not compare equal to the wrapper the caller set.
    HRESULT STDMETHODCALLTYPE GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override { return real->GetTexture(Stage, ppTexture); }
    // A null texture clears the stage. The pointer is of the base type, so an override that
    // unwraps has to know which textures it wrapped before it casts.
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override { return real->SetTexture(Stage, pTexture); }
    HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override { return real->GetTextureStageState(Stage, Type, pValue); }
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override { return real->SetTextureStageState(Stage, Type, Value); }
    HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override { return real->GetSamplerState(Sampler, Type, pValue); }
    // Filter and addressing modes go through here, not through SetTextureStageState, so a check of
    // the states a draw leaves behind has to cover both methods.
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override { return real->SetSamplerState(Sampler, Type, Value); }
    HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* pNumPasses) override { return real->ValidateDevice(pNumPasses); }
    HRESULT STDMETHODCALLTYPE SetPaletteEntries(UINT PaletteNumber, const struct tagPALETTEENTRY* pEntries) override { return real->SetPaletteEntries(PaletteNumber, pEntries); }
    HRESULT STDMETHODCALLTYPE GetPaletteEntries(UINT PaletteNumber, struct tagPALETTEENTRY* pEntries) override { return real->GetPaletteEntries(PaletteNumber, pEntries); }
    HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(UINT PaletteNumber) override { return real->SetCurrentTexturePalette(PaletteNumber); }
    HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(UINT* PaletteNumber) override { return real->GetCurrentTexturePalette(PaletteNumber); }
    HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT* pRect) override { return real->SetScissorRect(pRect); }
    HRESULT STDMETHODCALLTYPE GetScissorRect(RECT* pRect) override { return real->GetScissorRect(pRect); }
    HRESULT STDMETHODCALLTYPE SetSoftwareVertexProcessing(BOOL bSoftware) override { return real->SetSoftwareVertexProcessing(bSoftware); }
    BOOL STDMETHODCALLTYPE GetSoftwareVertexProcessing() override { return real->GetSoftwareVertexProcessing(); }
    HRESULT STDMETHODCALLTYPE SetNPatchMode(float nSegments) override { return real->SetNPatchMode(nSegments); }
    float STDMETHODCALLTYPE GetNPatchMode() override { return real->GetNPatchMode(); }
    // The last argument counts primitives, not vertices: 2 triangles read 6 vertices as a list but
    // 4 as a strip. A log that wants vertices has to work them out from PrimitiveType.
    HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) override { return real->DrawPrimitive(PrimitiveType, StartVertex, PrimitiveCount); }
    // BaseVertexIndex is added to each index before the vertex is fetched: with a base of 4, index
    // 2 reads vertex 6. It is signed and may be negative, while startIndex counts places in the
    // index buffer.
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex, UINT NumVertices, UINT startIndex, UINT primCount) override { return real->DrawIndexedPrimitive(PrimitiveType, BaseVertexIndex, MinVertexIndex, NumVertices, startIndex, primCount); }
    // Vertices are read from the caller's memory during the call, so a recorder must copy them
    // before it returns instead of keeping the pointer. Afterwards the runtime has stream 0 set to
    // null, although no SetStreamSource passed through the wrapper.
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount, const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override { return real->DrawPrimitiveUP(PrimitiveType, PrimitiveCount, pVertexStreamZeroData, VertexStreamZeroStride); }
    // Unsets the index buffer as well as stream 0 when it is done, so a caller that goes on to
    // DrawIndexedPrimitive has to set both again.
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex, UINT NumVertices, UINT PrimitiveCount, const void* pIndexData, D3DFORMAT IndexDataFormat, const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override { return real->DrawIndexedPrimitiveUP(PrimitiveType, MinVertexIndex, NumVertices, PrimitiveCount, pIndexData, IndexDataFormat, pVertexStreamZeroData, VertexStreamZeroStride); }
    HRESULT STDMETHODCALLTYPE ProcessVertices(UINT SrcStartIndex, UINT DestIndex, UINT VertexCount, IDirect3DVertexBuffer9* pDestBuffer, IDirect3DVertexDeclaration9* pVertexDecl, DWORD Flags) override { return real->ProcessVertices(SrcStartIndex, DestIndex, VertexCount, pDestBuffer, pVertexDecl, Flags); }
    // The element array has no length argument; it ends with the D3DDECL_END entry. A copy made by
    // an override has to run up to and include that entry.
    HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements, IDirect3DVertexDeclaration9** ppDecl) override { return real->CreateVertexDeclaration(pVertexElements, ppDecl); }
    HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override { return real->SetVertexDeclaration(pDecl); }
    HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) override { return real->GetVertexDeclaration(ppDecl); }
    // Takes the place of whatever SetVertexDeclaration set, and the reverse is also true, since
    // both choose the one current vertex layout. To know the layout of a draw, the later of the
    // two calls counts.
    HRESULT STDMETHODCALLTYPE SetFVF(DWORD FVF) override { return real->SetFVF(FVF); }
    HRESULT STDMETHODCALLTYPE GetFVF(DWORD* pFVF) override { return real->GetFVF(pFVF); }
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader) override { return real->CreateVertexShader(pFunction, ppShader); }
    HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* pShader) override { return real->SetVertexShader(pShader); }
    HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9** ppShader) override { return real->GetVertexShader(ppShader); }
    // The count is in vectors of four floats, so a 4 x 4 matrix is a count of 4 and 16 floats are
    // read.
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) override { return real->SetVertexShaderConstantF(StartRegister, pConstantData, Vector4fCount); }
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override { return real->GetVertexShaderConstantF(StartRegister, pConstantData, Vector4fCount); }
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT StartRegister, const int* pConstantData, UINT Vector4iCount) override { return real->SetVertexShaderConstantI(StartRegister, pConstantData, Vector4iCount); }
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount) override { return real->GetVertexShaderConstantI(StartRegister, pConstantData, Vector4iCount); }
    // Unlike the float and integer versions, this counts single BOOL values: a count of 4 reads 4
    // of them, not 16.
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) override { return real->SetVertexShaderConstantB(StartRegister, pConstantData, BoolCount); }
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override { return real->GetVertexShaderConstantB(StartRegister, pConstantData, BoolCount); }
    // OffsetInBytes and Stride are both bytes: with an offset of 48 and a stride of 24, vertex 0
    // of a draw is the third in the buffer. The buffer pointer goes on as given, wrapped or not.
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes, UINT Stride) override { return real->SetStreamSource(StreamNumber, pStreamData, OffsetInBytes, Stride); }
    HRESULT STDMETHODCALLTYPE GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData, UINT* pOffsetInBytes, UINT* pStride) override { return real->GetStreamSource(StreamNumber, ppStreamData, pOffsetInBytes, pStride); }
    HRESULT STDMETHODCALLTYPE SetStreamSourceFreq(UINT StreamNumber, UINT Setting) override { return real->SetStreamSourceFreq(StreamNumber, Setting); }
    HRESULT STDMETHODCALLTYPE GetStreamSourceFreq(UINT StreamNumber, UINT* pSetting) override { return real->GetStreamSourceFreq(StreamNumber, pSetting); }
    HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* pIndexData) override { return real->SetIndices(pIndexData); }
    HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9** ppIndexData) override { return real->GetIndices(ppIndexData); }
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader) override { return real->CreatePixelShader(pFunction, ppShader); }
    // A null shader returns the device to fixed-function pixel processing, so null is an ordinary
    // argument that a recording override has to accept.
    HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* pShader) override { return real->SetPixelShader(pShader); }
    HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9** ppShader) override { return real->GetPixelShader(ppShader); }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) override { return real->SetPixelShaderConstantF(StartRegister, pConstantData, Vector4fCount); }
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override { return real->GetPixelShaderConstantF(StartRegister, pConstantData, Vector4fCount); }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT StartRegister, const int* pConstantData, UINT Vector4iCount) override { return real->SetPixelShaderConstantI(StartRegister, pConstantData, Vector4iCount); }
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount) override { return real->GetPixelShaderConstantI(StartRegister, pConstantData, Vector4iCount); }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) override { return real->SetPixelShaderConstantB(StartRegister, pConstantData, BoolCount); }
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override { return real->GetPixelShaderConstantB(StartRegister, pConstantData, BoolCount); }
    HRESULT STDMETHODCALLTYPE DrawRectPatch(UINT Handle, const float* pNumSegs, const D3DRECTPATCH_INFO* pRectPatchInfo) override { return real->DrawRectPatch(Handle, pNumSegs, pRectPatchInfo); }
    HRESULT STDMETHODCALLTYPE DrawTriPatch(UINT Handle, const float* pNumSegs, const D3DTRIPATCH_INFO* pTriPatchInfo) override { return real->DrawTriPatch(Handle, pNumSegs, pTriPatchInfo); }
    HRESULT STDMETHODCALLTYPE DeletePatch(UINT Handle) override { return real->DeletePatch(Handle); }
    // ppQuery may be null, which asks only whether the query type is supported. An override that
    // wraps or logs the result has to test for that before it reads through the pointer.
    HRESULT STDMETHODCALLTYPE CreateQuery(D3DQUERYTYPE Type, IDirect3DQuery9** ppQuery) override { return real->CreateQuery(Type, ppQuery); }
};

// Stands in for a vertex buffer so that locks and releases can be watched or made to fail. The
// vertices stay in the buffer behind real, and the inner device can draw from that one only, which
// is why the wrapper has to be taken off before it is bound.
class ForwardingVertexBuffer : public IDirect3DVertexBuffer9
{
public:
    // Takes the pointer as it is, leaving the count alone. A buffer fresh from CreateVertexBuffer
    // has one reference, and that one then belongs to whoever holds the wrapper.
    explicit ForwardingVertexBuffer(IDirect3DVertexBuffer9* inner) : real(inner) {}
    IDirect3DVertexBuffer9* real;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override { return real->QueryInterface(riid, ppvObject); }
    ULONG STDMETHODCALLTYPE AddRef() override { return real->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return real->Release(); }
    // Gives the device that made the inner buffer, with a reference to release, and not the
    // ForwardingDevice it may have been requested through.
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** ppDevice) override { return real->GetDevice(ppDevice); }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID refguid, const void* pData, DWORD SizeOfData, DWORD Flags) override { return real->SetPrivateData(refguid, pData, SizeOfData, Flags); }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID refguid, void* pData, DWORD* pSizeOfData) override { return real->GetPrivateData(refguid, pData, pSizeOfData); }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID refguid) override { return real->FreePrivateData(refguid); }
    DWORD STDMETHODCALLTYPE SetPriority(DWORD PriorityNew) override { return real->SetPriority(PriorityNew); }
    DWORD STDMETHODCALLTYPE GetPriority() override { return real->GetPriority(); }
    void STDMETHODCALLTYPE PreLoad() override { real->PreLoad(); }
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return real->GetType(); }
    // An offset and size of 0 lock the whole buffer. The address written to ppbData points at the
    // inner buffer's memory, so the caller's writes do not pass the wrapper; to see them, an
    // override has to keep the address and read it before it forwards Unlock.
    HRESULT STDMETHODCALLTYPE Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) override { return real->Lock(OffsetToLock, SizeToLock, ppbData, Flags); }
    // The address from Lock is invalid once this has been forwarded, so contents have to be
    // inspected before the call, not after. Locks and unlocks must balance before the buffer is
    // used for a draw.
    HRESULT STDMETHODCALLTYPE Unlock() override { return real->Unlock(); }
    HRESULT STDMETHODCALLTYPE GetDesc(D3DVERTEXBUFFER_DESC* pDesc) override { return real->GetDesc(pDesc); }
};

// Stands in for a texture, with the texels and mip levels left in the one behind real. It can be
// passed to code that only calls interface methods, such as ReadAtlas, which then reads the inner
// texels through LockRect and UnlockRect below.
class ForwardingTexture : public IDirect3DTexture9
{
public:
    // Takes no reference, as with the other wrappers, so the one that came from CreateTexture is
    // given up by the final forwarded Release.
    explicit ForwardingTexture(IDirect3DTexture9* inner) : real(inner) {}
    IDirect3DTexture9* real;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override { return real->QueryInterface(riid, ppvObject); }
    ULONG STDMETHODCALLTYPE AddRef() override { return real->AddRef(); }
    // When the count reaches zero the inner texture is destroyed and its wrapper is left holding a
    // dead pointer. While the texture is bound to a stage the device holds it too, so the object
    // can outlast the caller's last Release.
    ULONG STDMETHODCALLTYPE Release() override { return real->Release(); }
    // Leads back to the inner device, so calls made on the result are missing from a log kept by a
    // ForwardingDevice.
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** ppDevice) override { return real->GetDevice(ppDevice); }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID refguid, const void* pData, DWORD SizeOfData, DWORD Flags) override { return real->SetPrivateData(refguid, pData, SizeOfData, Flags); }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID refguid, void* pData, DWORD* pSizeOfData) override { return real->GetPrivateData(refguid, pData, pSizeOfData); }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID refguid) override { return real->FreePrivateData(refguid); }
    DWORD STDMETHODCALLTYPE SetPriority(DWORD PriorityNew) override { return real->SetPriority(PriorityNew); }
    DWORD STDMETHODCALLTYPE GetPriority() override { return real->GetPriority(); }
    void STDMETHODCALLTYPE PreLoad() override { real->PreLoad(); }
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return real->GetType(); }
    DWORD STDMETHODCALLTYPE SetLOD(DWORD LODNew) override { return real->SetLOD(LODNew); }
    DWORD STDMETHODCALLTYPE GetLOD() override { return real->GetLOD(); }
    DWORD STDMETHODCALLTYPE GetLevelCount() override { return real->GetLevelCount(); }
    HRESULT STDMETHODCALLTYPE SetAutoGenFilterType(D3DTEXTUREFILTERTYPE FilterType) override { return real->SetAutoGenFilterType(FilterType); }
    D3DTEXTUREFILTERTYPE STDMETHODCALLTYPE GetAutoGenFilterType() override { return real->GetAutoGenFilterType(); }
    void STDMETHODCALLTYPE GenerateMipSubLevels() override { real->GenerateMipSubLevels(); }
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override { return real->GetLevelDesc(Level, pDesc); }
    // The surface belongs to the inner texture and comes with a reference to release. Locking it
    // writes the same texels as LockRect does, but goes round the override of that method.
    HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) override { return real->GetSurfaceLevel(Level, ppSurfaceLevel); }
    // A null pRect locks the whole level. Pitch in the result is that of the inner texture, so
    // callers step rows by it and not by the width: 256 texels of 16 bits take 512 bytes, and
    // Pitch may be larger.
    HRESULT STDMETHODCALLTYPE LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override { return real->LockRect(Level, pLockedRect, pRect, Flags); }
    // Has to name the level that was locked, since each level is locked on its own.
    HRESULT STDMETHODCALLTYPE UnlockRect(UINT Level) override { return real->UnlockRect(Level); }
    HRESULT STDMETHODCALLTYPE AddDirtyRect(const RECT* pDirtyRect) override { return real->AddDirtyRect(pDirtyRect); }
};

}  // namespace fonttest
