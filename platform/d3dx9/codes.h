// Result codes the module returns, by value, so that the module does not
// depend on which header declares them.
#pragma once

#include <windows.h>

namespace velpin::d3dx9 {

inline constexpr HRESULT kInvalidCall = static_cast<HRESULT>(0x8876086Cu);      // D3DERR_INVALIDCALL
inline constexpr HRESULT kNotAvailable = static_cast<HRESULT>(0x8876086Au);     // D3DERR_NOTAVAILABLE
inline constexpr HRESULT kInvalidData = static_cast<HRESULT>(0x88760B59u);      // D3DXERR_INVALIDDATA
inline constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002u);     // ERROR_FILE_NOT_FOUND
inline constexpr HRESULT kPathNotFound = static_cast<HRESULT>(0x80070003u);     // ERROR_PATH_NOT_FOUND
inline constexpr HRESULT kAccessDenied = static_cast<HRESULT>(0x80070005u);     // ERROR_ACCESS_DENIED

}  // namespace velpin::d3dx9
