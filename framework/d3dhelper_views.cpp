// Materials and lights for the fixed-function pipeline, the six cube-face
// views and a rotation from the cursor's place in a window.
#include "d3dhelper.h"

#include <math.h>
#include <string.h>

void D3DHelper_FillMaterial(D3DMATERIAL9& material, FLOAT r, FLOAT g, FLOAT b, FLOAT a)
{
    memset(&material, 0, sizeof(material));
    material.Diffuse.r = material.Ambient.r = r;
    material.Diffuse.g = material.Ambient.g = g;
    material.Diffuse.b = material.Ambient.b = b;
    material.Diffuse.a = material.Ambient.a = a;
}

void D3DHelper_FillLight(D3DLIGHT9& light, D3DLIGHTTYPE type, FLOAT x, FLOAT y, FLOAT z)
{
    memset(&light, 0, sizeof(light));
    light.Type = type;
    light.Diffuse.r = 1.0f;
    light.Diffuse.g = 1.0f;
    light.Diffuse.b = 1.0f;
    // Every type gets both: a point light uses the place, a directional light
    // the direction, a spot light both (pointing away from the origin).
    D3DXVECTOR3 place(x, y, z);
    D3DXVECTOR3 direction;
    D3DXVec3Normalize(&direction, &place);
    light.Position = place;
    light.Direction = direction;
    light.Range = 1000.0f;
}

D3DXMATRIX D3DHelper_CubeFaceView(DWORD face)
{
    static const FLOAT lookAndUp[6][6] = {
        { 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f },  // D3DCUBEMAP_FACE_POSITIVE_X
        { -1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f }, // D3DCUBEMAP_FACE_NEGATIVE_X
        { 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, -1.0f }, // D3DCUBEMAP_FACE_POSITIVE_Y
        { 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 1.0f }, // D3DCUBEMAP_FACE_NEGATIVE_Y
        { 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f },  // D3DCUBEMAP_FACE_POSITIVE_Z
        { 0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f }, // D3DCUBEMAP_FACE_NEGATIVE_Z
    };
    D3DXMATRIX view;
    if (face > D3DCUBEMAP_FACE_NEGATIVE_Z)
    {
        D3DXMatrixIdentity(&view);
        return view;
    }
    const D3DXVECTOR3 eye(0.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 look(lookAndUp[face][0], lookAndUp[face][1], lookAndUp[face][2]);
    const D3DXVECTOR3 up(lookAndUp[face][3], lookAndUp[face][4], lookAndUp[face][5]);
    D3DXMatrixLookAtLH(&view, &eye, &look, &up);
    return view;
}

D3DXQUATERNION D3DHelper_CursorRotation(HWND window, FLOAT radius)
{
    const D3DXQUATERNION identity(0.0f, 0.0f, 0.0f, 1.0f);
    POINT cursor;
    RECT rc;
    if (!GetCursorPos(&cursor) || !GetClientRect(window, &rc) || !ScreenToClient(window, &cursor))
        return identity;
    // Both would be divisors below.
    if (rc.right - rc.left <= 0 || rc.bottom - rc.top <= 0 || !(radius > 0.0f))
        return identity;

    // From -1 at the left (top) edge to +1 at the right (bottom) edge.
    const FLOAT sx = 2.0f * (FLOAT)cursor.x / (FLOAT)(rc.right - rc.left) - 1.0f;
    const FLOAT sy = 2.0f * (FLOAT)cursor.y / (FLOAT)(rc.bottom - rc.top) - 1.0f;
    if (sx == 0.0f && sy == 0.0f)
        return identity;

    // Sphere near the centre, hyperbola outside; they meet at radius / sqrt 2.
    const FLOAT d = sqrtf(sx * sx + sy * sy);
    FLOAT z;
    if ((double)radius * 0.7071067811865476 > (double)d)
        z = sqrtf(radius * radius - d * d);
    else
        z = radius * radius / (2.0f * d);

    const D3DXVECTOR3 p1(sx, sy, z);
    const D3DXVECTOR3 p2(0.0f, 0.0f, radius);
    D3DXVECTOR3 axis;
    D3DXVec3Cross(&axis, &p1, &p2);

    const D3DXVECTOR3 chord = p2 - p1;
    FLOAT t = D3DXVec3Length(&chord) / (2.0f * radius);
    if (t > 1.0f)
        t = 1.0f;
    if (t < -1.0f)
        t = -1.0f;
    const FLOAT angle = 2.0f * asinf(t);

    D3DXQUATERNION rotation;
    D3DXQuaternionRotationAxis(&rotation, &axis, angle);
    return rotation;
}
