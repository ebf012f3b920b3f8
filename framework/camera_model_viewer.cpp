// The model-viewer camera: one trackball turns the model, another orbits the
// eye around the look-at point, the wheel sets the orbit's radius.
#include "camera.h"

#include <float.h>

namespace {

bool IsPressOf(UINT message, INT button)
{
    return (button == CameraButtonLeft && message == WM_LBUTTONDOWN) ||
           (button == CameraButtonMiddle && message == WM_MBUTTONDOWN) ||
           (button == CameraButtonRight && message == WM_RBUTTONDOWN);
}

bool IsReleaseOf(UINT message, INT button)
{
    return (button == CameraButtonLeft && message == WM_LBUTTONUP) ||
           (button == CameraButtonMiddle && message == WM_MBUTTONUP) ||
           (button == CameraButtonRight && message == WM_RBUTTONUP);
}

// The inverse, or the identity where there is none, so that nothing unset
// is ever read.
void InvertOrIdentity(D3DXMATRIX* out, const D3DXMATRIX* m)
{
    if (D3DXMatrixInverse(out, NULL, m) == NULL)
        D3DXMatrixIdentity(out);
}

} // namespace

CModelViewerCamera::CModelViewerCamera()
{
    modelPivot = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXMatrixIdentity(&lastModelRotation);
    D3DXMatrixIdentity(&modelOrientation);
    D3DXMatrixIdentity(&worldMatrix);
    modelButton = CameraButtonLeft;
    zoomButton = CameraButtonWheel;
    orbitButton = CameraButtonRight;
    orbitRadius = 5.0f;
    startRadius = 5.0f;
    minRadius = 1.0f;
    maxRadius = FLT_MAX;
    // Keys do not move the model viewer unless its owner asks for it.
    keyMovementEnabled = false;
}

LRESULT CModelViewerCamera::HandleCameraMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CBaseCamera::HandleCameraMessage(window, message, wParam, lParam);

    const INT x = (INT)(short)LOWORD(lParam);
    const INT y = (INT)(short)HIWORD(lParam);
    if (IsPressOf(message, modelButton))
        modelTrackball.BeginDrag(x, y);
    if (IsPressOf(message, orbitButton))
        orbitTrackball.BeginDrag(x, y);
    if (message == WM_MOUSEMOVE)
    {
        modelTrackball.ContinueDrag(x, y);
        orbitTrackball.ContinueDrag(x, y);
    }
    if (IsReleaseOf(message, modelButton))
        modelTrackball.EndDrag();
    if (IsReleaseOf(message, orbitButton))
        orbitTrackball.EndDrag();
    return 0;
}

void CModelViewerCamera::ReturnToStart()
{
    CBaseCamera::ReturnToStart();
    D3DXMatrixIdentity(&worldMatrix);
    orbitRadius = startRadius;
    modelTrackball.ResetState();
    orbitTrackball.ResetState();
}

void CModelViewerCamera::Advance(FLOAT elapsedSeconds)
{
    if (IsActionDown(actionState[CameraActionReset]))
        ReturnToStart();
    // Keeps the cursor tracking current; the turn comes from the trackballs.
    if (heldButtons != 0)
        SampleMouseDelta();
    ComputeVelocity(elapsedSeconds);
    const D3DXVECTOR3 vPosDelta = velocity * elapsedSeconds;

    // Each notch away from the user takes a tenth of the current distance.
    if (wheelNotches != 0 && zoomButton == CameraButtonWheel)
        orbitRadius -= (FLOAT)wheelNotches * orbitRadius * 0.1f;
    if (orbitRadius > maxRadius)
        orbitRadius = maxRadius;
    if (orbitRadius < minRadius)
        orbitRadius = minRadius;
    wheelNotches = 0;

    D3DXMATRIX mCameraRot;
    InvertOrIdentity(&mCameraRot, orbitTrackball.BuildRotationMatrix());
    const D3DXVECTOR3 vLocalUp(0.0f, 1.0f, 0.0f);
    const D3DXVECTOR3 vLocalAhead(0.0f, 0.0f, 1.0f);
    D3DXVECTOR3 vWorldUp, vWorldAhead, vPosDeltaWorld;
    D3DXVec3TransformCoord(&vWorldUp, &vLocalUp, &mCameraRot);
    D3DXVec3TransformCoord(&vWorldAhead, &vLocalAhead, &mCameraRot);
    D3DXVec3TransformCoord(&vPosDeltaWorld, &vPosDelta, &mCameraRot);

    lookAtPoint += vPosDeltaWorld;
    if (boxClampEnabled)
        ClampToBox(&lookAtPoint);
    eyePoint = lookAtPoint - vWorldAhead * orbitRadius;

    // An orbit of radius zero (a lower limit of 0) puts the eye on the
    // look-at point; the view then looks along the orbit's ahead.
    D3DXVECTOR3 target = lookAtPoint;
    const D3DXVECTOR3 sight = lookAtPoint - eyePoint;
    if (!(D3DXVec3LengthSq(&sight) > 0.0f))
        target = eyePoint + vWorldAhead;
    D3DXMatrixLookAtLH(&viewMatrix, &eyePoint, &target, &vWorldUp);

    // The camera's rotation alone.
    D3DXMATRIX mInvView;
    const bool viewRegular = D3DXMatrixInverse(&mInvView, NULL, &viewMatrix) != NULL;
    mInvView._41 = 0.0f;
    mInvView._42 = 0.0f;
    mInvView._43 = 0.0f;

    // The model trackball's change since the previous frame, which it
    // measures in view space, carried into world space and appended. A view
    // without an inverse (an orbit so large that the sight's length
    // overflows) would flatten the model for good; the change then waits
    // for a frame with a regular view.
    const D3DXMATRIX mModelRot = *modelTrackball.BuildRotationMatrix();
    if (viewRegular)
    {
        D3DXMATRIX mModelLastRotInv;
        InvertOrIdentity(&mModelLastRotInv, &lastModelRotation);
        D3DXMATRIX change;
        D3DXMatrixMultiply(&change, &viewMatrix, &mModelLastRotInv);
        D3DXMatrixMultiply(&change, &change, &mModelRot);
        D3DXMatrixMultiply(&change, &change, &mInvView);
        D3DXMatrixMultiply(&modelOrientation, &modelOrientation, &change);
        lastModelRotation = mModelRot;
    }

    modelOrientation._41 = lookAtPoint.x;
    modelOrientation._42 = lookAtPoint.y;
    modelOrientation._43 = lookAtPoint.z;

    // The pivot to the origin, the turn, then to the look-at point.
    D3DXMATRIX mTrans;
    D3DXMatrixTranslation(&mTrans, -modelPivot.x, -modelPivot.y, -modelPivot.z);
    D3DXMatrixMultiply(&worldMatrix, &mTrans, &modelOrientation);
}
