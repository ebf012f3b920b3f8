// The virtual trackball: a left drag rolls a ball that fills the window, a
// right drag pans in the screen plane, a middle drag moves along depth.
#include "trackball.h"

#include <math.h>

CVirtualTrackball::CVirtualTrackball()
{
    windowWidth = DefaultWidth;
    windowHeight = DefaultHeight;
    ResetState();
    dragStartPoint = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    dragCurrentPoint = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    lastMouseX = 0;
    lastMouseY = 0;

    // Before any window exists (static initialisation) the read fails and
    // the rectangle holds nothing; a positive default keeps early mouse
    // messages from dividing by zero until the owner sets the extent.
    RECT rc;
    if (GetClientRect(GetForegroundWindow(), &rc) && rc.right > 0 && rc.bottom > 0)
        SetBallExtent(rc.right, rc.bottom, 0.9f);
    else
        SetBallExtent(DefaultWidth, DefaultHeight, 0.9f);
}

void CVirtualTrackball::ResetState()
{
    D3DXQuaternionIdentity(&dragStartRotation);
    D3DXQuaternionIdentity(&currentRotation);
    D3DXMatrixIdentity(&rotationMatrix);
    D3DXMatrixIdentity(&panZoomTranslation);
    D3DXMatrixIdentity(&panZoomStep);
    dragging = FALSE;
    ballRadius = 1.0f;
    panRadius = 1.0f;
}

void CVirtualTrackball::SetBallExtent(INT width, INT height, FLOAT radius)
{
    windowWidth = width;
    windowHeight = height;
    ballRadius = radius;
}

void CVirtualTrackball::SetPanRadius(FLOAT radius)
{
    panRadius = radius;
}

void CVirtualTrackball::BeginDrag(INT x, INT y)
{
    dragging = TRUE;
    dragStartPoint = ProjectToBall((FLOAT)x, (FLOAT)y);
}

void CVirtualTrackball::ContinueDrag(INT x, INT y)
{
    if (!dragging)
        return;
    dragCurrentPoint = ProjectToBall((FLOAT)x, (FLOAT)y);
    D3DXQUATERNION arc = ArcQuaternion(dragStartPoint, dragCurrentPoint);
    // Always from the drag's start, so rounding does not build up in a drag.
    D3DXQuaternionMultiply(&currentRotation, &dragStartRotation, &arc);
}

void CVirtualTrackball::EndDrag()
{
    dragging = FALSE;
    dragStartRotation = currentRotation;
}

D3DXVECTOR3 CVirtualTrackball::ProjectToBall(FLOAT x, FLOAT y) const
{
    // Without a usable extent every position is the ball's centre, so that
    // the rotation stays finite.
    if (windowWidth <= 0 || windowHeight <= 0 || !(ballRadius > 0.0f))
        return D3DXVECTOR3(0.0f, 0.0f, 1.0f);

    const FLOAT cx = (FLOAT)(windowWidth / 2);
    const FLOAT cy = (FLOAT)(windowHeight / 2);
    const FLOAT sx = -(x - cx) / ((FLOAT)windowWidth * ballRadius / 2.0f);
    const FLOAT sy = (y - cy) / ((FLOAT)windowHeight * ballRadius / 2.0f);
    const FLOAT m = sx * sx + sy * sy;
    if (m > 1.0f)
    {
        const FLOAT s = 1.0f / sqrtf(m);
        return D3DXVECTOR3(sx * s, sy * s, 0.0f);
    }
    return D3DXVECTOR3(sx, sy, sqrtf(1.0f - m));
}

D3DXQUATERNION CVirtualTrackball::ArcQuaternion(const D3DXVECTOR3& from, const D3DXVECTOR3& to) const
{
    const FLOAT d = D3DXVec3Dot(&from, &to);
    D3DXVECTOR3 vPart;
    D3DXVec3Cross(&vPart, &from, &to);
    return D3DXQUATERNION(vPart.x, vPart.y, vPart.z, d);
}

BOOL CVirtualTrackball::HandleMouseMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)window;
    const INT x = (INT)(short)LOWORD(lParam);
    const INT y = (INT)(short)HIWORD(lParam);

    switch (message)
    {
    case WM_LBUTTONDOWN:
        BeginDrag(x, y);
        return TRUE;

    case WM_LBUTTONUP:
        EndDrag();
        return TRUE;

    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        lastMouseX = x;
        lastMouseY = y;
        return TRUE;

    case WM_MOUSEMOVE:
        if (wParam & MK_LBUTTON)
        {
            // The left button wins: while it is held, moves only rotate.
            ContinueDrag(x, y);
        }
        else if (wParam & (MK_RBUTTON | MK_MBUTTON))
        {
            // A step needs a positive extent; without one it would divide
            // by zero and a NaN would stay in the translation for good.
            if (windowWidth > 0 && windowHeight > 0)
            {
                const FLOAT dx = (FLOAT)(lastMouseX - x) * panRadius / (FLOAT)windowWidth;
                const FLOAT dy = (FLOAT)(lastMouseY - y) * panRadius / (FLOAT)windowHeight;
                if (wParam & MK_RBUTTON)
                    D3DXMatrixTranslation(&panZoomStep, -2.0f * dx, 2.0f * dy, 0.0f);
                else
                    D3DXMatrixTranslation(&panZoomStep, 0.0f, 0.0f, 5.0f * dy);
                D3DXMatrixMultiply(&panZoomTranslation, &panZoomTranslation, &panZoomStep);
            }
            lastMouseX = x;
            lastMouseY = y;
        }
        return TRUE;

    default:
        return FALSE;
    }
}

const D3DXMATRIX* CVirtualTrackball::BuildRotationMatrix()
{
    D3DXMatrixRotationQuaternion(&rotationMatrix, &currentRotation);
    return &rotationMatrix;
}

const D3DXMATRIX* CVirtualTrackball::PanZoomMatrix()
{
    return &panZoomTranslation;
}
