// The device-selection dialog: adapter, device, fullscreen mode, windowed or
// fullscreen, multisample type.
#include "d3dapp.h"

#include <stdio.h>
#include <string.h>

namespace {

// One modal dialog at a time: its state lives from WM_INITDIALOG to EndDialog.
CD3DApplication* dialogApplication = NULL;
// The initial values record the choices on opening and tell whether OK changed anything; the
// selected values follow the controls. The application's tables are written only when OK finds a
// difference, so Cancel has nothing to undo.
DWORD initialAdapter, selectedAdapter;
DWORD initialDevice, selectedDevice;
DWORD initialMode, selectedMode;
BOOL initialWindowed, selectedWindowed;
D3DMULTISAMPLE_TYPE initialMultiSampleType, selectedMultiSampleType;

struct DialogControls
{
    HWND adapterList, deviceList, modeList, multisampleList, windowedRadio, fullscreenRadio;
};

// Colour depth for the mode list's text. D3DFMT_R8G8B8 stores 24 bits but is listed as 32, and a
// format outside these three is listed as 16.
DWORD ModeBits(D3DFORMAT format)
{
    return (format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_R8G8B8) ? 32 : 16;
}

// Rebuilds the lists from the tables and the selected values, then enables the controls to match.
// The selected indices must lie within the tables, because they are used here without a check. It
// can also change selectedMultiSampleType, when the new choice does not support the current type.
void RefreshControls(const DialogControls& controls)
{
    CD3DApplication* app = dialogApplication;

    // Emptied first, since the loops below append; otherwise each command would add the same
    // entries again.
    SendMessageA(controls.adapterList, CB_RESETCONTENT, 0, 0);
    SendMessageA(controls.deviceList, CB_RESETCONTENT, 0, 0);
    SendMessageA(controls.modeList, CB_RESETCONTENT, 0, 0);
    SendMessageA(controls.multisampleList, CB_RESETCONTENT, 0, 0);

    for (DWORD a = 0; a < app->adapterCount; a++)
    {
        // The description is held in a fixed field that need not be terminated.
        char description[sizeof(app->adapters[a].identifier.Description)];
        memcpy(description, app->adapters[a].identifier.Description, sizeof(description));
        description[sizeof(description) - 1] = '\0';
        // CB_ADDSTRING returns where the item landed, and the item data and the selection go to
        // that position. SelectedPosition later takes the position itself as the table index, so
        // the lists must keep insertion order; a sorted combo box would break that.
        const LRESULT item = SendMessageA(controls.adapterList, CB_ADDSTRING, 0, (LPARAM)description);
        SendMessageA(controls.adapterList, CB_SETITEMDATA, (WPARAM)item, (LPARAM)a);
        if (a == selectedAdapter)
            SendMessageA(controls.adapterList, CB_SETCURSEL, (WPARAM)item, 0);
    }

    const AdapterRecord* adapter = &app->adapters[selectedAdapter];
    for (DWORD d = 0; d < adapter->deviceCount; d++)
    {
        const LRESULT item = SendMessageA(controls.deviceList, CB_ADDSTRING, 0, (LPARAM)adapter->devices[d].description);
        SendMessageA(controls.deviceList, CB_SETITEMDATA, (WPARAM)item, (LPARAM)d);
        if (d == selectedDevice)
            SendMessageA(controls.deviceList, CB_SETCURSEL, (WPARAM)item, 0);
    }

    const DeviceRecord* deviceRecord = &adapter->devices[selectedDevice];
    for (DWORD m = 0; m < deviceRecord->modeCount; m++)
    {
        const ModeRecord* mode = &deviceRecord->modes[m];
        char strMode[80];
        // Three 32-bit numbers take at most 30 characters of the 80.
        wsprintfA(strMode, "%ld x %ld x %ld", (LONG)mode->width, (LONG)mode->height, (LONG)ModeBits(mode->format));
        const LRESULT item = SendMessageA(controls.modeList, CB_ADDSTRING, 0, (LPARAM)strMode);
        SendMessageA(controls.modeList, CB_SETITEMDATA, (WPARAM)item, (LPARAM)m);
        if (m == selectedMode)
            SendMessageA(controls.modeList, CB_SETCURSEL, (WPARAM)item, 0);
    }

    // A window shares the desktop's format while a fullscreen device uses its mode's, so
    // multisample support is asked for the format that will apply.
    const D3DFORMAT testFormat =
        selectedWindowed ? adapter->desktopMode.Format : deviceRecord->modes[selectedMode].format;
    // The types run from 0, none, to 16 samples. Type 1 is D3DMULTISAMPLE_NONMASKABLE, which is
    // not a sample count and is left out.
    for (INT type = 0; type <= 16; type++)
    {
        if (type == D3DMULTISAMPLE_NONMASKABLE)
            continue;
        if (FAILED(app->direct3d->CheckDeviceMultiSampleType(selectedAdapter, deviceRecord->deviceType, testFormat,
                                                             selectedWindowed, (D3DMULTISAMPLE_TYPE)type, NULL)))
            continue;
        char strDesc[50];
        if (type == 0)
            snprintf(strDesc, sizeof(strDesc), "none");
        else
            snprintf(strDesc, sizeof(strDesc), "%d samples", type);
        const LRESULT item = SendMessageA(controls.multisampleList, CB_ADDSTRING, 0, (LPARAM)strDesc);
        // The item data carries the type because positions do not match it: if none, 2 and 4 are
        // supported, 4 samples stands at position 2.
        SendMessageA(controls.multisampleList, CB_SETITEMDATA, (WPARAM)item, (LPARAM)type);
        // Type 0 is selected first as a default and a later match replaces it. A selected type of
        // 4 that the new format does not support therefore falls back to none.
        if (type == 0 || type == (INT)selectedMultiSampleType)
            SendMessageA(controls.multisampleList, CB_SETCURSEL, (WPARAM)item, 0);
    }

    // With nothing listed (not even "none") the selection keeps no multisampling
    // rather than taking CB_ERR as a type.
    const LRESULT selected = SendMessageA(controls.multisampleList, CB_GETCURSEL, 0, 0);
    const LRESULT data =
        selected == CB_ERR ? CB_ERR : SendMessageA(controls.multisampleList, CB_GETITEMDATA, (WPARAM)selected, 0);
    selectedMultiSampleType = data == CB_ERR ? D3DMULTISAMPLE_NONE : (D3DMULTISAMPLE_TYPE)data;

    EnableWindow(controls.multisampleList, SendMessageA(controls.multisampleList, CB_GETCOUNT, 0, 0) > 1);
    EnableWindow(controls.windowedRadio, deviceRecord->canRenderWindowed);

    // The radio buttons must show selectedWindowed, because the next WM_COMMAND reads it back from
    // windowedRadio. The mode list matters in fullscreen, hence it is disabled for a window.
    if (selectedWindowed)
    {
        SendMessageA(controls.windowedRadio, BM_SETCHECK, BST_CHECKED, 0);
        SendMessageA(controls.fullscreenRadio, BM_SETCHECK, BST_UNCHECKED, 0);
        EnableWindow(controls.modeList, FALSE);
    }
    else
    {
        SendMessageA(controls.windowedRadio, BM_SETCHECK, BST_UNCHECKED, 0);
        SendMessageA(controls.fullscreenRadio, BM_SETCHECK, BST_CHECKED, 0);
        EnableWindow(controls.modeList, TRUE);
    }
}

// A list position as an index of the table, or the old index when the list
// has no selection.
DWORD SelectedPosition(HWND list, DWORD count, DWORD fallback)
{
    const LRESULT position = SendMessageA(list, CB_GETCURSEL, 0, 0);
    // CB_ERR is -1 and has to be caught before the cast to DWORD, which would turn it into a huge
    // index. The count check makes the result a valid index as long as the fallback is one.
    if (position == CB_ERR || position < 0 || (DWORD)position >= count)
        return fallback;
    return (DWORD)position;
}

} // namespace

// WM_INITDIALOG loads the state from the application; WM_COMMAND changes the selected values and
// redraws the controls. The result IDOK means that the tables were changed and the caller has
// something to apply, while IDCANCEL means they were left alone.
INT_PTR CALLBACK CD3DApplication::DeviceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    DialogControls controls;
    controls.adapterList = GetDlgItem(dialog, CtlAdapterList);
    controls.deviceList = GetDlgItem(dialog, CtlDeviceList);
    controls.modeList = GetDlgItem(dialog, CtlModeList);
    controls.multisampleList = GetDlgItem(dialog, CtlMultisampleList);
    controls.windowedRadio = GetDlgItem(dialog, CtlWindowedRadio);
    controls.fullscreenRadio = GetDlgItem(dialog, CtlFullscreenRadio);

    if (message == WM_INITDIALOG)
    {
        dialogApplication = (CD3DApplication*)lParam;
        // Without an application or an adapter there is no record to show, and the lookups below
        // would index an empty table.
        if (dialogApplication == NULL || dialogApplication->adapterCount == 0)
        {
            dialogApplication = NULL;
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        const CD3DApplication* app = dialogApplication;
        initialAdapter = app->adapterIndex;
        const AdapterRecord* adapter = &app->adapters[initialAdapter];
        initialDevice = adapter->currentDevice;
        const DeviceRecord* deviceRecord = &adapter->devices[initialDevice];
        initialMode = deviceRecord->currentMode;
        initialWindowed = deviceRecord->windowed;
        initialMultiSampleType = deviceRecord->multiSampleType;

        selectedAdapter = initialAdapter;
        selectedDevice = initialDevice;
        selectedMode = initialMode;
        selectedWindowed = initialWindowed;
        selectedMultiSampleType = initialMultiSampleType;

        RefreshControls(controls);
        return TRUE;
    }

    if (message != WM_COMMAND || dialogApplication == NULL)
        return FALSE;

    CD3DApplication* app = dialogApplication;
    // Read on each command, so a click on either radio button needs no case of its own. Choosing
    // an adapter or a device below replaces it with that device's stored setting.
    selectedWindowed = SendMessageA(controls.windowedRadio, BM_GETCHECK, 0, 0) == BST_CHECKED;

    const WORD id = LOWORD(wParam);
    if (id == IDOK)
    {
        if (selectedAdapter == initialAdapter && selectedDevice == initialDevice && selectedMode == initialMode &&
            selectedWindowed == initialWindowed && selectedMultiSampleType == initialMultiSampleType)
        {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        // The device index goes into the adapter's record and the rest into the device's, so other
        // adapters and devices keep their own last settings.
        app->adapterIndex = selectedAdapter;
        AdapterRecord* adapter = &app->adapters[selectedAdapter];
        adapter->currentDevice = selectedDevice;
        DeviceRecord* deviceRecord = &adapter->devices[selectedDevice];
        deviceRecord->currentMode = selectedMode;
        deviceRecord->windowed = selectedWindowed;
        deviceRecord->multiSampleType = selectedMultiSampleType;
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    if (id == IDCANCEL)
    {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }

    if (HIWORD(wParam) == CBN_SELENDOK)
    {
        if (id == CtlAdapterList)
        {
            selectedAdapter = SelectedPosition(controls.adapterList, app->adapterCount, selectedAdapter);
            // A new adapter brings its own stored device, mode and windowed flag, since the old
            // indices may lie outside its tables.
            const AdapterRecord* adapter = &app->adapters[selectedAdapter];
            selectedDevice = adapter->currentDevice;
            selectedMode = adapter->devices[selectedDevice].currentMode;
            selectedWindowed = adapter->devices[selectedDevice].windowed;
        }
        else if (id == CtlDeviceList)
        {
            const AdapterRecord* adapter = &app->adapters[selectedAdapter];
            selectedDevice = SelectedPosition(controls.deviceList, adapter->deviceCount, selectedDevice);
            selectedMode = adapter->devices[selectedDevice].currentMode;
            selectedWindowed = adapter->devices[selectedDevice].windowed;
        }
        else if (id == CtlModeList)
        {
            const DeviceRecord* deviceRecord = &app->adapters[selectedAdapter].devices[selectedDevice];
            selectedMode = SelectedPosition(controls.modeList, deviceRecord->modeCount, selectedMode);
        }
        else if (id == CtlMultisampleList)
        {
            const LRESULT position = SendMessageA(controls.multisampleList, CB_GETCURSEL, 0, 0);
            if (position != CB_ERR)
            {
                const LRESULT data = SendMessageA(controls.multisampleList, CB_GETITEMDATA, (WPARAM)position, 0);
                if (data != CB_ERR)
                    selectedMultiSampleType = (D3DMULTISAMPLE_TYPE)data;
            }
        }
    }

    // Runs for every command that did not close the dialog, because the windowed flag alone can
    // change which multisample types are offered.
    RefreshControls(controls);
    return TRUE;
}
