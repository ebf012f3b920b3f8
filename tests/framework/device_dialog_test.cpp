// The device-selection dialog procedure, run in a modal dialog built from an
// in-memory template with the six controls. Each test drives the controls as
// a user would (list selections completed with CBN_SELENDOK, radio clicks,
// OK, Cancel) and reads back the controls and the table.
#include "d3dapp.h"
#include "fake_direct3d.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Builds a DLGTEMPLATE with its items in memory.
class TemplateBuilder
{
public:
    // The item count is written to the header before the items exist, so it must equal the number
    // of Item calls that follow: the dialog manager reads exactly cdit items. Without DS_SETFONT
    // in the style, the title is the last thing in the header and no font fields follow it.
    explicit TemplateBuilder(WORD items)
    {
        DLGTEMPLATE header = {};
        header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
        header.cdit = items;
        header.cx = 300;
        header.cy = 200;
        Append(&header, sizeof(header));
        words_.push_back(0); // no menu
        words_.push_back(0); // default class
        String("Change Device");
    }

    void Item(WORD atom, WORD id, DWORD style, const char* title)
    {
        // An item header must start on a DWORD boundary, which here means an even word index. The
        // dialog header takes 9 words, the menu and class 2 and the title 14 with its terminator.
        // That makes 25, so the first item gets one padding word and starts at index 26.
        if (words_.size() % 2 != 0)
            words_.push_back(0);
        DLGITEMTEMPLATE item = {};
        item.style = style | WS_CHILD | WS_VISIBLE;
        item.id = id;
        item.cx = 100;
        item.cy = 12;
        Append(&item, sizeof(item));
        // 0xFFFF tells the dialog manager that the next word is a predefined class atom and not
        // the start of a class name string.
        words_.push_back(0xFFFF);
        words_.push_back(atom);
        String(title);
        words_.push_back(0); // no creation data
    }

    // The pointer goes straight into the vector, so it holds until the next append or the
    // builder's destruction. Finish all Item calls first and keep the builder alive while the
    // dialog runs.
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

private:
    // Copies whole words, so the size must be even. Both structures passed in are 18 bytes, which
    // gives 9 words each.
    void Append(const void* data, size_t bytes)
    {
        const WORD* w = static_cast<const WORD*>(data);
        words_.insert(words_.end(), w, w + bytes / 2);
    }
    // Template strings are UTF-16, so each character is widened to one word. Going through
    // unsigned char keeps a character above 0x7F from being sign-extended to 0xFFxx.
    void String(const char* text)
    {
        for (; *text != '\0'; ++text)
            words_.push_back((WORD)(unsigned char)*text);
        words_.push_back(0);
    }
    std::vector<WORD> words_;
};

const WORD ButtonAtom = 0x0080;
const WORD ComboAtom = 0x0085;

// The 8 must match the Item calls below: the six selection controls plus OK and Cancel. None of
// the combo boxes has CBS_SORT, so entries stay in the order they were added and the tests can
// choose them by position.
TemplateBuilder DeviceDialogTemplate()
{
    TemplateBuilder builder(8);
    builder.Item(ComboAtom, CtlAdapterList, CBS_DROPDOWNLIST | WS_TABSTOP, "");
    builder.Item(ComboAtom, CtlDeviceList, CBS_DROPDOWNLIST | WS_TABSTOP, "");
    // WS_GROUP here opens the radio group and WS_GROUP on the mode list closes it. An automatic
    // radio button clears the others in its group, so this pair of flags makes the two radios
    // exclude each other.
    builder.Item(ButtonAtom, CtlWindowedRadio, BS_AUTORADIOBUTTON | WS_GROUP, "&Windowed");
    builder.Item(ButtonAtom, CtlFullscreenRadio, BS_AUTORADIOBUTTON, "&Fullscreen");
    builder.Item(ComboAtom, CtlModeList, CBS_DROPDOWNLIST | WS_GROUP, "");
    builder.Item(ComboAtom, CtlMultisampleList, CBS_DROPDOWNLIST, "");
    builder.Item(ButtonAtom, IDOK, BS_DEFPUSHBUTTON | WS_GROUP, "OK");
    builder.Item(ButtonAtom, IDCANCEL, BS_PUSHBUTTON, "Cancel");
    return builder;
}

// Shared by the tests that use the fixture. BuildTable puts the table and the fake's multisample
// set back before each of them, so one test's accepted choice does not leak into the next.
CD3DApplication app;
FakeDirect3D direct3d;

// Appends at modeCount, which therefore has to start at zero; the memset in BuildTable sees to
// that. The order of the calls fixes the mode indexes that the tests expect.
void AddMode(DeviceRecord& device, DWORD w, DWORD h)
{
    ModeRecord& mode = device.modes[device.modeCount++];
    mode.width = w;
    mode.height = h;
    mode.format = D3DFMT_X8R8G8B8;
    mode.behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    mode.depthStencilFormat = D3DFMT_D16;
}

// Two adapters; the first has HAL (windowed, 640x480 current) and REF
// (fullscreen, its own current mode 1024x768); the second HAL only.
void BuildTable()
{
    // Besides emptying the mode counts, this leaves currentDevice at 0 on both adapters, so HAL is
    // the starting device.
    memset(app.adapters, 0, sizeof(app.adapters));
    app.adapterCount = 2;
    app.adapterIndex = 0;
    app.windowedMode = TRUE;
    app.direct3d = &direct3d;

    for (DWORD a = 0; a < 2; a++)
    {
        AdapterRecord& adapter = app.adapters[a];
        snprintf(adapter.identifier.Description, sizeof(adapter.identifier.Description), "Adapter %u", a);
        // The desktop format of adapter 0 differs from the format of its modes. The multisample
        // list therefore reveals which of the two was tested: R5G6B5 in a window, X8R8G8B8 in
        // fullscreen.
        adapter.desktopMode.Format = a == 0 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8;
        adapter.deviceCount = a == 0 ? 2 : 1;
        for (DWORD d = 0; d < adapter.deviceCount; d++)
        {
            DeviceRecord& device = adapter.devices[d];
            device.deviceType = d == 0 ? D3DDEVTYPE_HAL : D3DDEVTYPE_REF;
            device.description = d == 0 ? "HAL" : "REF";
            // Set for REF too, although it starts in fullscreen, because the empty-list test moves
            // REF into a window.
            device.canRenderWindowed = TRUE;
            device.windowed = d == 0;
            AddMode(device, 640, 480);
            AddMode(device, 800, 600);
            AddMode(device, 1024, 768);
            device.currentMode = d == 0 ? 0 : 2;
            device.multiSampleType = D3DMULTISAMPLE_NONE;
        }
    }

    // HAL of adapter 0: windowed (desktop R5G6B5) none, 2 and 4 samples;
    // fullscreen (X8R8G8B8) none and 2. REF: fullscreen none only, and
    // nothing at all in a window.
    direct3d.multisampleTypes = {
        { D3DDEVTYPE_HAL, D3DFMT_R5G6B5, TRUE, 0 },   { D3DDEVTYPE_HAL, D3DFMT_R5G6B5, TRUE, 2 },
        { D3DDEVTYPE_HAL, D3DFMT_R5G6B5, TRUE, 4 },   { D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE, 0 },
        { D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE, 2 }, { D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, FALSE, 0 },
        { D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, 0 },
        // NONMASKABLE must never be asked for or listed.
        { D3DDEVTYPE_HAL, D3DFMT_R5G6B5, TRUE, 1 },
    };
}

// A copy of a combo box's state, taken while the dialog is open. The control windows are gone once
// Run returns, so the checks made afterwards need values and not handles.
struct ListView
{
    std::vector<std::string> items;
    int selection = -1;
    bool enabled = false;

    // Gives "-" when nothing is selected, so a missing selection shows up as a plain mismatch and
    // not as an out-of-range read.
    std::string Selected() const { return selection >= 0 && selection < (int)items.size() ? items[selection] : "-"; }
};

ListView ReadList(HWND dialog, int id)
{
    ListView view;
    HWND list = GetDlgItem(dialog, id);
    const LRESULT count = SendMessageA(list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; i++)
    {
        char text[256] = "";
        // The reported length leaves out the terminator, so it has to be below 256 to fit. A
        // longer entry is recorded as an empty string, which keeps the positions of the entries
        // after it.
        if (SendMessageA(list, CB_GETLBTEXTLEN, (WPARAM)i, 0) < (LRESULT)sizeof(text))
            SendMessageA(list, CB_GETLBTEXT, (WPARAM)i, (LPARAM)text);
        view.items.push_back(text);
    }
    // With no selection this is CB_ERR, which is -1, the same value a fresh ListView holds.
    view.selection = (int)SendMessageA(list, CB_GETCURSEL, 0, 0);
    view.enabled = IsWindowEnabled(list) != FALSE;
    return view;
}

bool Checked(HWND dialog, int id) { return SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// CB_SETCURSEL does not notify the parent, so the CBN_SELENDOK that a user's choice would produce
// is sent by hand. Both messages are sent and not posted, so the procedure has reacted by the time
// this returns and the lists can be read at once.
void Select(HWND dialog, int id, int position)
{
    SendDlgItemMessageA(dialog, id, CB_SETCURSEL, (WPARAM)position, 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK), (LPARAM)GetDlgItem(dialog, id));
}

void Click(HWND dialog, int id) { SendDlgItemMessageA(dialog, id, BM_CLICK, 0, 0); }

// The script runs inside the dialog once the procedure has initialised it.
std::function<void(HWND)> script;

// Runs the real procedure first, so the script finds the controls already filled. Messages that
// the script causes come back through here with other codes and do not start it again. A script
// may end the dialog while WM_INITDIALOG is still being handled.
INT_PTR CALLBACK ScriptedProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    const INT_PTR result = CD3DApplication::DeviceDialogProc(dialog, message, wParam, lParam);
    if (message == WM_INITDIALOG && script)
        script(dialog);
    return result;
}

class DeviceDialog : public ::testing::Test
{
protected:
    void SetUp() override { BuildTable(); }

    // Runs one modal dialog and returns the value it ended with. The steps go through a global
    // because a dialog procedure cannot carry captures. It is cleared afterwards, since the
    // lambdas often hold references to locals of the calling test. The address of app reaches the
    // procedure as the lParam of WM_INITDIALOG.
    INT_PTR Run(std::function<void(HWND)> steps)
    {
        script = std::move(steps);
        const TemplateBuilder builder = DeviceDialogTemplate();
        const INT_PTR result = DialogBoxIndirectParamA(GetModuleHandleA(NULL), builder.Get(), NULL, ScriptedProc,
                                                       (LPARAM)&app);
        script = nullptr;
        return result;
    }

    // Joins adapter, device, mode, windowed flag and sample type into one string. For example,
    // "0/1/2/f/0" is REF on adapter 0, in its third mode, fullscreen, without multisampling. The
    // flag comes from the device record and not from app.windowedMode.
    std::string Selection() const
    {
        const AdapterRecord& adapter = app.adapters[app.adapterIndex];
        const DeviceRecord& device = adapter.devices[adapter.currentDevice];
        return std::to_string(app.adapterIndex) + "/" + std::to_string(adapter.currentDevice) + "/" +
               std::to_string(device.currentMode) + "/" + (device.windowed ? "w" : "f") + "/" +
               std::to_string((int)device.multiSampleType);
    }
};

TEST_F(DeviceDialog, OpensWithTheCurrentSelectionAndOkWithoutChangesIsCancel)
{
    ListView adapters, devices, modes, samples;
    // Both flags start at the opposite of what is expected, so a script that never ran would fail
    // the test.
    bool windowed = false, fullscreen = true;
    const INT_PTR result = Run([&](HWND dialog) {
        adapters = ReadList(dialog, CtlAdapterList);
        devices = ReadList(dialog, CtlDeviceList);
        modes = ReadList(dialog, CtlModeList);
        samples = ReadList(dialog, CtlMultisampleList);
        windowed = Checked(dialog, CtlWindowedRadio);
        fullscreen = Checked(dialog, CtlFullscreenRadio);
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    EXPECT_EQ(IDCANCEL, result);
    EXPECT_EQ("0/0/0/w/0", Selection());

    EXPECT_EQ((std::vector<std::string>{ "Adapter 0", "Adapter 1" }), adapters.items);
    EXPECT_EQ("Adapter 0", adapters.Selected());
    EXPECT_EQ((std::vector<std::string>{ "HAL", "REF" }), devices.items);
    EXPECT_EQ("HAL", devices.Selected());
    // The 32 follows from each mode's own X8R8G8B8 format, even though the desktop of this adapter
    // is 16-bit.
    EXPECT_EQ((std::vector<std::string>{ "640 x 480 x 32", "800 x 600 x 32", "1024 x 768 x 32" }), modes.items);
    EXPECT_EQ("640 x 480 x 32", modes.Selected());
    EXPECT_FALSE(modes.enabled) << "windowed: no mode to choose";
    // Tested against the windowed desktop format; NONMASKABLE never listed.
    EXPECT_EQ((std::vector<std::string>{ "none", "2 samples", "4 samples" }), samples.items);
    EXPECT_EQ("none", samples.Selected());
    EXPECT_TRUE(samples.enabled);
    EXPECT_TRUE(windowed);
    EXPECT_FALSE(fullscreen);
}

// The three dialogs share one table, as SetUp runs once per test. Each later run therefore also
// depends on the earlier ones having stored nothing. The first run ends on the values it started
// with, so even OK reports IDCANCEL.
TEST_F(DeviceDialog, ChangesUndoneBeforeOkAndCancelAfterChangesLeaveTheTable)
{
    EXPECT_EQ(IDCANCEL, Run([](HWND dialog) {
                  Select(dialog, CtlModeList, 2);
                  Select(dialog, CtlModeList, 0);
                  Click(dialog, CtlFullscreenRadio);
                  Click(dialog, CtlWindowedRadio);
                  Click(dialog, IDOK);
              }));
    EXPECT_EQ("0/0/0/w/0", Selection());

    EXPECT_EQ(IDCANCEL, Run([](HWND dialog) {
                  Select(dialog, CtlAdapterList, 1);
                  Select(dialog, CtlMultisampleList, 0);
                  Click(dialog, IDCANCEL);
              }));
    EXPECT_EQ("0/0/0/w/0", Selection());

    // The close box cancels too.
    EXPECT_EQ(IDCANCEL, Run([](HWND dialog) {
                  Click(dialog, CtlFullscreenRadio);
                  SendMessageA(dialog, WM_CLOSE, 0, 0);
              }));
    EXPECT_EQ("0/0/0/w/0", Selection());
}

// REF was built with windowed off and currentMode 2. Selecting it has to bring up those stored
// values in place of HAL's windowed 640x480. The device index moved from 0 to 1, so OK counts as a
// change.
TEST_F(DeviceDialog, ChoosingTheReferenceDeviceShowsItsOwnModeAndWindowedFlag)
{
    ListView modes;
    bool windowed = true, fullscreen = false;
    const INT_PTR result = Run([&](HWND dialog) {
        Select(dialog, CtlDeviceList, 1);
        modes = ReadList(dialog, CtlModeList);
        windowed = Checked(dialog, CtlWindowedRadio);
        fullscreen = Checked(dialog, CtlFullscreenRadio);
        Click(dialog, IDOK);
    });
    EXPECT_EQ("1024 x 768 x 32", modes.Selected());
    EXPECT_TRUE(modes.enabled) << "the reference device runs fullscreen";
    EXPECT_FALSE(windowed);
    EXPECT_TRUE(fullscreen);
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ("0/1/2/f/0", Selection());
}

TEST_F(DeviceDialog, UnsupportedMultisampleTypeFallsBackToNone)
{
    ListView samplesOnHal, samplesOnRef;
    const INT_PTR result = Run([&](HWND dialog) {
        // Position 2 in the list "none", "2 samples", "4 samples". The list position and the
        // sample count differ, so the checks below would expose a mix-up of the two.
        Select(dialog, CtlMultisampleList, 2); // 4 samples
        samplesOnHal = ReadList(dialog, CtlMultisampleList);
        Select(dialog, CtlDeviceList, 1);
        samplesOnRef = ReadList(dialog, CtlMultisampleList);
        Click(dialog, IDOK);
    });
    EXPECT_EQ("4 samples", samplesOnHal.Selected());
    // The reference device offers only "none" fullscreen: one item, disabled.
    EXPECT_EQ((std::vector<std::string>{ "none" }), samplesOnRef.items);
    EXPECT_EQ("none", samplesOnRef.Selected());
    EXPECT_FALSE(samplesOnRef.enabled);
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ("0/1/2/f/0", Selection());
}

// Two samples are supported in both the windowed R5G6B5 and the fullscreen X8R8G8B8 setting, so
// that choice survives the switch, while "4 samples" drops out of the list. Going back to windowed
// and then to fullscreen again must not lose it: the final "0/0/1/f/2" holds the 800x600 mode with
// two samples.
TEST_F(DeviceDialog, FullscreenEnablesTheModeListAndRetestsMultisampling)
{
    ListView fullscreenModes, fullscreenSamples, windowedModes;
    const INT_PTR result = Run([&](HWND dialog) {
        Select(dialog, CtlMultisampleList, 1); // 2 samples, also offered fullscreen
        Click(dialog, CtlFullscreenRadio);
        fullscreenModes = ReadList(dialog, CtlModeList);
        fullscreenSamples = ReadList(dialog, CtlMultisampleList);
        Click(dialog, CtlWindowedRadio);
        windowedModes = ReadList(dialog, CtlModeList);
        Click(dialog, CtlFullscreenRadio);
        Select(dialog, CtlModeList, 1);
        Click(dialog, IDOK);
    });
    EXPECT_TRUE(fullscreenModes.enabled);
    EXPECT_EQ((std::vector<std::string>{ "none", "2 samples" }), fullscreenSamples.items);
    EXPECT_EQ("2 samples", fullscreenSamples.Selected());
    EXPECT_FALSE(windowedModes.enabled);
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ("0/0/1/f/2", Selection());
}

// Adapter 1 has its own device list with a single entry, so the "REF" of adapter 0 must be gone.
// Its record is windowed at mode 0, which gives "1/0/0/w/0" on OK.
TEST_F(DeviceDialog, AdapterChangeSelectsThatAdaptersCurrentDevice)
{
    ListView devices, modes;
    const INT_PTR result = Run([&](HWND dialog) {
        Select(dialog, CtlAdapterList, 1);
        devices = ReadList(dialog, CtlDeviceList);
        modes = ReadList(dialog, CtlModeList);
        Click(dialog, IDOK);
    });
    EXPECT_EQ((std::vector<std::string>{ "HAL" }), devices.items);
    EXPECT_EQ("640 x 480 x 32", modes.Selected());
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ("1/0/0/w/0", Selection());
}

// Starts from 4 samples on HAL, then takes REF into a window, where the desktop format R5G6B5 has
// no supported entry for it. The list ends up without even a "none" to select.
TEST_F(DeviceDialog, EmptyMultisampleListKeepsNoMultisampling)
{
    // The reference device in a window supports no type at all, not even none.
    ListView samples;
    const INT_PTR result = Run([&](HWND dialog) {
        Select(dialog, CtlMultisampleList, 2);
        Select(dialog, CtlDeviceList, 1);
        Click(dialog, CtlWindowedRadio);
        samples = ReadList(dialog, CtlMultisampleList);
        Click(dialog, IDOK);
    });
    EXPECT_TRUE(samples.items.empty());
    EXPECT_FALSE(samples.enabled);
    EXPECT_EQ(IDOK, result);
    // Asking an empty combo box for its selection or item data gives CB_ERR. Had that been stored
    // as the type, the string would end in -1 and not in 0.
    EXPECT_EQ("0/1/2/w/0", Selection()) << "never CB_ERR as a multisample type";
}

// The script runs during WM_INITDIALOG, before the loop starts, so both messages wait in the
// queue. Return is turned into the default button, OK, and Escape into Cancel. If Return overtook
// the radio click, nothing would have changed yet and the result would be IDCANCEL.
TEST_F(DeviceDialog, ModalLoopDeliversPostedInputAndKeys)
{
    // Posted, not sent: the dialog's own loop must deliver them in order.
    const INT_PTR result = Run([](HWND dialog) {
        PostMessageA(GetDlgItem(dialog, CtlFullscreenRadio), BM_CLICK, 0, 0);
        PostMessageA(dialog, WM_KEYDOWN, VK_RETURN, 0);
    });
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ("0/0/0/f/0", Selection());

    // The first half stored fullscreen in the table, so it is rebuilt to let the Escape case start
    // from windowed again.
    BuildTable();
    EXPECT_EQ(IDCANCEL, Run([](HWND dialog) {
                  PostMessageA(GetDlgItem(dialog, CtlFullscreenRadio), BM_CLICK, 0, 0);
                  PostMessageA(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
              }));
    EXPECT_EQ("0/0/0/w/0", Selection());
}

int procedureCalls = 0;
INT_PTR CALLBACK CountingProc(HWND, UINT, WPARAM, LPARAM)
{
    ++procedureCalls;
    return FALSE;
}

// Covers a missing resource and a null template. Failure is reported as -1, and the untouched
// counter shows that no message, not even WM_INITDIALOG, reached the procedure.
TEST(DialogBox, WithoutATemplateFailsAtOnceWithoutCallingTheProcedure)
{
    procedureCalls = 0;
    EXPECT_EQ(-1, DialogBoxParamA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(ResDeviceDialog), NULL, CountingProc, 0));
    EXPECT_EQ(-1, DialogBoxIndirectParamA(GetModuleHandleA(NULL), NULL, NULL, CountingProc, 0));
    EXPECT_EQ(0, procedureCalls);
}

// Leaves out the application's procedure, so the combo boxes start empty and no button is handled.
// The script itself has to call EndDialog, or the modal loop would go on waiting.
INT_PTR CALLBACK ControlsProc(HWND dialog, UINT message, WPARAM, LPARAM)
{
    if (message == WM_INITDIALOG && script)
        script(dialog);
    return FALSE;
}

TEST(DialogControls, ComboBoxKeepsOrderItemDataAndRejectsBadIndexes)
{
    const TemplateBuilder builder = DeviceDialogTemplate();
    script = [](HWND dialog) {
        HWND list = GetDlgItem(dialog, CtlModeList);
        EXPECT_EQ(CB_ERR, SendMessageA(list, CB_GETCURSEL, 0, 0));
        // CB_ADDSTRING returns the new index. Adding "b" before "a" and getting 0 and then 1 shows
        // that the list does not sort.
        EXPECT_EQ(0, SendMessageA(list, CB_ADDSTRING, 0, (LPARAM) "b"));
        EXPECT_EQ(1, SendMessageA(list, CB_ADDSTRING, 0, (LPARAM) "a"));
        EXPECT_EQ(CB_OKAY, SendMessageA(list, CB_SETITEMDATA, 1, (LPARAM)0x12345678));
        EXPECT_EQ(0x12345678, SendMessageA(list, CB_GETITEMDATA, 1, 0));
        // With two entries, index 2 is the first one past the end, so this tests the boundary
        // itself.
        EXPECT_EQ(CB_ERR, SendMessageA(list, CB_GETITEMDATA, 2, 0));
        EXPECT_EQ(CB_ERR, SendMessageA(list, CB_SETITEMDATA, 5, 0));
        EXPECT_EQ(1, SendMessageA(list, CB_SETCURSEL, 1, 0));
        EXPECT_EQ(CB_ERR, SendMessageA(list, CB_SETCURSEL, 7, 0));
        EXPECT_EQ(CB_ERR, SendMessageA(list, CB_GETCURSEL, 0, 0)) << "a bad index clears the selection";
        EXPECT_EQ(2, SendMessageA(list, CB_GETCOUNT, 0, 0));
        SendMessageA(list, CB_RESETCONTENT, 0, 0);
        EXPECT_EQ(0, SendMessageA(list, CB_GETCOUNT, 0, 0));
        EXPECT_EQ(CB_ERR, SendMessageA(list, CB_GETITEMDATA, 0, 0));

        // Radio group: a click checks the button and clears the others.
        SendDlgItemMessageA(dialog, CtlWindowedRadio, BM_SETCHECK, BST_CHECKED, 0);
        Click(dialog, CtlFullscreenRadio);
        EXPECT_FALSE(Checked(dialog, CtlWindowedRadio));
        EXPECT_TRUE(Checked(dialog, CtlFullscreenRadio));
        // A disabled button ignores clicks.
        EnableWindow(GetDlgItem(dialog, CtlWindowedRadio), FALSE);
        Click(dialog, CtlWindowedRadio);
        EXPECT_TRUE(Checked(dialog, CtlFullscreenRadio));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, CtlWindowedRadio)));
        EXPECT_EQ(NULL, GetDlgItem(dialog, 4242));
        // An arbitrary value that no button id supplies, so the 77 expected below can be traced to
        // this call.
        EndDialog(dialog, 77);
    };
    EXPECT_EQ(77, DialogBoxIndirectParamA(GetModuleHandleA(NULL), builder.Get(), NULL, ControlsProc, 0));
    script = nullptr;
}

} // namespace
