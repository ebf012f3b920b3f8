// A device that forwards every call to a real device, logs what the font asks
// of it (state-block recordings, draws with the vertices drawn) and fails the
// calls a test names. The font cannot tell it from the device it wraps.
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <vector>

#include "forwarding.h"

namespace fonttest {

// One call recorded into a state block.
struct StateCall
{
    enum Kind { Texture, Render, Stage, Sampler } kind;
    DWORD unit;   // stage or sampler; 0 for render states
    DWORD state;  // 0 for SetTexture
    DWORD value;  // SetTexture: 1 when a texture was set, 0 for null
    bool operator==(const StateCall& o) const
    {
        return kind == o.kind && unit == o.unit && state == o.state && value == o.value;
    }
};

// A DrawPrimitive, with the vertices it drew and the states it drew with.
struct DrawCall
{
    D3DPRIMITIVETYPE type;
    UINT start;
    UINT primitives;
    DWORD fvf;
    UINT stride;
    std::vector<uint8_t> vertices;
    DWORD minFilter, magFilter, cullMode, alphaTest;
    IDirect3DBaseTexture9* texture;  // stage 0; compared, never used
};

// What the test makes fail; 0 keeps the real result.
struct Failures
{
    HRESULT createTexture = 0;
    HRESULT textureLock = 0;
    HRESULT createVertexBuffer = 0;
    HRESULT vertexBufferLock = 0;
    int vertexBufferLockAfter = 0;  // locks that still succeed before the failures start
    HRESULT beginStateBlock = 0;
    HRESULT endStateBlock = 0;
    int endStateBlockAfter = 0;     // recordings that still succeed before the failures start
    HRESULT getDirect3D = 0;
    HRESULT getRenderTarget = 0;
    HRESULT checkBlending = 0;      // CheckDeviceFormat asked about post-pixel-shader blending
    bool overrideMaxTextureWidth = false;
    DWORD maxTextureWidth = 0;
};

class RecordingDevice : public ForwardingDevice
{
public:
    explicit RecordingDevice(IDirect3DDevice9* inner) : ForwardingDevice(inner) {}
    RecordingDevice(const RecordingDevice&) = delete;
    RecordingDevice& operator=(const RecordingDevice&) = delete;
    ~RecordingDevice() = default;

    Failures fail;
    std::vector<std::vector<StateCall>> recordings;  // one list per state block recorded
    std::vector<IDirect3DBaseTexture9*> texturesRecorded;
    std::vector<DrawCall> draws;
    std::vector<DWORD> lockFlags;  // of every vertex-buffer lock
    int vertexBufferLocks = 0;

    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** ppD3D9) override;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* pCaps) override;
    HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD index, IDirect3DSurface9** ppRenderTarget) override;
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                            D3DPOOL Pool, IDirect3DTexture9** ppTexture,
                                            HANDLE* pSharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                                 IDirect3DVertexBuffer9** ppVertexBuffer,
                                                 HANDLE* pSharedHandle) override;
    HRESULT STDMETHODCALLTYPE BeginStateBlock() override;
    HRESULT STDMETHODCALLTYPE EndStateBlock(IDirect3DStateBlock9** ppSB) override;
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override;
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type,
                                                   DWORD Value) override;
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override;
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData,
                                              UINT OffsetInBytes, UINT Stride) override;
    HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex,
                                            UINT PrimitiveCount) override;

private:
    friend class RecordingVertexBuffer;
    bool recording_ = false;
    int endedRecordings_ = 0;
    class RecordingVertexBuffer* stream0_ = nullptr;
    UINT stride0_ = 0;
};

}  // namespace fonttest
