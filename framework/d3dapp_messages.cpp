// The main window's message handler and the five window commands.
#include "d3dapp.h"
#include "apputil.h"

// Turns the main window's messages into changes of the application's state, such as whether the
// scene is active, paused or animating and how large the back buffer is. Two thin window handlers
// feed one shared switch and differ in a flag that makes Escape and the window's destruction end
// the message loop. A case that returns has dealt with the message; one that breaks still passes
// it to DefWindowProcA. A resize stops the clock when dragging starts and resets the device when
// it ends, not at each step of the drag.
LRESULT CD3DApplication::HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return HandleFrameworkMessage(FALSE, window, message, wParam, lParam);
}

LRESULT CD3DApplicationWithQuitKeys::HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return HandleFrameworkMessage(TRUE, window, message, wParam, lParam);
}

LRESULT CD3DApplication::HandleFrameworkMessage(BOOL quitKeys, HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam)
{
    switch (message)
    {
    case WM_KEYDOWN:
        if (quitKeys && wParam == VK_ESCAPE)
            PostQuitMessage(0);
        break;

    case WM_DESTROY:
        if (quitKeys)
            PostQuitMessage(0);
        break;

    case WM_SIZE:
        sceneActive = !(wParam == SIZE_MINIMIZED || wParam == SIZE_MAXHIDE);
        break;

    case WM_PAINT:
        // While rendering is off no new frame comes, so the last one is shown again. The break
        // lets DefWindowProcA validate the window, without which WM_PAINT would keep coming.
        if (device != NULL && !renderingEnabled && windowedMode)
            device->Present(NULL, NULL, NULL, NULL);
        break;

    case WM_CLOSE:
        // The device goes before the window it presents to. Returning 0 keeps DefWindowProcA from
        // destroying the window a second time.
        ShutdownDevice();
        DestroyMenu(GetMenu(window));
        DestroyWindow(window);
        PostQuitMessage(0);
        return 0;

    case WM_SETCURSOR:
        if (sceneActive && renderingEnabled && !windowedMode)
        {
            SetCursor(NULL);
            if (cursorInFullscreen && device != NULL)
                device->ShowCursor(TRUE);
            // TRUE stops the default handling, which would put the class cursor back.
            return TRUE;
        }
        break;

    case WM_GETMINMAXINFO:
        if (lParam != 0)
        {
            MINMAXINFO* minMax = (MINMAXINFO*)lParam;
            minMax->ptMinTrackSize.x = 100;
            minMax->ptMinTrackSize.y = 100;
        }
        break;

    case WM_CONTEXTMENU:
        if (windowedMode)
        {
            HMENU menu = LoadMenuA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(ResPopupMenu));
            if (menu != NULL)
            {
                // The SHORT casts keep the sign: on a monitor left of the primary one, 0xFF9C
                // means -100, not 65436.
                TrackPopupMenuEx(GetSubMenu(menu, 0), TPM_VERTICAL, (SHORT)LOWORD(lParam), (SHORT)HIWORD(lParam),
                                 window, NULL);
                DestroyMenu(menu);
            }
        }
        break;

    case WM_NCHITTEST:
        // In fullscreen every point counts as client area, so no border or caption can be grabbed.
        if (!windowedMode)
            return HTCLIENT;
        break;

    case WM_POWERBROADCAST:
        if (wParam == PBT_APMQUERYSUSPEND || wParam == PBT_APMRESUMESUSPEND)
            return TRUE;
        break;

    case WM_ENTERSIZEMOVE:
        if (animating)
            AppUtil_Clock(ClockStop);
        break;

    case WM_EXITSIZEMOVE:
        if (animating)
            AppUtil_Clock(ClockStart);
        if (sceneActive && windowedMode && device != NULL)
        {
            const RECT oldClient = clientRect;
            GetWindowRect(mainWindow, &windowBounds);
            GetClientRect(mainWindow, &clientRect);
            // A move that leaves the client size alone needs no reset.
            if (oldClient.right - oldClient.left != clientRect.right - clientRect.left ||
                oldClient.bottom - oldClient.top != clientRect.bottom - clientRect.top)
            {
                // Rendering is off while the back buffer changes, and it stays off if the reset
                // fails.
                renderingEnabled = FALSE;
                presentParams.BackBufferWidth = (UINT)(clientRect.right - clientRect.left);
                presentParams.BackBufferHeight = (UINT)(clientRect.bottom - clientRect.top);
                if (FAILED(ResetAndRestore()))
                {
                    ShowErrorBox(FwErr_DeviceResetFailed, ErrorBoxFatal);
                    return 0;
                }
                renderingEnabled = TRUE;
            }
        }
        break;

    case WM_ENTERMENULOOP:
        SetPaused(TRUE);
        break;

    case WM_EXITMENULOOP:
        SetPaused(FALSE);
        break;

    case WM_MOUSEMOVE:
        if (sceneActive && renderingEnabled && device != NULL)
        {
            POINT cursor;
            GetCursorPos(&cursor);
            ScreenToClient(mainWindow, &cursor);
            device->SetCursorPosition(cursor.x, cursor.y, 0);
        }
        break;

    case WM_COMMAND:
        switch (LOWORD(wParam))
        {
        case CmdChooseDevice:
            if (sceneActive && renderingEnabled)
            {
                SetPaused(TRUE);
                // After a failure the window is gone and the pause stays.
                if (SUCCEEDED(ChooseDeviceInteractively()))
                    SetPaused(FALSE);
            }
            return 0;

        case CmdSwitchWindowMode:
            if (sceneActive && renderingEnabled)
            {
                if (FAILED(SwitchWindowMode()))
                    ShowErrorBox(FwErr_DeviceResetFailed, ErrorBoxFatal);
            }
            return 0;

        case CmdToggleAnimation:
            animating = !animating;
            AppUtil_Clock(animating ? ClockStart : ClockStop);
            break;

        case CmdStepOnce:
            // A running clock is stopped; one already stopped is stepped. Either way animation is
            // off afterwards, so repeating the command steps on.
            AppUtil_Clock(animating ? ClockStop : ClockStep);
            animating = FALSE;
            stepOnce = TRUE;
            break;

        case CmdCloseWindow:
            SendMessageA(window, WM_CLOSE, 0, 0);
            return 0;
        }
        break;

    case WM_SYSCOMMAND:
        // In fullscreen these commands are swallowed, since moving, sizing, a menu or monitor
        // power saving would disturb the display.
        if (!windowedMode)
        {
            switch (wParam)
            {
            case SC_MOVE:
            case SC_SIZE:
            case SC_MAXIMIZE:
            case SC_KEYMENU:
            case SC_MONITORPOWER:
                return TRUE;
            }
        }
        break;
    }

    return DefWindowProcA(window, message, wParam, lParam);
}
