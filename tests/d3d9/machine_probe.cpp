// Reads the machine the way a program does (VELPIN_MACHINE from the
// environment) and prints what the Direct3D object says about it.
#include <d3d9.h>

#include <cstdio>

int main() {
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!d3d) {
    std::printf("null\n");
    return 0;
  }
  const UINT count = d3d->GetAdapterCount();
  std::printf("adapters %u\n", count);
  for (UINT a = 0; a < count; ++a) {
    D3DADAPTER_IDENTIFIER9 id;
    D3DDISPLAYMODE mode;
    d3d->GetAdapterIdentifier(a, 0, &id);
    d3d->GetAdapterDisplayMode(a, &mode);
    D3DCAPS9 caps;
    const bool hal = SUCCEEDED(d3d->GetDeviceCaps(a, D3DDEVTYPE_HAL, &caps));
    std::printf("%s|%ux%u@%u fmt %u|modes %u|hal %d\n", id.Description, mode.Width, mode.Height, mode.RefreshRate,
                static_cast<unsigned>(mode.Format), d3d->GetAdapterModeCount(a, D3DFMT_X8R8G8B8), hal ? 1 : 0);
  }
  d3d->Release();
  return 0;
}
