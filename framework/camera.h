// The framework's interactive cameras. CBaseCamera records key, button, wheel
// and cursor input and turns held movement keys into a velocity;
// CFirstPersonCamera walks and looks, CModelViewerCamera turns a model and
// orbits it. An owner calls SetLens and PlaceCamera, hands its window
// messages to HandleCameraMessage and calls Advance once a frame; the results
// are the public fields (viewMatrix, projectionMatrix, ...).
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

#include "trackball.h"

// The movement actions, and the index of each one's state byte.
enum CameraAction : BYTE
{
    CameraActionStrafeLeft = 0,
    CameraActionStrafeRight = 1,
    CameraActionForward = 2,
    CameraActionBackward = 3,
    CameraActionUp = 4,
    CameraActionDown = 5,
    CameraActionReset = 6,
    CameraActionNone = 255,
};

// Mouse buttons as flags of heldButtons; the wheel only as a button choice.
enum CameraButton : INT
{
    CameraButtonLeft = 1,
    CameraButtonMiddle = 2,
    CameraButtonRight = 4,
    CameraButtonWheel = 8,
};

class CBaseCamera
{
public:
    // One state byte for each action 0 to 6.
    static constexpr INT ActionCount = 7;

    CBaseCamera();

    virtual LRESULT HandleCameraMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual void Advance(FLOAT elapsedSeconds) = 0;
    virtual void ReturnToStart();
    virtual CameraAction ActionForKey(UINT virtualKey);
    virtual ~CBaseCamera() {}

    // Also makes the place the one ReturnToStart restores. A null pointer, or
    // an eye on the look-at point (no direction to look in), changes nothing.
    void PlaceCamera(const D3DXVECTOR3* eye, const D3DXVECTOR3* lookAt);
    // Values that give no usable projection (a zero field of view; an aspect
    // ratio that is zero, infinite or NaN, as a window without width or
    // height gives; equal clip planes) are refused: the lens and the
    // projection stay as they were.
    void SetLens(FLOAT fieldOfView, FLOAT aspectRatio, FLOAT nearPlane, FLOAT farPlane);
    void ClampToBox(D3DXVECTOR3* point);
    void SampleMouseDelta();
    void ComputeVelocity(FLOAT elapsedSeconds);
    BOOL IsActionDown(BYTE state);

    D3DXMATRIX viewMatrix;
    D3DXMATRIX projectionMatrix;
    BYTE actionState[ActionCount];
    POINT lastCursorPos;
    bool leftButtonHeld;
    bool middleButtonHeld;
    bool rightButtonHeld;
    INT heldButtons;
    INT wheelNotches;
    D3DXVECTOR2 smoothedMouseDelta;
    FLOAT smoothingFrames;
    D3DXVECTOR3 startEyePoint;
    D3DXVECTOR3 startLookAtPoint;
    D3DXVECTOR3 eyePoint;
    D3DXVECTOR3 lookAtPoint;
    FLOAT yawAngle;
    FLOAT pitchAngle;
    D3DXVECTOR3 velocity;
    bool coastEnabled;
    D3DXVECTOR3 coastDeceleration;
    FLOAT coastTimeLeft;
    FLOAT coastDuration;
    D3DXVECTOR2 rotationVelocity;
    FLOAT fieldOfView;
    FLOAT aspectRatio;
    FLOAT nearPlane;
    FLOAT farPlane;
    FLOAT radiansPerPixel;
    FLOAT moveSpeed;
    bool pitchInverted;
    bool keyMovementEnabled;
    bool verticalMovementEnabled;
    bool boxClampEnabled;
    D3DXVECTOR3 boxMin;
    D3DXVECTOR3 boxMax;
    bool recentreCursor;
};

// Movement keys move the eye where the camera faces; a drag with any button
// held turns it (yaw and pitch).
class CFirstPersonCamera : public CBaseCamera
{
public:
    CFirstPersonCamera();

    void Advance(FLOAT elapsedSeconds) override;

    // The camera's own world transform: the inverse of viewMatrix.
    D3DXMATRIX inverseView;
};

// One button turns the model, another orbits the eye around the look-at
// point, the wheel moves the eye nearer or farther. The owner gives both
// trackballs the window's size with SetBallExtent whenever it changes.
class CModelViewerCamera : public CBaseCamera
{
public:
    CModelViewerCamera();

    LRESULT HandleCameraMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void Advance(FLOAT elapsedSeconds) override;
    void ReturnToStart() override;

    CVirtualTrackball modelTrackball;
    CVirtualTrackball orbitTrackball;
    D3DXVECTOR3 modelPivot;
    D3DXMATRIX lastModelRotation;
    D3DXMATRIX modelOrientation;
    D3DXMATRIX worldMatrix;
    INT modelButton;
    INT zoomButton;
    INT orbitButton;
    FLOAT orbitRadius;
    FLOAT startRadius;
    FLOAT minRadius;
    FLOAT maxRadius;
};
