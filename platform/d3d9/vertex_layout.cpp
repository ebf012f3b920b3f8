// Vertex declarations: checking the elements a program passes, and the
// declaration equivalent to each FVF code.
#include "d3d9/resources.h"

#include <algorithm>
#include <new>

namespace velpin::d3d9 {

// Size in bytes of one element of the type. Unknown types and D3DDECLTYPE_UNUSED give 0, so they
// add nothing to a sum.
UINT DeclTypeSize(BYTE type) {
  switch (type) {
    case D3DDECLTYPE_FLOAT1: return 4;
    case D3DDECLTYPE_FLOAT2: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    case D3DDECLTYPE_D3DCOLOR: case D3DDECLTYPE_UBYTE4: case D3DDECLTYPE_SHORT2: case D3DDECLTYPE_UBYTE4N:
    case D3DDECLTYPE_SHORT2N: case D3DDECLTYPE_USHORT2N: case D3DDECLTYPE_UDEC3: case D3DDECLTYPE_DEC3N:
    case D3DDECLTYPE_FLOAT16_2:
      return 4;
    case D3DDECLTYPE_SHORT4: case D3DDECLTYPE_SHORT4N: case D3DDECLTYPE_USHORT4N: case D3DDECLTYPE_FLOAT16_4:
      return 8;
    default:
      return 0;
  }
}

// Copies the elements without the end marker. *out is written on success alone, so a refused
// declaration leaves the caller's vector as it was.
HRESULT ValidateDeclaration(const D3DVERTEXELEMENT9* elements, std::vector<D3DVERTEXELEMENT9>* out) {
  if (!elements || !out) return D3DERR_INVALIDCALL;
  std::vector<D3DVERTEXELEMENT9> result;
  try {
    for (int i = 0;; ++i) {
      const D3DVERTEXELEMENT9& e = elements[i];
      // Tested before the length check, so a marker right after MAXD3DDECLLENGTH elements is still
      // accepted.
      if (e.Stream == 0xFF && e.Type == D3DDECLTYPE_UNUSED) break;
      // The end marker must come within the platform's maximum length.
      if (i >= MAXD3DDECLLENGTH) return D3DERR_INVALIDCALL;
      // Offsets must be multiples of 4, and streams run from 0 to 15.
      if (e.Stream >= 16 || e.Type >= D3DDECLTYPE_UNUSED || e.Method > MAXD3DDECLMETHOD ||
          e.Usage > MAXD3DDECLUSAGE || e.UsageIndex > MAXD3DDECLUSAGEINDEX || (e.Offset & 3) != 0)
        return D3DERR_INVALIDCALL;
      if (e.Usage == D3DDECLUSAGE_POSITIONT && e.UsageIndex != 0) return D3DERR_INVALIDCALL;
      // A usage and index pair may occur once in the whole declaration, even across different
      // streams.
      const bool duplicate = std::any_of(result.begin(), result.end(), [&](const D3DVERTEXELEMENT9& o) {
        return o.Usage == e.Usage && o.UsageIndex == e.UsageIndex;
      });
      if (duplicate) return D3DERR_INVALIDCALL;
      result.push_back(e);
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  *out = std::move(result);
  return D3D_OK;
}

namespace {

// Appends to stream 0 and moves offset past the element, so elements are packed in call order
// without gaps.
void Add(std::vector<D3DVERTEXELEMENT9>& v, WORD& offset, BYTE type, BYTE usage, BYTE index) {
  v.push_back({0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index});
  offset = static_cast<WORD>(offset + DeclTypeSize(type));
}

}  // namespace

// Builds the elements in the fixed FVF order, without an end marker. With a null out it just
// checks the code. False means an invalid code or no memory; code 0 is valid and gives an empty
// list.
bool FvfToElements(DWORD fvf, std::vector<D3DVERTEXELEMENT9>* out) {
  const DWORD known = D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_SPECULAR |
                      D3DFVF_TEXCOUNT_MASK | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR | 0xFFFF0000u;
  if (fvf & ~known) return false;
  // The size-bit test below skips a count of 8 because the shift would be 32, the full width of a
  // DWORD, which C++ leaves undefined.
  const DWORD texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  if (texCount > 8) return false;
  // Size bits of sets that do not exist must be clear.
  if (texCount < 8 && (fvf >> (16 + 2 * texCount)) != 0) return false;
  if ((fvf & D3DFVF_LASTBETA_UBYTE4) && (fvf & D3DFVF_LASTBETA_D3DCOLOR)) return false;

  std::vector<D3DVERTEXELEMENT9> v;
  try {
    // At most 15 elements follow, 7 before the texture coordinates and 8 sets, so this is the one
    // allocation and later appends cannot throw.
    v.reserve(16);
  } catch (const std::bad_alloc&) {
    return false;
  }
  WORD offset = 0;
  const DWORD position = fvf & D3DFVF_POSITION_MASK;
  int betas = 0;
  switch (position) {
    case 0: break;
    case D3DFVF_XYZ: Add(v, offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0); break;
    case D3DFVF_XYZRHW: Add(v, offset, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0); break;
    case D3DFVF_XYZW: Add(v, offset, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0); break;
    case D3DFVF_XYZB1: case D3DFVF_XYZB2: case D3DFVF_XYZB3: case D3DFVF_XYZB4: case D3DFVF_XYZB5:
      Add(v, offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
      // The XYZB codes go up in steps of 2 from XYZRHW (4): XYZB1 is 6 and gives 1, XYZB3 is 10
      // and gives 3.
      betas = static_cast<int>((position - D3DFVF_XYZRHW) / 2);
      break;
    default:
      return false;
  }
  const bool lastBetaIndices = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
  if (lastBetaIndices && betas == 0) return false;
  // With a LASTBETA flag the last beta holds indices and is not a weight. XYZB3 with
  // LASTBETA_UBYTE4 has 3 betas: 2 weights as FLOAT2, then UBYTE4 indices.
  const int weights = lastBetaIndices ? betas - 1 : betas;
  if (weights > 0) Add(v, offset, static_cast<BYTE>(D3DDECLTYPE_FLOAT1 + weights - 1), D3DDECLUSAGE_BLENDWEIGHT, 0);
  if (lastBetaIndices)
    Add(v, offset, (fvf & D3DFVF_LASTBETA_UBYTE4) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR,
        D3DDECLUSAGE_BLENDINDICES, 0);
  if (fvf & D3DFVF_NORMAL) Add(v, offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
  if (fvf & D3DFVF_PSIZE) Add(v, offset, D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
  if (fvf & D3DFVF_DIFFUSE) Add(v, offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
  if (fvf & D3DFVF_SPECULAR) Add(v, offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
  for (DWORD i = 0; i < texCount; ++i) {
    // Indexed by the two size bits of the set, where 0 means two floats and 3 means one.
    static constexpr BYTE kTypes[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4,
                                       D3DDECLTYPE_FLOAT1};
    Add(v, offset, kTypes[(fvf >> (16 + 2 * i)) & 3], D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(i));
  }
  if (out) *out = std::move(v);
  return true;
}

// For position, normal and one two-float coordinate set the sum is 12 + 12 + 8 = 32. An invalid
// code gives 0, and so does code 0.
UINT FvfVertexSize(DWORD fvf) {
  std::vector<D3DVERTEXELEMENT9> v;
  if (!FvfToElements(fvf, &v)) return 0;
  UINT size = 0;
  for (const auto& e : v) size += DeclTypeSize(e.Type);
  return size;
}

}  // namespace velpin::d3d9
