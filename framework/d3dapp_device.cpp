// The device life cycle: creation with the reference fall-back, reset, window
// mode switches, replacement, shutdown and the frame.
#include "d3dapp.h"
#include "apputil.h"
#include "d3dhelper.h"

#include <dxerr.h>

#include <stdio.h>
#include <string.h>

namespace {

// Frame statistics, process-wide.
DWORD frameCount = 0;
// ClockNow reading at which the current counting interval began. PresentNextFrame moves it and
// clears frameCount together, as the rate is the quotient of the two.
FLOAT lastStatsTime = 0.0f;

// Cuts the text to capacity - 1 characters and terminates it. The capacity must be at least 1, as
// the terminator is written in every case: capacity 4 turns "D24S8" into "D24".
void CopyBounded(char* buffer, size_t capacity, const char* text)
{
    size_t used = 0;
    while (text[used] != '\0' && used + 1 < capacity)
    {
        buffer[used] = text[used];
        used++;
    }
    buffer[used] = '\0';
}

// The buffer must already hold a terminated string. A full one (used + 1 == capacity) is left as
// it is; otherwise CopyBounded gets only the room that remains, so the total never exceeds the
// capacity.
void AppendBounded(char* buffer, size_t capacity, const char* text)
{
    const size_t used = strlen(buffer);
    if (used + 1 < capacity)
        CopyBounded(buffer + used, capacity - used, text);
}

// Each name brings its own leading space, so ComposeFrameText can append it straight behind the
// closing bracket.
const char* DepthSuffix(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_D32: return " (D32)";
    case D3DFMT_D15S1: return " (D15S1)";
    case D3DFMT_D24S8: return " (D24S8)";
    case D3DFMT_D24X8: return " (D24X8)";
    case D3DFMT_D24X4S4: return " (D24X4S4)";
    case D3DFMT_D16: return " (D16)";
    default: return "";
    }
}

} // namespace

// Reads the current selection, not the device, so adapterIndex, currentDevice and currentMode must
// already describe the device in use. A result looks like "HAL (pure hw vp): " followed by the
// adapter's description.
void CD3DApplication::ComposeDeviceText()
{
    const AdapterRecord* adapter = &adapters[adapterIndex];
    const DeviceRecord* deviceRecord = &adapter->devices[adapter->currentDevice];
    const ModeRecord* mode = &deviceRecord->modes[deviceRecord->currentMode];
    const BOOL hardware = deviceRecord->deviceType == D3DDEVTYPE_HAL;

    const char* typeText = "";
    switch (deviceRecord->deviceType)
    {
    case D3DDEVTYPE_HAL: typeText = "HAL"; break;
    case D3DDEVTYPE_REF: typeText = "REF"; break;
    case D3DDEVTYPE_SW: typeText = "SW"; break;
    default: break;
    }
    CopyBounded(deviceText, sizeof(deviceText), typeText);

    const DWORD flags = mode->behavior;
    const char* processing = "";
    // A pure device carries the hardware flag as well, so the combination is tested first; the
    // plain hardware branch would otherwise catch it.
    if ((flags & D3DCREATE_HARDWARE_VERTEXPROCESSING) && (flags & D3DCREATE_PUREDEVICE))
        processing = hardware ? " (pure hw vp)" : " (simulated pure hw vp)";
    else if (flags & D3DCREATE_HARDWARE_VERTEXPROCESSING)
        processing = hardware ? " (hw vp)" : " (simulated hw vp)";
    else if (flags & D3DCREATE_MIXED_VERTEXPROCESSING)
        processing = hardware ? " (mixed vp)" : " (simulated mixed vp)";
    else if (flags & D3DCREATE_SOFTWARE_VERTEXPROCESSING)
        processing = " (sw vp)";
    AppendBounded(deviceText, sizeof(deviceText), processing);

    // The description may be far longer than the field: it is cut to fit.
    if (hardware)
    {
        // The local copy gets a forced terminator, so the scan in AppendBounded ends inside the
        // array even if the driver filled every byte.
        char description[sizeof(adapter->identifier.Description)];
        memcpy(description, adapter->identifier.Description, sizeof(description));
        description[sizeof(description) - 1] = '\0';
        AppendBounded(deviceText, sizeof(deviceText), ": ");
        AppendBounded(deviceText, sizeof(deviceText), description);
    }
}

// Gives text such as "59.94 fps (640x480x32) (D24X8)". The size comes from backBufferDesc, while
// the colour depth is only the caller's choice between 32 and 16.
void CD3DApplication::ComposeFrameText(BOOL desktopIs32Bit)
{
    snprintf(frameText, sizeof(frameText), "%.02f fps (%dx%dx%d)", framesPerSecond, (int)backBufferDesc.Width,
             (int)backBufferDesc.Height, desktopIs32Bit ? 32 : 16);
    if (wantDepthBuffer)
    {
        const AdapterRecord* adapter = &adapters[adapterIndex];
        const DeviceRecord* deviceRecord = &adapter->devices[adapter->currentDevice];
        AppendBounded(frameText, sizeof(frameText),
                      DepthSuffix(deviceRecord->modes[deviceRecord->currentMode].depthStencilFormat));
    }
}

// GetBackBuffer adds a reference, which must be released here: one still held would make a later
// Reset fail. If the call fails, the previous description stays.
void CD3DApplication::RefreshBackBufferDesc()
{
    IDirect3DSurface9* backBuffer = NULL;
    if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)) && backBuffer != NULL)
    {
        backBuffer->GetDesc(&backBufferDesc);
        backBuffer->Release();
    }
}

// Uses the cursor of the window's class. Both StartDevice and ResetAndRestore call it, so
// fullscreen gets its cursor by either route.
void CD3DApplication::InstallFullscreenCursor()
{
    if (cursorInFullscreen && !windowedMode)
    {
        D3DHelper_SetCursorImage(device, (HCURSOR)(UINT_PTR)GetClassLongA(mainWindow, GCL_HCURSOR), TRUE);
        device->ShowCursor(TRUE);
    }
}

// Builds a device from the current selection and runs the program's creation hooks. It overwrites
// the device pointer without releasing it, so callers let go of the old device first. On failure
// the pointer is NULL, and a failed HAL device gets one further attempt with the reference device
// of adapter 0.
HRESULT CD3DApplication::StartDevice()
{
    AdapterRecord* adapter = &adapters[adapterIndex];
    DeviceRecord* deviceRecord = &adapter->devices[adapter->currentDevice];
    ModeRecord* mode = &deviceRecord->modes[deviceRecord->currentMode];
    HRESULT hr;

    ApplyWindowStyle();

    memset(&presentParams, 0, sizeof(presentParams));
    if (windowedMode)
    {
        // In a window the back buffer follows the client area and the desktop's format; the
        // selected mode then supplies only the behaviour flags and the depth-stencil format.
        presentParams.BackBufferWidth = (UINT)(clientRect.right - clientRect.left);
        presentParams.BackBufferHeight = (UINT)(clientRect.bottom - clientRect.top);
        presentParams.BackBufferFormat = adapter->desktopMode.Format;
    }
    else
    {
        presentParams.BackBufferWidth = mode->width;
        presentParams.BackBufferHeight = mode->height;
        presentParams.BackBufferFormat = mode->format;
    }
    presentParams.BackBufferCount = 1;
    presentParams.MultiSampleType = deviceRecord->multiSampleType;
    presentParams.MultiSampleQuality = 0;
    // Direct3D 9 allows multisampling only with the discard effect, so this has to stay while
    // multiSampleType can be set.
    presentParams.SwapEffect = D3DSWAPEFFECT_DISCARD;
    presentParams.hDeviceWindow = mainWindow;
    presentParams.Windowed = deviceRecord->windowed;
    presentParams.EnableAutoDepthStencil = wantDepthBuffer;
    presentParams.AutoDepthStencilFormat = mode->depthStencilFormat;
    presentParams.Flags = 0;
    // Zero is the only value Direct3D accepts for a windowed device; in fullscreen it leaves the
    // rate to the driver.
    presentParams.FullScreen_RefreshRateInHz = 0;
    presentParams.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;

    device = NULL;
    hr = direct3d->CreateDevice(adapterIndex, deviceRecord->deviceType, focusWindow, mode->behavior, &presentParams,
                                &device);
    // A success code without a device becomes E_FAIL, so the code below can rely on hr alone.
    if (FAILED(hr))
        device = NULL;
    else if (device == NULL)
        hr = E_FAIL;
    else
    {
        // Done after creation, so that the window takes its stored bounds and leaves the topmost
        // band once the device exists.
        if (windowedMode)
            SetWindowPos(mainWindow, HWND_NOTOPMOST, windowBounds.left, windowBounds.top,
                         windowBounds.right - windowBounds.left, windowBounds.bottom - windowBounds.top,
                         SWP_SHOWWINDOW);

        // These fields are filled before the hooks run, so a program's CreateDeviceResources can
        // already read the caps, the behaviour flags and the back buffer's size.
        device->GetDeviceCaps(&deviceCaps);
        behaviorFlags = mode->behavior;
        ComposeDeviceText();
        RefreshBackBufferDesc();
        InstallFullscreenCursor();

        hr = CreateDeviceResources();
        if (SUCCEEDED(hr))
            hr = AcquireVideoResources();
        if (SUCCEEDED(hr))
        {
            sceneActive = TRUE;
            return S_OK;
        }

        // Both release hooks run whichever creation hook failed, so they must cope with resources
        // that were never made. The device goes last, as those resources belong to it.
        ReleaseVideoResources();
        DestroyDeviceResources();
        device->Release();
        device = NULL;
    }

    // This test also ends the recursion: the second attempt runs with a reference device and
    // returns here if it fails.
    if (deviceRecord->deviceType != D3DDEVTYPE_HAL)
        return hr;

    ShowErrorBox(hr, ErrorBoxFallbackToReference);

    // The search covers adapter 0 only, even if another adapter's device failed. windowedMode is
    // taken from the record found, to agree with the Windowed field of the next attempt.
    adapterIndex = 0;
    AdapterRecord* first = &adapters[0];
    for (DWORD d = 0; d < first->deviceCount; d++)
    {
        if (first->devices[d].deviceType == D3DDEVTYPE_REF)
        {
            first->currentDevice = d;
            windowedMode = first->devices[d].windowed;
            break;
        }
    }
    // The loop may have found nothing, so the type is checked again. With devices HAL, REF the
    // loop picks index 1 and StartDevice runs once more; without a REF entry the first failure is
    // returned.
    if (first->deviceCount > 0 && first->devices[first->currentDevice].deviceType == D3DDEVTYPE_REF)
        return StartDevice();
    return hr;
}

// Keeps the device and what CreateDeviceResources made, and renews only the video resources. It
// needs a device and a filled presentParams; a failure at any step returns at once and leaves the
// later steps undone.
HRESULT CD3DApplication::ResetAndRestore()
{
    HRESULT hr;

    // Must come before Reset, which fails while resources in the default pool are still alive.
    if (FAILED(hr = ReleaseVideoResources()))
        return hr;
    if (FAILED(hr = device->Reset(&presentParams)))
        return hr;

    // The reset may have changed the size or format, so the description is renewed before
    // AcquireVideoResources can read it.
    RefreshBackBufferDesc();
    InstallFullscreenCursor();

    if (FAILED(hr = AcquireVideoResources()))
        return hr;

    // With animation off the next frame still advances once, to the frozen time.
    if (!animating)
    {
        stepOnce = TRUE;
        AppUtil_Clock(ClockStart);
        AppUtil_Clock(ClockStop);
    }
    return S_OK;
}

// Toggles between window and fullscreen on the same device by a reset. Rendering is off meanwhile
// and stays off when E_FAIL is returned.
HRESULT CD3DApplication::SwitchWindowMode()
{
    AdapterRecord* adapter = &adapters[adapterIndex];
    DeviceRecord* deviceRecord = &adapter->devices[adapter->currentDevice];
    ModeRecord* mode = &deviceRecord->modes[deviceRecord->currentMode];

    // This device cannot draw in a window, so leaving fullscreen takes a different device, not a
    // reset.
    if (!windowedMode && !deviceRecord->canRenderWindowed)
        return FallBackToWindow();

    renderingEnabled = FALSE;

    windowedMode = !windowedMode;
    // Both flags must agree: windowedMode selects the back buffer's size and format, the record's
    // flag fills presentParams.Windowed.
    deviceRecord->windowed = windowedMode;

    ApplyWindowStyle();

    presentParams.Windowed = deviceRecord->windowed;
    presentParams.MultiSampleType = deviceRecord->multiSampleType;
    presentParams.AutoDepthStencilFormat = mode->depthStencilFormat;
    presentParams.hDeviceWindow = mainWindow;
    if (windowedMode)
    {
        presentParams.BackBufferWidth = (UINT)(clientRect.right - clientRect.left);
        presentParams.BackBufferHeight = (UINT)(clientRect.bottom - clientRect.top);
        presentParams.BackBufferFormat = adapter->desktopMode.Format;
    }
    else
    {
        presentParams.BackBufferWidth = mode->width;
        presentParams.BackBufferHeight = mode->height;
        presentParams.BackBufferFormat = mode->format;
    }

    if (FAILED(ResetAndRestore()))
    {
        // A failed switch to a window can still be met with a new device; a failed switch to
        // fullscreen is left to the caller.
        if (windowedMode)
            return FallBackToWindow();
        return E_FAIL;
    }

    if (windowedMode)
        SetWindowPos(mainWindow, HWND_NOTOPMOST, windowBounds.left, windowBounds.top,
                     windowBounds.right - windowBounds.left, windowBounds.bottom - windowBounds.top, SWP_SHOWWINDOW);

    renderingEnabled = TRUE;
    return S_OK;
}

// Replaces the device with a windowed one, moving to another device or adapter if the current one
// cannot draw in a window.
HRESULT CD3DApplication::FallBackToWindow()
{
    HRESULT hr;
    AdapterRecord* adapter = &adapters[adapterIndex];
    DeviceRecord* deviceRecord = &adapter->devices[adapter->currentDevice];

    if (!deviceRecord->canRenderWindowed)
    {
        deviceRecord = NULL;
        // Takes the first match in table order. The break leaves only the inner loop; the outer
        // one stops because deviceRecord is no longer NULL. adapterIndex and currentDevice change
        // together, since StartDevice reads the selection from them.
        for (DWORD a = 0; a < adapterCount && deviceRecord == NULL; a++)
        {
            for (DWORD d = 0; d < adapters[a].deviceCount; d++)
            {
                if (adapters[a].devices[d].canRenderWindowed)
                {
                    adapterIndex = a;
                    adapters[a].currentDevice = d;
                    deviceRecord = &adapters[a].devices[d];
                    break;
                }
            }
        }
        if (deviceRecord == NULL)
            return E_FAIL;
    }

    deviceRecord->windowed = TRUE;
    windowedMode = TRUE;
    renderingEnabled = FALSE;

    ReleaseVideoResources();
    DestroyDeviceResources();

    if (device != NULL)
    {
        // Release returns the references left. Anything above 0 means some object still holds the
        // old device, and no new one is started.
        const ULONG remaining = device->Release();
        device = NULL;
        if (remaining > 0)
            return ShowErrorBox(FwErr_ObjectsStillReferenced, ErrorBoxFatal);
    }

    if (FAILED(hr = StartDevice()))
        return ShowErrorBox(hr, ErrorBoxFatal);

    renderingEnabled = TRUE;
    return S_OK;
}

// Goes to a window first, so the dialog can be seen, and stays there if the user cancels. After OK
// the device is rebuilt even if the selection is unchanged.
HRESULT CD3DApplication::ChooseDeviceInteractively()
{
    HRESULT hr;

    if (!windowedMode)
    {
        if (FAILED(SwitchWindowMode()))
        {
            ShowErrorBox(FwErr_DeviceResetFailed, ErrorBoxFatal);
            return E_FAIL;
        }
    }

    if (DialogBoxParamA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(ResDeviceDialog), mainWindow, DeviceDialogProc,
                        (LPARAM)this) != IDOK)
        return S_OK;

    AdapterRecord* adapter = &adapters[adapterIndex];
    windowedMode = adapter->devices[adapter->currentDevice].windowed;

    ReleaseVideoResources();
    DestroyDeviceResources();

    if (device != NULL)
    {
        const ULONG remaining = device->Release();
        device = NULL;
        if (remaining > 0)
            return ShowErrorBox(FwErr_ObjectsStillReferenced, ErrorBoxFatal);
    }

    if (FAILED(hr = StartDevice()))
        return ShowErrorBox(hr, ErrorBoxFatal);

    if (!animating)
    {
        stepOnce = TRUE;
        AppUtil_Clock(ClockStart);
        AppUtil_Clock(ClockStop);
    }
    return S_OK;
}

// Clears the flags first, then releases in the reverse order of creation: video resources, device
// resources, device, Direct3D object. ShutdownScene runs with or without a device, and its result
// is returned.
HRESULT CD3DApplication::ShutdownDevice()
{
    sceneActive = FALSE;
    renderingEnabled = FALSE;

    if (device != NULL)
    {
        ReleaseVideoResources();
        DestroyDeviceResources();
        device->Release();
        device = NULL;
        if (direct3d != NULL)
            direct3d->Release();
        direct3d = NULL;
    }
    return ShutdownScene();
}

// Checks the device, reads the clock, advances, draws and presents. S_OK does not mean that a
// picture was shown: a lost device, a completed reset and a zero time step all return it early.
HRESULT CD3DApplication::PresentNextFrame()
{
    HRESULT hr;

    // A frame can only be asked for while a device is held; a missing one
    // fails the frame rather than the process.
    if (device == NULL)
        return E_FAIL;

    hr = device->TestCooperativeLevel();
    if (FAILED(hr))
    {
        // A lost device cannot be reset yet. Success keeps the caller going until a later call
        // sees D3DERR_DEVICENOTRESET.
        if (hr == D3DERR_DEVICELOST)
            return S_OK;
        if (hr == D3DERR_DEVICENOTRESET)
        {
            // The desktop's format may have changed while the device was lost, and a windowed back
            // buffer follows it.
            if (windowedMode)
            {
                AdapterRecord* adapter = &adapters[adapterIndex];
                direct3d->GetAdapterDisplayMode(adapterIndex, &adapter->desktopMode);
                presentParams.BackBufferFormat = adapter->desktopMode.Format;
            }
            // A device that cannot be reset ends the program as a failure:
            // the window is closed here and the quit carries 1 (the loop's
            // own close then finds no window).
            if (FAILED(hr = ResetAndRestore()))
            {
                // No box on this path, so the debugger output says why the
                // program ends.
                char line[160];
                _snprintf(line, sizeof(line), "The lost Direct3D device could not be reset (%s); the program ends.\n",
                          DXGetErrorStringA(hr));
                // _snprintf writes no terminator when the text fills the buffer.
                line[sizeof(line) - 1] = '\0';
                OutputDebugStringA(line);
                SendMessageA(mainWindow, WM_CLOSE, 0, 0);
                PostQuitMessage(1);
            }
            return hr;
        }
        return hr;
    }

    const FLOAT app = AppUtil_Clock(ClockRunningTime);
    const FLOAT delta = AppUtil_Clock(ClockDelta);

    // No time has passed, so the picture would be the same. With animation off the frame is still
    // drawn.
    if (animating && delta == 0.0f)
        return S_OK;

    if (animating || stepOnce)
    {
        appSeconds = app;
        frameSeconds = delta;
        if (FAILED(hr = AdvanceScene()))
            return hr;
        // Cleared only after AdvanceScene succeeds, so a failed single step stays requested.
        stepOnce = FALSE;
    }

    if (FAILED(hr = DrawScene()))
        return hr;

    const FLOAT now = AppUtil_Clock(ClockNow);
    frameCount++;
    // The rate is averaged over intervals of more than one second: 90 frames in 1.5 seconds give
    // 60. Between updates frameText keeps its old value.
    if (now - lastStatsTime > 1.0f)
    {
        framesPerSecond = (FLOAT)frameCount / (now - lastStatsTime);
        lastStatsTime = now;
        frameCount = 0;

        D3DDISPLAYMODE displayMode;
        // If the query fails, the zeroed format is D3DFMT_UNKNOWN and the text shows 16.
        memset(&displayMode, 0, sizeof(displayMode));
        direct3d->GetAdapterDisplayMode(adapterIndex, &displayMode);
        ComposeFrameText(displayMode.Format == D3DFMT_X8R8G8B8);
    }

    // The result is not looked at; a device lost here is noticed by TestCooperativeLevel in the
    // next call.
    device->Present(NULL, NULL, NULL, NULL);
    return S_OK;
}
