// CD3DApplication: the framework's application base class. A program derives
// its application class from it, overrides the hooks it needs and has exactly
// one instance with static storage; WinMain calls Startup, then RunLoop.
#pragma once

#include <windows.h>
#include <d3d9.h>

// Framework result codes (the numbering skips 0x82000002).
#define FwErr_Direct3DUnavailable              ((HRESULT)0x82000001u)
#define FwErr_NoUsableDevice                   ((HRESULT)0x82000003u)
#define FwErr_NoWindowedDevice                 ((HRESULT)0x82000004u)
#define FwErr_NoHardwareAccel                  ((HRESULT)0x82000005u)
#define FwErr_HardwareMissingFeatures          ((HRESULT)0x82000006u)
#define FwErr_HardwareNotWindowed              ((HRESULT)0x82000007u)
#define FwErr_HardwareNotWindowedOnDesktop     ((HRESULT)0x82000008u)
#define FwErr_HardwareMissingFeaturesOnDesktop ((HRESULT)0x82000009u)
#define FwErr_ObjectsStillReferenced           ((HRESULT)0x8200000Au)
#define FwErr_MediaMissing                     ((HRESULT)0x8200000Bu)
#define FwErr_DeviceResetFailed                ((HRESULT)0x8200000Cu)

// What follows the text of an error box; any other value behaves as plain.
enum ErrorBoxKind : INT
{
    ErrorBoxPlain = 0,
    ErrorBoxFatal = 1,
    ErrorBoxFallbackToReference = 2,
};

// Resources the framework asks for by number; the programs carry none.
#define ResAppIcon      101
#define ResAccelerators 113
#define ResMainMenu     141
#define ResPopupMenu    142
#define ResDeviceDialog 144

// Window commands (WM_COMMAND, low word of wParam).
#define CmdChooseDevice     40002
#define CmdSwitchWindowMode 40003
#define CmdToggleAnimation  40004
#define CmdStepOnce         40005
#define CmdCloseWindow      40006

// Controls of the device-selection dialog template.
#define CtlDeviceList      1000
#define CtlAdapterList     1002
#define CtlModeList        1003
#define CtlMultisampleList 1005
#define CtlWindowedRadio   1016
#define CtlFullscreenRadio 1018

// One usable fullscreen mode of a device.
struct ModeRecord
{
    DWORD width;
    DWORD height;
    D3DFORMAT format;
    DWORD behavior;
    D3DFORMAT depthStencilFormat;
};

// One listed device type of an adapter.
struct DeviceRecord
{
    enum { MaxModes = 150 };

    D3DDEVTYPE deviceType;
    D3DCAPS9 caps;
    const char* description;
    BOOL canRenderWindowed;
    DWORD modeCount;
    ModeRecord modes[MaxModes];
    DWORD currentMode;
    BOOL windowed;
    D3DMULTISAMPLE_TYPE multiSampleType;
};

// One listed display adapter.
struct AdapterRecord
{
    enum { MaxDevices = 5 };

    D3DADAPTER_IDENTIFIER9 identifier;
    D3DDISPLAYMODE desktopMode;
    DWORD deviceCount;
    DeviceRecord devices[MaxDevices];
    DWORD currentDevice;
};

class CD3DApplication
{
public:
    enum { MaxAdapters = 10 };

    // The enumeration table (EnumerateDevices) and the current selection.
    AdapterRecord adapters[MaxAdapters];
    DWORD adapterCount;
    DWORD adapterIndex;
    BOOL windowedMode;

    BOOL sceneActive;
    BOOL renderingEnabled;
    BOOL animating;
    BOOL stepOnce;

    D3DPRESENT_PARAMETERS presentParams;
    HWND mainWindow;
    HWND focusWindow;
    IDirect3D9* direct3d;
    IDirect3DDevice9* device;
    D3DCAPS9 deviceCaps;
    D3DSURFACE_DESC backBufferDesc;
    DWORD behaviorFlags;
    DWORD windowedStyle;
    RECT windowBounds;
    RECT clientRect;

    FLOAT appSeconds;
    FLOAT frameSeconds;
    FLOAT framesPerSecond;
    char deviceText[90];
    char frameText[40];

    // Set by a program's constructor.
    const char* titleText;
    BOOL wantDepthBuffer;
    DWORD depthBitsNeeded;
    DWORD stencilBitsNeeded;
    INT clientWidth;
    INT clientHeight;
    BOOL cursorInFullscreen;

    // The object whose handler receives the main window's messages.
    static CD3DApplication* activeApplication;

    // Makes no system call: it runs during static initialisation.
    CD3DApplication();

    // Slot order matters to nobody but is kept as the framework documents it.
    virtual HRESULT ApplyWindowStyle();
    virtual HRESULT CheckDeviceSupport(const D3DCAPS9* caps, DWORD behaviorFlags, D3DFORMAT backBufferFormat);
    virtual HRESULT PrepareScene();
    virtual HRESULT CreateDeviceResources();
    virtual HRESULT AcquireVideoResources();
    virtual HRESULT AdvanceScene();
    virtual HRESULT DrawScene();
    virtual HRESULT ReleaseVideoResources();
    virtual HRESULT DestroyDeviceResources();
    virtual HRESULT ShutdownScene();
    virtual HRESULT Startup(HINSTANCE instance);
    virtual INT RunLoop();
    // The variant without quit keys; CD3DApplicationWithQuitKeys has the other.
    virtual LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual void SetPaused(BOOL pause);

    static LRESULT CALLBACK StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK DeviceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    // Display-mode order for qsort: both arguments point at D3DDISPLAYMODE.
    static int __cdecl CompareDisplayModes(const void* a, const void* b);

    HRESULT ShowErrorBox(HRESULT code, ErrorBoxKind kind);

    HRESULT EnumerateDevices();
    BOOL PickDepthStencilFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT format, D3DFORMAT* depthStencilFormat);

    HRESULT StartDevice();
    HRESULT ResetAndRestore();
    HRESULT SwitchWindowMode();
    HRESULT FallBackToWindow();
    HRESULT ChooseDeviceInteractively();
    HRESULT ShutdownDevice();
    HRESULT PresentNextFrame();

protected:
    // The body of both handler variants; quitKeys selects Escape and
    // WM_DESTROY posting the quit message.
    LRESULT HandleFrameworkMessage(BOOL quitKeys, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    void ComposeDeviceText();
    void ComposeFrameText(BOOL desktopIs32Bit);
    void RefreshBackBufferDesc();
    void InstallFullscreenCursor();
};

// The handler variant with quit keys, chosen at compile time by the program's
// base class: Escape and WM_DESTROY post the quit message (RunLoop then ends
// without any shutdown hook). A program that overrides HandleWindowMessage
// passes messages on to CD3DApplicationWithQuitKeys::HandleWindowMessage.
class CD3DApplicationWithQuitKeys : public CD3DApplication
{
public:
    LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
};
