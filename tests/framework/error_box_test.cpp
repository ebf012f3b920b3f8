// The error box: every code's text, the sentence and icon of each kind, and
// what a fatal report does to the main window. Headless message boxes are
// printed on standard error, which the tests read back.
#include "d3dapp.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the message, caption and icon of the error box by comparing what is printed on standard
// error with an expected string, and then what a report does to a real window. The class adds a
// counter to the scene shutdown hook, so a test can tell whether closing the window went through
// the application's cleanup. One static object serves all the tests: each sets the title or window
// it needs, and the window tests reset the counter and clear the handle when they finish.
class CBoxApplication : public CD3DApplication
{
public:
    int shutdownScenes = 0;
    HRESULT ShutdownScene() override
    {
        ++shutdownScenes;
        return S_OK;
    }
};

// The object is large (the enumeration table): static storage, as in a program.
CBoxApplication app;

// The expected sentences are written out here and not taken from the application, so a change in
// its wording fails the tests. The leading blank line separates the sentence from the error text.
const char* const ExitSentence = "\n\nThis sample will now exit.";
const char* const ReferenceSentence =
    "\n\nSwitching to the reference rasterizer,\na software device that implements the entire\n"
    "Direct3D feature set, but runs very slowly.";
const char* const GenericText = "Generic application error. Enable\ndebug output for detailed information.";

// Rebuilds the whole printed block, including the closing line, so extra or missing output also
// counts as a mismatch.
std::string Box(const std::string& caption, const std::string& icon, const std::string& text)
{
    return "[message box] caption: " + caption + " | icon: " + icon + "\n" + text + "\n[end of message box]\n";
}

struct TextCase
{
    HRESULT code;
    const char* text;
};

// Codes are given as numbers and not by their enumerator names, so a renumbered enumeration would
// be noticed as well. The casts are needed because values from 0x80000000 up do not fit a signed
// 32-bit HRESULT.
const TextCase textCases[] = {
    { (HRESULT)0x82000001u,
      "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirect3D is correctly "
      "installed on your\nsystem.  Also make sure that this program\nwas compiled with header files that "
      "match\nthe installed Direct3D DLLs." },
    { (HRESULT)0x82000003u, "Could not find any compatible Direct3D\ndevices." },
    { (HRESULT)0x82000004u,
      "This sample cannot run in a desktop\nwindow with the current display settings.\nPlease change your "
      "desktop settings to a\n16- or 32-bit display mode and re-run this\nsample." },
    { (HRESULT)0x82000005u, "No hardware-accelerated Direct3D devices\nwere found." },
    { (HRESULT)0x82000006u,
      "This sample requires functionality that is\nnot available on your Direct3D hardware\naccelerator." },
    { (HRESULT)0x82000007u,
      "Your Direct3D hardware accelerator cannot\nrender into a window.\nPress F2 while the app is running to "
      "see a\nlist of available devices and modes." },
    { (HRESULT)0x82000008u,
      "Your Direct3D hardware accelerator cannot\nrender into a window with the current\ndesktop display "
      "settings.\nPress F2 while the app is running to see a\nlist of available devices and modes." },
    { (HRESULT)0x82000009u,
      "This sample requires functionality that is\nnot available on your Direct3D hardware\naccelerator with "
      "the current desktop display\nsettings.\nPress F2 while the app is running to see a\nlist of available "
      "devices and modes." },
    { (HRESULT)0x8200000Au,
      "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up)." },
    { (HRESULT)0x8200000Bu, "Could not load required media." },
    { (HRESULT)0x8200000Cu, "Could not reset the Direct3D device." },
    { (HRESULT)0x8007000Eu, "Not enough memory." },
    { (HRESULT)0x8876017Cu, "Not enough video memory." },
    // Everything else: the gap in the numbering, success codes, E_FAIL.
    { (HRESULT)0x82000002u, GenericText },
    { (HRESULT)0x8200000Du, GenericText },
    { S_OK, GenericText },
    { E_FAIL, GenericText },
};

// The kind is a plain INT so that the table can hold values outside the enumeration.
struct KindCase
{
    INT kind;
    const char* icon;
    const char* sentence;
};

// 7 and -1 are not among the named kinds used above. They must behave like a plain report: warning
// icon and no added sentence.
const KindCase kindCases[] = {
    { ErrorBoxPlain, "warning", "" },
    { ErrorBoxFatal, "error", ExitSentence },
    { ErrorBoxFallbackToReference, "warning", ReferenceSentence },
    { 7, "warning", "" },
    { -1, "warning", "" },
};

// Runs each of the 17 codes with each of the 5 kinds, 85 boxes in all. Capture starts and stops
// inside the inner loop, so a failure points at one pair.
TEST(ErrorBox, EveryCodeAndKindGivesItsTextSentenceAndIcon)
{
    // Without a window, the fatal kind has nothing to close, and this test can look at the printed
    // box alone.
    app.mainWindow = NULL;
    app.titleText = "Box Caption";
    for (const TextCase& text : textCases)
    {
        for (const KindCase& kind : kindCases)
        {
            testing::internal::CaptureStderr();
            const HRESULT result = app.ShowErrorBox(text.code, (ErrorBoxKind)kind.kind);
            const std::string printed = testing::internal::GetCapturedStderr();
            // The code comes back unchanged, even for S_OK and unknown values, so a caller can
            // report an error and return it in one statement.
            EXPECT_EQ(text.code, result);
            EXPECT_EQ(Box("Box Caption", kind.icon, std::string(text.text) + kind.sentence), printed)
                << std::hex << text.code << " kind " << kind.kind;
        }
    }
}

// Both boxes fall into one capture, which also checks their order. A caption remembered from the
// first report would print "First" twice.
TEST(ErrorBox, CaptionIsTheTitleAtTheTimeOfTheReport)
{
    app.mainWindow = NULL;
    app.titleText = "First";
    testing::internal::CaptureStderr();
    app.ShowErrorBox(FwErr_MediaMissing, ErrorBoxPlain);
    app.titleText = "Second";
    app.ShowErrorBox(FwErr_MediaMissing, ErrorBoxPlain);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Box("First", "warning", "Could not load required media.") +
                  Box("Second", "warning", "Could not load required media."),
              printed);
}

// Needs a real window whose procedure is the application's own, since the effect under test is the
// closing of that window. No messages are pumped between the report and the checks, so the window
// must already be gone when ShowErrorBox returns.
TEST(ErrorBox, FatalReportClosesTheWindowBeforeReturning)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = CD3DApplication::StaticWindowProc;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = "Error Box Test";
    RegisterClassA(&windowClass);
    app.mainWindow = CreateWindowExA(0, "Error Box Test", "Boxes", WS_POPUP | WS_VISIBLE | WS_CAPTION, 0, 0, 200, 200,
                                     NULL, NULL, GetModuleHandleA(NULL), NULL);
    ASSERT_NE(nullptr, app.mainWindow);
    app.shutdownScenes = 0;
    // Other tests of this binary made application objects too.
    CD3DApplication::activeApplication = &app;

    testing::internal::CaptureStderr();
    EXPECT_EQ(E_FAIL, app.ShowErrorBox(E_FAIL, ErrorBoxFatal));
    testing::internal::GetCapturedStderr();

    EXPECT_FALSE(IsWindow(app.mainWindow));
    // Exactly one: the scene is shut down, and not a second time while the window is being
    // destroyed.
    EXPECT_EQ(1, app.shutdownScenes);
    MSG msg = {};
    bool quit = false;
    // Takes out whatever else the window left in the queue until WM_QUIT turns up, and stops with
    // quit still false if the queue runs empty. Removing the message also keeps it from ending a
    // message loop in a later test.
    while (!quit && PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
        quit = msg.message == WM_QUIT;
    EXPECT_TRUE(quit) << "the quit message is queued";
    // The handle is dead by now, and app outlives this test.
    app.mainWindow = NULL;
}

// Registers a second class name because the first test's class stays registered for the process,
// and registering the same name again would fail.
TEST(ErrorBox, NonFatalReportLeavesTheWindowAlone)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = CD3DApplication::StaticWindowProc;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = "Error Box Test 2";
    RegisterClassA(&windowClass);
    app.mainWindow = CreateWindowExA(0, "Error Box Test 2", "Boxes", WS_POPUP | WS_VISIBLE | WS_CAPTION, 0, 0, 200,
                                     200, NULL, NULL, GetModuleHandleA(NULL), NULL);
    ASSERT_NE(nullptr, app.mainWindow);
    app.shutdownScenes = 0;
    CD3DApplication::activeApplication = &app;
    testing::internal::CaptureStderr();
    app.ShowErrorBox(FwErr_MediaMissing, ErrorBoxFallbackToReference);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(IsWindow(app.mainWindow));
    // Read before DestroyWindow below, which sends messages of its own to the window procedure and
    // could change the count.
    EXPECT_EQ(0, app.shutdownScenes);
    DestroyWindow(app.mainWindow);
    app.mainWindow = NULL;
}

} // namespace
