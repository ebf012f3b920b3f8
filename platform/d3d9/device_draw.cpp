// PLACEHOLDER until the drawing pipeline lands: checks the arguments and the
// scene/layout preconditions of the four Draw* methods and draws nothing.
// The pipeline replaces this whole file.
#include "d3d9/device.h"

namespace velpin::d3d9 {

namespace {

bool ValidPrimitive(D3DPRIMITIVETYPE type, UINT count) {
  return type >= D3DPT_POINTLIST && type <= D3DPT_TRIANGLEFAN && count > 0;
}

}  // namespace

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT, UINT count) {
  if (!ValidPrimitive(type, count) || !state_.inScene || !state_.declaration) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT, UINT, UINT, UINT, UINT count) {
  if (!ValidPrimitive(type, count) || !state_.inScene || !state_.declaration || !state_.indices)
    return D3DERR_INVALIDCALL;
  return D3D_OK;
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) {
  if (!ValidPrimitive(type, count) || !data || stride == 0 || !state_.inScene || !state_.declaration)
    return D3DERR_INVALIDCALL;
  return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT, UINT, UINT count, const void* indices,
                                       D3DFORMAT format, const void* data, UINT stride) {
  if (!ValidPrimitive(type, count) || !indices || !data || stride == 0 ||
      (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) || !state_.inScene || !state_.declaration)
    return D3DERR_INVALIDCALL;
  return D3D_OK;
}

}  // namespace velpin::d3d9
