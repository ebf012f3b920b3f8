// The application object: construction, start-up, the message loop, pausing
// and the error box.
#include "d3dapp.h"
#include "apputil.h"

#include <string.h>

// Runs a Direct3D 9 application from start-up to exit code. Startup lists the devices, creates the
// window, calls PrepareScene and StartDevice, then starts the clock and turns rendering on;
// RunLoop then dispatches messages and presents frames while the queue is empty. Window messages
// reach the object through this one static pointer, which the constructor sets. SetPaused and
// Startup switch renderingEnabled, which RunLoop tests before drawing. Start-up failures go
// through ShowErrorBox, which closes the window if there is one and hands the code back.
CD3DApplication* CD3DApplication::activeApplication = NULL;

namespace {

// Pauses nest across the process, not per object.
INT pauseCount = 0;

// The caption and thick frame make the window movable and resizable. Startup creates the window
// with this style, then stores what the system reports back in windowedStyle.
const DWORD StyleWindowed = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;
// No caption, sizing frame or minimize box, so that nothing is drawn around the picture in
// fullscreen.
const DWORD StyleFullscreen = WS_POPUP | WS_VISIBLE | WS_SYSMENU;

// Returns string literals, so the caller neither frees nor changes them. Any code without a case
// of its own gets the generic text, so the result is never null.
const char* ErrorText(HRESULT code)
{
    switch (code)
    {
    case FwErr_Direct3DUnavailable:
        return "Could not initialize Direct3D. You may\nwant to check that the latest version of\n"
               "Direct3D is correctly installed on your\nsystem.  Also make sure that this program\n"
               "was compiled with header files that match\nthe installed Direct3D DLLs.";
    case FwErr_NoUsableDevice:
        return "Could not find any compatible Direct3D\ndevices.";
    case FwErr_NoWindowedDevice:
        return "This sample cannot run in a desktop\nwindow with the current display settings.\n"
               "Please change your desktop settings to a\n16- or 32-bit display mode and re-run this\nsample.";
    case FwErr_NoHardwareAccel:
        return "No hardware-accelerated Direct3D devices\nwere found.";
    case FwErr_HardwareMissingFeatures:
        return "This sample requires functionality that is\nnot available on your Direct3D hardware\naccelerator.";
    case FwErr_HardwareNotWindowed:
        return "Your Direct3D hardware accelerator cannot\nrender into a window.\n"
               "Press F2 while the app is running to see a\nlist of available devices and modes.";
    case FwErr_HardwareNotWindowedOnDesktop:
        return "Your Direct3D hardware accelerator cannot\nrender into a window with the current\n"
               "desktop display settings.\nPress F2 while the app is running to see a\n"
               "list of available devices and modes.";
    case FwErr_HardwareMissingFeaturesOnDesktop:
        return "This sample requires functionality that is\nnot available on your Direct3D hardware\n"
               "accelerator with the current desktop display\nsettings.\n"
               "Press F2 while the app is running to see a\nlist of available devices and modes.";
    case FwErr_ObjectsStillReferenced:
        return "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up).";
    case FwErr_MediaMissing:
        return "Could not load required media.";
    case FwErr_DeviceResetFailed:
        return "Could not reset the Direct3D device.";
    case E_OUTOFMEMORY:
        return "Not enough memory.";
    case D3DERR_OUTOFVIDEOMEMORY:
        return "Not enough video memory.";
    default:
        return "Generic application error. Enable\ndebug output for detailed information.";
    }
}

// Appends as much of text as fits, always leaving the buffer terminated.
void AppendBounded(char* buffer, size_t capacity, const char* text)
{
    // The buffer must already hold a terminated string, since appending starts at its end. With
    // capacity 8 and "abcde" in it, adding "xyz" stores x and y, stops at used = 7 and puts the
    // terminator in the last byte.
    size_t used = strlen(buffer);
    while (*text != '\0' && used + 1 < capacity)
        buffer[used++] = *text++;
    buffer[used] = '\0';
}

} // namespace

CD3DApplication::CD3DApplication()
{
    // Must happen before Startup creates the window, because CreateWindowExA already sends
    // messages to StaticWindowProc. A second object takes over the messages of every window of the
    // class.
    activeApplication = this;

    memset(adapters, 0, sizeof(adapters));
    adapterCount = 0;
    adapterIndex = 0;
    windowedMode = TRUE;
    sceneActive = FALSE;
    // Stays off until Startup has succeeded, so RunLoop cannot present a frame without a started
    // device.
    renderingEnabled = FALSE;
    animating = TRUE;
    stepOnce = FALSE;
    memset(&presentParams, 0, sizeof(presentParams));
    // Null makes Startup create the window; if a handle is set before then, Startup uses that
    // window instead.
    mainWindow = NULL;
    focusWindow = NULL;
    direct3d = NULL;
    device = NULL;
    memset(&deviceCaps, 0, sizeof(deviceCaps));
    memset(&backBufferDesc, 0, sizeof(backBufferDesc));
    behaviorFlags = 0;
    windowedStyle = 0;
    memset(&windowBounds, 0, sizeof(windowBounds));
    memset(&clientRect, 0, sizeof(clientRect));
    appSeconds = 0.0f;
    frameSeconds = 0.0f;
    framesPerSecond = 0.0f;
    deviceText[0] = '\0';
    frameText[0] = '\0';
    // Serves as the caption of both the window and the error boxes. Startup passes it on when it
    // creates the window, so another title has to be set before that.
    titleText = "D3D8 Application";
    wantDepthBuffer = FALSE;
    depthBitsNeeded = 16;
    stencilBitsNeeded = 0;
    // The size of the drawing area, not of the whole window; Startup adds the borders. It is read
    // only when the window is created there.
    clientWidth = 400;
    clientHeight = 300;
    cursorInFullscreen = FALSE;
}

HRESULT CD3DApplication::CheckDeviceSupport(const D3DCAPS9*, DWORD, D3DFORMAT) { return S_OK; }
// The default steps do nothing and report success, so a step with no work does not stop the
// program. A failure code from PrepareScene makes Startup give up.
HRESULT CD3DApplication::PrepareScene() { return S_OK; }
HRESULT CD3DApplication::CreateDeviceResources() { return S_OK; }
HRESULT CD3DApplication::AcquireVideoResources() { return S_OK; }
HRESULT CD3DApplication::AdvanceScene() { return S_OK; }
HRESULT CD3DApplication::DrawScene() { return S_OK; }
HRESULT CD3DApplication::ReleaseVideoResources() { return S_OK; }
HRESULT CD3DApplication::DestroyDeviceResources() { return S_OK; }
HRESULT CD3DApplication::ShutdownScene() { return S_OK; }

LRESULT CALLBACK CD3DApplication::StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A window of this class created before any application object exists
    // still gets default handling rather than a null call.
    if (activeApplication == NULL)
        return DefWindowProcA(window, message, wParam, lParam);
    return activeApplication->HandleWindowMessage(window, message, wParam, lParam);
}

HRESULT CD3DApplication::Startup(HINSTANCE instance)
{
    HRESULT hr;

    direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (direct3d == NULL)
        return ShowErrorBox(FwErr_Direct3DUnavailable, ErrorBoxFatal);

    if (FAILED(hr = EnumerateDevices()))
    {
        // Released and cleared before the box appears, because ShowErrorBox may send WM_CLOSE and
        // the handler should then find no stale pointer.
        direct3d->Release();
        direct3d = NULL;
        return ShowErrorBox(hr, ErrorBoxFatal);
    }

    if (mainWindow == NULL)
    {
        WNDCLASSA windowClass;
        memset(&windowClass, 0, sizeof(windowClass));
        windowClass.style = 0;
        windowClass.lpfnWndProc = StaticWindowProc;
        windowClass.cbClsExtra = 0;
        windowClass.cbWndExtra = 0;
        windowClass.hInstance = instance;
        windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(ResAppIcon));
        windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
        windowClass.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
        windowClass.lpszMenuName = NULL;
        windowClass.lpszClassName = "D3D Window";
        RegisterClassA(&windowClass);

        windowedStyle = StyleWindowed;

        // The outer size always allows for a menu bar, present or not.
        RECT outer;
        SetRect(&outer, 0, 0, clientWidth, clientHeight);
        // Grows the rectangle outwards, so left and top become negative. The window size below is
        // therefore right minus left and bottom minus top, which leaves a client area of 400 by
        // 300 with the default values.
        AdjustWindowRect(&outer, windowedStyle, TRUE);

        mainWindow = CreateWindowExA(0, "D3D Window", titleText, windowedStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                     outer.right - outer.left, outer.bottom - outer.top, NULL,
                                     LoadMenuA(instance, MAKEINTRESOURCEA(ResMainMenu)), instance, NULL);
    }

    if (focusWindow == NULL)
        focusWindow = mainWindow;

    // Read back from the window itself, so that ApplyWindowStyle later restores the style really
    // in use, also for a window that was not created here.
    windowedStyle = (DWORD)GetWindowLongA(mainWindow, GWL_STYLE);
    GetWindowRect(mainWindow, &windowBounds);
    GetClientRect(mainWindow, &clientRect);

    if (FAILED(hr = PrepareScene()))
    {
        direct3d->Release();
        direct3d = NULL;
        return ShowErrorBox(hr, ErrorBoxFatal);
    }

    if (FAILED(hr = StartDevice()))
    {
        // The pointer is tested again because it may already have been cleared by the time
        // StartDevice returns its failure.
        if (direct3d != NULL)
        {
            direct3d->Release();
            direct3d = NULL;
        }
        return ShowErrorBox(hr, ErrorBoxFatal);
    }

    // The clock starts last, so the time spent creating the window and the device does not count
    // as running time.
    AppUtil_Clock(ClockStart);
    renderingEnabled = TRUE;
    return S_OK;
}

INT CD3DApplication::RunLoop()
{
    HACCEL accelerators = LoadAcceleratorsA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(ResAccelerators));

    MSG msg;
    memset(&msg, 0, sizeof(msg));
    PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE);
    // A quit already waiting must be taken like any other message, or its
    // exit code would be lost.
    if (msg.message == WM_QUIT)
        msg.message = WM_NULL;

    while (msg.message != WM_QUIT)
    {
        BOOL gotMessage;
        // An active scene polls, so that an empty queue leaves time for a frame. Otherwise
        // GetMessageA blocks and the waiting program uses no processor time.
        if (sceneActive)
            gotMessage = PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE);
        else
        {
            const BOOL result = GetMessageA(&msg, NULL, 0, 0);
            // A failing queue would otherwise spin here for ever.
            if (result == -1)
                return 0;
            // GetMessageA returns 0 for WM_QUIT but still fills msg, so nothing is dispatched and
            // the loop condition ends the loop.
            gotMessage = result != 0;
        }

        if (gotMessage)
        {
            // A message translated as an accelerator has already been sent to the window as a
            // command; dispatching it too would handle the key twice.
            if (TranslateAcceleratorA(mainWindow, accelerators, &msg) == 0)
            {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
        else if (sceneActive && renderingEnabled)
        {
            // A failed frame does not leave the loop directly. The window is asked to close, and
            // the loop goes on until WM_QUIT arrives.
            if (FAILED(PresentNextFrame()))
                SendMessageA(mainWindow, WM_CLOSE, 0, 0);
        }
    }
    // For WM_QUIT this is the value given to PostQuitMessage, for example 1 after a fatal error
    // box.
    return (INT)msg.wParam;
}

void CD3DApplication::SetPaused(BOOL pause)
{
    // Each pause needs one matching resume. Pause, pause, resume gives 1, 2, 1 and rendering stays
    // off; one more resume gives 0 and turns it on. A resume without a pause gives -1, which also
    // keeps rendering off.
    pauseCount += pause ? 1 : -1;
    renderingEnabled = pauseCount == 0;

    // Only the outermost pause stops the clock, and only the last resume starts it. While
    // animating is false the clock is left alone.
    if (pause && pauseCount == 1 && animating)
        AppUtil_Clock(ClockStop);
    if (pauseCount == 0 && animating)
        AppUtil_Clock(ClockStart);
}

HRESULT CD3DApplication::ApplyWindowStyle()
{
    // Changes the style bits alone; the window's position and size are not set here.
    SetWindowLongA(mainWindow, GWL_STYLE, (LONG)(windowedMode ? windowedStyle : StyleFullscreen));
    return S_OK;
}

HRESULT CD3DApplication::ShowErrorBox(HRESULT code, ErrorBoxKind kind)
{
    char text[512];
    text[0] = '\0';
    AppendBounded(text, sizeof(text), ErrorText(code));

    if (kind == ErrorBoxFatal)
    {
        AppendBounded(text, sizeof(text), "\n\nThis sample will now exit.");
        MessageBoxA(NULL, text, titleText, MB_ICONERROR | MB_OK);
        if (mainWindow != NULL)
        {
            // SendMessageA returns only after the close has been handled, which is what lets the
            // quit below be posted after the one from closing.
            SendMessageA(mainWindow, WM_CLOSE, 0, 0);
            // The closing posted an ordinary quit; the process must end as a
            // failure, so the quit carries 1 (the last one posted counts).
            PostQuitMessage(1);
        }
    }
    else if (kind == ErrorBoxFallbackToReference)
    {
        AppendBounded(text, sizeof(text),
                      "\n\nSwitching to the reference rasterizer,\na software device that implements the entire\n"
                      "Direct3D feature set, but runs very slowly.");
        MessageBoxA(NULL, text, titleText, MB_ICONWARNING | MB_OK);
    }
    else
        MessageBoxA(NULL, text, titleText, MB_ICONWARNING | MB_OK);

    // Returned unchanged, so a caller can show the box and pass the failure on in one statement.
    return code;
}
