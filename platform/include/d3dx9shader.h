// D3DX shader assembly: the vs_1_1 assembler with its C-style preprocessor.
#pragma once

#include "d3dx9core.h"

// Declares how a caller turns shader assembly text into a buffer. Three entry points share the
// same macros, include handler and flags, and differ only in where the source comes from: memory,
// or a file with a narrow or wide path. Text for #include lines is fetched through the caller's
// ID3DXInclude, and the shader and the messages come back in two separate buffers.
#define D3DXSHADER_DEBUG 0x00000001u
#define D3DXSHADER_SKIPVALIDATION 0x00000002u
#define D3DXSHADER_SKIPOPTIMIZATION 0x00000004u
#define D3DXSHADER_PACKMATRIX_ROWMAJOR 0x00000008u
#define D3DXSHADER_PACKMATRIX_COLUMNMAJOR 0x00000010u
#define D3DXSHADER_PARTIALPRECISION 0x00000020u
#define D3DXSHADER_FORCE_VS_SOFTWARE_NOOPT 0x00000040u
#define D3DXSHADER_FORCE_PS_SOFTWARE_NOOPT 0x00000080u
#define D3DXSHADER_NO_PRESHADER 0x00000100u
#define D3DXSHADER_AVOID_FLOW_CONTROL 0x00000200u
#define D3DXSHADER_PREFER_FLOW_CONTROL 0x00000400u
#define D3DXSHADER_ENABLE_BACKWARDS_COMPATIBILITY 0x00001000u
#define D3DXSHADER_IEEE_STRICTNESS 0x00002000u
// The four levels share bits 14 and 15, so mask with 0xC000 and compare. Level 1 is 0 and cannot
// be tested with &, and level 0 OR-ed with level 3 gives 0xC000, which is level 2.
#define D3DXSHADER_OPTIMIZATION_LEVEL0 0x00004000u
#define D3DXSHADER_OPTIMIZATION_LEVEL1 0x00000000u
#define D3DXSHADER_OPTIMIZATION_LEVEL2 0x0000C000u
#define D3DXSHADER_OPTIMIZATION_LEVEL3 0x00008000u
#define D3DXSHADER_USE_LEGACY_D3DX9_31_DLL 0x00010000u

#define D3DXCONSTTABLE_LARGEADDRESSAWARE 0x00020000u

// Arrays of these are passed without a count, so an entry with a null Name has to end them.
typedef struct _D3DXMACRO {
  LPCSTR Name;
  LPCSTR Definition;
} D3DXMACRO, *LPD3DXMACRO;
typedef const D3DXMACRO* LPCD3DXMACRO;

typedef enum _D3DXINCLUDE_TYPE {
  D3DXINC_LOCAL = 0,
  D3DXINC_SYSTEM = 1,
  D3DXINC_FORCE_DWORD = 0x7fffffff
} D3DXINCLUDE_TYPE, *LPD3DXINCLUDE_TYPE;

// Supplies the text of #include files. Open hands back a pointer and a byte
// count that stay valid until the matching Close.
DECLARE_INTERFACE(ID3DXInclude) {
  STDMETHOD(Open)(THIS_ D3DXINCLUDE_TYPE IncludeType, LPCSTR pFileName, LPCVOID pParentData,
                  LPCVOID* ppData, UINT* pBytes) PURE;
  // Gets only the pointer that Open stored in *ppData, so an implementation must be able to
  // release the text from that alone.
  STDMETHOD(Close)(THIS_ LPCVOID pData) PURE;

 protected:
  ~ID3DXInclude() = default;
};
typedef ID3DXInclude* LPD3DXINCLUDE;

HRESULT WINAPI D3DXAssembleShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines,
                                  LPD3DXINCLUDE pInclude, DWORD Flags, LPD3DXBUFFER* ppShader,
                                  LPD3DXBUFFER* ppErrorMsgs);
HRESULT WINAPI D3DXAssembleShaderFromFileA(LPCSTR pSrcFile, const D3DXMACRO* pDefines,
                                           LPD3DXINCLUDE pInclude, DWORD Flags,
                                           LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs);
HRESULT WINAPI D3DXAssembleShaderFromFileW(LPCWSTR pSrcFile, const D3DXMACRO* pDefines,
                                           LPD3DXINCLUDE pInclude, DWORD Flags,
                                           LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs);
#ifdef UNICODE
#define D3DXAssembleShaderFromFile D3DXAssembleShaderFromFileW
#else
#define D3DXAssembleShaderFromFile D3DXAssembleShaderFromFileA
#endif
