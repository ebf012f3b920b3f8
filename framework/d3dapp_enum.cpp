// The table of adapters, devices and fullscreen modes, and the start device.
#include "d3dapp.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Working lists of one adapter; the record layouts bound what ends up listed.
const DWORD MaxDisplayModes = 100;
// Distinct formats of one adapter, the desktop's included; also the length of the per-format
// arrays in EnumerateDevices.
const DWORD MaxFormats = 20;

// A depth-stencil format with the largest depth and stencil requirement it can satisfy.
struct DepthCandidate
{
    D3DFORMAT format;
    DWORD maxDepthBitsNeeded;
    DWORD maxStencilBitsNeeded;
};

// The order is the preference, as PickDepthStencilFormat takes the first entry that fits. With
// depthBitsNeeded 16 and stencilBitsNeeded 8, the first three entries lack stencil bits and
// D3DFMT_D24S8 is the first one put to the device.
const DepthCandidate depthCandidates[] = {
    { D3DFMT_D16, 16, 0 },
    { D3DFMT_D15S1, 15, 1 },
    { D3DFMT_D24X8, 24, 0 },
    { D3DFMT_D24S8, 24, 8 },
    { D3DFMT_D24X4S4, 24, 4 },
    { D3DFMT_D32, 32, 0 },
};

} // namespace

// The qsort order of the display modes: higher format value first, then width and height
// ascending. Modes of one format stay together, and among them 640x480 comes before 800x600.
int __cdecl CD3DApplication::CompareDisplayModes(const void* a, const void* b)
{
    const D3DDISPLAYMODE* modeA = (const D3DDISPLAYMODE*)a;
    const D3DDISPLAYMODE* modeB = (const D3DDISPLAYMODE*)b;

    if ((INT)modeA->Format > (INT)modeB->Format) return -1;
    if ((INT)modeA->Format < (INT)modeB->Format) return 1;
    if (modeA->Width < modeB->Width) return -1;
    if (modeA->Width > modeB->Width) return 1;
    if (modeA->Height < modeB->Height) return -1;
    if (modeA->Height > modeB->Height) return 1;
    return 0;
}

// Finds the first depthCandidates entry that meets depthBitsNeeded and stencilBitsNeeded and that
// the device supports with this format, which serves as both display and render-target format. On
// FALSE the output is not written, so it keeps the D3DFMT_UNKNOWN that EnumerateDevices put there.
BOOL CD3DApplication::PickDepthStencilFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT format,
                                             D3DFORMAT* depthStencilFormat)
{
    for (const DepthCandidate& candidate : depthCandidates)
    {
        if (depthBitsNeeded > candidate.maxDepthBitsNeeded || stencilBitsNeeded > candidate.maxStencilBitsNeeded)
            continue;
        if (FAILED(direct3d->CheckDeviceFormat(adapter, deviceType, format, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                               candidate.format)))
            continue;
        // Support for the depth format by itself is not enough: it must also work together with
        // the render target's format.
        if (FAILED(direct3d->CheckDepthStencilMatch(adapter, deviceType, format, format, candidate.format)))
            continue;
        *depthStencilFormat = candidate.format;
        return TRUE;
    }
    return FALSE;
}

// For each adapter it collects the distinct display sizes, tests each format on HAL and REF, and
// lists the modes whose format passed. Then it picks the start device. Records are appended at
// adapterCount, so a fresh table needs that count to be zero. Returns FwErr_NoUsableDevice if the
// table stays empty.
HRESULT CD3DApplication::EnumerateDevices()
{
    static const D3DDEVTYPE deviceTypes[] = { D3DDEVTYPE_HAL, D3DDEVTYPE_REF };
    static const char* const deviceDescriptions[] = { "HAL", "REF" };

    // These describe the hardware of the whole machine, over all adapters.
    BOOL halFound = FALSE;
    BOOL halDesktopFormatOk = FALSE;
    BOOL halModeFound = FALSE;

    const UINT ordinalCount = direct3d->GetAdapterCount();
    // Adapters beyond the table's capacity are not listed.
    for (UINT ordinal = 0; ordinal < ordinalCount && adapterCount < MaxAdapters; ordinal++)
    {
        // This slot counts only once adapterCount is raised at the end of the loop; an adapter
        // without devices is overwritten by the next one.
        AdapterRecord* adapter = &adapters[adapterCount];
        // Unexamined queries must not leave stale or undefined values behind.
        memset(&adapter->identifier, 0, sizeof(adapter->identifier));
        memset(&adapter->desktopMode, 0, sizeof(adapter->desktopMode));
        direct3d->GetAdapterIdentifier(ordinal, 0, &adapter->identifier);
        direct3d->GetAdapterDisplayMode(ordinal, &adapter->desktopMode);
        adapter->deviceCount = 0;
        adapter->currentDevice = 0;

        D3DFORMAT formats[MaxFormats];
        DWORD formatCount = 0;
        // The desktop's format must be entry 0, because the f == 0 test further down relies on it.
        formats[formatCount++] = adapter->desktopMode.Format;

        D3DDISPLAYMODE displayModes[MaxDisplayModes];
        DWORD displayModeCount = 0;

        const UINT adapterModeCount = direct3d->GetAdapterModeCount(ordinal, D3DFMT_X8R8G8B8);
        for (UINT m = 0; m < adapterModeCount; m++)
        {
            D3DDISPLAYMODE mode;
            memset(&mode, 0, sizeof(mode));
            // If the call fails, the mode stays zeroed and the size test drops it.
            direct3d->EnumAdapterModes(ordinal, D3DFMT_X8R8G8B8, m, &mode);
            if (mode.Width < 640 || mode.Height < 400)
                continue;

            DWORD i;
            for (i = 0; i < displayModeCount; i++)
            {
                // The refresh rate is left out of the comparison: 800x600 at 60 and at 75 Hz
                // become one entry, whose rate is set to 0 below so that it stands for no
                // particular rate.
                if (displayModes[i].Width == mode.Width && displayModes[i].Height == mode.Height &&
                    displayModes[i].Format == mode.Format)
                    break;
            }
            if (i < displayModeCount)
                continue;
            // A full list keeps what it has; further sizes are not offered.
            if (displayModeCount == MaxDisplayModes)
                continue;

            mode.RefreshRate = 0;
            displayModes[displayModeCount++] = mode;

            for (i = 0; i < formatCount; i++)
            {
                if (formats[i] == mode.Format)
                    break;
            }
            if (i == formatCount && formatCount < MaxFormats)
                formats[formatCount++] = mode.Format;
        }

        // Sorted before the device records are built, since they copy this order and currentMode
        // is an index into it.
        qsort(displayModes, displayModeCount, sizeof(D3DDISPLAYMODE), CompareDisplayModes);

        // HAL is tried before REF. A device without modes does not raise deviceCount, so REF then
        // takes over the record HAL used, which is why the fields are set anew.
        for (DWORD t = 0; t < 2 && adapter->deviceCount < AdapterRecord::MaxDevices; t++)
        {
            DeviceRecord* deviceRecord = &adapter->devices[adapter->deviceCount];
            deviceRecord->deviceType = deviceTypes[t];
            memset(&deviceRecord->caps, 0, sizeof(deviceRecord->caps));
            direct3d->GetDeviceCaps(ordinal, deviceTypes[t], &deviceRecord->caps);
            deviceRecord->description = deviceDescriptions[t];
            deviceRecord->modeCount = 0;
            deviceRecord->currentMode = 0;
            deviceRecord->canRenderWindowed = FALSE;
            deviceRecord->windowed = FALSE;
            deviceRecord->multiSampleType = D3DMULTISAMPLE_NONE;

            BOOL formatConfirmed[MaxFormats];
            DWORD behavior[MaxFormats];
            D3DFORMAT depthStencil[MaxFormats];

            for (DWORD f = 0; f < formatCount; f++)
            {
                formatConfirmed[f] = FALSE;
                behavior[f] = 0;
                depthStencil[f] = D3DFMT_UNKNOWN;

                if (FAILED(direct3d->CheckDeviceType(ordinal, deviceTypes[t], formats[f], formats[f], FALSE)))
                    continue;
                if (deviceTypes[t] == D3DDEVTYPE_HAL)
                {
                    halFound = TRUE;
                    if (f == 0)
                        halDesktopFormatOk = TRUE;
                }

                const D3DCAPS9* caps = &deviceRecord->caps;
                // Tries vertex processing in the order pure, hardware, mixed, software. The first
                // that CheckDeviceSupport accepts stays in behavior[f]. Without hardware transform
                // and lighting, software is the one that is tried.
                if (caps->DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)
                {
                    if (caps->DevCaps & D3DDEVCAPS_PUREDEVICE)
                    {
                        behavior[f] = D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE;
                        if (SUCCEEDED(CheckDeviceSupport(caps, behavior[f], formats[f])))
                            formatConfirmed[f] = TRUE;
                    }
                    if (!formatConfirmed[f])
                    {
                        behavior[f] = D3DCREATE_HARDWARE_VERTEXPROCESSING;
                        if (SUCCEEDED(CheckDeviceSupport(caps, behavior[f], formats[f])))
                            formatConfirmed[f] = TRUE;
                    }
                    if (!formatConfirmed[f])
                    {
                        behavior[f] = D3DCREATE_MIXED_VERTEXPROCESSING;
                        if (SUCCEEDED(CheckDeviceSupport(caps, behavior[f], formats[f])))
                            formatConfirmed[f] = TRUE;
                    }
                }
                if (!formatConfirmed[f])
                {
                    behavior[f] = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
                    if (SUCCEEDED(CheckDeviceSupport(caps, behavior[f], formats[f])))
                        formatConfirmed[f] = TRUE;
                }

                // A format without a suitable depth-stencil format is never
                // usable, whether or not a depth buffer is wanted.
                if (formatConfirmed[f] && !PickDepthStencilFormat(ordinal, deviceTypes[t], formats[f], &depthStencil[f]))
                    formatConfirmed[f] = FALSE;
            }

            for (DWORD m = 0; m < displayModeCount; m++)
            {
                for (DWORD f = 0; f < formatCount; f++)
                {
                    // The format list holds no duplicates, so a display mode yields at most one
                    // record per device.
                    if (displayModes[m].Format != formats[f] || !formatConfirmed[f])
                        continue;
                    if (deviceRecord->modeCount < DeviceRecord::MaxModes)
                    {
                        ModeRecord* modeRecord = &deviceRecord->modes[deviceRecord->modeCount++];
                        modeRecord->width = displayModes[m].Width;
                        modeRecord->height = displayModes[m].Height;
                        modeRecord->format = displayModes[m].Format;
                        modeRecord->behavior = behavior[f];
                        modeRecord->depthStencilFormat = depthStencil[f];
                    }
                    // Set even when the record table is full, because the flag describes the
                    // hardware and not the list.
                    if (deviceTypes[t] == D3DDEVTYPE_HAL)
                        halModeFound = TRUE;
                }
            }

            // Starts at 640x480 if that is listed; otherwise currentMode stays 0, the first mode
            // in sort order.
            for (DWORD m = 0; m < deviceRecord->modeCount; m++)
            {
                if (deviceRecord->modes[m].width == 640 && deviceRecord->modes[m].height == 480)
                {
                    deviceRecord->currentMode = m;
                    break;
                }
            }

            deviceRecord->canRenderWindowed = TRUE;
            deviceRecord->windowed = TRUE;

            if (deviceRecord->modeCount > 0)
                adapter->deviceCount++;
        }

        if (adapter->deviceCount > 0)
            adapterCount++;
    }

    if (adapterCount == 0)
        return FwErr_NoUsableDevice;

    // The first listed device wins. HAL is listed before REF, so REF becomes the start device when
    // HAL had no usable mode on that adapter. The warning then gives the reason, tested from no
    // hardware device at all down to the desktop's format.
    for (DWORD a = 0; a < adapterCount; a++)
    {
        for (DWORD d = 0; d < adapters[a].deviceCount; d++)
        {
            if (!adapters[a].devices[d].windowed)
                continue;
            adapters[a].currentDevice = d;
            adapterIndex = a;
            windowedMode = TRUE;

            if (adapters[a].devices[d].deviceType == D3DDEVTYPE_REF)
            {
                HRESULT warning;
                if (!halFound)
                    warning = FwErr_NoHardwareAccel;
                else if (!halModeFound)
                    warning = FwErr_HardwareMissingFeatures;
                else if (!halDesktopFormatOk)
                    warning = FwErr_HardwareNotWindowedOnDesktop;
                else
                    warning = FwErr_HardwareMissingFeaturesOnDesktop;
                ShowErrorBox(warning, ErrorBoxFallbackToReference);
            }
            return S_OK;
        }
    }
    return S_OK;
}
