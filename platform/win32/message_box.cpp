// MessageBoxA: the backend's real box (SDL) or the headless form on
// standard error, answered with the default button.
#include <windows.h>

#include <string>
#include <vector>

#include "host/backend.h"
#include "host/settings.h"
#include "win32/immortal.h"
#include "win32/kernel.h"
#include "win32/window_manager.h"

namespace velpin::win32 {
namespace {

// Turns the style word of a message box into buttons, an icon and a default button, then takes the
// answer from the test handler, the headless backend or the current backend, in that order of
// preference. Style and owner are checked before anyone is asked, and a refusal returns 0 with the
// last error set. While a backend box is open its top-level owner carries WS_DISABLED, the bit the
// message queue tests before it queues mouse and keyboard input for a window.
MessageBoxHandler& Handler() {
  static Immortal<MessageBoxHandler> handler;
  return *handler;
}

}  // namespace

// An empty function removes the handler, because MessageBoxA tests it before calling.
void SetMessageBoxHandler(MessageBoxHandler handler) { Handler() = std::move(handler); }

}  // namespace velpin::win32

using namespace velpin::win32;

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  using velpin::host::BoxButton;
  using velpin::host::BoxIcon;
  // The order of the entries matters: the default button is an index into this list.
  std::vector<BoxButton> buttons;
  switch (type & MB_TYPEMASK) {
    case MB_OK: buttons = {{IDOK, "OK"}}; break;
    case MB_OKCANCEL: buttons = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}}; break;
    case MB_ABORTRETRYIGNORE: buttons = {{IDABORT, "Abort"}, {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"}}; break;
    case MB_YESNOCANCEL: buttons = {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}}; break;
    case MB_YESNO: buttons = {{IDYES, "Yes"}, {IDNO, "No"}}; break;
    case MB_RETRYCANCEL: buttons = {{IDRETRY, "Retry"}, {IDCANCEL, "Cancel"}}; break;
    case MB_CANCELTRYCONTINUE: buttons = {{IDCANCEL, "Cancel"}, {IDTRYAGAIN, "Try Again"}, {IDCONTINUE, "Continue"}}; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
  }
  if (owner != nullptr && !IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  BoxIcon icon = BoxIcon::None;
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: icon = BoxIcon::Error; break;
    case MB_ICONQUESTION: icon = BoxIcon::Question; break;
    case MB_ICONEXCLAMATION: icon = BoxIcon::Warning; break;
    case MB_ICONASTERISK: icon = BoxIcon::Information; break;
    default: break;
  }
  // MB_DEFBUTTON2 is 0x100 and gives index 1, which is No for MB_YESNO. MB_DEFBUTTON3 gives 2,
  // past the end of a two-button box, and falls back to the first button.
  int defaultIndex = static_cast<int>((type & MB_DEFMASK) >> 8);
  if (defaultIndex >= static_cast<int>(buttons.size())) defaultIndex = 0;
  const std::string body = text != nullptr ? text : "";
  const std::string title = caption != nullptr ? caption : "Error";
  // The handler is asked before the owner is disabled. Its text and caption are views of the
  // locals above, so it must copy them to keep them.
  if (Handler()) return Handler()(owner, body, title, type);
  // An owned box disables its owner for as long as it is open.
  Window* w = FindWindowRecord(TopLevelOf(owner));
  // An owner that was disabled already is left out, so closing this box does not enable a window
  // that someone else disabled.
  const bool disable = w != nullptr && !(w->style & WS_DISABLED);
  const HWND ownerTop = w != nullptr ? w->handle : nullptr;
  if (disable) w->style |= WS_DISABLED;
  // A run driven by VELPIN_FRAMES or VELPIN_INPUT has nobody to click: its
  // boxes take the headless form even in a real window.
  const velpin::host::Settings& settings = velpin::host::GetSettings();
  const bool automated = settings.closeAfterFrames != 0 || !settings.inputFile.empty();
  const int answer =
      automated ? velpin::host::MakeHeadlessBackend()->ShowMessageBox(title, body, icon, buttons, defaultIndex)
                : velpin::host::GetBackend().ShowMessageBox(title, body, icon, buttons, defaultIndex);
  if (disable) {
    // The owner may be destroyed while the box is open, so it is looked up again by handle instead
    // of through w.
    if (Window* again = FindWindowRecord(ownerTop)) again->style &= ~WS_DISABLED;
  }
  return answer;
}

BOOL WINAPI MessageBeep(UINT) { return TRUE; }
