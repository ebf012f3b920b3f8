// The platform layer's demo: a window whose procedure paints nothing but
// logs every message it receives, and a message loop that presents one
// frame per idle pass (a colour ramp that moves with the clock). Each log
// line goes to the debugger output (VELPIN_DEBUG_OUTPUT), which the tests of
// the layer read: every message, a frame line once a second of the counter
// (the first frame and each one a second or more after the last line) and
// the frame count at the end. Escape or the close button ends it, M opens a
// message box.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "win32/present.h"

namespace {

// Runs one window from class registration to exit code and logs its progress. WinMain takes
// messages from the queue and dispatches them to DemoProc, which looks up their names with
// MessageName and reports them through Log; once the queue is empty, PresentFrame draws instead.
// DemoProc and WinMain share the minimised flag: WM_SIZE sets it, and the loop reads it to choose
// between waiting and polling. The loop ends when it takes out the WM_QUIT that PostQuitMessage
// queued.
const char* MessageName(UINT m) {
  switch (m) {
    case WM_CREATE: return "WM_CREATE";
    case WM_DESTROY: return "WM_DESTROY";
    case WM_MOVE: return "WM_MOVE";
    case WM_SIZE: return "WM_SIZE";
    case WM_ACTIVATE: return "WM_ACTIVATE";
    case WM_SETFOCUS: return "WM_SETFOCUS";
    case WM_KILLFOCUS: return "WM_KILLFOCUS";
    case WM_PAINT: return "WM_PAINT";
    case WM_CLOSE: return "WM_CLOSE";
    case WM_ERASEBKGND: return "WM_ERASEBKGND";
    case WM_SHOWWINDOW: return "WM_SHOWWINDOW";
    case WM_ACTIVATEAPP: return "WM_ACTIVATEAPP";
    case WM_SETCURSOR: return "WM_SETCURSOR";
    case WM_GETMINMAXINFO: return "WM_GETMINMAXINFO";
    case WM_WINDOWPOSCHANGING: return "WM_WINDOWPOSCHANGING";
    case WM_WINDOWPOSCHANGED: return "WM_WINDOWPOSCHANGED";
    case WM_NCCREATE: return "WM_NCCREATE";
    case WM_NCDESTROY: return "WM_NCDESTROY";
    case WM_NCCALCSIZE: return "WM_NCCALCSIZE";
    case WM_NCHITTEST: return "WM_NCHITTEST";
    case WM_NCACTIVATE: return "WM_NCACTIVATE";
    case WM_KEYDOWN: return "WM_KEYDOWN";
    case WM_KEYUP: return "WM_KEYUP";
    case WM_CHAR: return "WM_CHAR";
    case WM_SYSKEYDOWN: return "WM_SYSKEYDOWN";
    case WM_SYSKEYUP: return "WM_SYSKEYUP";
    case WM_SYSCHAR: return "WM_SYSCHAR";
    case WM_SYSCOMMAND: return "WM_SYSCOMMAND";
    case WM_MOUSEMOVE: return "WM_MOUSEMOVE";
    case WM_LBUTTONDOWN: return "WM_LBUTTONDOWN";
    case WM_LBUTTONUP: return "WM_LBUTTONUP";
    case WM_RBUTTONDOWN: return "WM_RBUTTONDOWN";
    case WM_RBUTTONUP: return "WM_RBUTTONUP";
    case WM_MBUTTONDOWN: return "WM_MBUTTONDOWN";
    case WM_MBUTTONUP: return "WM_MBUTTONUP";
    case WM_MOUSEWHEEL: return "WM_MOUSEWHEEL";
    case WM_CAPTURECHANGED: return "WM_CAPTURECHANGED";
    case WM_ENTERSIZEMOVE: return "WM_ENTERSIZEMOVE";
    case WM_EXITSIZEMOVE: return "WM_EXITSIZEMOVE";
    case WM_USER: return "WM_USER";
    // Null tells DemoProc to leave the message out of the log; it is still handled.
    default: return nullptr;
  }
}

// The attribute lets the compiler check the arguments against the format. It sits on a separate
// declaration because GCC does not accept it in this place on a definition.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  // One byte less than the array is offered, so at most 254 characters are written and the newline
  // still fits. Longer text is cut, but the line keeps its end.
  std::vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  std::strncat(line, "\n", sizeof line - std::strlen(line) - 1);
  OutputDebugStringA(line);
}

bool minimised = false;

LRESULT CALLBACK DemoProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Logged before it is handled, so messages that the handling sends appear after the one that
  // caused them. The lParam is masked to its low 32 bits: -1 is logged as 0xFFFFFFFF whatever the
  // pointer size.
  if (const char* name = MessageName(message))
    Log("%s wParam=0x%llX lParam=0x%llX", name, static_cast<unsigned long long>(wParam),
        static_cast<unsigned long long>(static_cast<ULONG_PTR>(lParam)) & 0xFFFFFFFFull);
  switch (message) {
    case WM_SIZE:
      minimised = wParam == SIZE_MINIMIZED;
      // Breaks instead of returning, so that DefWindowProcA sees the message too.
      break;
    case WM_GETMINMAXINFO:
      // As the framework does: a floor for the user's resizing.
      reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = POINT{200, 150};
      return 0;
    case WM_KEYDOWN:
      // Only queues the quit; the window still exists until the loop has ended.
      if (wParam == VK_ESCAPE) PostQuitMessage(0);
      if (wParam == 'M') {
        // Does not return until the box is answered, so the log line below follows everything
        // logged while it was open.
        const int answer = MessageBoxA(hwnd, "A message box\nof two lines", "Velpin demo", MB_OKCANCEL | MB_ICONINFORMATION);
        Log("box answered %d", answer);
      }
      if (wParam == VK_SPACE) {
        // Sent and posted delivery side by side: the sent one arrives first.
        PostMessageA(hwnd, WM_USER, 2, 0);
        SendMessageA(hwnd, WM_USER, 1, 0);
      }
      return 0;
    case WM_LBUTTONDOWN:
      // Capture keeps mouse messages coming to this window while the button is held, so the
      // release arrives even when the pointer has left it.
      SetCapture(hwnd);
      return 0;
    case WM_LBUTTONUP:
      ReleaseCapture();
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

void PresentFrame(HWND hwnd, unsigned frame) {
  RECT client;
  // An empty client area has no pixels to present, so the frame is skipped.
  if (!GetClientRect(hwnd, &client) || client.right <= 0 || client.bottom <= 0) return;
  const auto width = static_cast<std::uint32_t>(client.right), height = static_cast<std::uint32_t>(client.bottom);
  // Static, so that the storage is reused from frame to frame; the resize follows the current
  // client size.
  static std::vector<std::uint32_t> pixels;
  pixels.resize(static_cast<size_t>(width) * height);
  // Adding the frame number moves the ramp one pixel to the left per frame, and the masks make it
  // wrap every 256 pixels. For x = 10, y = 3 and frame 250, 260 wraps to 4 and the pixel is
  // 0x040380.
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      pixels[static_cast<size_t>(y) * width + x] = (((x + frame) & 0xFF) << 16) | ((y & 0xFF) << 8) | 0x80;
  velpin::win32::PresentToWindow(hwnd, pixels.data(), width, height, width * 4u, true);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  Log("start command-line=\"%s\"", commandLine);
  WNDCLASSA wc{};
  wc.lpfnWndProc = DemoProc;
  wc.hInstance = instance;
  wc.lpszClassName = "Velpin Demo";
  if (!RegisterClassA(&wc)) return 1;
  RECT rc{0, 0, 640, 480};
  const DWORD style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;
  AdjustWindowRect(&rc, style, FALSE);
  HWND hwnd = CreateWindowExA(0, "Velpin Demo", "Velpin platform demo", style, CW_USEDEFAULT, CW_USEDEFAULT,
                              rc.right - rc.left, rc.bottom - rc.top, nullptr, nullptr, instance, nullptr);
  if (hwnd == nullptr) return 1;
  Log("created");

  MSG msg{};
  unsigned frame = 0;
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  long long lastLogged = 0;
  while (msg.message != WM_QUIT) {
    // Minimised, the loop waits for a message as the framework's does.
    const BOOL got = minimised ? GetMessageA(&msg, nullptr, 0, 0) >= 0 && msg.message != WM_NULL
                               : PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    if (got) {
      if (msg.message == WM_QUIT) break;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
      continue;
    }
    if (!IsWindow(hwnd) || minimised) continue;
    ++frame;
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    if (frame == 1 || counter.QuadPart - lastLogged >= frequency.QuadPart) {
      lastLogged = counter.QuadPart;
      Log("frame %u counter=%lld", frame, static_cast<long long>(counter.QuadPart));
    }
    PresentFrame(hwnd, frame);
  }
  Log("quit %d frames=%u", static_cast<int>(msg.wParam), frame);
  return static_cast<int>(msg.wParam);
}
