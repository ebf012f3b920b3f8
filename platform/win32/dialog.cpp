// Modal dialogs built from in-memory templates, and the dialog-manager calls
// (EndDialog, GetDlgItem, SendDlgItemMessageA, EnableWindow). The dialog and
// its controls are ordinary windows of the window manager; the controls'
// classes live in dialog_controls.cpp.
#include "win32/dialog_internal.h"

#include <windows.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace velpin::win32::dialog {
namespace {

// Keeps a record for each dialog under its window handle and takes a dialog from template to
// result. RunModal lets CreateFromTemplate build the windows and fill the record, calls the
// caller's procedure with WM_INITDIALOG, then pumps messages until EndDialog marks the record, the
// record disappears, WM_QUIT arrives or fetching fails. DialogWindowProc erases the record on
// WM_NCDESTROY, so a pointer from Find can go stale across a call that runs window procedures and
// has to be fetched again. GetDlgItem and the control lookups read the same records.
struct DialogState {
  DLGPROC procedure = nullptr;
  bool ended = false;
  INT_PTR result = 0;
  std::vector<std::pair<int, HWND>> controls;  // in template order
};

std::map<HWND, DialogState>& Dialogs() {
  // A local static is built on first use, so it does not depend on the order in which other
  // globals start. A map also leaves the other records in place when one is added or erased, which
  // matters when one dialog opens another.
  static std::map<HWND, DialogState> dialogs;
  return dialogs;
}

DialogState* Find(HWND dialog) {
  auto it = Dialogs().find(dialog);
  return it == Dialogs().end() ? nullptr : &it->second;
}

constexpr const char* kDialogClass = "#32770";
constexpr DWORD kErrorControlIdNotFound = 1421;

// Default handling of a dialog window for what its procedure leaves alone.
LRESULT CALLBACK DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // While CreateWindowExA is still running there is no record yet, so the creation messages go
  // straight to the default handling. WM_INITDIALOG is excluded because RunModal calls the
  // procedure with it directly.
  DialogState* state = Find(window);
  if (state != nullptr && state->procedure != nullptr && message != WM_INITDIALOG) {
    // A nonzero answer means the procedure has dealt with the message, and the default handling is
    // skipped.
    if (state->procedure(window, message, wParam, lParam) != FALSE) return TRUE;
    state = Find(window);  // the procedure may have destroyed the dialog
  }
  switch (message) {
    case WM_CLOSE:
      // The close box means Cancel, as for every dialog.
      SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
      return 0;
    case WM_NCDESTROY:
      // WM_NCDESTROY is the last message a window receives, so the record stays available during
      // the rest of the destruction.
      Dialogs().erase(window);
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterDialogClass() {
  // The class stays registered between dialogs, and registering the same name again would fail.
  static bool registered = false;
  if (registered) return;
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = DialogWindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kDialogClass;
  RegisterClassA(&windowClass);
  registered = true;
}

// Reads a template field that is either absent (0), an ordinal (0xFFFF, n)
// or a terminated UTF-16 string; strings are kept as Windows-1252 text by
// dropping what the code page cannot hold.
const WORD* ReadNameOrOrdinal(const WORD* p, std::string* text, WORD* ordinal) {
  text->clear();
  *ordinal = 0;
  // The returned pointer is the start of the next field. An absent field takes one word, an
  // ordinal two, and a string its length plus the terminator: 'O', 'K', 0 gives "OK" and moves on
  // three words.
  if (*p == 0x0000) return p + 1;
  if (*p == 0xFFFF) {
    *ordinal = p[1];
    return p + 2;
  }
  // A unit of 0x100 or more becomes a question mark, so the text keeps one byte for each UTF-16
  // unit.
  for (; *p != 0; ++p) text->push_back(*p < 0x100 ? static_cast<char>(*p) : '?');
  return p + 1;
}

const WORD* AlignToDword(const WORD* p, const void* base) {
  // Alignment counts from the start of the template, not from address zero. At an even offset the
  // remainder is 0 or 2, so one word is enough: after the 18-byte header, no menu, no class and
  // the title "A", the offset is 26 and moves to 28.
  const auto offset = reinterpret_cast<const BYTE*>(p) - static_cast<const BYTE*>(base);
  return offset % 4 == 0 ? p : p + 1;
}

const char* ClassOfAtom(WORD atom) {
  switch (atom) {
    case 0x0080: return "Button";
    case 0x0081: return "Edit";
    case 0x0082: return "Static";
    case 0x0083: return "ListBox";
    case 0x0084: return "ScrollBar";
    case 0x0085: return "ComboBox";
    // Null makes CreateFromTemplate give up on the whole dialog.
    default: return nullptr;
  }
}

// Dialog units to pixels with the base units of the layer's system font.
int UnitsX(int units) { return units * 8 / 4; }
// Both directions come to 2 pixels per unit, so a control of 50 by 14 units measures 100 by 28
// pixels.
int UnitsY(int units) { return units * 16 / 8; }

// Builds the dialog and its controls; null (nothing left behind) when the
// template names a class that does not exist.
HWND CreateFromTemplate(HINSTANCE instance, const DLGTEMPLATE* dialogTemplate, HWND owner, DLGPROC procedure) {
  // Both registrations must come before the first CreateWindowExA that names one of these classes.
  RegisterDialogControlClasses();
  RegisterDialogClass();

  const void* base = dialogTemplate;
  // The variable-length fields follow the header in a fixed order: menu, class, title. Each must
  // be read, even when its value is not needed, because only its length tells where the next one
  // starts.
  const WORD* p = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(dialogTemplate) + sizeof(DLGTEMPLATE));
  std::string menu, className, title;
  WORD menuOrdinal = 0, classOrdinal = 0, titleOrdinal = 0;
  p = ReadNameOrOrdinal(p, &menu, &menuOrdinal);
  p = ReadNameOrOrdinal(p, &className, &classOrdinal);
  p = ReadNameOrOrdinal(p, &title, &titleOrdinal);
  if (dialogTemplate->style & DS_SETFONT) {
    std::string face;
    WORD unused = 0;
    // The extra word skipped here is the point size. It and the face name are present only with
    // DS_SETFONT; reading them in any other template would misplace every item.
    p = ReadNameOrOrdinal(p + 1, &face, &unused);
  }

  RECT outer{0, 0, UnitsX(dialogTemplate->cx), UnitsY(dialogTemplate->cy)};
  // Visibility is taken out so that the dialog stays hidden until RunModal shows it, after
  // WM_INITDIALOG has filled the controls.
  const DWORD style = (dialogTemplate->style & ~static_cast<DWORD>(WS_VISIBLE)) | WS_POPUP;
  AdjustWindowRect(&outer, style, FALSE);
  HWND dialog = CreateWindowExA(dialogTemplate->dwExtendedStyle, kDialogClass, title.c_str(), style,
                                UnitsX(dialogTemplate->x), UnitsY(dialogTemplate->y), outer.right - outer.left,
                                outer.bottom - outer.top, owner, nullptr, instance, nullptr);
  if (dialog == nullptr) return nullptr;

  // Stored before the controls are created, because each of them is added to this record.
  DialogState& state = Dialogs()[dialog];
  state.procedure = procedure;

  for (WORD i = 0; i < dialogTemplate->cdit; ++i) {
    // Each item header starts on a four-byte boundary, and the strings before it can end between
    // two.
    p = AlignToDword(p, base);
    const auto* item = reinterpret_cast<const DLGITEMTEMPLATE*>(p);
    p = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(p) + sizeof(DLGITEMTEMPLATE));
    std::string itemClass, itemTitle;
    WORD itemClassAtom = 0, itemTitleOrdinal = 0;
    p = ReadNameOrOrdinal(p, &itemClass, &itemClassAtom);
    p = ReadNameOrOrdinal(p, &itemTitle, &itemTitleOrdinal);
    // A count in bytes, followed by that much creation data, which is stepped over and not passed
    // to the control.
    const WORD extraBytes = *p++;
    p = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(p) + extraBytes);

    // A nonzero atom wins; otherwise the class was given by name.
    const char* controlClass = itemClassAtom != 0 ? ClassOfAtom(itemClassAtom) : itemClass.c_str();
    HWND control = controlClass == nullptr
                       ? nullptr
                       : CreateWindowExA(item->dwExtendedStyle, controlClass, itemTitle.c_str(),
                                         item->style | WS_CHILD, UnitsX(item->x), UnitsY(item->y), UnitsX(item->cx),
                                         UnitsY(item->cy), dialog,
                                         reinterpret_cast<HMENU>(static_cast<UINT_PTR>(item->id)), instance, nullptr);
    if (control == nullptr) {
      // Destroying the dialog destroys the controls made so far, and its WM_NCDESTROY removes the
      // record.
      DestroyWindow(dialog);
      return nullptr;
    }
    // Creating a control runs window procedures, which may have destroyed the dialog, so the
    // record is looked up again for every item.
    DialogState* current = Find(dialog);
    if (current == nullptr) return nullptr;
    current->controls.emplace_back(static_cast<int>(item->id), control);
  }
  return dialog;
}

// Enter and Escape act on the dialog as its OK and Cancel buttons do.
bool HandleDialogKey(HWND dialog, const MSG& msg) {
  if (msg.message != WM_KEYDOWN) return false;
  // The modal loop receives messages for every window of the thread; keys meant for windows
  // outside this dialog take the normal path.
  if (msg.hwnd != dialog && !IsDialogControl(dialog, msg.hwnd)) return false;
  if (msg.wParam == VK_RETURN) {
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // True makes RunModal skip translation and dispatch, so the focused control never sees the key
    // and no WM_CHAR follows from it.
    return true;
  }
  if (msg.wParam == VK_ESCAPE) {
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return true;
  }
  return false;
}

}  // namespace

bool IsDialogControl(HWND dialog, HWND control) {
  const DialogState* state = Find(dialog);
  if (state == nullptr || control == nullptr) return false;
  for (const auto& entry : state->controls)
    if (entry.second == control) return true;
  return false;
}

HWND DialogOfControl(HWND control) {
  for (const auto& [dialog, state] : Dialogs())
    for (const auto& entry : state.controls)
      if (entry.second == control) return dialog;
  return nullptr;
}

int ControlId(HWND control) {
  for (const auto& [dialog, state] : Dialogs())
    for (const auto& entry : state.controls)
      if (entry.second == control) return entry.first;
  // Also the answer for a control whose id really is 0, so 0 does not prove that the handle is
  // unknown.
  return 0;
}

std::vector<HWND> ControlsOf(HWND dialog) {
  // Returns a copy, so a caller can send messages while it goes through the list even if the
  // record disappears meanwhile.
  std::vector<HWND> controls;
  if (const DialogState* state = Find(dialog))
    for (const auto& entry : state->controls) controls.push_back(entry.second);
  return controls;
}

INT_PTR RunModal(HINSTANCE instance, const DLGTEMPLATE* dialogTemplate, HWND owner, DLGPROC procedure,
                 LPARAM initParam) {
  if (dialogTemplate == nullptr || procedure == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  HWND dialog = CreateFromTemplate(instance, dialogTemplate, owner, procedure);
  if (dialog == nullptr) return -1;

  // The procedure may end the dialog already while it initialises.
  procedure(dialog, WM_INITDIALOG, 0, initParam);

  // Remembers whether the owner was enabled, so that one already disabled, for instance by another
  // modal dialog, is not enabled at the end.
  const bool ownerWasEnabled = owner != nullptr && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  if (DialogState* state = Find(dialog); state != nullptr && !state->ended) ShowWindow(dialog, SW_SHOW);

  bool quit = false;
  WPARAM quitCode = 0;
  for (;;) {
    // Fetched anew on each pass, because the last dispatch may have ended or destroyed the dialog.
    DialogState* state = Find(dialog);
    if (state == nullptr || state->ended) break;
    MSG msg{};
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0) {
      // WM_QUIT ends the dialog and goes on to the caller's loop.
      quit = true;
      quitCode = msg.wParam;
      break;
    }
    if (got == -1) break;
    if (HandleDialogKey(dialog, msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }

  // Stands when no EndDialog result is available: the window was destroyed, WM_QUIT came first or
  // fetching failed.
  INT_PTR result = IDCANCEL;
  if (DialogState* state = Find(dialog)) {
    if (state->ended) result = state->result;
  }
  // The owner is enabled before the dialog goes away. A disabled window cannot be activated, so in
  // the opposite order activation could pass to another application.
  if (ownerWasEnabled && IsWindow(owner)) EnableWindow(owner, TRUE);
  if (IsWindow(dialog)) DestroyWindow(dialog);
  // GetMessageA has already removed the WM_QUIT, so it is posted again with the same exit code;
  // otherwise the outer loop would go on waiting.
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
  return result;
}

}  // namespace velpin::win32::dialog

using namespace velpin::win32;

INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure,
                               LPARAM initParam) {
  (void)instance;
  (void)owner;
  (void)procedure;
  (void)initParam;
  // The layer's modules carry no dialog resources: the template is never
  // found, and the procedure is never called.
  SetLastError(templateName == nullptr ? ERROR_INVALID_PARAMETER : ERROR_RESOURCE_NAME_NOT_FOUND);
  return -1;
}

INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialogTemplate, HWND owner,
                                       DLGPROC procedure, LPARAM initParam) {
  return dialog::RunModal(instance, dialogTemplate, owner, procedure, initParam);
}

BOOL WINAPI EndDialog(HWND dialogWindow, INT_PTR result) {
  auto& dialogs = dialog::Dialogs();
  auto it = dialogs.find(dialogWindow);
  if (it == dialogs.end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Only marks the record; RunModal destroys the window once its loop sees the mark. This lets a
  // procedure call EndDialog and still use the dialog until it returns. A second call replaces the
  // result.
  it->second.ended = true;
  it->second.result = result;
  // Wakes a modal loop that waits for the next message.
  PostMessageA(dialogWindow, WM_NULL, 0, 0);
  return TRUE;
}

HWND WINAPI GetDlgItem(HWND dialogWindow, int id) {
  const auto* state = dialog::Find(dialogWindow);
  if (state == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Goes through the controls in template order, so the first one wins when an id occurs twice.
  for (const auto& entry : state->controls)
    if (entry.first == id) return entry.second;
  SetLastError(dialog::kErrorControlIdNotFound);
  return nullptr;
}

int WINAPI GetDlgCtrlID(HWND control) { return dialog::ControlId(control); }

LRESULT WINAPI SendDlgItemMessageA(HWND dialogWindow, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND control = GetDlgItem(dialogWindow, id);
  // A missing control gives 0, the same as a control that answers 0; GetDlgItem has then set the
  // last error.
  return control == nullptr ? 0 : SendMessageA(control, message, wParam, lParam);
}

BOOL WINAPI EnableWindow(HWND window, BOOL enable) {
  if (!IsWindow(window)) return FALSE;
  const DWORD style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
  const BOOL wasDisabled = (style & WS_DISABLED) != 0 ? TRUE : FALSE;
  const DWORD wanted = enable ? (style & ~static_cast<DWORD>(WS_DISABLED)) : (style | WS_DISABLED);
  // WM_ENABLE is sent only when the state changes. Enabling a disabled window clears the bit,
  // sends the message with wParam 1 and returns TRUE; enabling it again sends nothing and returns
  // FALSE.
  if (wanted != style) {
    SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(wanted));
    SendMessageA(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
  }
  // Reports the earlier state, not success: FALSE means that the window was enabled before, or is
  // no window at all.
  return wasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND window) {
  if (!IsWindow(window)) return FALSE;
  // Reads the same style bit that EnableWindow sets, so the two agree without separate state.
  return (static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & WS_DISABLED) == 0 ? TRUE : FALSE;
}
