// Windows and the message queue, in one headless process.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "host/backend.h"
#include "win32/inject.h"
#include "win32/kernel.h"
#include "win32/present.h"

namespace {

// What a program's static constructors see before the layer is set up.
struct StaticProbe {
  HWND foreground;
  BOOL clientRectResult;
  RECT rect{11, 22, 33, 44};
  BOOL cursorResult;
  bool backendStartedBefore;
  // Members are initialised in the order of their declaration, so backendStartedBefore is read
  // last and tells whether the queries above it started the backend.
  StaticProbe()
      : foreground(GetForegroundWindow()),
        clientRectResult(GetClientRect(GetForegroundWindow(), &rect)),
        cursorResult([] {
          // The lambda only supplies a POINT to write to; the position itself is dropped and the
          // result kept.
          POINT p;
          return GetCursorPos(&p);
        }()),
        backendStartedBefore(velpin::host::BackendStarted()) {}
};
// A global, so its constructor runs during static initialisation, ahead of main and of the tests
// that create windows.
StaticProbe staticProbe;

TEST(StaticInitialisation, WindowQueriesAnswerWithoutOpeningAnything) {
  EXPECT_EQ(staticProbe.foreground, nullptr);
  EXPECT_FALSE(staticProbe.clientRectResult);
  EXPECT_EQ(staticProbe.rect.left, 11);  // untouched
  EXPECT_EQ(staticProbe.rect.bottom, 44);
  EXPECT_TRUE(staticProbe.cursorResult);
  EXPECT_FALSE(staticProbe.backendStartedBefore);
}

// A window procedure is a plain function with no access to the fixture, so it reaches the running
// test's log through this pointer. It is null outside a test body, and the procedures check for
// that.
std::vector<std::string>* recorder = nullptr;

// Messages without a case become "other" and still take a place in the log, so an unexpected one
// breaks an exact comparison. WM_USER + 3 reads "USER+3".
std::string Name(UINT m) {
  switch (m) {
    case WM_GETMINMAXINFO: return "GETMINMAXINFO";
    case WM_NCCREATE: return "NCCREATE";
    case WM_NCCALCSIZE: return "NCCALCSIZE";
    case WM_CREATE: return "CREATE";
    case WM_SIZE: return "SIZE";
    case WM_MOVE: return "MOVE";
    case WM_SHOWWINDOW: return "SHOWWINDOW";
    case WM_WINDOWPOSCHANGING: return "WINDOWPOSCHANGING";
    case WM_WINDOWPOSCHANGED: return "WINDOWPOSCHANGED";
    case WM_ACTIVATEAPP: return "ACTIVATEAPP";
    case WM_NCACTIVATE: return "NCACTIVATE";
    case WM_ACTIVATE: return "ACTIVATE";
    case WM_SETFOCUS: return "SETFOCUS";
    case WM_KILLFOCUS: return "KILLFOCUS";
    case WM_DESTROY: return "DESTROY";
    case WM_NCDESTROY: return "NCDESTROY";
    case WM_CLOSE: return "CLOSE";
    case WM_PAINT: return "PAINT";
    default: return m >= WM_USER ? "USER+" + std::to_string(m - WM_USER) : "other";
  }
}

LRESULT CALLBACK Recording(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  // Logged before it is handled, so messages sent from inside a handler appear after the one that
  // caused them.
  if (recorder != nullptr) recorder->push_back(Name(m));
  switch (m) {
    case WM_USER + 1:
      // Re-entrant: a post and a send from inside a handler.
      PostMessageA(hwnd, WM_USER + 2, 0, 0);
      SendMessageA(hwnd, WM_USER + 3, 0, 0);
      if (recorder != nullptr) recorder->push_back("USER+1 end");
      return 11;
    case WM_USER + 4:
      // DefWindowProcA answers WM_CLOSE by destroying the window, so hwnd is already dead when
      // this handler returns.
      SendMessageA(hwnd, WM_CLOSE, 0, 0);
      return 0;
    default: return DefWindowProcA(hwnd, m, w, l);
  }
}

class Windows : public ::testing::Test {
 protected:
  // Once for the whole suite, since registering the same class name a second time would fail.
  static void SetUpTestSuite() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = Recording;
    wc.hInstance = GetModuleHandleA(nullptr);
    // Not a real cursor, just a recognisable value that the creation test reads back through
    // GetClassLongA.
    wc.hCursor = reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(0x1234));
    wc.lpszClassName = "D3D Window";
    ASSERT_NE(RegisterClassA(&wc), 0);
  }
  void SetUp() override { recorder = &log; }
  void TearDown() override {
    // Cleared first, so the messages of the destruction below are not recorded.
    recorder = nullptr;
    // Some tests destroy their window themselves.
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    MSG m;
    // The tests share one thread and so one message queue; what a test leaves there would turn up
    // in the next.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message != WM_PAINT) continue;
      // Peeking does not remove WM_PAINT, which keeps coming until the window is validated.
      // Without this the loop would not end.
      ValidateRect(m.hwnd, nullptr);
    }
  }
  // The handle is kept in the fixture, so TearDown destroys the latest window only; a test that
  // makes more has to destroy the others. The default 808 x 646 is an 800 x 600 client with a
  // frame of 4 on each side, a caption of 19 and a menu of 19.
  HWND Create(DWORD style, int w = 808, int h = 646) {
    hwnd = CreateWindowExA(0, "D3D Window", "Title", style, CW_USEDEFAULT, CW_USEDEFAULT, w, h, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
    return hwnd;
  }
  std::vector<std::string> log;
  HWND hwnd = nullptr;
};

TEST_F(Windows, CreationSendsItsMessagesInThePlatformOrder) {
  // The style includes WS_VISIBLE, so showing and activating the window are part of its creation.
  ASSERT_NE(Create(0x90CE0000), nullptr);
  const std::vector<std::string> expected = {"GETMINMAXINFO", "NCCREATE",   "NCCALCSIZE", "CREATE",
                                             "SHOWWINDOW",    "WINDOWPOSCHANGING", "ACTIVATEAPP", "NCACTIVATE",
                                             "ACTIVATE",      "SETFOCUS",   "WINDOWPOSCHANGED", "SIZE", "MOVE"};
  EXPECT_EQ(log, expected);
  // Outer size from AdjustWindowRect(800 x 600, menu): with no menu the
  // client is taller by the menu-bar height.
  RECT client;
  ASSERT_TRUE(GetClientRect(hwnd, &client));
  // 808 less two frames of 4 is 800, and 646 less 4 + 19 at the top and 4 at the bottom is 619.
  EXPECT_EQ(client.right, 800);
  EXPECT_EQ(client.bottom, 619);
  EXPECT_EQ(GetForegroundWindow(), hwnd);
  EXPECT_EQ(GetWindowLongA(hwnd, GWL_STYLE), static_cast<LONG>(0x90CE0000));
  EXPECT_EQ(GetClassLongA(hwnd, GCL_HCURSOR), 0x1234u);

  log.clear();
  // Without WS_VISIBLE the sequence ends at CREATE, with no size or position message yet.
  HWND hidden = CreateWindowExA(0, "D3D Window", "", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  const std::vector<std::string> hiddenOrder = {"GETMINMAXINFO", "NCCREATE", "NCCALCSIZE", "CREATE"};
  EXPECT_EQ(log, hiddenOrder);
  log.clear();
  // SW_SHOWNA shows without activating, hence no activation or focus messages in the list.
  ShowWindow(hidden, SW_SHOWNA);  // its size and place come with the first show
  const std::vector<std::string> shown = {"SHOWWINDOW", "WINDOWPOSCHANGING", "WINDOWPOSCHANGED", "SIZE", "MOVE"};
  EXPECT_EQ(log, shown);
  DestroyWindow(hidden);
}

TEST_F(Windows, StyleChangesReshapeTheFrame) {
  ASSERT_NE(Create(0x90CE0000), nullptr);
  // Only the style changes: the client area has to grow to the whole outer rectangle once the
  // frame is gone.
  SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(0x90080000));  // bare popup
  RECT outer, client;
  GetWindowRect(hwnd, &outer);
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, outer.right - outer.left);
  EXPECT_EQ(client.bottom, outer.bottom - outer.top);
  ASSERT_TRUE(SetWindowPos(hwnd, HWND_NOTOPMOST, 10, 20, 300, 200, SWP_SHOWWINDOW));
  GetWindowRect(hwnd, &outer);
  EXPECT_EQ(outer.left, 10);
  // Top 20 plus height 200.
  EXPECT_EQ(outer.bottom, 220);
  // Hostile places and sizes are held to a range where nothing overflows.
  ASSERT_TRUE(SetWindowPos(hwnd, nullptr, INT32_MAX, INT32_MIN, INT32_MAX, -5, SWP_NOZORDER));
  GetWindowRect(hwnd, &outer);
  EXPECT_GT(outer.right, outer.left);
  EXPECT_EQ(outer.bottom, outer.top);
}

// Answers one message itself and hands the rest to the procedure whose 32-bit value the test
// stored in GWL_USERDATA. CallWindowProcA therefore has to accept such a value in place of a real
// function address.
LRESULT CALLBACK Subclass(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER + 8) return 88;
  return CallWindowProcA(reinterpret_cast<WNDPROC>(static_cast<LONG_PTR>(GetWindowLongA(hwnd, GWL_USERDATA))), hwnd, m,
                         w, l);
}

TEST_F(Windows, ThirtyTwoBitProcedureValuesRoundTrip) {
  ASSERT_NE(Create(WS_POPUP), nullptr);
  // A LONG has 32 bits, so on a 64-bit build it cannot be relied on to hold a function address. It
  // only has to lead back to the same procedure.
  const LONG original = GetWindowLongA(hwnd, GWL_WNDPROC);
  ASSERT_NE(original, 0);
  // Stored before the subclass goes in, because Subclass reads it for every message it passes on.
  SetWindowLongA(hwnd, GWL_USERDATA, original);
  SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Subclass));
  EXPECT_EQ(SendMessageA(hwnd, WM_USER + 8, 0, 0), 88);
  EXPECT_EQ(SendMessageA(hwnd, WM_USER + 1, 0, 0), 11);  // passed on to the original procedure
  EXPECT_NE(SetWindowLongA(hwnd, GWL_WNDPROC, original), 0);
  // Setting the 32-bit value restores the real address, as the pointer-sized query shows.
  EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&Recording));
  // A number that stands for no procedure is refused with 0.
  EXPECT_EQ(SetWindowLongA(hwnd, GWL_WNDPROC, 12345), 0);  // not a procedure
}

TEST_F(Windows, SentMessagesRunAtOncePostedOnesWaitForTheLoop) {
  ASSERT_NE(Create(WS_OVERLAPPEDWINDOW), nullptr);
  log.clear();
  EXPECT_EQ(SendMessageA(hwnd, WM_USER + 1, 0, 0), 11);
  // USER+3 was sent and so ran inside the handler, before its end. USER+2 was only posted and is
  // absent.
  const std::vector<std::string> during = {"USER+1", "USER+3", "USER+1 end"};
  EXPECT_EQ(log, during);
  MSG m;
  // The range keeps other kinds of messages out of the way of the posted one.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER, WM_USER + 10, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 2));
  EXPECT_EQ(m.hwnd, hwnd);
  EXPECT_EQ(log.size(), 3u);  // not delivered until dispatched
  DispatchMessageA(&m);
  EXPECT_EQ(log.back(), "USER+2");
}

TEST_F(Windows, DestroyedHandlesStayDeadAndAreNeverReused) {
  ASSERT_NE(Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE), nullptr);
  const HWND old = hwnd;
  // Left in the queue on purpose, to be looked for after the window is gone.
  PostMessageA(old, WM_USER + 9, 0, 0);
  log.clear();
  // The window dies while its own procedure is still on the stack, and the send has to return
  // normally all the same.
  SendMessageA(old, WM_USER + 4, 0, 0);  // a handler that closes the window from inside
  ASSERT_FALSE(IsWindow(old));
  // Other messages may come before these two, so only the end of the log is compared.
  EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()), (std::vector<std::string>{"DESTROY", "NCDESTROY"}));
  log.clear();
  // Sending to a dead handle returns 0 and calls no procedure.
  EXPECT_EQ(SendMessageA(old, WM_CLOSE, 0, 0), 0);
  EXPECT_TRUE(log.empty());
  RECT r{1, 2, 3, 4};
  EXPECT_FALSE(GetClientRect(old, &r));
  // A failed query leaves the caller's rectangle as it was.
  EXPECT_EQ(r.left, 1);
  EXPECT_FALSE(DestroyWindow(old));
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, old, 0, 0, PM_REMOVE)) << "its posted message went with it";
  // Creating and destroying in turn gives a handle scheme that reuses freed values a chance to
  // bring the old one back, which would make a stale handle valid again.
  for (int i = 0; i < 20; ++i) {
    HWND fresh = Create(WS_POPUP);
    EXPECT_NE(fresh, old);
    DestroyWindow(fresh);
  }
}

TEST_F(Windows, QuitComesOnceTheQueueIsEmptyAndGetMessageReturnsZeroForIt) {
  ASSERT_NE(Create(WS_POPUP), nullptr);
  PostMessageA(hwnd, WM_USER + 5, 0, 0);
  PostQuitMessage(7);
  PostQuitMessage(7);  // harmless twice
  // Posted after the quit and yet delivered before it: the quit waits aside until no posted
  // message is left.
  PostMessageA(hwnd, WM_USER + 6, 0, 0);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 5));
  // The peek above left the message in place, so GetMessageA returns the same one.
  EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 5));
  EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 6));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));  // peeked, still there
  // The zero is what ends a program's message loop. Unlike the peek, this call takes the quit
  // away.
  EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), FALSE);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 7u);
  // The two quit requests gave a single WM_QUIT. A peek that finds nothing also sets the message
  // to WM_NULL, so a loop that looks at m without checking the result does not handle the old
  // message again.
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_NULL));
}

TEST_F(Windows, PaintComesWhenTheQueueIsEmptyUntilValidated) {
  ASSERT_NE(Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE), nullptr);
  PostMessageA(hwnd, WM_USER + 7, 0, 0);
  MSG m;
  // A posted message goes ahead of the paint, though the window has needed painting since it was
  // created.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 7));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
  DispatchMessageA(&m);  // DefWindowProcA validates
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  InvalidateRect(hwnd, nullptr, FALSE);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
  // The last WM_PAINT was peeked but not dispatched, so the window still needs painting.
  // Minimising has to hold that back.
  ShowWindow(hwnd, SW_MINIMIZE);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) << "a minimised window has no client area to paint";
  // Filled with ones, so the zero below shows that the call wrote the rectangle.
  RECT client{1, 1, 1, 1};
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, 0);
  EXPECT_TRUE(IsIconic(hwnd));
}

// Records only WM_SIZE, as "type:WIDTHxHEIGHT", where the type is the wParam: 0 restored, 1
// minimised, 2 maximised.
LRESULT CALLBACK SizeRecording(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_SIZE && recorder != nullptr)
    recorder->push_back(std::to_string(w) + ":" + std::to_string(LOWORD(l)) + "x" + std::to_string(HIWORD(l)));
  return DefWindowProcA(hwnd, m, w, l);
}

TEST_F(Windows, MaximiseFillsTheDesktopAndRestoreGivesTheSizeBack) {
  ASSERT_NE(Create(0x90CE0000), nullptr);
  SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SizeRecording));
  // Drops what Recording logged during creation, so the list starts with the first size change
  // made here.
  log.clear();
  ShowWindow(hwnd, SW_MAXIMIZE);
  EXPECT_TRUE(IsZoomed(hwnd));
  ShowWindow(hwnd, SW_MINIMIZE);
  ShowWindow(hwnd, SW_RESTORE);
  // Maximised, the frame lies outside the 1920 x 1080 desktop; the caption stays.
  const std::vector<std::string> expected = {"2:1920x1061", "1:0x0", "0:800x619"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(GetForegroundWindow(), hwnd);
}

// Input messages waiting for this window, in order, as "NAME x,y flags".
std::vector<std::string> DrainInput(HWND hwnd) {
  std::vector<std::string> out;
  MSG m;
  while (PeekMessageA(&m, hwnd, WM_KEYFIRST, WM_MOUSELAST, PM_REMOVE)) {
    const std::string name = m.message == WM_KEYDOWN       ? "KEYDOWN"
                             : m.message == WM_LBUTTONDOWN ? "LDOWN"
                             : m.message == WM_LBUTTONUP   ? "LUP"
                             : m.message == WM_RBUTTONUP   ? "RUP"
                             : m.message == WM_MOUSEMOVE   ? "MOVE"
                                                           : std::to_string(m.message);
    // The GET_ macros keep the sign, which positions left of or above the client need: -20 stays
    // -20, where LOWORD would give 65516. For mouse messages the last number is the set of buttons
    // held, 1 for the left one.
    out.push_back(name + " " + std::to_string(GET_X_LPARAM(m.lParam)) + "," + std::to_string(GET_Y_LPARAM(m.lParam)) +
                  " " + std::to_string(m.wParam));
    // Dispatched as well as listed, because follow-up messages such as WM_CONTEXTMENU come from
    // the default procedure.
    DispatchMessageA(&m);
  }
  return out;
}

// Builds a host event in client coordinates of the window: 5,6 arrives in the message as 5,6. The
// button is the left one unless given.
velpin::host::Event Mouse(velpin::host::EventType type, int x, int y, int button = 0) {
  velpin::host::Event e;
  e.type = type;
  e.x = x;
  e.y = y;
  e.value = button;
  return e;
}

TEST_F(Windows, CaptureDecidesWhetherInputOutsideTheWindowIsDelivered) {
  using velpin::host::EventType;
  using velpin::win32::InjectHostEvent;
  ASSERT_NE(Create(0x90CE0000), nullptr);
  InjectHostEvent(Mouse(EventType::ButtonDown, 5, 6));
  // The client is 800 wide, so x = 900 lies outside it.
  InjectHostEvent(Mouse(EventType::ButtonUp, 900, 6));  // outside, no capture: lost
  EXPECT_EQ(DrainInput(hwnd), (std::vector<std::string>{"LDOWN 5,6 1"}));
  SetCapture(hwnd);
  InjectHostEvent(Mouse(EventType::ButtonDown, 5, 6));
  InjectHostEvent(Mouse(EventType::MouseMove, -20, 700));
  InjectHostEvent(Mouse(EventType::ButtonUp, -20, 700));
  // With capture the move and the release arrive although they are outside. The move still reports
  // the left button as held (1), the release no longer does (0).
  EXPECT_EQ(DrainInput(hwnd), (std::vector<std::string>{"LDOWN 5,6 1", "MOVE -20,700 1", "LUP -20,700 0"}));
  ReleaseCapture();
  EXPECT_EQ(GetCapture(), nullptr);

  // A disabled window (the owner of a modal dialog) gets nothing.
  SetWindowLongA(hwnd, GWL_STYLE, GetWindowLongA(hwnd, GWL_STYLE) | static_cast<LONG>(WS_DISABLED));
  velpin::host::Event key;
  key.type = EventType::KeyDown;
  key.value = 'W';
  InjectHostEvent(key);
  InjectHostEvent(Mouse(EventType::ButtonDown, 5, 6));
  EXPECT_TRUE(DrainInput(hwnd).empty());
  // The releases end the key and button presses injected above, so that later tests do not start
  // with them held; whatever they queue is drained unchecked.
  key.type = EventType::KeyUp;
  InjectHostEvent(key);
  InjectHostEvent(Mouse(EventType::ButtonUp, 5, 6));
  DrainInput(hwnd);
}

TEST_F(Windows, RightButtonUpAsksForTheContextMenuAtTheScreenPosition) {
  ASSERT_NE(Create(0x90CE0000), nullptr);
  // Static, because a lambda that becomes a plain function pointer cannot capture a local. The
  // unary plus below forces that conversion.
  static POINT asked{};
  SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                      if (m == WM_CONTEXTMENU) asked = POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
                      return DefWindowProcA(h, m, w, l);
                    }));
  velpin::win32::InjectHostEvent(Mouse(velpin::host::EventType::ButtonUp, 10, 20, velpin::host::kRightButton));
  // Dispatching WM_RBUTTONUP lets the default procedure send WM_CONTEXTMENU, which carries screen
  // coordinates, so the client point is converted before comparing.
  DrainInput(hwnd);
  POINT expected{10, 20};
  ClientToScreen(hwnd, &expected);
  EXPECT_EQ(asked.x, expected.x);
  EXPECT_EQ(asked.y, expected.y);
}

TEST_F(Windows, SysCommandCloseBecomesCloseAndCloseDestroys) {
  ASSERT_NE(Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE), nullptr);
  log.clear();
  SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(IsWindow(hwnd));
  ASSERT_GE(log.size(), 4u);
  // Entry 0 is WM_SYSCOMMAND itself, logged as "other". With CLOSE, DESTROY and NCDESTROY that
  // makes the minimum of four.
  EXPECT_EQ(log[1], "CLOSE");
  EXPECT_EQ(log.back(), "NCDESTROY");
}

TEST_F(Windows, PresentationCountsFramesOfLiveWindowsAndTracksFullscreen) {
  using namespace velpin::win32;
  ASSERT_NE(Create(0x90CE0000), nullptr);
  const std::uint32_t pixels[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF};
  const std::uint64_t before = PresentedFrameCount();
  // Two pixels of 4 bytes make a row of 8 bytes, the smallest pitch that can hold it.
  EXPECT_TRUE(PresentToWindow(hwnd, pixels, 2, 2, 8, true));
  EXPECT_FALSE(PresentToWindow(hwnd, pixels, 2, 2, 4, true));  // pitch shorter than a row
  EXPECT_FALSE(PresentToWindow(nullptr, pixels, 2, 2, 8, true));
  // The two refused calls did not count as frames.
  EXPECT_EQ(PresentedFrameCount(), before + 1);
  const DesktopMode desktop = GetDesktopMode();
  EXPECT_EQ(desktop.width, 1920u);
  EXPECT_EQ(desktop.bitsPerPixel, 32u);

  EXPECT_FALSE(IsWindowInactive(hwnd));
  ASSERT_TRUE(SetWindowFullscreen(hwnd, true, 1024, 768));
  RECT r;
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.right - r.left, 1024);
  EXPECT_EQ(r.bottom - r.top, 768);
  ShowWindow(hwnd, SW_MINIMIZE);
  EXPECT_TRUE(IsWindowInactive(hwnd));  // a fullscreen device is lost now
  ShowWindow(hwnd, SW_RESTORE);
  EXPECT_FALSE(IsWindowInactive(hwnd));
  EXPECT_TRUE(SetWindowFullscreen(hwnd, false, 0, 0));

  // Kept to show that presenting to a destroyed window fails, adds no frame and reports the window
  // as inactive.
  const HWND dead = hwnd;
  DestroyWindow(dead);
  EXPECT_FALSE(PresentToWindow(dead, pixels, 2, 2, 8, true));
  EXPECT_TRUE(IsWindowInactive(dead));
  EXPECT_FALSE(SetWindowFullscreen(dead, true, 640, 480));
  EXPECT_EQ(PresentedFrameCount(), before + 1);
}

// Each row gives the outer rectangle for an 800 x 600 client at 0,0. In the first, the top is -(4
// + 19 + 19) = -42, while the other sides move out by the frame of 4 alone.
TEST(AdjustWindowRect, GrowsByFrameCaptionAndMenu) {
  struct Case {
    DWORD style, exStyle;
    BOOL menu;
    RECT expected;
  };
  const Case cases[] = {
      {0x90CE0000, 0, TRUE, {-4, -42, 804, 604}},   // the framework's window: frame 4, caption 19, menu 19
      {0x90CE0000, 0, FALSE, {-4, -23, 804, 604}},
      {WS_OVERLAPPEDWINDOW, 0, FALSE, {-4, -23, 804, 604}},
      {WS_POPUP | WS_CAPTION, 0, FALSE, {-3, -22, 803, 603}},  // fixed frame 3
      {WS_POPUP | WS_BORDER, 0, FALSE, {-1, -1, 801, 601}},
      {WS_POPUP, 0, TRUE, {0, -19, 800, 600}},
      {WS_POPUP, WS_EX_CLIENTEDGE, FALSE, {-2, -2, 802, 602}},
      {WS_CHILD | WS_BORDER, 0, TRUE, {-1, -1, 801, 601}},     // children have no menu bar
  };
  for (const Case& c : cases) {
    RECT r{0, 0, 800, 600};
    ASSERT_TRUE(AdjustWindowRectEx(&r, c.style, c.menu, c.exStyle));
    EXPECT_EQ(r.left, c.expected.left) << std::hex << c.style;
    EXPECT_EQ(r.top, c.expected.top) << std::hex << c.style;
    EXPECT_EQ(r.right, c.expected.right) << std::hex << c.style;
    EXPECT_EQ(r.bottom, c.expected.bottom) << std::hex << c.style;
  }
  EXPECT_FALSE(AdjustWindowRect(nullptr, WS_POPUP, FALSE));
  // Already at the limits of its type, so any growth would overflow. The edges have to stay at
  // INT32_MIN and INT32_MAX.
  RECT extreme{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  ASSERT_TRUE(AdjustWindowRect(&extreme, WS_OVERLAPPEDWINDOW, TRUE));  // saturates instead of wrapping
  EXPECT_EQ(extreme.left, INT32_MIN);
  EXPECT_EQ(extreme.bottom, INT32_MAX);
}

TEST(Desktop, HeadlessDesktopIsFullHd) {
  RECT r;
  ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &r));
  EXPECT_EQ(r.right - r.left, 1920);
  EXPECT_EQ(r.bottom - r.top, 1080);
  // Other expectations here are built on these two sizes: the top of -23 is frame 4 plus caption
  // 19, and -42 adds the menu.
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 19);
  EXPECT_EQ(GetSystemMetrics(SM_CYMENU), 19);
}

TEST(MessageBox, HeadlessBoxIsPrintedAndAnsweredWithItsDefaultButton) {
  struct Case {
    UINT type;
    const char* icon;
    int answer;
  };
  // The answer follows the default button: MB_DEFBUTTON2 picks the second of Yes and No, giving
  // IDNO.
  const Case cases[] = {
      {MB_OK | MB_ICONERROR, "error", IDOK},
      {MB_ICONWARNING, "warning", IDOK},
      {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, "question", IDNO},
      {MB_OKCANCEL | MB_ICONINFORMATION, "information", IDOK},
      {MB_RETRYCANCEL | MB_DEFBUTTON3, "none", IDRETRY},  // no third button: the first
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    // Standard error is captured around each call, so the printed text can be compared exactly,
    // case by case.
    const int answer = MessageBoxA(nullptr, "First line\nsecond line", "Caption", c.type);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(printed, std::string("[message box] caption: Caption | icon: ") + c.icon +
                           "\nFirst line\nsecond line\n[end of message box]\n");
  }
  // 0 is how MessageBoxA reports failure, so no button answer can be mistaken for it.
  EXPECT_EQ(MessageBoxA(nullptr, "x", "y", 0x0F), 0);  // no such button set
}

TEST(MessageBox, AReplacedHandlerSeesEverything) {
  // Starts as a non-null value, so the null check at the end holds only if the handler ran and
  // received the null owner.
  HWND seenOwner = reinterpret_cast<HWND>(1);
  std::string seen;
  velpin::win32::SetMessageBoxHandler([&](HWND owner, std::string_view text, std::string_view caption, UINT type) {
    seenOwner = owner;
    seen = std::string(caption) + "|" + std::string(text) + "|" + std::to_string(type);
    return IDCANCEL;
  });
  EXPECT_EQ(MessageBoxA(nullptr, "Could not find readme", "Graphics SDK Sample", MB_ICONWARNING), IDCANCEL);
  // The handler refers to locals of this test, so it has to be taken out before they go out of
  // scope.
  velpin::win32::SetMessageBoxHandler(nullptr);
  EXPECT_EQ(seenOwner, nullptr);
  // 48 is MB_ICONWARNING, 0x30, passed through unchanged.
  EXPECT_EQ(seen, "Graphics SDK Sample|Could not find readme|48");
}

}  // namespace
