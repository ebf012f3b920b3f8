// The Bezier patch: de Casteljau halving at the parameter one half, done in
// place on the grid, then smooth normals shared by vertices at one place.
#include "bpatch.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

PatchVertex Midpoint(const PatchVertex& p, const PatchVertex& q)
{
    PatchVertex m = p;
    m.position = p.position + (q.position - p.position) * 0.5f;
    m.texCoord = p.texCoord + (q.texCoord - p.texCoord) * 0.5f;
    return m;
}

// Position and texture coordinates only: the normals stay as they are.
void Place(PatchVertex& to, const PatchVertex& from)
{
    to.position = from.position;
    to.texCoord = from.texCoord;
}

D3DXVECTOR3 FaceNormal(const PatchVertex* vertices, const WORD* indices, UINT t)
{
    const D3DXVECTOR3& p0 = vertices[indices[3 * t]].position;
    const D3DXVECTOR3& p1 = vertices[indices[3 * t + 1]].position;
    const D3DXVECTOR3& p2 = vertices[indices[3 * t + 2]].position;
    const D3DXVECTOR3 edge1 = p1 - p0;
    const D3DXVECTOR3 edge2 = p2 - p0;
    const D3DXVECTOR3 cross(edge1.y * edge2.z - edge1.z * edge2.y, edge1.z * edge2.x - edge1.x * edge2.z,
                            edge1.x * edge2.y - edge1.y * edge2.x);
    D3DXVECTOR3 normal;
    D3DXVec3Normalize(&normal, &cross);
    return normal;
}

// The average of n face normals, made unit; a vertex no triangle touches
// gets the zero vector rather than 0 / 0.
D3DXVECTOR3 Averaged(const D3DXVECTOR3& sum, UINT n)
{
    D3DXVECTOR3 normal(0.0f, 0.0f, 0.0f);
    if (n == 0)
        return normal;
    const D3DXVECTOR3 mean = sum * (1.0f / (FLOAT)n);
    D3DXVec3Normalize(&normal, &mean);
    return normal;
}

// A position with a NaN equals nothing, not even itself.
bool Unmatchable(const D3DXVECTOR3& p)
{
    return p.x != p.x || p.y != p.y || p.z != p.z;
}

// Bits of a coordinate with -0 folded onto +0, since the two compare equal.
uint32_t KeyBits(FLOAT f)
{
    if (f == 0.0f)
        f = 0.0f;
    uint32_t u;
    memcpy(&u, &f, sizeof u);
    return u;
}

uint32_t PositionHash(const D3DXVECTOR3& p)
{
    uint32_t h = KeyBits(p.x) * 0x9E3779B1u;
    h = (h ^ KeyBits(p.y)) * 0x85EBCA77u;
    h = (h ^ KeyBits(p.z)) * 0xC2B2AE3Du;
    return h ^ (h >> 15);
}

// The plain form: every vertex tests every triangle. Used when the memory
// of the grouped form cannot be had; the results are the same bits.
void ComputeNormalsByTesting(PatchVertex* vertices, const WORD* indices, UINT triangleCount, UINT vertexCount)
{
    for (UINT j = 0; j < vertexCount; ++j)
    {
        const D3DXVECTOR3 p = vertices[j].position;
        D3DXVECTOR3 sum(0.0f, 0.0f, 0.0f);
        UINT n = 0;
        for (UINT t = 0; t < triangleCount; ++t)
        {
            if (vertices[indices[3 * t]].position == p || vertices[indices[3 * t + 1]].position == p ||
                vertices[indices[3 * t + 2]].position == p)
            {
                sum += FaceNormal(vertices, indices, t);
                ++n;
            }
        }
        vertices[j].normal = Averaged(sum, n);
    }
}

}  // namespace

void SubdivideStrip(UINT step, UINT count, UINT stride, PatchVertex* first)
{
    if (first == NULL || count == 0)
        return;
    while (step != 0)
    {
        const UINT half = step / 2;
        const UINT twice = 2 * step;
        // A piece runs from i to i + twice; with step 2^level and a strip of
        // whole pieces that is every i below count - 1.
        for (UINT i = 0; i < count - 1 && i + twice <= count - 1; i += twice)
        {
            PatchVertex& middle = first[(i + step) * stride];
            const PatchVertex a = Midpoint(first[i * stride], middle);
            const PatchVertex b = Midpoint(middle, first[(i + twice) * stride]);
            Place(middle, Midpoint(a, b));
            if (half > 0)
            {
                Place(first[(i + half) * stride], a);
                Place(first[(i + 3 * half) * stride], b);
            }
        }
        step = half;
    }
}

void ComputeVertexNormals(PatchVertex* vertices, const WORD* indices, UINT triangleCount, UINT vertexCount)
{
    if (vertices == NULL || vertexCount == 0)
        return;
    if (indices == NULL)
        triangleCount = 0;

    // Vertices are grouped by position, so that each triangle is visited
    // once and adds its face normal to the groups of its corners in
    // triangle order: the same additions in the same order as testing every
    // vertex against every triangle, hence the same bits.
    UINT slotCount = 1;
    while (slotCount < 2 * vertexCount)
        slotCount *= 2;
    UINT* group = (UINT*)malloc(sizeof(UINT) * vertexCount);
    UINT* representative = (UINT*)malloc(sizeof(UINT) * vertexCount);
    UINT* counts = (UINT*)calloc(vertexCount, sizeof(UINT));
    D3DXVECTOR3* sums = (D3DXVECTOR3*)calloc(vertexCount, sizeof(D3DXVECTOR3));
    UINT* slots = (UINT*)calloc(slotCount, sizeof(UINT));
    if (group == NULL || representative == NULL || counts == NULL || sums == NULL || slots == NULL)
    {
        free(group);
        free(representative);
        free(counts);
        free(sums);
        free(slots);
        ComputeNormalsByTesting(vertices, indices, triangleCount, vertexCount);
        return;
    }

    // Groups that hold a NaN position match no triangle.
    const UINT unmatched = 0xFFFFFFFFu;
    UINT groupCount = 0;
    for (UINT j = 0; j < vertexCount; ++j)
    {
        const D3DXVECTOR3& p = vertices[j].position;
        if (Unmatchable(p))
        {
            group[j] = unmatched;
            continue;
        }
        UINT slot = PositionHash(p) & (slotCount - 1);
        for (;;)
        {
            if (slots[slot] == 0)
            {
                representative[groupCount] = j;
                group[j] = groupCount++;
                slots[slot] = group[j] + 1;
                break;
            }
            const UINT g = slots[slot] - 1;
            if (vertices[representative[g]].position == p)
            {
                group[j] = g;
                break;
            }
            slot = (slot + 1) & (slotCount - 1);
        }
    }

    for (UINT t = 0; t < triangleCount; ++t)
    {
        const UINT g0 = group[indices[3 * t]];
        const UINT g1 = group[indices[3 * t + 1]];
        const UINT g2 = group[indices[3 * t + 2]];
        const D3DXVECTOR3 normal = FaceNormal(vertices, indices, t);
        // A triangle counts once for a place, however many corners it has there.
        if (g0 != unmatched)
        {
            sums[g0] += normal;
            ++counts[g0];
        }
        if (g1 != unmatched && g1 != g0)
        {
            sums[g1] += normal;
            ++counts[g1];
        }
        if (g2 != unmatched && g2 != g0 && g2 != g1)
        {
            sums[g2] += normal;
            ++counts[g2];
        }
    }

    for (UINT j = 0; j < vertexCount; ++j)
    {
        const UINT g = group[j];
        vertices[j].normal = g == unmatched ? D3DXVECTOR3(0.0f, 0.0f, 0.0f) : Averaged(sums[g], counts[g]);
    }

    free(group);
    free(representative);
    free(counts);
    free(sums);
    free(slots);
}

CD3DBPatch::CD3DBPatch(const char* name)
{
    // At most 511 characters fit; a longer name is cut.
    patchName[0] = '\0';
    if (name != NULL)
    {
        strncpy(patchName, name, sizeof patchName - 1);
        patchName[sizeof patchName - 1] = '\0';
    }
    levelU = 0;
    levelV = 0;
    vertices = NULL;
    vertexCount = 0;
    indices = NULL;
    indexCount = 0;
    triangleCount = 0;
    vertexBuffer = NULL;
    indexBuffer = NULL;
}

CD3DBPatch::~CD3DBPatch()
{
    // The owners release the buffers first; one still held is not leaked.
    ReleaseBuffers();
    free(vertices);
    free(indices);
}

void CD3DBPatch::Tessellate(const PatchVertex* controlPoints, UINT countU, UINT countV)
{
    free(vertices);
    free(indices);
    vertices = NULL;
    indices = NULL;
    vertexCount = 0;
    indexCount = 0;
    triangleCount = 0;

    if (controlPoints == NULL || countU < 3 || countV < 3 || countU % 2 == 0 || countV % 2 == 0)
        return;
    // 2^16 intervals in one piece already pass the vertex limit; checking
    // the levels first keeps the shifts below in range.
    if (levelU > 15 || levelV > 15)
        return;
    const uint64_t columns = ((uint64_t)1 << (levelU + 1)) * ((countU - 1) / 2) + 1;
    const uint64_t rows = ((uint64_t)1 << (levelV + 1)) * ((countV - 1) / 2) + 1;
    if (columns > MaxVertices || rows > MaxVertices || columns * rows > MaxVertices ||
        (columns - 1) * (rows - 1) * 6 > MaxIndices)
        return;

    const UINT columnCount = (UINT)columns;
    const UINT rowCount = (UINT)rows;
    const UINT gridSize = columnCount * rowCount;
    const UINT gridIndices = (columnCount - 1) * (rowCount - 1) * 6;
    PatchVertex* grid = (PatchVertex*)calloc(gridSize, sizeof(PatchVertex));
    WORD* list = (WORD*)malloc(sizeof(WORD) * gridIndices);
    if (grid == NULL || list == NULL)
    {
        free(grid);
        free(list);
        return;
    }

    const UINT stepU = (columnCount - 1) / (countU - 1);
    const UINT stepV = (rowCount - 1) / (countV - 1);
    UINT next = 0;
    for (UINT r = 0; r < rowCount; r += stepV)
        for (UINT c = 0; c < columnCount; c += stepU)
            grid[r * columnCount + c] = controlPoints[next++];

    // Down the control columns first; their points then steer every row.
    for (UINT c = 0; c < columnCount; c += stepU)
        SubdivideStrip(stepV, rowCount, columnCount, &grid[c]);
    for (UINT r = 0; r < rowCount; ++r)
        SubdivideStrip(stepU, columnCount, 1, &grid[r * columnCount]);

    UINT k = 0;
    for (UINT r = 0; r + 1 < rowCount; ++r)
    {
        for (UINT c = 0; c + 1 < columnCount; ++c)
        {
            const WORD a = (WORD)(r * columnCount + c);
            const WORD d = (WORD)(a + columnCount);
            list[k++] = a;
            list[k++] = (WORD)(a + 1);
            list[k++] = (WORD)(d + 1);
            list[k++] = (WORD)(d + 1);
            list[k++] = d;
            list[k++] = a;
        }
    }

    vertices = grid;
    vertexCount = gridSize;
    indices = list;
    indexCount = (WORD)gridIndices;
    triangleCount = indexCount / 3;
    ComputeVertexNormals(vertices, indices, triangleCount, vertexCount);
}

HRESULT CD3DBPatch::UploadBuffers(IDirect3DDevice9* device)
{
    // Buffers from an earlier upload are given back, not lost.
    ReleaseBuffers();
    if (device == NULL || vertices == NULL || indices == NULL || vertexCount == 0 || indexCount == 0)
        return E_FAIL;

    const UINT vertexBytes = vertexCount * (UINT)sizeof(PatchVertex);
    if (FAILED(device->CreateVertexBuffer(vertexBytes, D3DUSAGE_WRITEONLY, D3DFVF_PATCHVERTEX, D3DPOOL_MANAGED,
                                          &vertexBuffer, NULL)))
        return E_FAIL;
    void* data = NULL;
    if (FAILED(vertexBuffer->Lock(0, vertexBytes, &data, 0)))
        return E_FAIL;
    memcpy(data, vertices, vertexBytes);
    vertexBuffer->Unlock();

    const UINT indexBytes = indexCount * (UINT)sizeof(WORD);
    if (FAILED(device->CreateIndexBuffer(indexBytes, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indexBuffer, NULL)))
        return E_FAIL;
    if (FAILED(indexBuffer->Lock(0, indexBytes, &data, 0)))
        return E_FAIL;
    memcpy(data, indices, indexBytes);
    indexBuffer->Unlock();
    return S_OK;
}

HRESULT CD3DBPatch::ReleaseBuffers()
{
    if (vertexBuffer != NULL)
    {
        vertexBuffer->Release();
        vertexBuffer = NULL;
    }
    if (indexBuffer != NULL)
    {
        indexBuffer->Release();
        indexBuffer = NULL;
    }
    return S_OK;
}

HRESULT CD3DBPatch::DropDevice()
{
    return S_OK;
}

HRESULT CD3DBPatch::Draw(IDirect3DDevice9* device)
{
    if (device == NULL)
        return S_OK;
    device->SetStreamSource(0, vertexBuffer, 0, sizeof(PatchVertex));
    device->SetIndices(indexBuffer);
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertexCount, 0, triangleCount);
    return S_OK;
}
