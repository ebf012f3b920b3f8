// The control classes a dialog template can name: "Button" (push buttons,
// check boxes, radio buttons with their groups) and "ComboBox" (a list of
// strings with item data and one selection).
#include "win32/dialog_internal.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace velpin::win32::dialog {
namespace {

// Implements the button and combo box window classes that dialogs use, with their state held
// outside the windows in maps keyed by HWND. RegisterDialogControlClasses binds the two window
// procedures; messages then reach ButtonProc or ComboProc, which read or change the window's map
// entry and drop it at WM_NCDESTROY. Clicks and arrow keys update the state first and then call
// Notify, which sends WM_COMMAND to the owning dialog, so its handler sees the new state.
// BM_SETCHECK and CB_SETCURSEL change the state without a notification. The maps have no lock.
struct ComboItem {
  std::string text;
  LPARAM data = 0;
};

struct ComboState {
  std::vector<ComboItem> items;
  // Index into items, or CB_ERR for no selection. Inserts and deletes shift it so that it stays
  // with the same item.
  LRESULT selection = CB_ERR;
};

std::map<HWND, ComboState>& Combos() {
  static std::map<HWND, ComboState> combos;
  return combos;
}

// A button without an entry counts as unchecked: operator[] starts it at 0, which equals
// BST_UNCHECKED.
std::map<HWND, WPARAM>& ButtonChecks() {
  static std::map<HWND, WPARAM> checks;
  return checks;
}

// Orders like strcmp but folds case byte by byte. If one string is a prefix of the other, the
// shorter sorts first: "ab" against "ABC" runs out after two equal letters and gives 0 - 1 = -1.
int CompareNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    // tolower is undefined for negative values other than EOF, so bytes above 0x7F must pass
    // through unsigned char.
    const int x = std::tolower(static_cast<unsigned char>(a[i]));
    const int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x - y;
  }
  return (i < a.size() ? 1 : 0) - (b[i] != '\0' ? 1 : 0);
}

DWORD StyleOf(HWND window) { return static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)); }
DWORD ButtonType(HWND window) { return StyleOf(window) & BS_TYPEMASK; }

bool IsRadio(HWND window) {
  const DWORD type = ButtonType(window);
  return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

void Notify(HWND control, WORD code) {
  HWND dialog = DialogOfControl(control);
  if (dialog == nullptr) return;
  // SendMessageA returns after the dialog has handled the command, so the handler may already have
  // changed or destroyed the control by then.
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(ControlId(control), code), reinterpret_cast<LPARAM>(control));
}

// The radio buttons of control's group: from the closest control at or before
// it with WS_GROUP up to the next control with WS_GROUP.
std::vector<HWND> GroupOf(HWND control) {
  std::vector<HWND> controls = ControlsOf(DialogOfControl(control));
  auto self = std::find(controls.begin(), controls.end(), control);
  if (self == controls.end()) return {control};
  auto first = self;
  while (first != controls.begin() && (StyleOf(*first) & WS_GROUP) == 0) --first;
  // Starting after self keeps the control's own WS_GROUP from ending the range. With A (group), B,
  // C, D (group), both A and C give the range A to C.
  auto last = self + 1;
  while (last != controls.end() && (StyleOf(*last) & WS_GROUP) == 0) ++last;
  std::vector<HWND> group;
  for (auto it = first; it != last; ++it)
    if (IsRadio(*it)) group.push_back(*it);
  return group;
}

// Shared by the mouse, the space key and BM_CLICK. Types other than the two automatic ones keep
// their check state and just report the click.
void Click(HWND button) {
  if (!IsWindowEnabled(button)) return;
  switch (ButtonType(button)) {
    case BS_AUTORADIOBUTTON:
      // Checks itself and clears its group before the click is reported.
      for (HWND other : GroupOf(button)) ButtonChecks()[other] = other == button ? BST_CHECKED : BST_UNCHECKED;
      break;
    case BS_AUTOCHECKBOX:
      // An indeterminate box becomes checked, as it differs from BST_CHECKED.
      ButtonChecks()[button] = ButtonChecks()[button] == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
      break;
    default:
      break;
  }
  Notify(button, BN_CLICKED);
}

LRESULT CALLBACK ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case BM_GETCHECK: {
      // find instead of operator[], so that a query adds no entry.
      auto it = ButtonChecks().find(window);
      return it == ButtonChecks().end() ? BST_UNCHECKED : static_cast<LRESULT>(it->second);
    }
    case BM_SETCHECK:
      // Changes this button alone; the others of a radio group keep their state, unlike in Click.
      ButtonChecks()[window] = wParam == BST_CHECKED || wParam == BST_INDETERMINATE ? wParam : BST_UNCHECKED;
      return 0;
    case BM_CLICK:
      Click(window);
      return 0;
    case WM_LBUTTONUP:
      Click(window);
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_SPACE) {
        Click(window);
        return 0;
      }
      break;
    case WM_NCDESTROY:
      ButtonChecks().erase(window);
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// The index is unsigned, so a wParam of -1 turns into a huge value and fails as well.
bool ValidIndex(const ComboState& state, WPARAM index) { return index < state.items.size(); }

LRESULT CALLBACK ComboProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCDESTROY) {
    Combos().erase(window);
    return DefWindowProcA(window, message, wParam, lParam);
  }
  // Creates an empty entry on first use. The reference survives the adding of other combos because
  // std::map does not move its nodes.
  ComboState& state = Combos()[window];
  switch (message) {
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
      if (lParam == 0) return CB_ERR;
      ComboItem item{reinterpret_cast<const char*>(lParam), 0};
      // Appending is the default. CB_INSERTSTRING takes its place from wParam, where -1 also means
      // the end, and ignores CBS_SORT.
      size_t at = state.items.size();
      if (message == CB_INSERTSTRING) {
        if (static_cast<INT_PTR>(wParam) != -1) {
          if (wParam > state.items.size()) return CB_ERR;
          at = wParam;
        }
      } else if (StyleOf(window) & CBS_SORT) {
        // The <= steps over equal strings, so a duplicate lands after those already present.
        at = 0;
        while (at < state.items.size() && CompareNoCase(state.items[at].text, item.text.c_str()) <= 0) ++at;
      }
      state.items.insert(state.items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
      // Keeps the same item selected: with selection 2, an insert at 1 moves it to 3.
      if (state.selection != CB_ERR && static_cast<size_t>(state.selection) >= at) ++state.selection;
      return static_cast<LRESULT>(at);
    }
    case CB_DELETESTRING:
      if (!ValidIndex(state, wParam)) return CB_ERR;
      state.items.erase(state.items.begin() + static_cast<std::ptrdiff_t>(wParam));
      // Deleting item 1 turns selection 3 into 2. CB_ERR is below any valid index, so it is left
      // as it is.
      if (state.selection == static_cast<LRESULT>(wParam)) state.selection = CB_ERR;
      else if (state.selection > static_cast<LRESULT>(wParam)) --state.selection;
      return static_cast<LRESULT>(state.items.size());
    case CB_GETCOUNT:
      return static_cast<LRESULT>(state.items.size());
    case CB_GETCURSEL:
      return state.selection;
    case CB_SETCURSEL:
      if (!ValidIndex(state, wParam)) {
        // -1 (or any bad index) clears the selection.
        state.selection = CB_ERR;
        return CB_ERR;
      }
      state.selection = static_cast<LRESULT>(wParam);
      return state.selection;
    case CB_RESETCONTENT:
      state.items.clear();
      state.selection = CB_ERR;
      return CB_OKAY;
    case CB_GETITEMDATA:
      return ValidIndex(state, wParam) ? state.items[wParam].data : CB_ERR;
    case CB_SETITEMDATA:
      if (!ValidIndex(state, wParam)) return CB_ERR;
      state.items[wParam].data = lParam;
      return CB_OKAY;
    case CB_GETLBTEXTLEN:
      return ValidIndex(state, wParam) ? static_cast<LRESULT>(state.items[wParam].text.size()) : CB_ERR;
    case CB_GETLBTEXT:
      // The caller's buffer must hold CB_GETLBTEXTLEN + 1 characters.
      if (!ValidIndex(state, wParam) || lParam == 0) return CB_ERR;
      std::memcpy(reinterpret_cast<char*>(lParam), state.items[wParam].text.c_str(),
                  state.items[wParam].text.size() + 1);
      return static_cast<LRESULT>(state.items[wParam].text.size());
    case CB_FINDSTRINGEXACT: {
      if (lParam == 0) return CB_ERR;
      // The search starts after wParam and wraps, so the item at wParam is tried last. With 3
      // items, wParam 1 gives the order 2, 0, 1; wParam 2 gives start 3, which the modulo turns
      // into 0.
      const size_t start = static_cast<INT_PTR>(wParam) == -1 || wParam >= state.items.size() ? 0 : wParam + 1;
      for (size_t n = 0; n < state.items.size(); ++n) {
        const size_t i = (start + n) % state.items.size();
        if (CompareNoCase(state.items[i].text, reinterpret_cast<const char*>(lParam)) == 0)
          return static_cast<LRESULT>(i);
      }
      return CB_ERR;
    }
    case WM_KEYDOWN: {
      // Arrow keys move the selection of a closed list, as a completed choice.
      if (wParam != VK_DOWN && wParam != VK_UP) break;
      if (!IsWindowEnabled(window) || state.items.empty()) return 0;
      // Without a selection either arrow picks item 0.
      LRESULT next = state.selection == CB_ERR ? 0 : state.selection + (wParam == VK_DOWN ? 1 : -1);
      // The clamp needs an upper bound of at least 0, which the check for an empty list ensures.
      // On item 2 of 3, VK_DOWN gives 3, clamped back to 2, and nothing is sent.
      next = std::clamp<LRESULT>(next, 0, static_cast<LRESULT>(state.items.size()) - 1);
      if (next != state.selection) {
        state.selection = next;
        Notify(window, CBN_SELCHANGE);
        Notify(window, CBN_SELENDOK);
      }
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

void RegisterDialogControlClasses() {
  static bool registered = false;
  if (registered) return;
  WNDCLASSA button{};
  button.lpfnWndProc = ButtonProc;
  button.hInstance = GetModuleHandleA(nullptr);
  button.lpszClassName = "Button";
  RegisterClassA(&button);
  WNDCLASSA combo{};
  combo.lpfnWndProc = ComboProc;
  combo.hInstance = GetModuleHandleA(nullptr);
  combo.lpszClassName = "ComboBox";
  RegisterClassA(&combo);
  registered = true;
}

}  // namespace velpin::win32::dialog
