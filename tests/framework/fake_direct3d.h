// A Direct3D object whose answers a test sets directly: which depth formats
// and multisample types exist. Everything else is "not available".
#pragma once

#include <d3d9.h>

#include <set>
#include <tuple>

// Answers capability queries from two sets that a test fills in, which lets format and multisample
// selection run without a graphics device. A query is a lookup: found gives D3D_OK, absent gives
// D3DERR_NOTAVAILABLE. Adapter enumeration reports nothing, so tests fill the adapter table
// themselves where they need one. The sets start empty, so a new object supports no format or
// sample type.
class FakeDirect3D : public IDirect3D9
{
public:
    // Applies to all adapters, device types and surface formats alike, as the lookups ignore those
    // arguments.
    std::set<D3DFORMAT> depthFormats;
    // (device type, surface format, windowed, type) that are supported.
    std::set<std::tuple<D3DDEVTYPE, D3DFORMAT, BOOL, INT>> multisampleTypes;
    // Counts calls to CheckDeviceFormat, including ones that ask about something other than a
    // depth surface.
    int depthQueries = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The reference count is fixed and Release deletes nothing. The test owns the object, which
    // may be static or on the stack.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 0; }

    HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void*) override { return D3DERR_NOTAVAILABLE; }
    UINT STDMETHODCALLTYPE GetAdapterCount() override { return 0; }
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT, DWORD, D3DADAPTER_IDENTIFIER9*) override { return D3DERR_INVALIDCALL; }
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT, D3DFORMAT) override { return 0; }
    HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT, D3DFORMAT, UINT, D3DDISPLAYMODE*) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT, D3DDISPLAYMODE*) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, BOOL) override { return D3DERR_NOTAVAILABLE; }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE type,
                                                D3DFORMAT format) override
    {
        ++depthQueries;
        // The usage must be exactly D3DUSAGE_DEPTHSTENCIL; a combination with other flags is
        // turned down.
        if (usage == D3DUSAGE_DEPTHSTENCIL && type == D3DRTYPE_SURFACE && depthFormats.count(format) != 0)
            return D3D_OK;
        return D3DERR_NOTAVAILABLE;
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT, D3DDEVTYPE deviceType, D3DFORMAT format, BOOL windowed,
                                                         D3DMULTISAMPLE_TYPE type, DWORD*) override
    {
        // BOOL may hold any nonzero value, so it is reduced to TRUE or FALSE to match the stored
        // keys. The quality-level output is left unwritten.
        return multisampleTypes.count({ deviceType, format, windowed ? TRUE : FALSE, (INT)type }) != 0
                   ? D3D_OK
                   : D3DERR_NOTAVAILABLE;
    }
    // Uses the same set as CheckDeviceFormat, so a listed format passes both checks, but this call
    // is not counted.
    HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT format) override
    {
        return depthFormats.count(format) != 0 ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT) override
    {
        return D3DERR_NOTAVAILABLE;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS9*) override { return D3DERR_INVALIDCALL; }
    HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT) override { return NULL; }
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*,
                                           IDirect3DDevice9** device) override
    {
        // Clears the output, so a caller is not left with an old device pointer after the failure.
        if (device != NULL)
            *device = NULL;
        return D3DERR_NOTAVAILABLE;
    }
};
