// CVirtualTrackball: turns mouse drags in a window into a rotation (a unit
// quaternion and its matrix) and pans and zooms into a translation matrix.
// It draws nothing and owns no resources.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

class CVirtualTrackball
{
public:
    // The extent taken when no window can be read at construction (the
    // trackball is often built during static initialisation).
    static constexpr INT DefaultWidth = 800;
    static constexpr INT DefaultHeight = 600;

    CVirtualTrackball();

    void ResetState();
    void SetBallExtent(INT width, INT height, FLOAT radius);
    void SetPanRadius(FLOAT radius);

    void BeginDrag(INT x, INT y);
    void ContinueDrag(INT x, INT y);
    void EndDrag();

    D3DXVECTOR3 ProjectToBall(FLOAT x, FLOAT y) const;
    D3DXQUATERNION ArcQuaternion(const D3DXVECTOR3& from, const D3DXVECTOR3& to) const;

    BOOL HandleMouseMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    const D3DXMATRIX* BuildRotationMatrix();
    const D3DXMATRIX* PanZoomMatrix();

    D3DXMATRIXA16 rotationMatrix;
    D3DXMATRIXA16 panZoomTranslation;
    D3DXMATRIXA16 panZoomStep;
    INT windowWidth;
    INT windowHeight;
    FLOAT ballRadius;
    FLOAT panRadius;
    D3DXQUATERNION dragStartRotation;
    D3DXQUATERNION currentRotation;
    BOOL dragging;
    INT lastMouseX;
    INT lastMouseY;
    D3DXVECTOR3 dragStartPoint;
    D3DXVECTOR3 dragCurrentPoint;
};
