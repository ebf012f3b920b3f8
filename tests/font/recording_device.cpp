/*
 * Passes Direct3D 9 calls on to a real device while noting what the caller did, and returns a
 * chosen error where a nonzero code in `fail` asks for one. Created objects are handed out inside
 * wrappers, so wrapped textures and vertex buffers must be unwrapped before the real device sees
 * them again. Vertex data travels from Lock through Unlock into a shadow copy, which DrawPrimitive
 * slices using the buffer and stride last given to SetStreamSource. State setters are logged only
 * between a successful BeginStateBlock and EndStateBlock.
 */
#include "recording_device.h"

#include <cstring>

namespace fonttest {

namespace {

// Wrappers hold their own count and the one reference on the real object
// that creating it gave; they go when the font releases them.
class RecordingDirect3D final : public ForwardingDirect3D
{
public:
    RecordingDirect3D(IDirect3D9* inner, HRESULT blendingResult) : ForwardingDirect3D(inner), blending(blendingResult) {}
    ULONG STDMETHODCALLTYPE AddRef() override
    {
        // Both counts move together, so the wrapper's share of references on the real object
        // equals refs. Creation gives 1 and 1, an AddRef makes 2 and 2, and two Releases bring
        // refs to 0 with the wrapper's last real reference already returned.
        real->AddRef();
        return ++refs;
    }
    ULONG STDMETHODCALLTYPE Release() override
    {
        real->Release();
        if (--refs == 0)
        {
            delete this;
            return 0;
        }
        return refs;
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                                DWORD Usage, D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override
    {
        // Only queries that ask about blending get the chosen error. Other format checks still
        // reach the real object, so a caller can fail on blending alone.
        if ((Usage & D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING) && blending != 0)
            return blending;
        return real->CheckDeviceFormat(Adapter, DeviceType, AdapterFormat, Usage, RType, CheckFormat);
    }

private:
    // Private, so that the wrapper lives on the heap and ends through Release.
    ~RecordingDirect3D() = default;
    HRESULT blending;
    ULONG refs = 1;
};

class UnlockableTexture final : public ForwardingTexture
{
public:
    UnlockableTexture(IDirect3DTexture9* inner, HRESULT lockResult) : ForwardingTexture(inner), lock(lockResult) {}
    ULONG STDMETHODCALLTYPE AddRef() override
    {
        real->AddRef();
        return ++refs;
    }
    ULONG STDMETHODCALLTYPE Release() override
    {
        real->Release();
        if (--refs == 0)
        {
            delete this;
            return 0;
        }
        return refs;
    }
    // The real texture is not locked at all. The caller gets the chosen result, and a null pBits
    // in place of texel memory.
    HRESULT STDMETHODCALLTYPE LockRect(UINT, D3DLOCKED_RECT* pLockedRect, const RECT*, DWORD) override
    {
        if (pLockedRect != nullptr)
            pLockedRect->pBits = nullptr;
        return lock;
    }

private:
    ~UnlockableTexture() = default;
    HRESULT lock;
    ULONG refs = 1;
};

}  // namespace

// Keeps a copy of what the font wrote, so that draws can be read back from a
// write-only buffer.
class RecordingVertexBuffer final : public ForwardingVertexBuffer
{
public:
    RecordingVertexBuffer(IDirect3DVertexBuffer9* inner, RecordingDevice* device, UINT length)
        : ForwardingVertexBuffer(inner), owner(device), shadow(length)
    {
    }
    ULONG STDMETHODCALLTYPE AddRef() override
    {
        real->AddRef();
        return ++refs;
    }
    ULONG STDMETHODCALLTYPE Release() override
    {
        real->Release();
        if (--refs == 0)
        {
            // The device keeps this pointer without a reference. Clearing it here stops a later
            // DrawPrimitive from reading the shadow of a deleted buffer.
            if (owner->stream0_ == this)
                owner->stream0_ = nullptr;
            delete this;
            return 0;
        }
        return refs;
    }
    HRESULT STDMETHODCALLTYPE Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) override
    {
        // Flags and count are taken before the failure check, so refused locks are recorded too.
        owner->lockFlags.push_back(Flags);
        owner->vertexBufferLocks++;
        const Failures& f = owner->fail;
        // The count already includes this call: with vertexBufferLockAfter at 2, locks 1 and 2 go
        // through and the third fails, as do those after it.
        if (f.vertexBufferLock != 0 && owner->vertexBufferLocks > f.vertexBufferLockAfter)
        {
            if (ppbData != nullptr)
                *ppbData = nullptr;
            return f.vertexBufferLock;
        }
        HRESULT hr = real->Lock(OffsetToLock, SizeToLock, ppbData, Flags);
        if (SUCCEEDED(hr))
        {
            locked = (uint8_t*)*ppbData;
            lockedOffset = OffsetToLock;
            // A size of 0 means up to the end of the buffer: offset 0 in a 1000-byte buffer gives
            // 1000 bytes to copy.
            lockedSize = SizeToLock == 0 ? (UINT)shadow.size() - OffsetToLock : SizeToLock;
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE Unlock() override
    {
        // The copy must come before the real Unlock, after which the mapped pointer is no longer
        // valid. The whole locked range is taken, whether or not the caller wrote all of it.
        if (locked != nullptr && lockedOffset + lockedSize <= shadow.size())
            memcpy(shadow.data() + lockedOffset, locked, lockedSize);
        locked = nullptr;
        return real->Unlock();
    }

    // Not a counted reference: the device must outlive its buffers, since Lock and Release both
    // use it.
    RecordingDevice* owner;
    std::vector<uint8_t> shadow;

private:
    ~RecordingVertexBuffer() = default;
    ULONG refs = 1;
    uint8_t* locked = nullptr;
    UINT lockedOffset = 0;
    UINT lockedSize = 0;
};

HRESULT RecordingDevice::GetDirect3D(IDirect3D9** ppD3D9)
{
    if (fail.getDirect3D != 0)
    {
        if (ppD3D9 != nullptr)
            *ppD3D9 = nullptr;
        return fail.getDirect3D;
    }
    HRESULT hr = real->GetDirect3D(ppD3D9);
    // The reference just obtained passes to the wrapper. The error code is copied into it, so
    // changing fail.checkBlending later affects only wrappers made afterwards.
    if (SUCCEEDED(hr) && fail.checkBlending != 0)
        *ppD3D9 = new RecordingDirect3D(*ppD3D9, fail.checkBlending);
    return hr;
}

HRESULT RecordingDevice::GetDeviceCaps(D3DCAPS9* pCaps)
{
    HRESULT hr = real->GetDeviceCaps(pCaps);
    // A separate flag switches this on, so that 0 can also be given as a width.
    if (SUCCEEDED(hr) && fail.overrideMaxTextureWidth)
        pCaps->MaxTextureWidth = fail.maxTextureWidth;
    return hr;
}

HRESULT RecordingDevice::GetRenderTarget(DWORD index, IDirect3DSurface9** ppRenderTarget)
{
    if (fail.getRenderTarget != 0)
    {
        if (ppRenderTarget != nullptr)
            *ppRenderTarget = nullptr;
        return fail.getRenderTarget;
    }
    return real->GetRenderTarget(index, ppRenderTarget);
}

HRESULT RecordingDevice::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                       D3DPOOL Pool, IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle)
{
    if (fail.createTexture != 0)
    {
        if (ppTexture != nullptr)
            *ppTexture = nullptr;
        return fail.createTexture;
    }
    HRESULT hr = real->CreateTexture(Width, Height, Levels, Usage, Format, Pool, ppTexture, pSharedHandle);
    if (SUCCEEDED(hr) && fail.textureLock != 0)
        *ppTexture = new UnlockableTexture(*ppTexture, fail.textureLock);
    return hr;
}

HRESULT RecordingDevice::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                            IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle)
{
    if (fail.createVertexBuffer != 0)
    {
        if (ppVertexBuffer != nullptr)
            *ppVertexBuffer = nullptr;
        return fail.createVertexBuffer;
    }
    HRESULT hr = real->CreateVertexBuffer(Length, Usage, FVF, Pool, ppVertexBuffer, pSharedHandle);
    // Wrapped even when no failure is set, because DrawPrimitive takes its vertices from the
    // shadow.
    if (SUCCEEDED(hr))
        *ppVertexBuffer = new RecordingVertexBuffer(*ppVertexBuffer, this, Length);
    return hr;
}

HRESULT RecordingDevice::BeginStateBlock()
{
    if (fail.beginStateBlock != 0)
        return fail.beginStateBlock;
    HRESULT hr = real->BeginStateBlock();
    if (SUCCEEDED(hr))
    {
        // Set only on success, together with a new list, so that the setters can rely on
        // recordings.back() while recording_ is true.
        recording_ = true;
        recordings.emplace_back();
    }
    return hr;
}

HRESULT RecordingDevice::EndStateBlock(IDirect3DStateBlock9** ppSB)
{
    recording_ = false;
    HRESULT hr = real->EndStateBlock(ppSB);
    // The real block is ended first, so the device leaves recording mode, and is then released.
    // With endStateBlockAfter at 1, the first block is returned and the second refused; refusals
    // are not counted, so later ones fail as well.
    if (SUCCEEDED(hr) && fail.endStateBlock != 0 && endedRecordings_ >= fail.endStateBlockAfter)
    {
        (*ppSB)->Release();
        *ppSB = nullptr;
        return fail.endStateBlock;
    }
    endedRecordings_++;
    return hr;
}

HRESULT RecordingDevice::SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture)
{
    if (recording_)
    {
        // The log holds just 1 or 0 for set or null; the pointer itself, still wrapped if it was,
        // goes to texturesRecorded.
        recordings.back().push_back({StateCall::Texture, Stage, 0, pTexture != nullptr ? 1u : 0u});
        texturesRecorded.push_back(pTexture);
    }
    if (auto* wrapped = dynamic_cast<ForwardingTexture*>(pTexture))
        pTexture = wrapped->real;
    return real->SetTexture(Stage, pTexture);
}

HRESULT RecordingDevice::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value)
{
    if (recording_)
        recordings.back().push_back({StateCall::Render, 0, (DWORD)State, Value});
    return real->SetRenderState(State, Value);
}

HRESULT RecordingDevice::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value)
{
    if (recording_)
        recordings.back().push_back({StateCall::Stage, Stage, (DWORD)Type, Value});
    return real->SetTextureStageState(Stage, Type, Value);
}

HRESULT RecordingDevice::SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value)
{
    if (recording_)
        recordings.back().push_back({StateCall::Sampler, Sampler, (DWORD)Type, Value});
    return real->SetSamplerState(Sampler, Type, Value);
}

HRESULT RecordingDevice::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                                         UINT Stride)
{
    // Null for a null buffer or one not created through this device, in which case draws are
    // recorded without vertices.
    auto* wrapped = dynamic_cast<RecordingVertexBuffer*>(pStreamData);
    if (StreamNumber == 0)
    {
        stream0_ = wrapped;
        stride0_ = Stride;
    }
    if (wrapped != nullptr)
        pStreamData = wrapped->real;
    return real->SetStreamSource(StreamNumber, pStreamData, OffsetInBytes, Stride);
}

HRESULT RecordingDevice::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount)
{
    DrawCall d;
    d.type = PrimitiveType;
    d.start = StartVertex;
    d.primitives = PrimitiveCount;
    d.fvf = 0;
    real->GetFVF(&d.fvf);
    d.stride = stride0_;
    // Vertices are captured for triangle lists only; other types give 0 and an empty copy.
    UINT vertices = PrimitiveType == D3DPT_TRIANGLELIST ? PrimitiveCount * 3 : 0;
    if (stream0_ != nullptr)
    {
        // In bytes: start 6, 2 triangles and stride 20 give begin 120 and size 120, so the shadow
        // must hold at least 240 bytes.
        size_t begin = (size_t)StartVertex * stride0_, size = (size_t)vertices * stride0_;
        if (begin + size <= stream0_->shadow.size())
            d.vertices.assign(stream0_->shadow.begin() + begin, stream0_->shadow.begin() + begin + size);
    }
    // Asked of the real device, since applying a state block changes these values without passing
    // through the setters above.
    real->GetSamplerState(0, D3DSAMP_MINFILTER, &d.minFilter);
    real->GetSamplerState(0, D3DSAMP_MAGFILTER, &d.magFilter);
    real->GetRenderState(D3DRS_CULLMODE, &d.cullMode);
    real->GetRenderState(D3DRS_ALPHATESTENABLE, &d.alphaTest);
    d.texture = nullptr;
    // GetTexture adds a reference, which is given back at once. The stored pointer is the real
    // texture, not a wrapper, and does not keep it alive.
    if (SUCCEEDED(real->GetTexture(0, &d.texture)) && d.texture != nullptr)
        d.texture->Release();
    draws.push_back(std::move(d));
    return real->DrawPrimitive(PrimitiveType, StartVertex, PrimitiveCount);
}

}  // namespace fonttest
