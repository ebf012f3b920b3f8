// What several framework tests share: a frameless test window and its message
// pump, host input that the platform turns into that window's messages, a
// windowed device on a small window of its own, and the trackball's ball
// worked out step by step.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cmath>

#include "host/backend.h"
#include "win32/inject.h"

namespace velpin::test {

// Registers a class of test windows; false when the class cannot be made.
inline bool RegisterTestWindowClass(const char* name, WNDPROC procedure)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = name;
    return RegisterClassA(&wc) != 0;
}

// A visible window without frame or caption: its client area is its size,
// and at the screen's origin client and screen points agree.
inline HWND OpenTestWindow(const char* className, int x, int y, int width, int height)
{
    return CreateWindowExA(0, className, className, WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

inline void PumpMessages()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&m);
}

// A fixture that sends host input (so that the key state and the buttons'
// flags are the platform's own) and dispatches what it becomes.
class InputWindowTest : public ::testing::Test
{
protected:
    enum Button { Left = 0, Right = 1, Middle = 2 };

    static void Pump() { PumpMessages(); }
    static void Inject(velpin::host::EventType type, int x, int y, int value = 0, int count = 1)
    {
        velpin::host::Event e;
        e.type = type;
        e.x = x;
        e.y = y;
        e.value = value;
        e.count = count;
        velpin::win32::InjectHostEvent(e);
        Pump();
    }
    static void Press(Button b, int x, int y) { Inject(velpin::host::EventType::ButtonDown, x, y, b); }
    static void Release(Button b, int x, int y) { Inject(velpin::host::EventType::ButtonUp, x, y, b); }
    static void Move(int x, int y) { Inject(velpin::host::EventType::MouseMove, x, y); }
    static void KeyDown(int vk, int count = 1) { Inject(velpin::host::EventType::KeyDown, 0, 0, vk, count); }
    static void KeyUp(int vk) { Inject(velpin::host::EventType::KeyUp, 0, 0, vk); }
    static void Wheel(int delta) { Inject(velpin::host::EventType::Wheel, 400, 300, delta); }
};

// A 64 x 64 window with a windowed X8R8G8B8 device of adapter 0's HAL.
struct TestDevice
{
    HWND window = nullptr;
    IDirect3D9* direct3d = nullptr;
    IDirect3DDevice9* device = nullptr;

    ::testing::AssertionResult Open()
    {
        static const bool registered = RegisterTestWindowClass("Framework Test Device", DefWindowProcA);
        if (!registered)
            return ::testing::AssertionFailure() << "no window class";
        window = OpenTestWindow("Framework Test Device", 0, 0, 64, 64);
        if (window == nullptr)
            return ::testing::AssertionFailure() << "no window";
        direct3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (direct3d == nullptr)
            return ::testing::AssertionFailure() << "no Direct3D object";
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 64;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window;
        pp.Windowed = TRUE;
        const HRESULT hr = direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                                  D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device);
        if (hr != D3D_OK)
            return ::testing::AssertionFailure() << "CreateDevice gave 0x" << std::hex << static_cast<unsigned>(hr);
        return ::testing::AssertionSuccess();
    }

    // Releases everything; the device's count after its release (0 when
    // nothing else holds it, and when there is no device).
    ULONG Close()
    {
        const ULONG left = device != nullptr ? device->Release() : 0;
        device = nullptr;
        if (direct3d != nullptr)
            direct3d->Release();
        direct3d = nullptr;
        if (window != nullptr)
            DestroyWindow(window);
        window = nullptr;
        return left;
    }
};

// True when no element is infinite or NaN.
inline bool FiniteMatrix(const D3DXMATRIX& m)
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite((&m._11)[i]))
            return false;
    return true;
}

// The point on a trackball's ball for a client position, in single precision
// as the ball works it out: the centre on halved whole pixels, x flipped, a
// point outside the ball moved onto its rim.
inline D3DXVECTOR3 ExpectedBallPoint(int width, int height, float radius, float x, float y)
{
    const float cx = static_cast<float>(width / 2);
    const float cy = static_cast<float>(height / 2);
    const float sx = -(x - cx) / (static_cast<float>(width) * radius / 2.0f);
    const float sy = (y - cy) / (static_cast<float>(height) * radius / 2.0f);
    const float m = sx * sx + sy * sy;
    if (m > 1.0f)
        return D3DXVECTOR3(sx / std::sqrt(m), sy / std::sqrt(m), 0.0f);
    return D3DXVECTOR3(sx, sy, std::sqrt(1.0f - m));
}

// The rotation that carries one ball point towards another: their cross
// product and their dot product.
inline D3DXQUATERNION ExpectedArc(const D3DXVECTOR3& from, const D3DXVECTOR3& to)
{
    return D3DXQUATERNION(from.y * to.z - from.z * to.y, from.z * to.x - from.x * to.z, from.x * to.y - from.y * to.x,
                          from.x * to.x + from.y * to.y + from.z * to.z);
}

}  // namespace velpin::test
