// CD3DBPatch: a biquadratic Bezier patch, divided on the CPU by repeated
// halving into a triangle grid with smooth normals, drawn from a managed
// vertex buffer and a 16-bit index buffer.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

// The record of the control points, of the grid and of the vertex buffer.
struct PatchVertex
{
    D3DXVECTOR3 position;
    D3DXVECTOR3 normal;
    D3DXVECTOR2 texCoord;
};

#define D3DFVF_PATCHVERTEX (D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1)

class CD3DBPatch
{
public:
    // The 16-bit index limits: a grid with more vertices or indices than
    // these is refused by Tessellate.
    static constexpr UINT MaxVertices = 65536;
    static constexpr UINT MaxIndices = 65535;

    explicit CD3DBPatch(const char* name);
    ~CD3DBPatch();
    CD3DBPatch(const CD3DBPatch&) = delete;
    CD3DBPatch& operator=(const CD3DBPatch&) = delete;

    // Builds the grid, its indices and normals from countU x countV control
    // points given row by row. Counts that are even or below 3, and levels
    // whose grid would pass the 16-bit limits, leave the patch empty.
    void Tessellate(const PatchVertex* controlPoints, UINT countU, UINT countV);
    HRESULT UploadBuffers(IDirect3DDevice9* device);
    HRESULT ReleaseBuffers();
    HRESULT DropDevice();
    HRESULT Draw(IDirect3DDevice9* device);

    // The name comes first: the object's address is also the name's.
    char patchName[512];
    UINT levelU;
    UINT levelV;
    PatchVertex* vertices;
    UINT vertexCount;
    WORD* indices;
    WORD indexCount;
    UINT triangleCount;
    IDirect3DVertexBuffer9* vertexBuffer;
    IDirect3DIndexBuffer9* indexBuffer;
};

// Halves the quadratic pieces of a strip of the grid in place, level by
// level, starting from step 2^level; element k is first[k * stride].
void SubdivideStrip(UINT step, UINT count, UINT stride, PatchVertex* first);

// Gives every vertex the average of the face normals of all triangles that
// touch its position (vertices at the same place share one normal).
void ComputeVertexNormals(PatchVertex* vertices, const WORD* indices, UINT triangleCount, UINT vertexCount);
