// The camera base: held keys and buttons, wheel notches, smoothed cursor
// movement, velocity with coasting, the clamp box, placing and the lens.
#include "camera.h"

#include <math.h>

namespace {

const D3DXVECTOR3 localUp(0.0f, 1.0f, 0.0f);
const D3DXVECTOR3 localAhead(0.0f, 0.0f, 1.0f);

bool IsFinite(const D3DXMATRIX& m)
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            if (!isfinite(m.m[row][column]))
                return false;
    return true;
}

} // namespace

CBaseCamera::CBaseCamera()
{
    for (INT i = 0; i < ActionCount; ++i)
        actionState[i] = 0;

    // The lens fields first: SetLens keeps them when its values are refused.
    fieldOfView = D3DX_PI / 4.0f;
    aspectRatio = 1.0f;
    nearPlane = 1.0f;
    farPlane = 1000.0f;
    D3DXMatrixIdentity(&projectionMatrix);

    const D3DXVECTOR3 vEyePt(0.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 vLookatPt(0.0f, 0.0f, 1.0f);
    PlaceCamera(&vEyePt, &vLookatPt);
    SetLens(D3DX_PI / 4.0f, 1.0f, 1.0f, 1000.0f);

    lastCursorPos.x = 0;
    lastCursorPos.y = 0;
    GetCursorPos(&lastCursorPos);

    yawAngle = 0.0f;
    pitchAngle = 0.0f;
    leftButtonHeld = false;
    middleButtonHeld = false;
    rightButtonHeld = false;
    heldButtons = 0;
    wheelNotches = 0;
    smoothedMouseDelta = D3DXVECTOR2(0.0f, 0.0f);
    smoothingFrames = 2.0f;
    velocity = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    coastEnabled = false;
    coastDeceleration = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    coastTimeLeft = 0.0f;
    coastDuration = 0.25f;
    rotationVelocity = D3DXVECTOR2(0.0f, 0.0f);
    radiansPerPixel = 0.01f;
    moveSpeed = 5.0f;
    pitchInverted = false;
    keyMovementEnabled = true;
    verticalMovementEnabled = true;
    boxClampEnabled = false;
    boxMin = D3DXVECTOR3(-1.0f, -1.0f, -1.0f);
    boxMax = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
    recentreCursor = false;
}

LRESULT CBaseCamera::HandleCameraMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (message)
    {
    case WM_KEYDOWN:
    {
        // Several keys share one byte; repeats while held change nothing.
        const CameraAction action = ActionForKey((UINT)wParam);
        if (action != CameraActionNone && action < ActionCount && !IsActionDown(actionState[action]))
            actionState[action] |= 1;
        return 0;
    }
    case WM_KEYUP:
    {
        const CameraAction action = ActionForKey((UINT)wParam);
        if (action != CameraActionNone && action < ActionCount)
            actionState[action] &= (BYTE)~1;
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
        if (message == WM_LBUTTONDOWN)
        {
            leftButtonHeld = true;
            heldButtons |= CameraButtonLeft;
        }
        else if (message == WM_MBUTTONDOWN)
        {
            middleButtonHeld = true;
            heldButtons |= CameraButtonMiddle;
        }
        else
        {
            rightButtonHeld = true;
            heldButtons |= CameraButtonRight;
        }
        // Keeps the releases coming while the cursor is outside the window.
        SetCapture(window);
        GetCursorPos(&lastCursorPos);
        return 1;

    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
    case WM_RBUTTONUP:
        if (message == WM_LBUTTONUP)
        {
            leftButtonHeld = false;
            heldButtons &= ~CameraButtonLeft;
        }
        else if (message == WM_MBUTTONUP)
        {
            middleButtonHeld = false;
            heldButtons &= ~CameraButtonMiddle;
        }
        else
        {
            rightButtonHeld = false;
            heldButtons &= ~CameraButtonRight;
        }
        if (!leftButtonHeld && !middleButtonHeld && !rightButtonHeld)
            ReleaseCapture();
        return 0;

    case WM_MOUSEWHEEL:
        // Truncates towards zero: half a notch is no notch.
        wheelNotches = (INT)(short)HIWORD(wParam) / WHEEL_DELTA;
        return 0;

    default:
        return 0;
    }
}

void CBaseCamera::ReturnToStart()
{
    const D3DXVECTOR3 eye = startEyePoint;
    const D3DXVECTOR3 lookAt = startLookAtPoint;
    PlaceCamera(&eye, &lookAt);
}

CameraAction CBaseCamera::ActionForKey(UINT virtualKey)
{
    switch (virtualKey)
    {
    case VK_LEFT:
    case 'A':
    case VK_NUMPAD4:
        return CameraActionStrafeLeft;
    case VK_RIGHT:
    case 'D':
    case VK_NUMPAD6:
        return CameraActionStrafeRight;
    case VK_UP:
    case 'W':
    case VK_NUMPAD8:
        return CameraActionForward;
    case VK_DOWN:
    case 'S':
    case VK_NUMPAD2:
        return CameraActionBackward;
    case VK_PRIOR:
    case 'E':
    case VK_NUMPAD9:
        return CameraActionUp;
    case VK_NEXT:
    case 'Q':
    case VK_NUMPAD3:
        return CameraActionDown;
    case VK_HOME:
        return CameraActionReset;
    default:
        return CameraActionNone;
    }
}

void CBaseCamera::PlaceCamera(const D3DXVECTOR3* eye, const D3DXVECTOR3* lookAt)
{
    if (eye == NULL || lookAt == NULL)
        return;
    // An eye on the look-at point faces nowhere: no view, no yaw, no pitch.
    const D3DXVECTOR3 direction = *lookAt - *eye;
    if (!(D3DXVec3LengthSq(&direction) > 0.0f))
        return;

    eyePoint = startEyePoint = *eye;
    lookAtPoint = startLookAtPoint = *lookAt;

    const D3DXVECTOR3 vUp(0.0f, 1.0f, 0.0f);
    D3DXMatrixLookAtLH(&viewMatrix, eye, lookAt, &vUp);

    // The inverse view's third row is the forward axis in world space.
    D3DXMATRIX mInvView;
    D3DXVECTOR3 forward;
    const bool regular = D3DXMatrixInverse(&mInvView, NULL, &viewMatrix) != NULL;
    if (regular)
        forward = D3DXVECTOR3(mInvView._31, mInvView._32, mInvView._33);
    else
        D3DXVec3Normalize(&forward, &direction); // looking straight up or down
    yawAngle = atan2f(forward.x, forward.z);
    pitchAngle = -atan2f(forward.y, sqrtf(forward.z * forward.z + forward.x * forward.x));

    if (!regular)
    {
        // The fixed up vector lies along the look direction and gives no
        // sideways axis; the up of the turned camera does.
        D3DXMATRIX mCameraRot;
        D3DXVECTOR3 turnedUp;
        D3DXMatrixRotationYawPitchRoll(&mCameraRot, yawAngle, pitchAngle, 0.0f);
        D3DXVec3TransformCoord(&turnedUp, &localUp, &mCameraRot);
        D3DXMatrixLookAtLH(&viewMatrix, eye, lookAt, &turnedUp);
    }
}

void CBaseCamera::SetLens(FLOAT fov, FLOAT aspect, FLOAT nearClip, FLOAT farClip)
{
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, fov, aspect, nearClip, farClip);
    // A window without width or height gives an aspect ratio of zero,
    // infinity or NaN: a projection with a NaN, an infinite or a zero scale.
    if (!IsFinite(projection) || projection._11 == 0.0f || projection._22 == 0.0f)
        return;
    fieldOfView = fov;
    aspectRatio = aspect;
    nearPlane = nearClip;
    farPlane = farClip;
    projectionMatrix = projection;
}

void CBaseCamera::ClampToBox(D3DXVECTOR3* point)
{
    FLOAT* p = &point->x;
    const FLOAT* low = &boxMin.x;
    const FLOAT* high = &boxMax.x;
    for (int i = 0; i < 3; ++i)
        if (!(p[i] > low[i]))
            p[i] = low[i];
    // The upper bound last: where the box is inverted, it wins.
    for (int i = 0; i < 3; ++i)
        if (!(high[i] > p[i]))
            p[i] = high[i];
}

void CBaseCamera::SampleMouseDelta()
{
    POINT ptCurMousePos = lastCursorPos;
    GetCursorPos(&ptCurMousePos);
    POINT ptCurMouseDelta;
    ptCurMouseDelta.x = ptCurMousePos.x - lastCursorPos.x;
    ptCurMouseDelta.y = ptCurMousePos.y - lastCursorPos.y;
    lastCursorPos = ptCurMousePos;

    if (recentreCursor)
    {
        RECT rcDesktop;
        if (GetWindowRect(GetDesktopWindow(), &rcDesktop))
        {
            POINT ptCenter;
            ptCenter.x = (rcDesktop.right - rcDesktop.left) / 2;
            ptCenter.y = (rcDesktop.bottom - rcDesktop.top) / 2;
            SetCursorPos(ptCenter.x, ptCenter.y);
            lastCursorPos = ptCenter;
        }
    }

    // An exponential moving average; without a usable frame count the new
    // sample stands alone rather than turning the rotation into NaN.
    FLOAT pNew = 1.0f / smoothingFrames;
    if (!(smoothingFrames > 0.0f) || !isfinite(pNew))
        pNew = 1.0f;
    const FLOAT pOld = 1.0f - pNew;
    smoothedMouseDelta.x = smoothedMouseDelta.x * pOld + (FLOAT)ptCurMouseDelta.x * pNew;
    smoothedMouseDelta.y = smoothedMouseDelta.y * pOld + (FLOAT)ptCurMouseDelta.y * pNew;

    // Per sample, not per second.
    rotationVelocity = smoothedMouseDelta * radiansPerPixel;
}

void CBaseCamera::ComputeVelocity(FLOAT elapsedSeconds)
{
    D3DXVECTOR3 vAccel(0.0f, 0.0f, 0.0f);
    if (keyMovementEnabled)
    {
        if (IsActionDown(actionState[CameraActionForward]))
            vAccel.z += 1.0f;
        if (IsActionDown(actionState[CameraActionBackward]))
            vAccel.z -= 1.0f;
        if (verticalMovementEnabled)
        {
            if (IsActionDown(actionState[CameraActionUp]))
                vAccel.y += 1.0f;
            if (IsActionDown(actionState[CameraActionDown]))
                vAccel.y -= 1.0f;
        }
        if (IsActionDown(actionState[CameraActionStrafeRight]))
            vAccel.x += 1.0f;
        if (IsActionDown(actionState[CameraActionStrafeLeft]))
            vAccel.x -= 1.0f;
    }
    // Diagonal movement is as fast as straight movement.
    D3DXVec3Normalize(&vAccel, &vAccel);
    vAccel *= moveSpeed;

    if (!coastEnabled)
    {
        velocity = vAccel;
        return;
    }
    if (D3DXVec3LengthSq(&vAccel) > 0.0f)
    {
        velocity = vAccel;
        coastTimeLeft = coastDuration;
        // Without a coasting time the next frame without keys stops at once.
        if (coastTimeLeft > 0.0f)
            coastDeceleration = vAccel / coastTimeLeft;
        else
            coastDeceleration = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    }
    else if (coastTimeLeft > 0.0f)
    {
        // A frame longer than the time left still takes its full share.
        velocity -= coastDeceleration * elapsedSeconds;
        coastTimeLeft -= elapsedSeconds;
    }
    else
    {
        velocity = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    }
}

BOOL CBaseCamera::IsActionDown(BYTE state)
{
    return (state & 1) != 0 ? TRUE : FALSE;
}

CFirstPersonCamera::CFirstPersonCamera()
{
    // Read before the first Advance, it is the camera at the origin.
    D3DXMatrixIdentity(&inverseView);
}

void CFirstPersonCamera::Advance(FLOAT elapsedSeconds)
{
    // While Home is held every frame starts from the start place.
    if (IsActionDown(actionState[CameraActionReset]))
        ReturnToStart();
    if (heldButtons != 0)
        SampleMouseDelta();
    ComputeVelocity(elapsedSeconds);
    const D3DXVECTOR3 vPosDelta = velocity * elapsedSeconds;

    if (heldButtons != 0)
    {
        const FLOAT yawDelta = rotationVelocity.x;
        FLOAT pitchDelta = rotationVelocity.y;
        if (pitchInverted)
            pitchDelta = -pitchDelta;
        pitchAngle += pitchDelta;
        yawAngle += yawDelta;
        const FLOAT pitchLimit = D3DX_PI / 2.0f;
        if (pitchAngle < -pitchLimit)
            pitchAngle = -pitchLimit;
        if (pitchAngle > pitchLimit)
            pitchAngle = pitchLimit;
    }

    D3DXMATRIX mCameraRot;
    D3DXMatrixRotationYawPitchRoll(&mCameraRot, yawAngle, pitchAngle, 0.0f);
    D3DXVECTOR3 vWorldUp, vWorldAhead, vPosDeltaWorld;
    D3DXVec3TransformCoord(&vWorldUp, &localUp, &mCameraRot);
    D3DXVec3TransformCoord(&vWorldAhead, &localAhead, &mCameraRot);
    D3DXVec3TransformCoord(&vPosDeltaWorld, &vPosDelta, &mCameraRot);
    // The eye keeps its height; the share lost to looking up is not given back.
    if (!verticalMovementEnabled)
        vPosDeltaWorld.y = 0.0f;

    eyePoint += vPosDeltaWorld;
    if (boxClampEnabled)
        ClampToBox(&eyePoint);
    lookAtPoint = eyePoint + vWorldAhead;

    D3DXMatrixLookAtLH(&viewMatrix, &eyePoint, &lookAtPoint, &vWorldUp);
    D3DXMATRIX inverse;
    if (D3DXMatrixInverse(&inverse, NULL, &viewMatrix) != NULL)
        inverseView = inverse;
}
