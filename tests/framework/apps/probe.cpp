// A program built from the framework the way the examples are, which records
// on standard error what the framework does to it: every hook, every frame,
// the texts, the window and the enumeration table. Tests run it headless and
// steer it through the environment:
//   PROBE_FAIL=Hook[@HAL|@REF|@N],...  the hook fails (FwErr_MediaMissing) on
//                                      that device type or on frame N only
//   PROBE_COMMANDS=N:id,...            post WM_COMMAND id after drawing frame N
//   PROBE_LEAK=1                       CreateDeviceResources leaks a surface
//   PROBE_ACCEPT=mask                  CheckDeviceSupport takes only these behaviour flags
//   PROBE_REJECT_HAL=1                 CheckDeviceSupport rejects every HAL candidate
//   PROBE_LOG_SUPPORT=1                record every CheckDeviceSupport question
//   PROBE_FALLBACK=N                   call FallBackToWindow after drawing frame N
//   PROBE_DEPTH=1, PROBE_DEPTH_BITS=n, PROBE_STENCIL_BITS=n
//   PROBE_SIZE=WxH, PROBE_CURSOR=1, PROBE_NO_ANIMATION=1, PROBE_QUIET_FRAMES=1
// Built twice: with PROBE_QUIT_KEYS the program derives from the handler
// variant with quit keys.
#include "d3dapp.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef PROBE_QUIT_KEYS
typedef CD3DApplicationWithQuitKeys ProbeBase;
#else
typedef CD3DApplication ProbeBase;
#endif

namespace {

// An unset variable reads as an empty string, so callers pass the result straight to atoi, strtoul
// or sscanf without a null check; an unset number then counts as 0.
const char* Env(const char* name)
{
    const char* value = getenv(name);
    return value != NULL ? value : "";
}

// The format attribute stands on a declaration of its own because GCC does not take it on the
// definition. With it the compiler checks the arguments of every Log call against the format
// string.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Adds the newline itself, so formats come without one. The flush pushes each line out at once,
// and the log stays complete up to the last call even if the process dies.
void Log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
    fflush(stderr);
}

} // namespace

class CProbeApplication : public ProbeBase
{
public:
    // Goes up once DrawScene's hook has succeeded, so while frame N is being prepared or drawn it
    // still holds N - 1.
    DWORD framesDrawn = 0;
    // Nothing in this class releases it. Being non-null also stops a second leak when the device
    // resources are created again.
    IDirect3DSurface9* leaked = NULL;
    // Has the size of frameText so that DrawScene can copy the whole buffer. It starts empty, so
    // the first text that is not empty gets logged.
    char lastFrameText[sizeof(frameText)] = "";

    // Runs before WinMain, because the application object is a global; the settings are therefore
    // in place when Startup is called. The size and the bit counts keep the base's values when
    // their variables are missing, while the depth-buffer and cursor switches are written either
    // way.
    CProbeApplication()
    {
        titleText = "Probe";
        if (getenv("PROBE_DEFAULT_TITLE") != NULL)
            titleText = "D3D8 Application";
        unsigned w = 0, h = 0;
        // Both numbers must be read: "640x480" gives 2 and is taken, "640" gives 1 and leaves the
        // client size alone.
        if (sscanf(Env("PROBE_SIZE"), "%ux%u", &w, &h) == 2)
        {
            clientWidth = (INT)w;
            clientHeight = (INT)h;
        }
        wantDepthBuffer = atoi(Env("PROBE_DEPTH")) != 0;
        if (*Env("PROBE_DEPTH_BITS") != '\0')
            depthBitsNeeded = (DWORD)strtoul(Env("PROBE_DEPTH_BITS"), NULL, 10);
        if (*Env("PROBE_STENCIL_BITS") != '\0')
            stencilBitsNeeded = (DWORD)strtoul(Env("PROBE_STENCIL_BITS"), NULL, 10);
        cursorInFullscreen = atoi(Env("PROBE_CURSOR")) != 0;
    }

    // Whether the named hook is told to fail now.
    BOOL Fails(const char* hook)
    {
        const char* list = Env("PROBE_FAIL");
        const size_t length = strlen(hook);
        // strstr also finds the name inside a longer one, so each hit is checked at both ends: it
        // must open an entry and be followed by the end, a comma or '@'. A hit that fails a check
        // moves the search on by one character, so later entries for the same hook still count.
        for (const char* p = strstr(list, hook); p != NULL; p = strstr(p + 1, hook))
        {
            if (p != list && p[-1] != ',')
                continue;
            const char* rest = p + length;
            if (*rest == '\0' || *rest == ',')
                return TRUE;
            if (*rest != '@')
                continue;
            rest++;
            // Without a device there is no current record to look at, so an @HAL or @REF entry
            // does not match in hooks that run before the device exists.
            if (device != NULL)
            {
                const DeviceRecord& record = adapters[adapterIndex].devices[adapters[adapterIndex].currentDevice];
                if (strncmp(rest, "HAL", 3) == 0 && record.deviceType == D3DDEVTYPE_HAL) return TRUE;
                if (strncmp(rest, "REF", 3) == 0 && record.deviceType == D3DDEVTYPE_REF) return TRUE;
            }
            // framesDrawn + 1 is the frame not finished yet. With DrawScene@3 the hook fails once
            // two frames are drawn, and as a failed draw is not counted, it fails again if it is
            // tried again. strtoul stops at the comma, so following entries do no harm.
            if (*rest >= '0' && *rest <= '9' && strtoul(rest, NULL, 10) == framesDrawn + 1)
                return TRUE;
        }
        return FALSE;
    }

    // Logs the hook before its result goes back, so the log shows the order of the calls including
    // the failing one.
    HRESULT Hook(const char* name)
    {
        const BOOL fail = Fails(name);
        Log("hook %s%s", name, fail ? " failed" : "");
        return fail ? FwErr_MediaMissing : S_OK;
    }

    // The question is logged before the rejections, so refused candidates show up too.
    // PROBE_ACCEPT is compared as a whole value, not bit by bit, and base 0 lets it be written in
    // decimal or as 0x hexadecimal.
    HRESULT CheckDeviceSupport(const D3DCAPS9* caps, DWORD behavior, D3DFORMAT format) override
    {
        if (atoi(Env("PROBE_LOG_SUPPORT")) != 0)
            Log("support type=%d behavior=0x%x format=%d", (int)caps->DeviceType, behavior, (int)format);
        if (*Env("PROBE_ACCEPT") != '\0' && behavior != (DWORD)strtoul(Env("PROBE_ACCEPT"), NULL, 0))
            return E_FAIL;
        if (atoi(Env("PROBE_REJECT_HAL")) != 0 && caps->DeviceType == D3DDEVTYPE_HAL)
            return E_FAIL;
        return S_OK;
    }

    HRESULT PrepareScene() override
    {
        if (atoi(Env("PROBE_NO_ANIMATION")) != 0)
            animating = FALSE;
        return Hook("PrepareScene");
    }

    HRESULT CreateDeviceResources() override
    {
        Log("deviceText %s", deviceText);
        Log("backbuffer %ux%u windowed=%d", backBufferDesc.Width, backBufferDesc.Height, (int)windowedMode);
        // An unreleased surface keeps a reference to its device, so the device outlives its
        // owner's last Release. A scratch-pool surface does not stand in the way of a Reset, which
        // keeps the leak apart from reset failures.
        if (atoi(Env("PROBE_LEAK")) != 0 && leaked == NULL)
            device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &leaked, NULL);
        return Hook("CreateDeviceResources");
    }

    HRESULT AcquireVideoResources() override
    {
        Log("backbuffer %ux%u windowed=%d", backBufferDesc.Width, backBufferDesc.Height, (int)windowedMode);
        return Hook("AcquireVideoResources");
    }

    HRESULT AdvanceScene() override
    {
        if (atoi(Env("PROBE_QUIET_FRAMES")) == 0)
            Log("advance app=%.6f delta=%.6f", appSeconds, frameSeconds);
        return Hook("AdvanceScene");
    }

    HRESULT DrawScene() override
    {
        // A failed draw leaves before the count, the frame text and the posted messages, so none
        // of them happen for that frame.
        HRESULT hr = Hook("DrawScene");
        if (FAILED(hr))
            return hr;
        framesDrawn++;
        // Written on change only; a text that stays the same over many frames gives one line, with
        // the frame at which it appeared.
        if (strcmp(lastFrameText, frameText) != 0)
        {
            Log("frameText %u %s", framesDrawn, frameText);
            memcpy(lastFrameText, frameText, sizeof(frameText));
        }
        // Posted rather than called, so that FallBackToWindow runs from the message handler and
        // not in the middle of drawing.
        if (*Env("PROBE_FALLBACK") != '\0' && strtoul(Env("PROBE_FALLBACK"), NULL, 10) == framesDrawn)
            PostMessageA(mainWindow, WM_APP, 0, 0);
        // Commands posted now are handled before the next frame.
        const char* p = Env("PROBE_COMMANDS");
        // Goes through the comma-separated entries one by one. Several may name the same frame and
        // are posted in their written order; an entry that does not parse as two numbers is passed
        // over.
        while (*p != '\0')
        {
            unsigned frame = 0, command = 0;
            if (sscanf(p, "%u:%u", &frame, &command) == 2 && frame == framesDrawn)
            {
                Log("command %u", command);
                PostMessageA(mainWindow, WM_COMMAND, command, 0);
            }
            const char* comma = strchr(p, ',');
            p = comma != NULL ? comma + 1 : "";
        }
        return S_OK;
    }

    HRESULT ReleaseVideoResources() override { return Hook("ReleaseVideoResources"); }
    HRESULT DestroyDeviceResources() override { return Hook("DestroyDeviceResources"); }
    HRESULT ShutdownScene() override { return Hook("ShutdownScene"); }

    // Logs sizing messages before the base handles them and the resulting state afterwards, so a
    // log shows both the cause and the effect. WM_APP is the probe's own message and never reaches
    // the base.
    LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message)
        {
        case WM_APP:
            Log("fallback 0x%08x", (unsigned)FallBackToWindow());
            return 0;
        case WM_SIZE:
            Log("message WM_SIZE %u", (unsigned)wParam);
            break;
        case WM_EXITSIZEMOVE:
            Log("message WM_EXITSIZEMOVE");
            break;
        }
        const LRESULT result = ProbeBase::HandleWindowMessage(window, message, wParam, lParam);
        switch (message)
        {
        case WM_SIZE:
            Log("sceneActive %d", (int)sceneActive);
            break;
        case WM_EXITSIZEMOVE:
            Log("client %dx%d", (int)(clientRect.right - clientRect.left), (int)(clientRect.bottom - clientRect.top));
            break;
        // Logged after the base has acted, so the values are those the command left behind.
        case WM_COMMAND:
            Log("after command %u windowed=%d animating=%d stepOnce=%d renderingEnabled=%d bounds=%d,%d,%d,%d",
                (unsigned)LOWORD(wParam), (int)windowedMode, (int)animating, (int)stepOnce, (int)renderingEnabled,
                (int)windowBounds.left, (int)windowBounds.top, (int)windowBounds.right, (int)windowBounds.bottom);
            break;
        }
        return result;
    }

    // Reads the table that Startup filled, so it is called after a successful start and before the
    // loop can change the current choices.
    void DumpTable()
    {
        for (DWORD a = 0; a < adapterCount; a++)
        {
            const AdapterRecord& adapter = adapters[a];
            Log("adapter %u desktop=%d devices=%u current=%u", a, (int)adapter.desktopMode.Format, adapter.deviceCount,
                adapter.currentDevice);
            for (DWORD d = 0; d < adapter.deviceCount; d++)
            {
                const DeviceRecord& record = adapter.devices[d];
                Log("device %u.%u %s modes=%u current=%u windowed=%d", a, d, record.description, record.modeCount,
                    record.currentMode, (int)record.windowed);
                for (DWORD m = 0; m < record.modeCount; m++)
                {
                    const ModeRecord& mode = record.modes[m];
                    Log("mode %u.%u.%u %ux%u format=%d behavior=0x%x depth=%d", a, d, m, mode.width, mode.height,
                        (int)mode.format, mode.behavior, (int)mode.depthStencilFormat);
                }
            }
        }
    }
};

CProbeApplication applicationInstance;

// Returns 1 when Startup fails and otherwise whatever RunLoop returned; the startup result is
// logged in both cases.
INT WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, INT)
{
    const HRESULT hr = applicationInstance.Startup(instance);
    Log("startup 0x%08x", (unsigned)hr);
    if (FAILED(hr))
        return 1;

    RECT outer = {0, 0, 0, 0};
    char title[128] = "";
    GetWindowRect(applicationInstance.mainWindow, &outer);
    GetWindowTextA(applicationInstance.mainWindow, title, sizeof(title));
    Log("window title=%s outer=%dx%d client=%dx%d visible=%d style=0x%08x", title, (int)(outer.right - outer.left),
        (int)(outer.bottom - outer.top),
        (int)(applicationInstance.clientRect.right - applicationInstance.clientRect.left),
        (int)(applicationInstance.clientRect.bottom - applicationInstance.clientRect.top),
        (int)IsWindowVisible(applicationInstance.mainWindow), applicationInstance.windowedStyle);
    applicationInstance.DumpTable();

    const INT code = applicationInstance.RunLoop();
    Log("runloop %d frames=%u", code, applicationInstance.framesDrawn);
    return code;
}
