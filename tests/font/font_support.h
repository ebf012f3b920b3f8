// Shared pieces of the font tests: a headless window and device, back-buffer
// and atlas read-back, and the GDI metrics of the font as the layer reports
// them (the expectations come from these, never from the font's own fields).
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fonttest {

// A window and a device (HAL with hardware vertex processing unless given)
// with a lockable back buffer of the given size.
class HeadlessDevice
{
public:
    HeadlessDevice(UINT width, UINT height, bool depthBuffer = false, D3DDEVTYPE type = D3DDEVTYPE_HAL,
                   DWORD behaviour = D3DCREATE_HARDWARE_VERTEXPROCESSING);
    ~HeadlessDevice();
    HeadlessDevice(const HeadlessDevice&) = delete;
    HeadlessDevice& operator=(const HeadlessDevice&) = delete;

    bool ok() const { return device != nullptr; }
    // Device reference count after everything the test made was released.
    ULONG ReleaseDevice();

    // The back buffer as 0xAARRGGBB values, row by row.
    std::vector<uint32_t> ReadBackBuffer();

    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    UINT width = 0;
    UINT height = 0;
    std::string error;
};

// The 16-bit texels of level 0 of an A4R4G4B4 texture, row by row.
std::vector<uint16_t> ReadAtlas(IDirect3DTexture9* texture, UINT width, UINT height);

// Metrics of the face, measured through the layer's own GDI at the resolution
// the font would use for the given scale.
struct GdiMetrics
{
    bool ok = false;
    LONG cellHeight = 0;      // cy of the characters
    LONG spacingSource = 0;   // cy of "x"
    LONG advance[96] = {};    // cx of codes 32 to 126
    DWORD spacing() const;    // ceil(cy("x") x 0.3), anchored by hand-worked values in atlas_test
};
GdiMetrics MeasureFace(const char* face, DWORD points, bool bold, bool italic, float scale = 1.0f);

}  // namespace fonttest
